import { describe, expect, it } from 'vitest';

import { startUp } from './startup';

const emptySnapshot = { providers: [], missing_providers: [], profiles: [], projects: [], sessions: [], approvals: [] };

describe('start-up', () => {
  it('sends ui_ready after the snapshot has been applied', async () => {
    const events: string[] = [];
    await startUp({
      invoke: async (cmd) => {
        events.push(`call ${cmd}`);
        return cmd === 'snapshot' ? emptySnapshot : 12;
      },
      applySnapshot: () => events.push('applied'),
    });
    expect(events).toEqual(['call snapshot', 'applied', 'call ui_ready']);
  });

  it('stops when the snapshot fails and ignores a failing ui_ready', async () => {
    const calls: string[] = [];
    await expect(
      startUp({
        invoke: async (cmd) => {
          calls.push(cmd);
          throw 'database error: locked';
        },
        applySnapshot: () => calls.push('applied'),
      }),
    ).rejects.toBe('database error: locked');
    expect(calls).toEqual(['snapshot']);

    await expect(
      startUp({
        invoke: (cmd) => (cmd === 'snapshot' ? Promise.resolve(emptySnapshot) : Promise.reject('no')),
        applySnapshot: () => {},
      }),
    ).resolves.toBeUndefined();
  });
});
