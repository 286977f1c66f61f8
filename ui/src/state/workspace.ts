// The terminal workspace: the open panes and their layout, focus and fill mode. The terminal
// manager (features/terminals) changes it and notifies; views read it through selectors.
import type { Pane } from './layout';
import { notify, state, type Store } from './store';

export type { Pane, PaneKind, Workspace } from './layout';

export const workspace = state.workspace;

// The problem panel of a pane's last ending is put away until the pane ends again.
export function dismissProblem(id: string): void {
  const pane = workspace.panes.get(id);
  if (!pane || pane.dismissed) return;
  pane.dismissed = true;
  notify();
}

// Copies of the open panes that are not agents' (shells and sign-ins), for selectors compared
// with `sameRecords`.
export function sidePanes(s: Store): Pane[] {
  return [...s.workspace.panes.values()].filter((pane) => pane.kind !== 'agent').map((pane) => ({ ...pane }));
}
