// Whether the command palette is open.
import { notify, state } from './store';

export function setPaletteOpen(open: boolean): void {
  if (state.paletteOpen === open) return;
  state.paletteOpen = open;
  notify();
}

export function openPalette(): void {
  setPaletteOpen(true);
}
