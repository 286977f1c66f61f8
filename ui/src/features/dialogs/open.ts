// Which dialog is open, and the opener every view uses. At most one dialog is open; opening a kind
// while another is open replaces it. The dialogs themselves are loaded when the first one opens.
import { notify } from '@/state/store';

export type DialogKind = 'guide' | 'project' | 'agent' | 'profile' | 'signins' | 'help' | 'delete' | 'deleteProject' | 'reviewer';

export type DialogOptions = { projectId?: string; sessionId?: string };

export const dialog: { kind: DialogKind | null; opts: DialogOptions } = { kind: null, opts: {} };

export function openDialog(kind: DialogKind, opts: DialogOptions = {}): void {
  dialog.kind = kind;
  dialog.opts = opts;
  notify();
}

export function closeDialog(): void {
  dialog.kind = null;
  notify();
}
