import { describe, expect, it } from 'vitest';

import type { Handoff } from '@/ipc/types';
import { decisionsOf, evidenceSummary, handoffNext, handoffStateText, shownHandoffs } from './handoff-text';
import { connectedItems } from './node-detail';
import { handoff as brainHandoff, note } from '@/state/test-support';

// A handoff from Ada to Bo.
const handoff = (extra: Partial<Handoff> = {}) => brainHandoff(1, { from_agent: 'Ada', to_agent: 'Bo', ...extra });

describe('handoffStateText', () => {
  it.each([
    { h: { status: 'in_review', reviewer: 'Rev' }, text: 'In review by Rev' },
    { h: { status: 'changes_requested', reviewer: 'Rev' }, text: 'Changes requested by Rev' },
    { h: { status: 'open', reviewer: 'Rev', review_verdict: 'approved' }, text: 'Approved by Rev, open' },
    { h: { status: 'open', reviewer: 'Rev', review_verdict: 'changes_requested' }, text: 'Open' },
    { h: { status: 'picked_up', picked_up_by: 'Bo' }, text: 'Picked up by Bo' },
    { h: { status: 'archived', picked_up_by: 'Cy' }, text: 'Picked up by Cy' },
  ])('$text', ({ h, text }) => {
    expect(handoffStateText(handoff(h))).toBe(text);
  });
});

describe('handoffNext', () => {
  it.each([
    { h: { status: 'in_review', reviewer: 'Rev', to_agent: null }, text: "Rev reviews it first. Other agents see it once it's approved." },
    { h: { status: 'in_review', reviewer: 'Rev' }, text: "Rev reviews it first. Bo see it once it's approved." },
    { h: { status: 'changes_requested' }, text: 'Back with Ada to fix, then hand off again.' },
    { h: { status: 'picked_up', picked_up_by: 'Bo', open_question: 'Keep the old API?' }, text: 'Open question for you or Bo: Keep the old API?' },
    { h: { status: 'picked_up', picked_up_by: 'Bo' }, text: 'Bo has it. Nothing else is waiting.' },
    { h: { status: 'open', to_agent: null }, text: 'Waiting for any agent to pick it up.' },
    { h: { status: 'open' }, text: 'Waiting for Bo to pick it up.' },
  ])('$text', ({ h, text }) => {
    expect(handoffNext(handoff(h))).toBe(text);
  });
});

describe('evidenceSummary', () => {
  const passed = { command: 'npm test', passed: true, summary: '' };
  it.each([
    { h: { branch: 'feat', test: passed }, text: 'test passed' },
    { h: { branch: 'feat' }, text: '' },
    { h: {}, text: '' },
    { h: { commit: 'abc', test: { ...passed, passed: false }, worktree: '/w' }, text: 'commit · test failed · worktree' },
    { h: { worktree: '/w' }, text: 'worktree' },
  ])('"$text"', ({ h, text }) => {
    expect(evidenceSummary(handoff(h))).toBe(text);
  });
});

describe('lists', () => {
  it('shows the 12 newest handoffs, newest first', () => {
    const all = Array.from({ length: 15 }, (_, i) => handoff({ id: i + 1 }));
    expect(shownHandoffs(all).map((h) => h.id)).toEqual([15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4]);
  });

  it('lists the 10 newest notes that are not plain notes', () => {
    const kinds = ['decision', ...Array.from({ length: 10 }, (_, i) => (i % 2 ? 'review' : 'decision')), 'note', 'idea'];
    const notes = kinds.map((kind, i) => note(i + 1, { kind }));
    expect(decisionsOf(notes).map((n) => n.id)).toEqual([13, 11, 10, 9, 8, 7, 6, 5, 4, 3]);
  });
});

describe('connectedItems', () => {
  it.each([
    { deg: 3, text: '2 connected items' },
    { deg: 2, text: '1 connected item' },
    { deg: 1, text: '0 connected items' },
  ])('$text', ({ deg, text }) => {
    expect(connectedItems({ kind: 'agent', label: 'Ada', sub: '', deg })).toBe(text);
  });
});
