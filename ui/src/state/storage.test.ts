import { afterEach, describe, expect, it, vi } from 'vitest';

import { memoryStorage } from './test-support';

const scope = globalThis as { localStorage?: Storage };
afterEach(() => {
  delete scope.localStorage;
});

const throwing = new Proxy({} as Storage, {
  get() {
    throw new DOMException('denied', 'SecurityError');
  },
});

async function startWith(storage: Storage | 'getter throws') {
  if (storage === 'getter throws') {
    Object.defineProperty(scope, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('denied', 'SecurityError');
      },
    });
  } else scope.localStorage = storage;
  vi.resetModules();
  const { state } = await import('./store');
  const theme = await import('./theme');
  const storage_ = await import('./storage');
  return { state, theme, storage: storage_ };
}

describe('local storage', () => {
  it.each<{ values: Record<string, string>; drawerOpen: boolean; selected: string; compact: boolean; theme: string }>([
    { values: { 'vellicor.drawer': 'open' }, drawerOpen: true, selected: '', compact: false, theme: 'light' },
    { values: { 'vellicor.drawer': 'Open' }, drawerOpen: false, selected: '', compact: false, theme: 'light' },
    { values: { 'brenmoor.compact': '1', 'brenmoor.theme': 'system' }, drawerOpen: false, selected: '', compact: true, theme: 'system' },
    { values: { 'brenmoor.compact': 'true', 'brenmoor.theme': 'Dark' }, drawerOpen: false, selected: '', compact: false, theme: 'light' },
    { values: { 'vellicor.selected': 'a1b2c3d4e5f6' }, drawerOpen: false, selected: 'a1b2c3d4e5f6', compact: false, theme: 'light' },
    { values: { 'vellicor.selected': '../../etc' }, drawerOpen: false, selected: '', compact: false, theme: 'light' },
  ])('$values', async ({ values, drawerOpen, selected, compact, theme }) => {
    const m = await startWith(memoryStorage(values));
    expect([m.state.drawerOpen, m.state.selected, m.theme.isCompact(), m.theme.themeSetting()]).toEqual([
      drawerOpen,
      selected,
      compact,
      theme,
    ]);
  });

  it.each([
    ['brenmoor.closedGroups', '["p1","p2"]', '["p1","p2"]'],
    ['brenmoor.closedGroups', '{"p1":true}', null],
    ['brenmoor.closedGroups', '[1]', null],
    ['brenmoor.closedGroups', 'not json', null],
    ['brenmoor.guide', 'hidden', 'hidden'],
    ['brenmoor.guide', 'shown', null],
    ['brenmoor.guide.inbox', '1', '1'],
    // Any stored value means the welcome was seen.
    ['brenmoor.launched', 'yes', 'yes'],
    ['vellicor.projectParent', '/home/you/src', '/home/you/src'],
    ['vellicor.projectParent', ' /home/you/src ', null],
  ] as const)('%s %s reads %s', async (key, value, read) => {
    const m = await startWith(memoryStorage({ [key]: value }));
    expect(m.storage.readKey(key)).toBe(read);
  });

  it.each([['a throwing storage', throwing] as const, ['a throwing getter', 'getter throws'] as const])(
    'with %s every key reads as absent and writes are dropped',
    async (_name, storage) => {
      const m = await startWith(storage);
      expect([m.state.drawerOpen, m.state.selected, m.theme.isCompact(), m.theme.themeSetting()]).toEqual([false, '', false, 'light']);
      expect(m.storage.readKey('brenmoor.closedGroups')).toBeNull();
      expect(() => {
        m.storage.writeKey('vellicor.drawer', 'open');
        m.storage.removeKey('brenmoor.guide');
      }).not.toThrow();
    },
  );
});
