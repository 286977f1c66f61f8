import { describe, expect, it, vi } from 'vitest';

import type { OutputEvent } from '@/ipc/events';
import { applyEvent } from './events';
import { notify, sameRecords, scheduleRender, selectionReader, state, type Store } from './store';
import { approval, session } from './test-support';

const output = (id: string, seq: number): OutputEvent => ({ type: 'output', session_id: id, rows: [{ seq, ts: 0, kind: 'agent', text: '' }], total: seq + 1 });

describe('selections', () => {
  it('change only when their slice changes', () => {
    const sessions = selectionReader<Store['sessions']>();
    const pending = selectionReader<number>();
    const rowsOfA = selectionReader<readonly [object | undefined, number | undefined]>();
    const selectSessions = (s: Store) => s.sessions;
    const selectPending = (s: Store) => [...s.approvals.values()].filter((a) => a.state === 'pending').length;
    const selectRowsOfA = (s: Store) => {
      const b = s.out.get('a');
      return [b, b?.version] as const;
    };
    const read = () => [sessions(selectSessions), pending(selectPending), rowsOfA(selectRowsOfA)] as const;

    state.sessions = new Map([['a', session('a')]]);
    notify();
    const first = read();

    applyEvent(state, output('b', 0));
    notify();
    const second = read();
    expect(second[0]).toBe(first[0]);
    expect(second[2]).toBe(first[2]);

    applyEvent(state, output('a', 0));
    applyEvent(state, { type: 'approval_added', ...approval('r', 'a') });
    notify();
    const third = read();
    expect(third[0]).toBe(first[0]);
    expect(third[1]).toBe(1);
    expect(third[2]).not.toBe(first[2]);

    applyEvent(state, { type: 'status', session_id: 'a', status: 'idle', detail: null });
    notify();
    expect(read()[0]).not.toBe(first[0]);
  });
});

describe('sameRecords', () => {
  const shared = new Map([['a', 1]]);
  it.each([
    { a: [{ id: 'a', alive: true }], b: [{ id: 'a', alive: true }], same: true },
    { a: [{ id: 'a', alive: true }], b: [{ id: 'a', alive: false }], same: false },
    { a: { rows: [{ n: [1, 2] }], m: shared }, b: { rows: [{ n: [1, 2] }], m: shared }, same: true },
    { a: { m: shared }, b: { m: new Map(shared) }, same: false },
    { a: { x: 1 }, b: { x: 1, y: undefined }, same: false },
    { a: [1, 2], b: { 0: 1, 1: 2 }, same: false },
    { a: null, b: null, same: true },
  ])('$a and $b: $same', ({ a, b, same }) => {
    expect(sameRecords<unknown>(a, b)).toBe(same);
  });

  it('keeps a selection of records built afresh while they are equal', () => {
    const panes = selectionReader<{ id: string; alive: boolean }[]>(sameRecords);
    const pick = (s: Store) => [...s.workspace.panes.values()].map((p) => ({ id: p.id, alive: p.alive }));
    state.workspace.panes.set('t', { id: 't', kind: 'shell', title: 'Terminal', sub: '', alive: true });
    notify();
    const first = panes(pick);
    notify();
    expect(panes(pick)).toBe(first);
    state.workspace.panes.get('t')!.alive = false;
    notify();
    expect(panes(pick)).toEqual([{ id: 't', alive: false }]);
    state.workspace.panes.delete('t');
  });
});

describe('scheduleRender', () => {
  it('folds a burst into one notification on the next frame', async () => {
    vi.useFakeTimers();
    const start = state.version;
    for (let i = 0; i < 100; i += 1) scheduleRender();
    expect(state.version).toBe(start);
    await vi.advanceTimersByTimeAsync(16);
    expect(state.version).toBe(start + 1);
    scheduleRender();
    await vi.advanceTimersByTimeAsync(16);
    expect(state.version).toBe(start + 2);
    vi.useRealTimers();
  });
});
