import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { Handoff } from '@/ipc/types';
import { createStore } from '@/state/store';
import { handoff as brainHandoff, memoryStorage, session } from '@/state/test-support';
import { agentHandoffs, attentionText, handoffFlag, loadClosedGroups, profileSummary, rowHint, toggleGroup } from './groups';

describe('closed groups', () => {
  const scope = globalThis as { localStorage?: Storage };
  beforeEach(() => {
    scope.localStorage = memoryStorage();
  });
  afterEach(() => {
    delete scope.localStorage;
  });

  it.each([['{bad'], ['{"a":1}'], ['[1,2]'], ['"p1"'], ['null'], ['["p1",null]']])(
    'a stored %j reads as none',
    (stored) => {
      localStorage.setItem('brenmoor.closedGroups', stored);
      expect([...loadClosedGroups()]).toEqual([]);
    },
  );

  it('toggles a project and stores the whole set', () => {
    localStorage.setItem('brenmoor.closedGroups', '["gone"]');
    let closed = loadClosedGroups();
    closed = toggleGroup(closed, 'p1');
    expect(JSON.parse(localStorage.getItem('brenmoor.closedGroups')!)).toEqual(['gone', 'p1']);
    closed = toggleGroup(closed, 'gone');
    expect(JSON.parse(localStorage.getItem('brenmoor.closedGroups')!)).toEqual(['p1']);
    expect([...loadClosedGroups()]).toEqual(['p1']);
  });
});

describe('texts', () => {
  it.each([
    [0, 0, 'No sign-in profiles'],
    [1, 0, '1 profile'],
    [3, 0, '3 profiles'],
    [3, 1, '3 profiles, 1 needs attention'],
    [3, 2, '3 profiles, 2 need attention'],
  ])('summary of %i profiles, %i needing attention', (profiles, attention, text) => {
    expect(profileSummary(profiles, attention)).toBe(text);
  });

  it.each([
    [1, '1 sign-in needs attention'],
    [3, '3 sign-ins need attention'],
  ])('attention line for %i', (n, text) => {
    expect(attentionText(n)).toBe(text);
  });

  it.each([
    [1, 'A · Ctrl+1'],
    [9, 'A · Ctrl+9'],
    [10, 'A'],
  ])('row %i hint', (n, text) => {
    expect(rowHint('A', n)).toBe(text);
  });
});

// This suite's handoffs: from another agent in project "proj", without a summary.
const handoff = (id: number, over: Partial<Handoff>): Handoff =>
  brainHandoff(id, { project_id: 'proj', from_agent: 'Other', from_session: 'o', summary: '', ...over });

describe('agentHandoffs', () => {
  it('orders reviews, then changes, then open handoffs, and ignores the rest', () => {
    const store = createStore();
    const me = session('s1', { name: 'Ada', project_id: 'proj' });
    const handoffs = [
      handoff(1, { status: 'open', to_agent: 'Ada' }),
      handoff(2, { status: 'changes_requested', from_agent: 'Ada', reviewer: 'Rev' }),
      handoff(3, { status: 'in_review', reviewer: 'Ada' }),
      handoff(4, { status: 'open', to_agent: 'Bob' }),
      handoff(5, { status: 'picked_up', to_agent: 'Ada' }),
      handoff(6, { status: 'in_review', reviewer: 'Ada' }),
    ];
    expect(agentHandoffs(me, store)).toEqual([]);
    store.brain = new Map([['proj', { project: {} as never, tasks: [], notes: [], handoffs }]]);
    expect(agentHandoffs(me, store).map((h) => h.id)).toEqual([3, 6, 2, 1]);
    expect(handoffFlag(handoffs[2], 'Ada')).toEqual({ text: 'Review', label: "Handoff from Other waiting for Ada's review" });
    expect(handoffFlag(handoffs[1], 'Ada')).toEqual({ text: 'Changes', label: 'Rev asked Ada for changes' });
    expect(handoffFlag(handoffs[0], 'Ada')).toEqual({ text: 'Handoff', label: 'Handoff from Other waiting for Ada' });
  });
});
