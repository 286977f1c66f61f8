import { describe, expect, it } from 'vitest';

import { startUp } from './startup';

describe('start-up', () => {
  it('sends ui_ready after the snapshot has been applied', async () => {
    const events: string[] = [];
    await startUp({
      loadSnapshot: async () => {
        events.push('snapshot applied');
      },
      uiReady: async () => {
        events.push('ui_ready');
        return 12;
      },
    });
    expect(events).toEqual(['snapshot applied', 'ui_ready']);
  });

  it('stops when the snapshot fails and ignores a failing ui_ready', async () => {
    const calls: string[] = [];
    await expect(
      startUp({
        loadSnapshot: () => Promise.reject('database error: locked'),
        uiReady: async () => {
          calls.push('ui_ready');
          return 1;
        },
      }),
    ).rejects.toBe('database error: locked');
    expect(calls).toEqual([]);

    await expect(startUp({ loadSnapshot: async () => {}, uiReady: () => Promise.reject('no') })).resolves.toBeUndefined();
  });
});
