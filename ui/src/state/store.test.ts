import { describe, expect, it, vi } from 'vitest';

import type { OutputEvent } from '@/ipc/events';
import { applyEvent } from './events';
import { notify, scheduleRender, selectionReader, state, type Store } from './store';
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
