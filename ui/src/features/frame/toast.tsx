// The toast: one line at the bottom of the window that goes away 3600 ms after its last change.
import { useEffect, useLayoutEffect, useRef } from 'react';

import { cn } from '@/lib/utils';
import { clearToast, useSelector } from '@/state/store';

export const TOAST_MS = 3600;

// Its place: this far above the window's bottom edge, unless that would lay it over a terminal's
// problem panel; then it sits this far above the panel.
const TOAST_BOTTOM = 24;
const PANEL_GAP = 8;

type Box = { top: number; bottom: number; left: number; right: number };
const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The distance from the window's bottom edge that keeps a toast of this size clear of every
// problem panel on screen (a panel in a hidden tile has no box).
export function toastBottom(width: number, height: number, panels: Box[], view: { width: number; height: number }): number {
  const left = (view.width - width) / 2;
  let bottom = TOAST_BOTTOM;
  // Lifted over one panel it may meet another above it.
  for (let moved = true; moved; ) {
    moved = false;
    const toast = { top: view.height - bottom - height, bottom: view.height - bottom, left, right: left + width };
    for (const panel of panels) {
      if (panel.bottom <= panel.top || !overlaps(toast, panel)) continue;
      bottom = view.height - panel.top + PANEL_GAP;
      moved = true;
    }
  }
  // Never out of the window.
  return Math.max(TOAST_BOTTOM, Math.min(bottom, view.height - height - PANEL_GAP));
}

function placeToast(el: HTMLElement): void {
  const panels = [...document.querySelectorAll('.tile-problem')].map((panel) => panel.getBoundingClientRect());
  const bottom = toastBottom(el.offsetWidth, el.offsetHeight, panels, { width: window.innerWidth, height: window.innerHeight });
  el.style.bottom = `${bottom}px`;
}

export function Toast() {
  const toast = useSelector((s) => s.toast);
  // While a toast shows, every change of the store may bring or move a problem panel.
  const version = useSelector((s) => (s.toast ? s.version : 0));
  const box = useRef<HTMLDivElement>(null);
  const n = toast?.n;
  // The last text stays in the box while it fades out.
  const shown = useRef('');
  if (toast) shown.current = toast.text;
  useEffect(() => {
    if (n === undefined) return;
    const timer = setTimeout(() => clearToast(n), TOAST_MS);
    return () => clearTimeout(timer);
  }, [n]);
  // Placed while it shows, and kept where it is while it fades out. A panel also grows by itself
  // (its log opens), and the window changes size.
  const showing = toast !== null;
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !showing) return;
    const place = () => placeToast(el);
    place();
    const sizes = new ResizeObserver(place);
    sizes.observe(el);
    for (const panel of document.querySelectorAll('.tile-problem')) sizes.observe(panel);
    window.addEventListener('resize', place);
    return () => {
      sizes.disconnect();
      window.removeEventListener('resize', place);
    };
  }, [showing, version, n]);
  return (
    <div
      id="toast"
      ref={box}
      role="status"
      aria-live="polite"
      data-showing={toast ? 'true' : undefined}
      className={cn(
        'float pointer-events-none fixed bottom-6 left-1/2 z-50 max-w-[70vw] -translate-x-1/2 rounded-lg bg-popover px-3.5 py-2 text-[13px] font-medium text-popover-foreground transition-[opacity,translate] duration-200',
        toast ? 'translate-y-0 opacity-100' : 'translate-y-2 opacity-0',
      )}
    >
      {shown.current}
    </div>
  );
}
