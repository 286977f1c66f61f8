import { afterEach, describe, expect, it, vi } from 'vitest';

const scope = globalThis as { document?: object; matchMedia?: object; localStorage?: object };

afterEach(() => {
  delete scope.document;
  delete scope.matchMedia;
  delete scope.localStorage;
  vi.useRealTimers();
});

// A page whose root element, system preferences and stored settings the test controls.
async function pageWith(stored: Record<string, string>, system: { dark: boolean; reduce?: boolean }) {
  vi.useFakeTimers();
  const classes = new Set<string>();
  const dataset: Record<string, string> = {};
  const changes: Array<() => void> = [];
  scope.document = {
    documentElement: {
      dataset,
      classList: {
        contains: (c: string) => classes.has(c),
        add: (c: string) => classes.add(c),
        remove: (c: string) => classes.delete(c),
        toggle: (c: string, on: boolean) => (on ? classes.add(c) : classes.delete(c)),
      },
    },
  };
  scope.matchMedia = (query: string) => ({
    matches: query.includes('dark') ? system.dark : query.includes('reduce') ? Boolean(system.reduce) : false,
    addEventListener: (_: string, fn: () => void) => changes.push(fn),
  });
  scope.localStorage = { getItem: (k: string) => stored[k] ?? null, setItem: (k: string, v: string) => (stored[k] = v), removeItem: () => {} };
  vi.resetModules();
  const theme = await import('./theme');
  const rebuilt: string[] = [];
  theme.onThemeApplied(() => rebuilt.push([...classes].sort().join(' ')));
  const systemTurns = (dark: boolean) => {
    system.dark = dark;
    for (const fn of changes) fn();
  };
  return { theme, classes, dataset, rebuilt, systemTurns, shown: () => [...classes].sort().join(' ') };
}

describe('applyTheme', () => {
  it.each<{ stored: Record<string, string>; dark: boolean; shown: string }>([
    { stored: {}, dark: true, shown: '' },
    { stored: { 'brenmoor.theme': 'dark' }, dark: false, shown: 'dark' },
    { stored: { 'brenmoor.theme': 'system' }, dark: true, shown: 'dark' },
    { stored: { 'brenmoor.theme': 'system' }, dark: false, shown: '' },
    { stored: { 'brenmoor.theme': 'midnight' }, dark: true, shown: '' },
  ])('first application, stored $stored, system dark $dark: "$shown" without a fade', async ({ stored, dark, shown }) => {
    const p = await pageWith({ ...stored }, { dark });
    p.theme.applyTheme();
    expect([p.shown(), p.dataset.themeSet, p.rebuilt]).toEqual([shown, 'true', [shown]]);
  });

  it('does nothing when the class already matches', async () => {
    const p = await pageWith({ 'brenmoor.theme': 'system' }, { dark: false });
    p.theme.followSystemTheme();
    p.theme.applyTheme();
    p.theme.applyTheme();
    p.theme.setTheme('light');
    p.systemTurns(false);
    expect([p.shown(), p.rebuilt]).toEqual(['', ['']]);
  });

  it.each([
    { reduce: false, during: 'dark theme-fading' },
    { reduce: true, during: 'dark' },
  ])('fades a later switch for 320 ms unless motion is reduced ($reduce)', async ({ reduce, during }) => {
    const p = await pageWith({ 'brenmoor.theme': 'system' }, { dark: false, reduce });
    p.theme.followSystemTheme();
    p.theme.applyTheme();
    p.systemTurns(true);
    expect(p.shown()).toBe(during);
    await vi.advanceTimersByTimeAsync(319);
    expect(p.shown()).toBe(during);
    await vi.advanceTimersByTimeAsync(1);
    expect(p.shown()).toBe('dark');
    expect(p.rebuilt).toEqual(['', during]);
  });

  it('stores the setting and the compact mode and tells the terminals', async () => {
    const stored: Record<string, string> = {};
    const p = await pageWith(stored, { dark: false });
    const sizes: number[] = [];
    p.theme.onCompactChanged(() => sizes.push(p.theme.terminalFontSize()));
    p.theme.applyTheme();
    p.theme.setTheme('dark');
    p.theme.setCompact(true);
    expect([p.shown(), sizes]).toEqual(['compact dark theme-fading', [12]]);
    p.theme.setCompact(false);
    expect([stored, sizes]).toEqual([{ 'brenmoor.theme': 'dark', 'brenmoor.compact': '0' }, [12, 13]]);
  });
});
