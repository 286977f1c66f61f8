import { describe, expect, it } from 'vitest';

import type { Approval, ProviderEntry, SessionRecord } from '@/ipc/types';
import { pendingRequests, providerInfo, view } from './derive';
import { profileLabel } from './labels';
import { createStore } from './store';
import { approval, session } from './test-support';

function storeOf(sessions: SessionRecord[], approvals: Approval[], providers: ProviderEntry[] = []) {
  const store = createStore();
  store.sessions = new Map(sessions.map((s) => [s.id, s]));
  store.approvals = new Map(approvals.map((a) => [a.id, a]));
  store.providers = providers;
  return store;
}

describe('view', () => {
  const cases: Array<{ name: string; s: SessionRecord; approvals: Approval[]; key: string; label: string; requests: string[] }> = [
    {
      name: 'two commands and a question',
      s: session('a'),
      approvals: [
        approval('q', 'a', { kind: 'question', created_at: 1 }),
        approval('c2', 'a', { created_at: 30 }),
        approval('c1', 'a', { kind: 'file_change', created_at: 20 }),
        approval('other', 'b'),
      ],
      key: 'needs-approval',
      label: 'Needs approval (2)',
      requests: ['q', 'c1', 'c2'],
    },
    { name: 'one command', s: session('a'), approvals: [approval('c', 'a')], key: 'needs-approval', label: 'Needs approval', requests: ['c'] },
    {
      name: 'one question',
      s: session('a', { status: 'idle' }),
      approvals: [approval('q', 'a', { kind: 'question' })],
      key: 'needs-answer',
      label: 'Needs an answer',
      requests: ['q'],
    },
    {
      name: 'two questions',
      s: session('a', { status: 'starting' }),
      approvals: [approval('q1', 'a', { kind: 'question' }), approval('q2', 'a', { kind: 'question' })],
      key: 'needs-answer',
      label: 'Needs an answer (2)',
      requests: ['q1', 'q2'],
    },
    { name: 'a pending request of an exited session', s: session('a', { status: 'exited' }), approvals: [approval('c', 'a')], key: 'exited', label: 'Exited', requests: [] },
    { name: 'a pending request of a failed session', s: session('a', { status: 'failed' }), approvals: [approval('c', 'a')], key: 'failed', label: 'Failed', requests: [] },
    { name: 'decided requests', s: session('a'), approvals: [approval('c', 'a', { state: 'approved' })], key: 'working', label: 'Working', requests: [] },
    ...(
      [
        ['starting', 'starting', 'Starting'],
        ['running', 'working', 'Working'],
        ['idle', 'idle', 'Done'],
        ['stopped', 'stopped', 'Stopped'],
        ['sign_in_required', 'signin', 'Sign-in needed'],
        ['unsupported', 'blocked', 'Blocked'],
        ['paused', 'stopped', 'paused'],
        ['constructor', 'stopped', 'constructor'],
      ] as const
    ).map(([status, key, label]) => ({ name: `status ${status}`, s: session('a', { status }), approvals: [], key, label, requests: [] })),
  ];

  it.each(cases)('$name', ({ s, approvals, key, label, requests }) => {
    const store = storeOf([s], approvals);
    const shown = view(s, store);
    expect(shown).toMatchObject({ key, label, attention: requests.length > 0 });
    expect(shown.requests.map((r) => r.id)).toEqual(requests);
  });

  it('counts the pending requests of live and unknown sessions, oldest first', () => {
    const store = storeOf(
      [session('live'), session('gone', { status: 'exited' })],
      [
        approval('late', 'live', { created_at: 9 }),
        approval('dead', 'gone', { created_at: 1 }),
        approval('orphan', 'nowhere', { created_at: 5 }),
        approval('tie', 'live', { created_at: 5 }),
      ],
    );
    expect(pendingRequests(undefined, store).map((a) => a.id)).toEqual(['orphan', 'tie', 'late']);
  });
});

describe('providerInfo', () => {
  const providers: ProviderEntry[] = [
    { id: 'claude', name: 'Claude Code', fake: false },
    { id: 'fake-claude', name: 'Claude (fake)', fake: true },
    { id: 'fake-codex', name: 'Codex (FAKE)', fake: true },
    { id: 'odd', name: 'fake-helper', fake: false },
  ];
  it.each([
    ['claude', 'Claude Code', false],
    ['fake-claude', 'Claude', true],
    ['fake-codex', 'Codex', true],
    ['odd', 'Helper', false],
    ['fake-gemini', 'Gemini', true],
    ['codex', 'Codex', false],
  ] as const)('%s shows as %s', (id, name, fake) => {
    expect(providerInfo(id, storeOf([], [], providers))).toEqual({ name, fake });
  });

  it('names "fake-codex" without an entry "Codex", simulated', () => {
    expect(providerInfo('fake-codex', createStore())).toEqual({ name: 'Codex', fake: true });
  });
});

describe('profile labels', () => {
  it.each([
    ['unsupported', 'Isolation unverified'],
    ['error', 'CLI unavailable'],
    ['checking', 'Checking…'],
    ['unknown', 'Not checked'],
    ['signed_in', 'Signed in'],
    ['signed_out', 'Signed out'],
    ['sleeping', 'sleeping'],
  ])('%s → %s', (state, label) => {
    expect(profileLabel(state)).toBe(label);
  });
});
