import { afterEach, describe, expect, it, vi } from 'vitest';

import { dropBackend, freshStore } from './test-support';

type FakeElement = { name: string; inDrawer: boolean; isConnected: boolean; focus: (options?: object) => void; closest: (s: string) => object | null };
const scope = globalThis as { document?: object; localStorage?: object };

afterEach(() => {
  dropBackend();
  delete scope.document;
  delete scope.localStorage;
  vi.useRealTimers();
});

function element(name: string, focused: string[], inDrawer = false): FakeElement {
  return {
    name,
    inDrawer,
    isConnected: true,
    focus: (options) => focused.push(`${name} ${JSON.stringify(options)}`),
    closest: (selector) => (selector === '#drawer' && inDrawer ? {} : null),
  };
}

async function drawerWith(active: FakeElement | 'body') {
  const written: string[] = [];
  scope.localStorage = { getItem: () => null, setItem: (k: string, v: string) => written.push(`${k}=${v}`), removeItem: () => {} };
  const body = {};
  scope.document = { body, activeElement: active === 'body' ? body : active };
  const m = await freshStore(async () => null);
  return { m, written, setActive: (el: FakeElement) => ((scope.document as { activeElement: object }).activeElement = el) };
}

describe('drawer', () => {
  it('gives the focus back a frame after closing, without scrolling', async () => {
    vi.useFakeTimers();
    const focused: string[] = [];
    const button = element('button', focused);
    const { m, written, setActive } = await drawerWith(button);
    m.drawer.setDrawer(true);
    setActive(element('inbox item', focused, true));
    m.drawer.setDrawer(false);
    expect(focused).toEqual([]);
    await vi.advanceTimersByTimeAsync(16);
    expect(focused).toEqual(['button {"preventScroll":true}']);
    expect(written).toEqual(['vellicor.drawer=open', 'vellicor.drawer=closed']);
    expect(m.store.state.version).toBe(2);
  });

  it.each([
    { name: 'the body', active: 'body' as const },
    { name: 'an element inside the drawer', active: 'drawer' as const },
    { name: 'an element that left the page', active: 'gone' as const },
  ])('gives nothing back for $name', async ({ active }) => {
    vi.useFakeTimers();
    const focused: string[] = [];
    const el = element(active, focused, active === 'drawer');
    const { m } = await drawerWith(active === 'body' ? 'body' : el);
    m.drawer.setDrawer(true);
    el.isConnected = active !== 'gone';
    m.drawer.setDrawer(false);
    await vi.advanceTimersByTimeAsync(16);
    expect(focused).toEqual([]);
  });

  it('marks the guide step of each tab shown', async () => {
    const { m, written } = await drawerWith('body');
    m.drawer.switchTab('brain');
    m.drawer.openTab('inbox');
    expect(written).toEqual(['brenmoor.guide.brain=1', 'brenmoor.guide.inbox=1', 'vellicor.drawer=open']);
    expect([m.store.state.tab, m.store.state.drawerOpen]).toEqual(['inbox', true]);
  });
});
