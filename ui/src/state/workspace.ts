// The terminal workspace: the open panes and their layout, focus and fill mode. The terminal
// manager (features/terminals) changes it and notifies; views read it through selectors.
import { notify, state } from './store';

export type { Pane, PaneKind, Workspace } from './layout';

export const workspace = state.workspace;

// The problem panel of a pane's last ending is put away until the pane ends again.
export function dismissProblem(id: string): void {
  const pane = workspace.panes.get(id);
  if (!pane || pane.dismissed) return;
  pane.dismissed = true;
  notify();
}
