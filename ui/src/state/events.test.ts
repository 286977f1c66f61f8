import { afterEach, describe, expect, it } from 'vitest';

import type { OutputRow } from '@/ipc/types';
import { applyEvent, type StoreEvent } from './events';
import { createStore, type Store } from './store';
import { approval, dropBackend, freshStore, session, settle } from './test-support';

afterEach(dropBackend);

const rows = (from: number, to: number): OutputRow[] =>
  Array.from({ length: to - from + 1 }, (_, i) => ({ seq: from + i, ts: 1, kind: 'agent', text: `row ${from + i}` }));
const seqs = (store: Store, id: string) => store.out.get(id)?.rows.map((r) => r.seq);

function storeWith(): Store {
  const store = createStore();
  store.sessions = new Map([
    ['a', session('a', { detail: 'exit code 1', status: 'failed' })],
    ['b', session('b')],
  ]);
  store.approvals = new Map([
    ['r1', approval('r1', 'a')],
    ['r2', approval('r2', 'a', { state: 'approved' })],
    ['r3', approval('r3', 'b')],
  ]);
  store.profiles = [{ id: 'pr', provider: 'claude', label: 'Work', dir: '/d', status: { state: 'unknown' } }];
  store.selected = 'a';
  return store;
}

describe('applyEvent', () => {
  it('makes an unloaded buffer for output of an unknown session', () => {
    const store = createStore();
    applyEvent(store, { type: 'output', session_id: 'new', rows: rows(0, 2), total: 3 });
    expect(store.out.get('new')).toEqual({ first: 0, total: 3, rows: rows(0, 2), loaded: false, version: 1 });
  });

  it('adds nothing for repeated rows and keeps the newest 5000', () => {
    const store = createStore();
    applyEvent(store, { type: 'output', session_id: 's', rows: rows(0, 4999), total: 5000 });
    applyEvent(store, { type: 'output', session_id: 's', rows: rows(4990, 4999), total: 5000 });
    expect(store.out.get('s')?.rows).toHaveLength(5000);
    expect(store.out.get('s')?.version).toBe(2);
    applyEvent(store, { type: 'output', session_id: 's', rows: rows(4995, 5000), total: 5001 });
    const kept = seqs(store, 's') ?? [];
    expect([kept.length, kept[0], kept.at(-1)]).toEqual([5000, 1, 5000]);
    expect(store.out.get('s')?.total).toBe(5001);
  });

  type Case = { name: string; event: StoreEvent; check: (store: Store) => void };
  const cases: Case[] = [
    {
      name: 'status with a null detail clears it',
      event: { type: 'status', session_id: 'a', status: 'running', detail: null },
      check: (s) => expect(s.sessions.get('a')).toMatchObject({ status: 'running', detail: null }),
    },
    {
      name: 'status of an unknown session changes nothing',
      event: { type: 'status', session_id: 'zz', status: 'running', detail: 'x' },
      check: (s) => expect([...s.sessions.keys()]).toEqual(['a', 'b']),
    },
    {
      name: 'approval_added stores the record without its type',
      event: { type: 'approval_added', ...approval('r9', 'b', { kind: 'question' }) },
      check: (s) => expect(s.approvals.get('r9')).toEqual(approval('r9', 'b', { kind: 'question' })),
    },
    {
      name: 'approval_updated replaces the record',
      event: { type: 'approval_updated', ...approval('r1', 'a', { state: 'denied', resolved_at: 7 }) },
      check: (s) => expect(s.approvals.get('r1')).toEqual(approval('r1', 'a', { state: 'denied', resolved_at: 7 })),
    },
    {
      name: 'session_removed of the selected session clears the selection and expires its pending requests',
      event: { type: 'session_removed', session_id: 'a' },
      check: (s) => {
        expect([...s.sessions.keys()]).toEqual(['b']);
        expect(s.selected).toBe('');
        expect([...s.approvals.values()].map((a) => a.state)).toEqual(['expired', 'approved', 'pending']);
      },
    },
    {
      name: 'profile replaces the status of a known profile',
      event: { type: 'profile', profile_id: 'pr', status: { state: 'signed_in', method: 'oauth', account: null } },
      check: (s) => expect(s.profiles[0].status).toEqual({ state: 'signed_in', method: 'oauth', account: null }),
    },
    {
      name: 'profile of an unknown profile changes nothing',
      event: { type: 'profile', profile_id: 'other', status: { state: 'checking' } },
      check: (s) => expect(s.profiles.map((p) => p.status.state)).toEqual(['unknown']),
    },
    {
      name: 'agent_notice changes nothing',
      event: { type: 'agent_notice', session_id: 'a', agent_name: 'a', project_name: 'P', kind: 'finished', message: null },
      check: (s) => expect(s).toEqual(storeWith()),
    },
  ];

  it.each(cases)('$name', ({ event, check }) => {
    const store = storeWith();
    expect(applyEvent(store, event)).toEqual([]);
    check(store);
  });

  it.each([
    { changed: '*', stale: ['p1', 'p2'] },
    { changed: 'p2', stale: ['p2'] },
    { changed: 'p3', stale: [] },
  ])('keeps every brain on brain_changed for $changed, marks $stale stale and asks for the current one', ({ changed, stale }) => {
    const store = storeWith();
    const view = { project: store.projects[0], tasks: [], notes: [], handoffs: [] };
    store.brain.set('p1', view).set('p2', view);
    expect(applyEvent(store, { type: 'brain_changed', project_id: changed })).toEqual(['load-brain']);
    expect([...store.brain.keys()]).toEqual(['p1', 'p2']);
    expect([...store.staleBrains]).toEqual(stale);
  });
});

describe('event handling with a backend', () => {
  it('fetches only the current project after brain_changed; the other stays, stale, until shown', async () => {
    const asked: string[] = [];
    const m = await freshStore(async (cmd, args) => {
      asked.push(`${cmd} ${String(args.projectId ?? '')}`.trim());
      if (cmd === 'snapshot') {
        return {
          providers: [],
          missing_providers: [],
          profiles: [],
          projects: [{ id: 'p1', name: 'One', repo_path: '/r1', reviewer: null, created_at: 1 }],
          sessions: [session('s', { project_id: 'p2' })],
          approvals: [],
        };
      }
      if (cmd === 'output') return { rows: [], first: 0, total: 0 };
      return { project: { id: args.projectId }, tasks: [], notes: [], handoffs: [] };
    });
    await m.snapshot.loadSnapshot();
    await settle();
    m.store.state.brain.set('p1', m.store.state.brain.get('p2')!);
    const before = m.store.state.brain.get('p2');
    m.events.handleEvent({ type: 'brain_changed', project_id: '*' });
    expect(m.store.state.brain.get('p2')).toBe(before);
    await settle();
    expect(asked).toEqual(['snapshot', 'output', 'brain p2', 'brain p2']);
    expect([...m.store.state.brain.keys()]).toEqual(['p2', 'p1']);
    expect(m.store.state.brain.get('p2')).not.toBe(before);
    expect([...m.store.state.staleBrains]).toEqual(['p1']);
  });

  it('keeps the event rows beyond the fetched ones when the output arrives', async () => {
    let answer!: (page: unknown) => void;
    const m = await freshStore((cmd) => {
      expect(cmd).toBe('output');
      return new Promise((resolve) => (answer = resolve));
    });
    const { state } = m.store;
    m.events.handleEvent({ type: 'output', session_id: 's', rows: rows(8, 9), total: 10 });
    const loading = m.output.loadOutput('s');
    m.events.handleEvent({ type: 'output', session_id: 's', rows: rows(10, 11), total: 12 });
    answer({ rows: rows(5, 9), first: 5, total: 10 });
    await loading;
    expect(state.out.get('s')).toMatchObject({ first: 5, total: 10, loaded: true, version: 3 });
    expect(seqs(state, 's')).toEqual([5, 6, 7, 8, 9, 10, 11]);
    // Fetched once per page life.
    await m.output.loadOutput('s');
  });

  it('toasts a failed fetch and still marks the buffer loaded', async () => {
    const m = await freshStore(() => Promise.reject('session lookup failed'));
    const { state } = m.store;
    m.events.handleEvent({ type: 'output', session_id: 's', rows: rows(3, 4), total: 5 });
    await m.output.loadOutput('s');
    expect(state.toast).toEqual({ text: 'session lookup failed', n: 1 });
    expect(state.out.get('s')).toMatchObject({ first: 0, total: 0, loaded: true });
    expect(seqs(state, 's')).toEqual([3, 4]);
    await m.output.loadOutput('s');
    expect(state.toast?.n).toBe(1);
  });

  it('replaces a buffer that an event created while the first fetch was under way', async () => {
    let answer!: (page: unknown) => void;
    const m = await freshStore(() => new Promise((resolve) => (answer = resolve)));
    const loading = m.output.loadOutput('s');
    m.events.handleEvent({ type: 'output', session_id: 's', rows: rows(7, 7), total: 8 });
    answer({ rows: rows(0, 6), first: 0, total: 7 });
    await loading;
    expect(seqs(m.store.state, 's')).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });
});

describe('notices and notification clicks', () => {
  const notice = (kind: string) =>
    ({ type: 'agent_notice', session_id: 'a', agent_name: 'Fixer', project_name: 'P', kind, message: null }) as const;

  it.each([
    { name: 'finished, another pane focused', kind: 'finished', hasFocus: true, pane: 'b', toast: 'Fixer finished.' },
    { name: 'waiting, no pane focused', kind: 'waiting', hasFocus: true, pane: null, toast: 'Fixer is waiting for you in its terminal.' },
    { name: 'its own pane focused', kind: 'finished', hasFocus: true, pane: 'a', toast: null },
    { name: 'the window unfocused', kind: 'waiting', hasFocus: false, pane: 'b', toast: null },
  ])('agent notice, $name', async ({ kind, hasFocus, pane, toast }) => {
    const m = await freshStore(async () => null);
    const scope = globalThis as { document?: object };
    scope.document = { hasFocus: () => hasFocus };
    try {
      m.events.terminalLinks.focusedPane = () => pane;
      m.events.handleEvent(notice(kind));
      expect(m.store.state.toast?.text ?? null).toBe(toast);
    } finally {
      delete scope.document;
    }
  });

  it('hands term_exit to the terminals and opens an agent only for a known session', async () => {
    const m = await freshStore(async () => null);
    const calls: string[] = [];
    m.events.terminalLinks.onExit = (id, code) => calls.push(`exit ${id} ${code}`);
    m.events.terminalLinks.showAgent = (id) => calls.push(`show ${id}`);
    m.store.state.sessions.set('a', session('a'));
    const version = m.store.state.version;
    m.events.handleEvent({ type: 'term_exit', id: 'shell-1', code: null });
    m.events.handleOpenAgent({ id: 'unknown' });
    m.events.handleOpenAgent({ id: 'a' });
    expect(calls).toEqual(['exit shell-1 null', 'show a']);
    await settle();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(m.store.state.version).toBe(version);
  });
});
