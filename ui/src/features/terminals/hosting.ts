// Hosting: the tiles give each emulator its slot in the page. A pane counts as placed once its tile
// has taken it in and fitted it there; an opening waits for that, so that its program starts at the
// size its pane shows.
import { nextFrame } from '@/state/store';
import { workspace } from '@/state/workspace';
import { ensureOpen, fitTerminal, terminals } from './emulators';
import { focusTerminalSoon } from './focus';

// What the tiling area on the page tells of itself: whether the tiles stand where its current size
// puts them, and whether it can place a tile at all (it is on the page and has a width).
export type TilingArea = { current: () => boolean; canPlace: () => boolean };

let tilingArea: TilingArea | null = null;

export function registerTilingArea(area: TilingArea): () => void {
  tilingArea = area;
  return () => {
    if (tilingArea === area) tilingArea = null;
  };
}

// The tiles stand where the area's size puts them (true when there is no area to ask).
export const tilesCurrent = () => tilingArea?.current() ?? true;

export function attachToSlot(id: string, slot: HTMLElement): void {
  const entry = terminals.get(id);
  if (!entry) return;
  if (entry.el.parentElement !== slot) slot.append(entry.el);
  ensureOpen(entry);
  entry.ro?.disconnect();
  entry.ro = new ResizeObserver(() => fitTerminal(id));
  entry.ro.observe(slot);
  fitTerminal(id);
  entry.placed = true;
  for (const go of entry.onPlaced.splice(0)) go();
  if (workspace.focus === id) focusTerminalSoon(() => id);
}

export function detachFromSlot(id: string): void {
  const entry = terminals.get(id);
  if (!entry) return;
  entry.ro?.disconnect();
  entry.ro = null;
  entry.placed = false;
}

// Resolves once the pane's tile has taken its terminal in and fitted it, or once that cannot happen:
// the pane is gone, or there is no tiling area that could place it (none on the page, or one without
// a width), which is looked at once a frame.
export function whenPlaced(id: string): Promise<void> {
  return new Promise((resolve) => {
    const entry = terminals.get(id);
    if (!entry || entry.placed) return resolve();
    entry.onPlaced.push(resolve);
    const look = () => {
      if (entry.placed) return;
      if (terminals.get(id) !== entry || !tilingArea?.canPlace()) {
        entry.onPlaced = entry.onPlaced.filter((go) => go !== resolve);
        resolve();
        return;
      }
      nextFrame(look);
    };
    nextFrame(look);
  });
}
