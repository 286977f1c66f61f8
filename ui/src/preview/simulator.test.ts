import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Json } from '@/ipc/types';

type Transport = typeof import('@/ipc/transport');
type Scope = { __VELLICOR_PREVIEW__?: Record<string, Json>; __VELLICOR_NATIVE__?: object };
const scope = globalThis as Scope;

let ipc: Transport;
beforeEach(async () => {
  vi.resetModules();
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  ipc = await import('@/ipc/transport');
  await import('./install');
});

afterEach(() => {
  delete scope.__VELLICOR_PREVIEW__;
  vi.useRealTimers();
});

const emptySnapshot = { providers: [], missing_providers: [], profiles: [], projects: [], sessions: [], approvals: [] };

const projectData = (): Record<string, Json> => ({
  snapshot: {
    projects: [{ id: 'p', reviewer: null }, { id: 'q', reviewer: 'old' }],
    sessions: [
      { id: 'a', project_id: 'p' },
      { id: 'b', project_id: 'q' },
      { id: 'c', project_id: 'p' },
    ],
    approvals: [
      { id: '1', session_id: 'a', state: 'pending', resolved_at: null },
      { id: '2', session_id: 'a', state: 'approved', resolved_at: 5 },
      { id: '3', session_id: 'b', state: 'pending', resolved_at: null },
      { id: '4', session_id: 'c', state: 'denied', resolved_at: 6 },
    ],
  },
});

type Case = {
  name: string;
  data?: Record<string, Json>;
  cmd: string;
  args?: Record<string, Json>;
  answer?: Json;
  error?: string;
  log?: Json[];
  events?: Json[];
  snapshot?: Record<string, Json>;
};

const cases: Case[] = [
  { name: 'snapshot without data: six empty lists', cmd: 'snapshot', answer: emptySnapshot },
  { name: 'snapshot', data: { snapshot: { sessions: [{ id: 'a' }] } }, cmd: 'snapshot', answer: { sessions: [{ id: 'a' }] } },
  { name: 'output without an entry', cmd: 'output', args: { id: 'x', from: 0, count: 5000 }, answer: { rows: [], first: 0, total: 0 } },
  {
    name: 'output of a listed session',
    data: { output: { s: { rows: [{ seq: 3, ts: 1, kind: 'agent', text: 'hi' }], first: 3, total: 4 } } },
    cmd: 'output',
    args: { id: 's', from: 0, count: 5000 },
    answer: { rows: [{ seq: 3, ts: 1, kind: 'agent', text: 'hi' }], first: 3, total: 4 },
  },
  { name: 'output for an inherited name', data: { output: {} }, cmd: 'output', args: { id: 'constructor' }, answer: { rows: [], first: 0, total: 0 } },
  { name: 'brain without data', cmd: 'brain', args: { projectId: 'p' }, answer: { tasks: [], notes: [], handoffs: [] } },
  { name: 'brain, the same for every project', data: { brain: { tasks: [{ id: 1 }], notes: [], handoffs: [] } }, cmd: 'brain', args: { projectId: 'z' }, answer: { tasks: [{ id: 1 }], notes: [], handoffs: [] } },
  { name: 'ui_ready answers the time', cmd: 'ui_ready', answer: 1_700_000_000_000 },
  { name: 'update_check without data', cmd: 'update_check', answer: { state: 'up_to_date', version: '0.1.0' } },
  {
    name: 'update_check with data',
    data: { update: { state: 'available', version: '0.3.0', current: '0.2.0', notes: null } },
    cmd: 'update_check',
    answer: { state: 'available', version: '0.3.0', current: '0.2.0', notes: null },
  },
  { name: 'open_url logs the address', data: {}, cmd: 'open_url', args: { url: 'https://example.org/' }, answer: null, log: [{ openUrl: 'https://example.org/' }] },
  {
    name: 'delete_session answers null, then its event',
    data: projectData(),
    cmd: 'delete_session',
    args: { id: 'a', removeWorktree: true },
    answer: null,
    log: [{ deleted: 'a', removeWorktree: true }],
    events: [{ type: 'session_removed', session_id: 'a' }],
    snapshot: { sessions: [{ id: 'b', project_id: 'q' }, { id: 'c', project_id: 'p' }] },
  },
  {
    name: 'delete_project expires only the pending requests of its sessions',
    data: projectData(),
    cmd: 'delete_project',
    args: { id: 'p', removeWorktrees: false },
    answer: [],
    log: [{ deletedProject: 'p', removeWorktrees: false }],
    events: [
      { type: 'session_removed', session_id: 'a' },
      { type: 'session_removed', session_id: 'c' },
    ],
    snapshot: {
      projects: [{ id: 'q', reviewer: 'old' }],
      sessions: [{ id: 'b', project_id: 'q' }],
      approvals: [
        { id: '1', session_id: 'a', state: 'expired', resolved_at: null },
        { id: '2', session_id: 'a', state: 'approved', resolved_at: 5 },
        { id: '3', session_id: 'b', state: 'pending', resolved_at: null },
        { id: '4', session_id: 'c', state: 'denied', resolved_at: 6 },
      ],
    },
  },
  {
    name: 'set_reviewer',
    data: projectData(),
    cmd: 'set_reviewer',
    args: { projectId: 'p', reviewer: 'rev' },
    answer: { id: 'p', reviewer: 'rev' },
    log: [{ setReviewer: 'rev' }],
  },
  {
    name: 'set_reviewer without a reviewer clears it',
    data: projectData(),
    cmd: 'set_reviewer',
    args: { projectId: 'q' },
    answer: { id: 'q', reviewer: null },
    log: [{ setReviewer: null }],
  },
  { name: 'set_reviewer of an unknown project', data: projectData(), cmd: 'set_reviewer', args: { projectId: 'nope', reviewer: 'x' }, error: 'Error: Preview: no project nope' },
  {
    name: 'resolve approve_once',
    data: projectData(),
    cmd: 'resolve',
    args: { approvalId: '1', decision: 'approve_once' },
    answer: { id: '1', session_id: 'a', state: 'approved', resolved_at: 1_700_000_000_000 },
    log: [{ id: '1', decision: 'approve_once' }],
  },
  {
    name: 'resolve deny',
    data: projectData(),
    cmd: 'resolve',
    args: { approvalId: '3', decision: 'deny' },
    answer: { id: '3', session_id: 'b', state: 'denied', resolved_at: 1_700_000_000_000 },
    log: [{ id: '3', decision: 'deny' }],
  },
  {
    name: 'resolve with an answer',
    data: projectData(),
    cmd: 'resolve',
    args: { approvalId: '1', decision: { answer: 'yes' } },
    answer: { id: '1', session_id: 'a', state: 'answered', resolved_at: 1_700_000_000_000 },
    log: [{ id: '1', decision: { answer: 'yes' } }],
  },
  { name: 'resolve of a decided request', data: projectData(), cmd: 'resolve', args: { approvalId: '2', decision: 'deny' }, error: 'Error: request is no longer pending' },
  { name: 'resolve of an unknown request', data: projectData(), cmd: 'resolve', args: { approvalId: '9', decision: 'deny' }, error: 'Error: request is no longer pending' },
  ...['delete_session', 'delete_project', 'set_reviewer', 'resolve'].map((cmd) => ({
    name: `${cmd} without a preview snapshot`,
    cmd,
    args: { id: 'a', projectId: 'p', approvalId: '1', decision: 'deny' },
    error: 'Error: Preview: no preview snapshot',
  })),
  ...['create_project', 'create_session', 'add_profile', 'term_list', 'toString', '__proto__'].map((cmd) => ({
    name: `${cmd} needs the desktop app`,
    cmd,
    error: `Error: Preview: ${cmd} needs the desktop app`,
  })),
];

describe('preview simulator', () => {
  it('is chosen when no native API was injected', () => {
    expect(ipc.previewMode).toBe(true);
  });

  it.each(cases)('$name', async (c) => {
    if (c.data) scope.__VELLICOR_PREVIEW__ = c.data;
    const events: Json[] = [];
    ipc.listen('vellicor', (payload) => events.push(payload));
    const outcome = await ipc.invoke(c.cmd, c.args).then(
      (answer) => ({ answer }),
      (error: unknown) => ({ error: String(error) }),
    );
    if (c.error !== undefined) expect(outcome).toEqual({ error: c.error });
    else expect(outcome).toEqual({ answer: c.answer });
    // Events come on a timer of their own, after the answer.
    expect(events).toEqual([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(events).toEqual(c.events ?? []);
    expect(scope.__VELLICOR_PREVIEW__?.log).toEqual(c.log);
    if (c.snapshot) expect(scope.__VELLICOR_PREVIEW__?.snapshot).toMatchObject(c.snapshot);
  });

  it('reads the preview data afresh and never hands out its own objects', async () => {
    scope.__VELLICOR_PREVIEW__ = { snapshot: { sessions: [{ id: 'a' }] }, brain: { tasks: [], notes: [], handoffs: [] } };
    const snap = (await ipc.invoke('snapshot')) as { sessions: Json[] };
    snap.sessions.push({ id: 'mutated' });
    const brain = (await ipc.invoke('brain', { projectId: 'p' })) as { tasks: Json[] };
    brain.tasks.push(1);
    expect(scope.__VELLICOR_PREVIEW__).toEqual({ snapshot: { sessions: [{ id: 'a' }] }, brain: { tasks: [], notes: [], handoffs: [] } });
    scope.__VELLICOR_PREVIEW__ = { snapshot: { sessions: [] } };
    await expect(ipc.invoke('snapshot')).resolves.toEqual({ sessions: [] });
  });

  it('resolves a request once and answers a copy of it', async () => {
    scope.__VELLICOR_PREVIEW__ = projectData();
    const first = (await ipc.invoke('resolve', { approvalId: '1', decision: 'deny' })) as { state: string };
    first.state = 'pending';
    const again = await ipc.invoke('resolve', { approvalId: '1', decision: 'deny' }).catch(String);
    expect(again).toBe('Error: request is no longer pending');
    expect(scope.__VELLICOR_PREVIEW__.log).toEqual([{ id: '1', decision: 'deny' }]);
  });

  it('takes 300 ms to install an update', async () => {
    let settled = false;
    const done = ipc.invoke('update_install').then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(299);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(settled).toBe(true);
    expect(scope.__VELLICOR_PREVIEW__).toBeUndefined();
  });

  it('delivers to the listeners of the event name in registration order', async () => {
    const { emit } = await import('./listeners');
    const seen: string[] = [];
    ipc.listen('vellicor', () => seen.push('first'));
    ipc.listen('vellicor://open-agent', () => seen.push('other event'));
    const stop = ipc.listen('vellicor', () => seen.push('second'));
    ipc.listen('vellicor', () => seen.push('third'));
    emit('vellicor', { type: 'status' });
    stop();
    emit('vellicor', { type: 'status' });
    expect(seen).toEqual(['first', 'second', 'third', 'first', 'third']);
  });
});
