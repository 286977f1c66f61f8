// The selected session and the removal of a session from the store.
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
