// Which dialog is open, and the opener every view uses. At most one dialog is open; opening a kind
// while another is open replaces it. The dialogs themselves are loaded when the first one opens.
import { notify, state, type DialogKind, type DialogOptions } from './store';

export type { DialogKind, DialogOptions };

export const dialog = state.dialog;

export function openDialog(kind: DialogKind, opts: DialogOptions = {}): void {
  dialog.kind = kind;
  dialog.opts = opts;
  notify();
}

export function closeDialog(): void {
  dialog.kind = null;
  notify();
}
