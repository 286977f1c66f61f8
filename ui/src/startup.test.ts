import { describe, expect, it, vi } from 'vitest';

import { startUp } from './startup';

describe('start-up', () => {
  it('starts the re-attachment and sends ui_ready after the snapshot, without waiting for the terminals', async () => {
    const events: string[] = [];
    await startUp({
      loadSnapshot: async () => {
        events.push('snapshot applied');
      },
      reattach: () => {
        events.push('term_list');
        return new Promise<void>(() => {});
      },
      uiReady: async () => {
        events.push('ui_ready');
        return 12;
      },
      firstFrame: Promise.resolve(),
    });
    expect(events).toEqual(['snapshot applied', 'term_list', 'ui_ready']);
  });

  it('sends ui_ready only once the first frame has bound the keys, when the snapshot came first', async () => {
    const events: string[] = [];
    let frameDone: () => void = () => {};
    const firstFrame = new Promise<void>((resolve) => (frameDone = resolve));
    const started = startUp({
      loadSnapshot: async () => {
        events.push('snapshot applied');
      },
      reattach: async () => {
        events.push('term_list');
      },
      uiReady: async () => {
        events.push('ui_ready');
        return 12;
      },
      firstFrame,
    });
    // The re-attachment has started, and the frame is still held back.
    await vi.waitFor(() => expect(events).toEqual(['snapshot applied', 'term_list']));
    frameDone();
    await started;
    expect(events).toEqual(['snapshot applied', 'term_list', 'ui_ready']);
  });

  it('stops when the snapshot fails and ignores a failing re-attachment or ui_ready', async () => {
    const calls: string[] = [];
    await expect(
      startUp({
        loadSnapshot: () => Promise.reject('database error: locked'),
        reattach: async () => {
          calls.push('term_list');
        },
        uiReady: async () => {
          calls.push('ui_ready');
          return 1;
        },
        firstFrame: Promise.resolve(),
      }),
    ).rejects.toBe('database error: locked');
    expect(calls).toEqual([]);

    await expect(
      startUp({
        loadSnapshot: async () => {},
        reattach: () => Promise.reject('x'),
        uiReady: () => Promise.reject('no'),
        firstFrame: Promise.resolve(),
      }),
    ).resolves.toBeUndefined();
  });

  it.each([
    ['ui_ready has been sent', () => Promise.resolve(), ['snapshot', 'ui_ready', 'settled']],
    ['the snapshot failed', () => Promise.reject('locked'), ['snapshot', 'settled']],
  ])('lets the heavy start-up work go once %s', async (_name, snapshot, expected) => {
    vi.resetModules();
    const { startUp: freshStartUp, startUpSettled } = await import('./startup');
    const events: string[] = [];
    void startUpSettled.then(() => events.push('settled'));
    await Promise.resolve();
    expect(events).toEqual([]);
    await freshStartUp({
      loadSnapshot: () => {
        events.push('snapshot');
        return snapshot();
      },
      reattach: async () => {},
      uiReady: async () => {
        events.push('ui_ready');
        return 1;
      },
      firstFrame: Promise.resolve(),
    }).catch(() => {});
    await startUpSettled;
    expect(events).toEqual(expected);
  });
});
