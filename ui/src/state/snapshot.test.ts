import { afterEach, describe, expect, it, vi } from 'vitest';

import type { Json, Snapshot } from '@/ipc/types';
import { approval, dropBackend, freshStore, session, settle } from './test-support';

afterEach(() => {
  dropBackend();
  vi.useRealTimers();
});

const snapshot = (extra: { [key: string]: Json } = {}) => ({
  providers: [],
  missing_providers: ['Codex (codex) was not found'],
  profiles: [],
  projects: [{ id: 'p1', name: 'One', repo_path: '/r', reviewer: null, created_at: 1 }],
  sessions: [session('b'), session('a')],
  approvals: [approval('r1', 'a')],
  ...extra,
});

describe('loadSnapshot', () => {
  it('fills the store, falls back to the first session and fetches its output and the brain', async () => {
    const asked: string[] = [];
    const m = await freshStore(async (cmd, args) => {
      asked.push(`${cmd} ${String(args.id ?? args.projectId ?? '')}`.trim());
      if (cmd === 'snapshot') return snapshot();
      if (cmd === 'output') return { rows: [], first: 0, total: 0 };
      return { project: {}, tasks: [], notes: [], handoffs: [] };
    });
    const { state } = m.store;
    state.selected = 'gone';
    state.approvals.set('r1', approval('r1', 'a', { state: 'expired' }));
    await m.snapshot.loadSnapshot();
    expect([...state.sessions.keys()]).toEqual(['b', 'a']);
    expect([state.selected, state.loaded, state.missing]).toEqual(['b', true, ['Codex (codex) was not found']]);
    expect(state.approvals.get('r1')?.state).toBe('pending');
    await settle();
    expect(asked).toEqual(['snapshot', 'output b', 'brain p1']);
  });

  it('applies a snapshot asked for earlier without asking again', async () => {
    const asked: string[] = [];
    const m = await freshStore(async (cmd, args) => {
      asked.push(`${cmd} ${String(args.id ?? args.projectId ?? '')}`.trim());
      return { rows: [], first: 0, total: 0, project: {}, tasks: [], notes: [], handoffs: [] };
    });
    await m.snapshot.loadSnapshot(Promise.resolve(snapshot() as unknown as Snapshot));
    expect([[...m.store.state.sessions.keys()], m.store.state.loaded]).toEqual([['b', 'a'], true]);
    await settle();
    expect(asked).toEqual(['output b', 'brain p1']);
  });

  it('leaves the store as it was when the snapshot fails', async () => {
    const m = await freshStore(() => Promise.reject('database error: locked'));
    await expect(m.snapshot.loadSnapshot()).rejects.toBe('database error: locked');
    expect([m.store.state.loaded, m.store.state.version, m.store.state.toast]).toEqual([false, 0, null]);
  });

  it('keeps why the first snapshot failed until one is read', async () => {
    let fail = true;
    const m = await freshStore(async (cmd) => {
      if (cmd !== 'snapshot') return { rows: [], first: 0, total: 0, project: {}, tasks: [], notes: [], handoffs: [] };
      if (fail) throw 'database error: string or blob too big';
      return snapshot();
    });
    await expect(m.snapshot.loadFirstSnapshot()).rejects.toBe('database error: string or blob too big');
    expect([m.store.state.loaded, m.store.state.loadError]).toEqual([false, 'database error: string or blob too big']);
    fail = false;
    await m.snapshot.loadSnapshot();
    expect([m.store.state.loaded, m.store.state.loadError]).toEqual([true, null]);
  });
});

describe('recentlyPickedUp', () => {
  it('holds for 1500 ms after a handoff went from open to picked up, never on its first load', async () => {
    vi.useFakeTimers();
    let status = 'picked_up';
    const m = await freshStore(async (cmd) => {
      if (cmd === 'snapshot') return snapshot({ sessions: [] });
      return { project: {}, tasks: [], notes: [], handoffs: [{ id: 7, status }] };
    });
    await m.snapshot.loadSnapshot();
    await vi.advanceTimersByTimeAsync(0);
    expect(m.brain.recentlyPickedUp(7)).toBe(false);
    status = 'open';
    await m.brain.loadBrain(true);
    status = 'picked_up';
    await m.brain.loadBrain(true);
    await vi.advanceTimersByTimeAsync(1499);
    expect(m.brain.recentlyPickedUp(7)).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.brain.recentlyPickedUp(7)).toBe(false);
  });
});
