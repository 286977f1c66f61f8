// Focus and navigation between panes: the focused pane, the keyboard in its emulator, and the
// layout moves that the shortcuts and the splitters ask for.
import { markSelected } from '@/state/selection';
import { leafIds, leafRects, neighbour, nudgeRatio, swapLeaves, type Direction, type Layout } from '@/state/layout';
import { nextFrame, notify, state } from '@/state/store';
import { workspace } from '@/state/workspace';
import { terminals } from './emulators';

// Gives the keyboard to a pane on the next frame, unless a dialog or the palette took the focus in the
// meantime: a shortcut pressed before that frame (a starved machine may draw none for seconds) must not
// have its dialog's focus taken by the terminal.
export function focusTerminalSoon(pane: () => string | null | undefined): void {
  const before = globalThis.document?.activeElement ?? null;
  nextFrame(() => {
    const now = globalThis.document?.activeElement ?? null;
    if (now !== before && now?.closest('[role="dialog"]')) return;
    const id = pane();
    if (id) terminals.get(id)?.term.focus();
  });
}

export function focusKeyboard(): void {
  focusTerminalSoon(() => workspace.focus);
}

export function focusPane(id: string, moveKeyboard = true): void {
  if (workspace.focus !== id) {
    workspace.focus = id;
    notify();
  }
  if (state.sessions.has(id) && state.selected !== id) markSelected(id);
  if (moveKeyboard) focusTerminalSoon(() => id);
}

export function focusDir(direction: Direction): void {
  if (!workspace.focus) return;
  const next = neighbour(leafRects(workspace.layout), workspace.focus, direction);
  if (!next) return;
  workspace.zoom = false;
  focusPane(next, false);
  notify();
  focusKeyboard();
}

export function swapDir(direction: Direction): void {
  if (!workspace.focus) return;
  const other = neighbour(leafRects(workspace.layout), workspace.focus, direction);
  if (!other) return;
  workspace.layout = swapLeaves(workspace.layout, workspace.focus, other);
  notify();
  focusKeyboard();
}

export function focusIndex(n: number): void {
  const id = leafIds(workspace.layout)[n];
  if (id === undefined) return;
  focusPane(id, false);
  focusKeyboard();
}

export function toggleZoom(): void {
  if (!workspace.focus) return;
  workspace.zoom = !workspace.zoom;
  notify();
  focusKeyboard();
}

export function resizeFocused(direction: Direction): void {
  if (!workspace.focus || !workspace.layout) return;
  workspace.layout = nudgeRatio(workspace.layout, workspace.focus, direction);
  notify();
}

export function setLayout(tree: Layout): void {
  workspace.layout = tree;
  notify();
}
