import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Bridge = typeof import('./bridge');
const scope = globalThis as any;

async function loadBridge(): Promise<Bridge> {
  vi.resetModules();
  return import('./bridge');
}

afterEach(() => {
  delete scope.__VELLICOR_NATIVE__;
  delete scope.__VELLICOR_PREVIEW__;
  vi.useRealTimers();
});

describe('browser preview', () => {
  let bridge: Bridge;
  beforeEach(async () => {
    bridge = await loadBridge();
  });

  it('is chosen when no native API was injected', () => {
    expect(bridge.previewMode).toBe(true);
  });

  it('starts empty without preview data', async () => {
    await expect(bridge.invoke('snapshot')).resolves.toEqual({
      providers: [],
      missing_providers: [],
      profiles: [],
      projects: [],
      sessions: [],
      approvals: [],
    });
    await expect(bridge.invoke('update_check')).resolves.toEqual({ state: 'up_to_date', version: '0.1.0' });
    await expect(bridge.invoke('output', { id: 'x', from: 0, count: bridge.OUTPUT_CAP })).resolves.toEqual({
      rows: [],
      first: 0,
      total: 0,
    });
    for (const cmd of ['create_project', 'create_session', 'add_profile']) {
      const error = await bridge.invoke(cmd, {}).catch((e) => e);
      expect(String(error)).toBe(`Error: Preview: ${cmd} needs the desktop app`);
    }
  });

  it('reads the preview data afresh and never hands out its own objects', async () => {
    scope.__VELLICOR_PREVIEW__ = { snapshot: { sessions: [{ id: 'a' }] } };
    const first = await bridge.invoke('snapshot');
    first.sessions.push({ id: 'mutated' });
    expect(scope.__VELLICOR_PREVIEW__.snapshot.sessions).toEqual([{ id: 'a' }]);
    scope.__VELLICOR_PREVIEW__ = { snapshot: { sessions: [] } };
    await expect(bridge.invoke('snapshot')).resolves.toEqual({ sessions: [] });
  });

  it('resolves a request once', async () => {
    scope.__VELLICOR_PREVIEW__ = { snapshot: { approvals: [{ id: 'r1', state: 'pending', resolved_at: null }] } };
    const resolved = await bridge.invoke('resolve', { approvalId: 'r1', decision: 'deny' });
    expect(resolved.state).toBe('denied');
    expect(typeof resolved.resolved_at).toBe('number');
    const again = await bridge.invoke('resolve', { approvalId: 'r1', decision: 'deny' }).catch((e) => e);
    expect(String(again)).toBe('Error: request is no longer pending');
    expect(scope.__VELLICOR_PREVIEW__.log).toEqual([{ id: 'r1', decision: 'deny' }]);
  });

  it('answers a session delete first and delivers its event afterwards', async () => {
    scope.__VELLICOR_PREVIEW__ = { snapshot: { sessions: [{ id: 's1' }, { id: 's2' }] } };
    const seen: string[] = [];
    bridge.listen('vellicor', (payload) => seen.push(`${payload.type}:${payload.session_id}`));
    const answer = await bridge.invoke('delete_session', { id: 's1', removeWorktree: true });
    expect(answer).toBeNull();
    expect(seen).toEqual([]);
    await new Promise((r) => setTimeout(r, 5));
    expect(seen).toEqual(['session_removed:s1']);
    expect(scope.__VELLICOR_PREVIEW__.snapshot.sessions).toEqual([{ id: 's2' }]);
    expect(scope.__VELLICOR_PREVIEW__.log).toEqual([{ deleted: 's1', removeWorktree: true }]);
  });

  it('expires only the pending requests of a deleted project', async () => {
    scope.__VELLICOR_PREVIEW__ = {
      snapshot: {
        projects: [{ id: 'p' }, { id: 'q' }],
        sessions: [
          { id: 'a', project_id: 'p' },
          { id: 'b', project_id: 'q' },
          { id: 'c', project_id: 'p' },
        ],
        approvals: [
          { id: '1', session_id: 'a', state: 'pending' },
          { id: '2', session_id: 'a', state: 'approved' },
          { id: '3', session_id: 'b', state: 'pending' },
        ],
      },
    };
    const removed: string[] = [];
    bridge.listen('vellicor', (payload) => removed.push(payload.session_id));
    await expect(bridge.invoke('delete_project', { id: 'p', removeWorktrees: false })).resolves.toEqual([]);
    await new Promise((r) => setTimeout(r, 5));
    expect(removed).toEqual(['a', 'c']);
    const snap = scope.__VELLICOR_PREVIEW__.snapshot;
    expect(snap.projects).toEqual([{ id: 'q' }]);
    expect(snap.approvals.map((a: any) => a.state)).toEqual(['expired', 'approved', 'pending']);
  });

  it('sets a reviewer and clears it when none is given', async () => {
    scope.__VELLICOR_PREVIEW__ = { snapshot: { projects: [{ id: 'p', reviewer: null }] } };
    await expect(bridge.invoke('set_reviewer', { projectId: 'p', reviewer: 'rev' })).resolves.toEqual({
      id: 'p',
      reviewer: 'rev',
    });
    await expect(bridge.invoke('set_reviewer', { projectId: 'p' })).resolves.toEqual({ id: 'p', reviewer: null });
    await expect(bridge.invoke('set_reviewer', { projectId: 'nope' })).rejects.toBeInstanceOf(Error);
  });

  it('takes 300 ms to install an update', async () => {
    vi.useFakeTimers();
    let settled = false;
    const done = bridge.invoke('update_install').then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(299);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(settled).toBe(true);
  });
});

describe('desktop', () => {
  it('forwards to the injected API and leaves emit without effect', async () => {
    const calls: Array<[string, unknown]> = [];
    const handlers: Array<[string, (e: any) => void]> = [];
    scope.__VELLICOR_NATIVE__ = {
      core: {
        invoke: (cmd: string, args: unknown) => {
          calls.push([cmd, args]);
          return cmd === 'fails' ? Promise.reject('plain text') : Promise.resolve({ ok: cmd });
        },
        Channel: class {},
      },
      event: {
        listen: (event: string, handler: (e: any) => void) => {
          handlers.push([event, handler]);
          return Promise.resolve(() => {});
        },
      },
    };
    const bridge = await loadBridge();
    expect(bridge.previewMode).toBe(false);
    await expect(bridge.invoke('snapshot')).resolves.toEqual({ ok: 'snapshot' });
    await expect(bridge.invoke('fails', { a: 1 })).rejects.toBe('plain text');
    expect(calls).toEqual([
      ['snapshot', {}],
      ['fails', { a: 1 }],
    ]);

    const payloads: unknown[] = [];
    bridge.listen('vellicor', (payload) => payloads.push(payload));
    expect(handlers.map(([name]) => name)).toEqual(['vellicor']);
    handlers[0][1]({ event: 'vellicor', id: 1, payload: { type: 'status' } });
    expect(payloads).toEqual([{ type: 'status' }]);

    bridge.emit('vellicor', { type: 'status' });
    expect(payloads).toHaveLength(1);
  });
});
