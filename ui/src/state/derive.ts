// Values worked out from the store: which sessions are live, which requests wait for the user,
// a session's display state, a provider's display name.
import type { Approval, Profile, SessionRecord } from '@/ipc/types';
import { state, type Store } from './store';

export type DisplayKey =
  | 'needs-approval'
  | 'needs-answer'
  | 'starting'
  | 'working'
  | 'idle'
  | 'stopped'
  | 'exited'
  | 'failed'
  | 'signin'
  | 'blocked';

export type DisplayState = { key: DisplayKey; label: string; attention: boolean; requests: Approval[] };

export function isLive(session: SessionRecord): boolean {
  return session.status === 'starting' || session.status === 'running' || session.status === 'idle';
}

export function isLivePending(approval: Approval, store: Store = state): boolean {
  if (approval.state !== 'pending') return false;
  const session = store.sessions.get(approval.session_id);
  return session === undefined || isLive(session);
}

// Live pending requests, of one session when an id is given, oldest first (a stable sort keeps
// the store's order for equal times).
export function pendingRequests(sessionId?: string, store: Store = state): Approval[] {
  return [...store.approvals.values()]
    .filter((a) => (sessionId === undefined || a.session_id === sessionId) && isLivePending(a, store))
    .sort((a, b) => a.created_at - b.created_at);
}

const byStatus: Record<string, [DisplayKey, string]> = {
  starting: ['starting', 'Starting'],
  running: ['working', 'Working'],
  idle: ['idle', 'Done'],
  stopped: ['stopped', 'Stopped'],
  exited: ['exited', 'Exited'],
  failed: ['failed', 'Failed'],
  sign_in_required: ['signin', 'Sign-in needed'],
  unsupported: ['blocked', 'Blocked'],
};

const counted = (words: string, n: number) => (n === 1 ? words : `${words} (${n})`);

export function view(session: SessionRecord, store: Store = state): DisplayState {
  const requests = pendingRequests(session.id, store);
  if (requests.length > 0) {
    const questions = requests.filter((r) => r.kind === 'question').length;
    const others = requests.length - questions;
    if (others >= 1) return { key: 'needs-approval', label: counted('Needs approval', others), attention: true, requests };
    return { key: 'needs-answer', label: counted('Needs an answer', questions), attention: true, requests };
  }
  const [key, label] = Object.hasOwn(byStatus, session.status) ? byStatus[session.status] : ['stopped' as const, session.status];
  return { key, label, attention: false, requests: [] };
}

export type ProviderInfo = { name: string; fake: boolean };

export function providerInfo(id: string, store: Pick<Store, 'providers'> = state): ProviderInfo {
  const entry = store.providers.find((p) => p.id === id);
  const fake = entry ? entry.fake : id.startsWith('fake-');
  // The first "(fake)" marker goes, with the blanks around it (one blank stays between words).
  let name = (entry ? entry.name : id).replace(/\s*\(fake\)\s*/i, ' ').trim();
  if (name.startsWith('fake-')) name = name.slice('fake-'.length);
  return { name: name.charAt(0).toUpperCase() + name.slice(1), fake };
}

export function profileById(id: string, store: Store = state): Profile | undefined {
  return store.profiles.find((p) => p.id === id);
}

export function isSimulated(store: Store = state): boolean {
  return store.providers.some((p) => p.fake) || [...store.sessions.values()].some((s) => s.fake);
}

// The selected session's project, else the first project.
export function currentProjectId(store: Store = state): string | undefined {
  return store.sessions.get(store.selected)?.project_id ?? store.projects[0]?.id;
}
