// Shared by the store's tests: records with defaults, and a fresh set of store modules talking to
// a scripted native side.
import { vi } from 'vitest';

import type { Approval, Handoff, Json, Note, SessionRecord, Task } from '@/ipc/types';

export function session(id: string, extra: Partial<SessionRecord> = {}): SessionRecord {
  return {
    id,
    name: id,
    provider: 'claude',
    project_id: 'p1',
    profile_id: 'claude-00000000',
    branch: `vellicor/${id}`,
    use_worktree: false,
    initial_prompt: null,
    status: 'running',
    detail: null,
    cwd: null,
    pid: null,
    fake: false,
    ...extra,
  };
}

export function approval(id: string, sessionId: string, extra: Partial<Approval> = {}): Approval {
  return {
    id,
    session_id: sessionId,
    agent_name: sessionId,
    provider: 'claude',
    project_id: 'p1',
    project_name: 'Project',
    profile_label: 'Work',
    kind: 'command',
    title: 'Run a command',
    action: 'ls',
    cwd: null,
    reason: null,
    provider_ref: 'ref',
    state: 'pending',
    created_at: 100,
    resolved_at: null,
    ...extra,
  };
}

// The brain's records.
export const task = (id: number, extra: Partial<Task> = {}): Task => ({
  id,
  project_id: 'p1',
  title: `Task ${id}`,
  detail: '',
  status: 'open',
  claimed_by: null,
  claimed_session: null,
  created_by: 'you',
  updated_at: id,
  ...extra,
});

export const note = (id: number, extra: Partial<Note> = {}): Note => ({
  id,
  project_id: 'p1',
  author: '',
  author_session: '',
  body: `Body ${id}.`,
  kind: 'note',
  task_id: null,
  created_at: id,
  ...extra,
});

export const handoff = (id: number, extra: Partial<Handoff> = {}): Handoff => ({
  id,
  project_id: 'p1',
  task_id: null,
  from_agent: 'alice',
  from_session: 's1',
  to_agent: null,
  summary: `Handoff ${id}`,
  status: 'open',
  branch: null,
  commit: null,
  worktree: null,
  open_question: null,
  picked_up_by: null,
  reviewer: null,
  review_verdict: null,
  review_notes: null,
  test: null,
  created_at: id,
  ...extra,
});

export type Backend = (cmd: string, args: { [key: string]: Json }) => Promise<unknown>;

// Loads the store modules anew, with `backend` answering every command.
export async function freshStore(backend: Backend) {
  vi.resetModules();
  (globalThis as { __VELLICOR_NATIVE__?: object }).__VELLICOR_NATIVE__ = {
    core: { invoke: backend, Channel: class {} },
    event: { listen: () => Promise.resolve(() => {}) },
  };
  const modules = {
    store: await import('./store'),
    events: await import('./events'),
    output: await import('./output'),
    brain: await import('./brain'),
    requests: await import('./requests'),
    selection: await import('./selection'),
    snapshot: await import('./snapshot'),
    drawer: await import('./drawer'),
  };
  return modules;
}

export function dropBackend(): void {
  delete (globalThis as { __VELLICOR_NATIVE__?: object }).__VELLICOR_NATIVE__;
}

// Lets every already settled promise run its continuations.
export const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// A local storage kept in memory, for tests outside a browser.
export function memoryStorage(values: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(values));
  return {
    get length() {
      return map.size;
    },
    key: (i: number) => [...map.keys()][i] ?? null,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
    clear: () => map.clear(),
  };
}
