import { afterEach, describe, expect, it } from 'vitest';

import type { Json } from '@/ipc/types';
import { approval, dropBackend, freshStore, session } from './test-support';

afterEach(dropBackend);

const snapshot = (approvals: Json[]) => ({
  providers: [],
  missing_providers: [],
  profiles: [],
  projects: [],
  sessions: [session('a'), session('b'), session('done', { status: 'exited' })],
  approvals,
});

async function storeWith(resolve: (args: { [key: string]: Json }) => Promise<Json>) {
  const m = await freshStore(async (cmd, args) => {
    if (cmd === 'snapshot') {
      return snapshot([
        approval('old-b', 'b', { created_at: 1 }),
        approval('exited', 'done', { created_at: 0 }),
        approval('new-a', 'a', { created_at: 5 }),
        approval('decided', 'a', { created_at: 0, state: 'denied' }),
      ]);
    }
    if (cmd === 'resolve') return resolve(args);
    return cmd === 'output' ? { rows: [], first: 0, total: 0 } : null;
  });
  await m.snapshot.loadSnapshot();
  return m;
}

describe('openApproval', () => {
  it.each([
    { name: 'drawer closed', drawerOpen: false, tab: 'inbox' as const, opened: true },
    { name: 'drawer on the brain', drawerOpen: true, tab: 'brain' as const, opened: true },
    { name: 'drawer on the inbox', drawerOpen: true, tab: 'inbox' as const, opened: false },
  ])('$name: opened $opened, the inbox shown', async ({ drawerOpen, tab, opened }) => {
    const m = await storeWith(async () => null);
    const { state } = m.store;
    Object.assign(state, { drawerOpen, tab });
    m.requests.openApproval('old-b');
    expect(state.focusRequest).toEqual({ kind: 'request', id: 'old-b', n: 1, origin: null, opened });
    expect([state.selected, state.drawerOpen, state.tab]).toEqual(['b', true, 'inbox']);
  });

  it('raises n on a repeat and ignores an unknown id', async () => {
    const m = await storeWith(async () => null);
    m.requests.openApproval('new-a');
    m.requests.openApproval('new-a');
    m.requests.openApproval('missing');
    expect(m.store.state.focusRequest).toMatchObject({ id: 'new-a', n: 2, opened: false });
  });
});

describe('openNextRequest and openHandoff', () => {
  it('opens the oldest live pending request, else just the inbox', async () => {
    const m = await storeWith(async () => null);
    const { state } = m.store;
    m.requests.openNextRequest();
    expect(state.focusRequest).toMatchObject({ kind: 'request', id: 'old-b', n: 1, origin: null });
    state.approvals = new Map();
    state.drawerOpen = false;
    m.requests.openNextRequest();
    expect([state.focusRequest?.n, state.drawerOpen, state.tab]).toEqual([1, true, 'inbox']);
  });

  it('shows a handoff on the brain tab with the rectangle of its origin', async () => {
    const m = await storeWith(async () => null);
    const { state } = m.store;
    const origin = { getBoundingClientRect: () => ({ left: 1, top: 2, width: 3, height: 4 }) } as Element;
    await m.requests.openHandoff(42, origin);
    expect(state.focusRequest).toEqual({ kind: 'handoff', id: '42', n: 1, origin: { left: 1, top: 2, width: 3, height: 4 }, opened: true });
    expect([state.drawerOpen, state.tab]).toEqual([true, 'brain']);
  });
});

describe('resolveRequest', () => {
  it('toasts the error text unchanged and yields nothing', async () => {
    const m = await storeWith(() => Promise.reject('request is already Approved'));
    const { state } = m.store;
    const record = await m.requests.resolveRequest(state.approvals.get('new-a')!, 'approve_once');
    expect(record).toBeUndefined();
    expect(state.toast).toEqual({ text: 'request is already Approved', n: 1 });
    expect(state.approvals.get('new-a')?.state).toBe('pending');
  });

  it('stores the decided record and aims the next focus at the oldest live pending request', async () => {
    const m = await storeWith(async (args) => ({ ...approval('new-a', 'a', { created_at: 5 }), state: 'approved', resolved_at: 9, decision: args.decision }));
    const { state } = m.store;
    const record = await m.requests.resolveRequest(state.approvals.get('new-a')!, 'approve_once');
    expect(record).toMatchObject({ id: 'new-a', state: 'approved' });
    expect(state.approvals.get('new-a')?.state).toBe('approved');
    expect(state.focusRequest).toMatchObject({ kind: 'request', id: 'old-b', n: 1, origin: null });
  });
});
