// The tiling area: every open pane drawn as a tile at the place its layout gives it, and the
// splitters between them.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { flushSync } from 'react-dom';

import { cn } from '@/lib/utils';
import { sameRecords, useSelector } from '@/state/store';
import { registerTilingArea, setLayout } from '@/features/terminals/terminals';
import { workspace, type Pane, type Workspace } from '@/state/workspace';
import { TerminalTile } from '@/features/tiles/tile';
import { dragRatio, leafRects, paneBox, setRatio, splitters, stripBox, type Box, type SplitterEntry } from '@/state/layout';

type Size = { w: number; h: number };

// The panes the area shows, in the order they were opened, each with the fields its tile draws.
function shownPanes(ws: Workspace, rects: Map<string, unknown>): Pane[] {
  return [...ws.panes.values()].filter((pane) => rects.has(pane.id)).map((pane) => ({ ...pane }));
}

// What the area's size observer measured last: the area's size, and the panes it was measured with.
// A pane's tile is drawn only once the area has been measured with the pane open, so that its
// terminal is fitted, and its program started, at the size the area has with the header and footer
// that come with it.
type Measure = { w: number; h: number; panes: ReadonlySet<string> };

export function TilingArea({ empty }: { empty?: ReactNode }) {
  const { layout, focus, zoom } = useSelector((s) => ({ layout: s.workspace.layout, focus: s.workspace.focus, zoom: s.workspace.zoom }));
  const rects = leafRects(layout);
  const shown = useSelector((s) => shownPanes(s.workspace, leafRects(s.workspace.layout)), sameRecords);
  const area = useRef<HTMLDivElement>(null);
  const [measure, setMeasure] = useState<Measure>({ w: 0, h: 0, panes: new Set() });
  const [dragging, setDragging] = useState(false);
  const seen = useRef<Size>(measure);
  const observer = useRef<ResizeObserver | null>(null);
  // The panes shown as of the last commit and what was measured last, for the observer and checks.
  const shownIds = useRef<string[]>([]);
  const measured = useRef<Measure>(measure);

  useLayoutEffect(() => {
    const el = area.current!;
    // Taken before the frame is drawn: the tiles move, and their terminals fit, in the same frame.
    const ro = new ResizeObserver(() =>
      flushSync(() => setMeasure({ w: el.clientWidth, h: el.clientHeight, panes: new Set(shownIds.current) })),
    );
    ro.observe(el);
    observer.current = ro;
    const unregister = registerTilingArea({
      current: () => el.clientWidth === measured.current.w && el.clientHeight === measured.current.h,
      canPlace: () => el.isConnected && el.clientWidth > 0,
    });
    return () => {
      unregister();
      ro.disconnect();
      observer.current = null;
    };
  }, []);

  // After every commit: a pane the area was not measured with waits for the next measurement, which
  // observing the area afresh asks for (it reports the size even when that has not changed); a pane
  // that is no longer shown is forgotten, so that one opened again under its id waits too.
  useLayoutEffect(() => {
    const ids = shown.map((pane) => pane.id);
    shownIds.current = ids;
    measured.current = measure;
    const el = area.current!;
    if (ids.some((id) => !measure.panes.has(id))) {
      observer.current?.unobserve(el);
      observer.current?.observe(el);
    }
    if ([...measure.panes].some((id) => !ids.includes(id))) {
      setMeasure((m) => ({ ...m, panes: new Set([...m.panes].filter((id) => ids.includes(id))) }));
    }
  });

  // On the render right after the area changed size, tiles jump instead of sliding.
  const resized = seen.current.w !== measure.w || seen.current.h !== measure.h;
  useLayoutEffect(() => {
    seen.current = measure;
  });

  const filled = zoom && focus !== null && rects.has(focus) ? focus : null;
  const { w: W, h: H } = measure;

  return (
    <div
      ref={area}
      id="workspace"
      className={cn(
        'relative min-h-0 flex-1',
        (dragging || resized) && 'dragging',
        shown.length === 0 && 'panel empty-grid flex items-center-safe justify-center overflow-auto rounded-xl p-6',
      )}
    >
      {shown.length === 0 && empty}
      {W > 0 &&
        shown
          .filter((pane) => measure.panes.has(pane.id))
          .map((pane) => {
            const box: Box = filled === pane.id ? { left: 0, top: 0, width: W, height: H } : paneBox(rects.get(pane.id)!, W, H);
            const hidden = filled !== null && filled !== pane.id;
            const style = { left: box.left, top: box.top, width: box.width, height: box.height, display: hidden ? 'none' : undefined };
            return <TerminalTile key={pane.id} pane={pane} style={style} focused={focus === pane.id} />;
          })}
      {W > 0 &&
        filled === null &&
        splitters(layout).map((s) => (
          <Splitter key={`${s.path}:${s.dir}`} split={s} width={W} height={H} area={area} onDrag={setDragging} />
        ))}
    </div>
  );
}

function Splitter({
  split,
  width,
  height,
  area,
  onDrag,
}: {
  split: SplitterEntry;
  width: number;
  height: number;
  area: React.RefObject<HTMLDivElement | null>;
  onDrag: (on: boolean) => void;
}) {
  const box = stripBox(split, width, height);
  const row = split.dir === 'row';
  // A drag ends with the pointer, or with the strip itself when a key fills the workspace or
  // closes a pane in the middle of it.
  const endDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => endDrag.current?.(), []);

  const down = (e: ReactPointerEvent<HTMLDivElement>) => {
    const el = area.current;
    if (!el) return;
    e.preventDefault();
    const strip = e.currentTarget;
    strip.setPointerCapture(e.pointerId);
    const bounds = el.getBoundingClientRect();
    onDrag(true);
    const move = (ev: PointerEvent) => {
      const fx = (ev.clientX - bounds.left) / bounds.width;
      const fy = (ev.clientY - bounds.top) / bounds.height;
      if (workspace.layout) setLayout(setRatio(workspace.layout, split.path, dragRatio(split, fx, fy)));
    };
    const up = () => {
      endDrag.current = null;
      onDrag(false);
      strip.removeEventListener('pointermove', move);
      strip.removeEventListener('pointerup', up);
      strip.removeEventListener('pointercancel', up);
      strip.removeEventListener('lostpointercapture', up);
    };
    endDrag.current = up;
    strip.addEventListener('pointermove', move);
    strip.addEventListener('pointerup', up);
    strip.addEventListener('pointercancel', up);
    strip.addEventListener('lostpointercapture', up);
  };

  return (
    <div
      role="separator"
      aria-orientation={row ? 'vertical' : 'horizontal'}
      data-split={split.path}
      onPointerDown={down}
      className={cn('group absolute z-10 touch-none', row ? 'cursor-col-resize' : 'cursor-row-resize')}
      style={{ left: box.left, top: box.top, width: box.width, height: box.height }}
    >
      <div
        className={cn(
          'absolute bg-brand opacity-0 transition-opacity group-hover:opacity-60 group-active:opacity-100',
          row ? 'top-6 bottom-6 left-1 w-0.5' : 'left-6 right-6 top-1 h-0.5',
        )}
      />
    </div>
  );
}
