// The tiling area: every open pane drawn as a tile at the place its layout gives it, and the
// splitters between them.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';

import { cn } from '@/lib/utils';
import { sameRecords, useSelector } from '@/state/store';
import { setLayout } from '@/features/terminals/terminals';
import { workspace, type Pane, type Workspace } from '@/state/workspace';
import { TerminalTile } from '@/features/tiles/tile';
import { dragRatio, leafRects, paneBox, setRatio, splitters, stripBox, type Box, type SplitterEntry } from '@/state/layout';

type Size = { w: number; h: number };

// The panes the area shows, in the order they were opened, each with the fields its tile draws.
function shownPanes(ws: Workspace, rects: Map<string, unknown>): Pane[] {
  return [...ws.panes.values()].filter((pane) => rects.has(pane.id)).map((pane) => ({ ...pane }));
}

export function TilingArea({ empty }: { empty?: ReactNode }) {
  const { layout, focus, zoom } = useSelector((s) => ({ layout: s.workspace.layout, focus: s.workspace.focus, zoom: s.workspace.zoom }));
  const rects = leafRects(layout);
  const shown = useSelector((s) => shownPanes(s.workspace, leafRects(s.workspace.layout)), sameRecords);
  const area = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<Size>({ w: 0, h: 0 });
  const [dragging, setDragging] = useState(false);
  const seen = useRef<Size>(size);

  useLayoutEffect(() => {
    const el = area.current!;
    const observer = new ResizeObserver(() => setSize({ w: el.clientWidth, h: el.clientHeight }));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // On the render right after the area changed size, tiles jump instead of sliding.
  const resized = seen.current.w !== size.w || seen.current.h !== size.h;
  useLayoutEffect(() => {
    seen.current = size;
  });

  const filled = zoom && focus !== null && rects.has(focus) ? focus : null;
  const { w: W, h: H } = size;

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
        shown.map((pane) => {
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
