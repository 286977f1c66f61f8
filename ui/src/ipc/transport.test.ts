import { afterEach, describe, expect, it, vi } from 'vitest';

import type { Json } from './types';

type Listener = (event: { event: string; payload: Json }) => void;
const scope = globalThis as { __VELLICOR_NATIVE__?: object; __VELLICOR_PREVIEW__?: object };

afterEach(() => {
  delete scope.__VELLICOR_NATIVE__;
  delete scope.__VELLICOR_PREVIEW__;
});

function installNative() {
  const calls: Array<[string, Json]> = [];
  const listeners: Array<[string, Listener]> = [];
  const unlistened: string[] = [];
  scope.__VELLICOR_NATIVE__ = {
    core: {
      invoke: (cmd: string, args: Json) => {
        calls.push([cmd, JSON.parse(JSON.stringify(args))]);
        return cmd === 'fails' ? Promise.reject('plain text') : Promise.resolve({ ok: cmd });
      },
      Channel: class {
        id = 7;
      },
    },
    event: {
      listen: (event: string, handler: Listener) => {
        listeners.push([event, handler]);
        return Promise.resolve(() => unlistened.push(event));
      },
    },
  };
  return { calls, listeners, unlistened };
}

describe('desktop transport', () => {
  it('forwards commands unchanged and rejects with the plain error text', async () => {
    const native = installNative();
    vi.resetModules();
    const ipc = await import('./transport');
    expect(ipc.previewMode).toBe(false);
    await expect(ipc.invoke('snapshot')).resolves.toEqual({ ok: 'snapshot' });
    await expect(ipc.invoke('fails', { a: 1 })).rejects.toBe('plain text');
    expect(native.calls).toEqual([
      ['snapshot', {}],
      ['fails', { a: 1 }],
    ]);
    expect(ipc.createChannel()?.id).toBe(7);
  });

  it('hands only the payload to the handler, and emit leaves it alone', async () => {
    const native = installNative();
    vi.resetModules();
    const ipc = await import('./transport');
    const { emit } = await import('@/preview/listeners');
    const payloads: Json[] = [];
    const stop = ipc.listen('vellicor', (payload) => payloads.push(payload));
    expect(native.listeners.map(([name]) => name)).toEqual(['vellicor']);
    native.listeners[0][1]({ event: 'vellicor', payload: { type: 'session_removed', session_id: 's' } });
    emit('vellicor', { type: 'session_removed', session_id: 'other' });
    expect(payloads).toEqual([{ type: 'session_removed', session_id: 's' }]);

    await Promise.resolve();
    stop();
    expect(native.unlistened).toEqual(['vellicor']);
    native.listeners[0][1]({ event: 'vellicor', payload: { type: 'session_removed', session_id: 't' } });
    expect(payloads).toHaveLength(1);
  });

  it('has no output channel in the browser preview', async () => {
    vi.resetModules();
    const ipc = await import('./transport');
    expect(ipc.previewMode).toBe(true);
    expect(ipc.createChannel()).toBeUndefined();
  });
});

describe('stand-in', () => {
  it('answers commands and keeps listeners once installed, and refuses them before', async () => {
    vi.resetModules();
    const ipc = await import('./transport');
    await expect(ipc.invoke('snapshot')).rejects.toThrow('snapshot needs the desktop app');
    const handlers: Array<[string, (payload: Json) => void]> = [];
    ipc.installStandIn({
      command: (cmd, args) => {
        if (cmd === 'fails') throw new Error('Preview: no');
        return { cmd, args: args as Json };
      },
      listen: (event, handler) => {
        handlers.push([event, handler]);
        return () => {};
      },
    });
    await expect(ipc.invoke('brain', { projectId: 'p' })).resolves.toEqual({ cmd: 'brain', args: { projectId: 'p' } });
    await expect(ipc.invoke('fails')).rejects.toThrow('Preview: no');
    const seen: Json[] = [];
    ipc.listen('vellicor', (payload) => seen.push(payload));
    handlers[0][1]({ type: 'status' });
    expect([handlers[0][0], seen]).toEqual(['vellicor', [{ type: 'status' }]]);
  });
});

describe('folder picker', () => {
  it.each<[string, () => Promise<Json>, string | null]>([
    ['a path', () => Promise.resolve('/home/you/src'), '/home/you/src'],
    ['a cancel', () => Promise.resolve(null), null],
    ['a list', () => Promise.resolve(['/a', '/b']), null],
    ['a failure', () => Promise.reject('dialog failed'), null],
  ])('gives %s as %s', async (_name, answer, folder) => {
    const calls: Array<[string, Json]> = [];
    scope.__VELLICOR_NATIVE__ = {
      core: {
        invoke: (cmd: string, args: Json) => {
          calls.push([cmd, args]);
          return answer();
        },
        Channel: class {},
      },
      event: { listen: () => Promise.resolve(() => {}) },
    };
    vi.resetModules();
    const ipc = await import('./transport');
    await expect(ipc.pickFolder('Choose a folder')).resolves.toBe(folder);
    expect(calls).toEqual([['plugin:dialog|open', { options: { directory: true, multiple: false, title: 'Choose a folder' } }]]);
  });

  it('gives no folder without the native API', async () => {
    vi.resetModules();
    const ipc = await import('./transport');
    await expect(ipc.pickFolder('Choose a folder')).resolves.toBeNull();
  });
});
