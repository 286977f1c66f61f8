// The selected session, the removal of a session from the store, and its working folder once its
// terminal runs.
import { loadBrain } from './brain';
import { loadOutput } from './output';
import { writeKey } from './storage';
import { notify, state, type Store } from './store';

// Focusing a session's terminal pane selects it without fetching anything.
export function markSelected(id: string): void {
  if (id === state.selected) return;
  state.selected = id;
  writeKey('vellicor.selected', id);
  notify();
}

export function selectSession(id: string): void {
  if (id === state.selected) return;
  markSelected(id);
  void loadOutput(id);
  void loadBrain();
}

// Drops the session; its pending requests expire in the store. Does not notify: the caller does.
export function removeSession(id: string, store: Store = state): void {
  if (store.sessions.has(id)) {
    store.sessions = new Map(store.sessions);
    store.sessions.delete(id);
  }
  let approvals: typeof store.approvals | undefined;
  for (const [key, approval] of store.approvals) {
    if (approval.session_id !== id || approval.state !== 'pending') continue;
    approvals ??= new Map(store.approvals);
    approvals.set(key, { ...approval, state: 'expired' });
  }
  if (approvals) store.approvals = approvals;
  if (store.selected === id) store.selected = '';
}

// The record that answers an agent terminal's opening names the folder the agent works in (its
// worktree is made by the start), which no event carries. Only the folder is taken from it: the
// status follows by events, which may be newer than the answer. A worktree agent's folder is its
// worktree, which the start has so made.
export function setWorkingFolder(id: string, cwd: string | null): void {
  const session = state.sessions.get(id);
  if (!session || !cwd) return;
  const made = session.use_worktree && session.worktree !== undefined;
  if (session.cwd === cwd && (!made || session.worktree === cwd)) return;
  state.sessions = new Map(state.sessions).set(id, { ...session, cwd, ...(made ? { worktree: cwd } : {}) });
  notify();
}
