import { describe, expect, it } from 'vitest';

import type { Approval, SessionRecord } from '@/ipc/types';
import { createStore } from '@/state/store';
import { approval, session } from '@/state/test-support';
import { historyLook, inboxLists, isLongAction, ledeText, shortLabel } from './lists';

function storeOf(sessions: SessionRecord[], approvals: Approval[]) {
  const store = createStore();
  store.sessions = new Map(sessions.map((s) => [s.id, s]));
  store.approvals = new Map(approvals.map((a) => [a.id, a]));
  return store;
}

const ids = (list: Approval[]) => list.map((a) => a.id);

describe('inboxLists', () => {
  it('splits waiting, disconnected and decided requests', () => {
    const store = storeOf(
      [session('live'), session('gone', { status: 'exited' }), session('failed', { status: 'failed' })],
      [
        approval('w2', 'live', { created_at: 20 }),
        approval('d1', 'gone', { created_at: 5 }),
        approval('unknown', 'nobody', { created_at: 10 }),
        approval('late', 'live', { state: 'approved', created_at: 1, resolved_at: 50 }),
        approval('d2', 'failed', { created_at: 1 }),
        approval('early', 'gone', { state: 'expired', created_at: 40, resolved_at: null }),
        approval('mid', 'live', { state: 'denied', created_at: 2, resolved_at: 45 }),
      ],
    );
    const lists = inboxLists(store);
    // A session the store does not know counts as live.
    expect(ids(lists.waiting)).toEqual(['unknown', 'w2']);
    expect(ids(lists.disconnected)).toEqual(['d1', 'd2']);
    // By resolution time, else creation time, newest first.
    expect(ids(lists.decided)).toEqual(['late', 'mid', 'early']);
  });

  it('keeps the 30 newest decided requests', () => {
    const decided = Array.from({ length: 31 }, (_, i) => approval(`a${i}`, 's', { state: 'answered', resolved_at: 1000 + ((i * 7) % 31) }));
    const lists = inboxLists(storeOf([session('s')], decided));
    expect(lists.decided).toHaveLength(30);
    expect(lists.decided.map((a) => a.resolved_at)).not.toContain(1000);
    expect(lists.decided[0].resolved_at).toBe(1030);
  });
});

describe('ledeText', () => {
  it.each([
    { kinds: ['command'], text: '1 request is waiting for your decision.' },
    { kinds: ['question', 'question'], text: '2 requests are waiting for your answer.' },
    { kinds: ['question', 'file_change'], text: '2 requests are waiting for your decision.' },
  ] as const)('$kinds', ({ kinds, text }) => {
    expect(ledeText(kinds.map((kind, i) => approval(`r${i}`, 's', { kind })))).toBe(text);
  });
});

describe('isLongAction', () => {
  const lines = (n: number, width: number) => Array.from({ length: n }, () => 'x'.repeat(width)).join('\n');
  it.each([
    { action: lines(8, 52), long: false }, // 8 lines, 8 × 52 + 7 = 423 characters
    { action: lines(8, 59) + 'x', long: false }, // 8 lines, exactly 480 characters
    { action: lines(8, 59) + 'xx', long: true }, // 481 characters
    { action: lines(9, 1), long: true },
    { action: '𝑥'.repeat(480), long: false }, // characters, not UTF-16 units
  ])('$long for $action.length code units', ({ action, long }) => {
    expect(isLongAction(action)).toBe(long);
  });
});

describe('history texts', () => {
  it.each([
    { state: 'approved', short: 'Approved once' },
    { state: 'expired', short: 'Expired' },
    { state: 'pending', short: 'Disconnected' },
    { state: 'withdrawn', short: 'Withdrawn by the agent' },
    { state: 'lost', short: 'lost' },
  ])('$state → $short', ({ state, short }) => {
    expect(shortLabel(historyLook(state).text)).toBe(short);
  });
});
