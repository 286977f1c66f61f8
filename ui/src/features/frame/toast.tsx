// The toast: one line at the bottom of the window that goes away 3600 ms after its last change.
import { useEffect, useRef } from 'react';

import { cn } from '@/lib/utils';
import { clearToast, useSelector } from '@/state/store';

export const TOAST_MS = 3600;

export function Toast() {
  const toast = useSelector((s) => s.toast);
  const n = toast?.n;
  // The last text stays in the box while it fades out.
  const shown = useRef('');
  if (toast) shown.current = toast.text;
  useEffect(() => {
    if (n === undefined) return;
    const timer = setTimeout(() => clearToast(n), TOAST_MS);
    return () => clearTimeout(timer);
  }, [n]);
  return (
    <div
      id="toast"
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
