import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { pageSuite } from './harness';

const suite = pageSuite();
let page: Page;
let problems: string[];
let server: { url: string };
beforeEach(() => {
  ({ page, problems, server } = suite);
});

// What the store holds once the first snapshot has been applied ("loading" until then).
const summary = (p: Page) =>
  p.evaluate(() => {
    const s = window.__vellicor!.state;
    return s.loaded ? `${s.projects.length} projects · ${s.sessions.size} agents` : 'loading';
  });

describe('browser preview', () => {
  it('starts empty and runs under the page policy', async () => {
    await page.goto(server.url);
    await expect.poll(() => summary(page)).toBe('0 projects · 0 agents');
    expect(await page.title()).toBe('Brenmoor');
    expect(await page.evaluate(() => typeof window.__vellicor?.emit)).toBe('function');
    expect(await page.evaluate(() => '__VELLICOR_NATIVE__' in window)).toBe(false);
    expect(problems).toEqual([]);
  });

  it('shows the preview data supplied by the hosting page', async () => {
    await page.addInitScript(() => {
      (window as { __VELLICOR_PREVIEW__?: object }).__VELLICOR_PREVIEW__ = {
        snapshot: {
          providers: [],
          missing_providers: ['Codex (codex) was not found'],
          profiles: [],
          projects: [{ id: 'p1' }, { id: 'p2' }],
          sessions: [{ id: 'a' }, { id: 'b' }, { id: 'c' }],
          approvals: [],
        },
      };
    });
    await page.goto(server.url + 'settings');
    await expect.poll(() => summary(page)).toBe('2 projects · 3 agents');
    await expect.poll(() => page.getByRole('complementary', { name: 'Projects and agents' }).locator('[data-project]').count()).toBe(2);
    expect(problems).toEqual([]);
  });

  it('asks for both faces while its modules are evaluated, so the first frame is laid out in them', async () => {
    await page.goto(server.url);
    // The start-up timeline's mark, made once the modules are evaluated and before the first render.
    const asked = () =>
      page.evaluate(() => {
        const evaluated = performance.getEntriesByName('modules evaluated')[0]?.startTime ?? Infinity;
        return performance
          .getEntriesByType('resource')
          .filter((e) => e.name.endsWith('.woff2') && e.startTime < evaluated)
          .map((e) => e.name.split('/').pop()!.replace(/-wght-.*/, ''));
      });
    await expect.poll(async () => (await asked()).sort()).toEqual(['geist-latin', 'geist-mono-latin']);
  });

  it('refuses a network request of its own', async () => {
    await page.goto(server.url);
    const outcome = await page.evaluate(() =>
      fetch(location.href).then(
        () => 'fetched',
        () => 'refused',
      ),
    );
    expect(outcome).toBe('refused');
  });
});

// A scripted stand-in for the injected desktop API, recording the calls. With `hold` the snapshot is
// answered once the page calls __releaseSnapshot; __loadedWhenAppShows records whether the store had
// its snapshot when the app's frame first entered the document.
function installNative(p: Page, failSnapshot: boolean, hold = false) {
  return p.addInitScript(
    ({ fail, held }: { fail: boolean; held: boolean }) => {
      const calls: string[] = [];
      (window as any).__calls = calls;
      new MutationObserver((_, observer) => {
        if (!document.getElementById('app')) return;
        (window as any).__loadedWhenAppShows = Boolean((window as any).__vellicor?.state.loaded);
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
      let release: () => void = () => {};
      const released = held ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
      (window as any).__releaseSnapshot = () => release();
      (window as any).__VELLICOR_NATIVE__ = {
        core: {
          invoke(cmd: string) {
            calls.push(cmd);
            if (cmd === 'snapshot') {
              if (fail) return Promise.reject('database error: disk I/O error');
              return released.then(() => ({
                providers: [],
                missing_providers: [],
                profiles: [],
                projects: [{ id: 'p' }],
                sessions: [],
                approvals: [],
              }));
            }
            if (cmd === 'brain') return Promise.resolve({ project: { id: 'p' }, tasks: [], notes: [], handoffs: [] });
            return Promise.resolve(1234);
          },
          Channel: class {},
        },
        event: { listen: () => Promise.resolve(() => {}) },
      };
    },
    { fail: failSnapshot, held: hold },
  );
}

describe('desktop start-up', () => {
  it("sends snapshot, the current project's brain, term_list, then ui_ready once", async () => {
    await installNative(page, false);
    await page.goto(server.url);
    await expect.poll(() => summary(page)).toBe('1 projects · 0 agents');
    await expect.poll(() => page.evaluate(() => (window as any).__calls)).toEqual(['snapshot', 'brain', 'term_list', 'ui_ready']);
    expect(problems).toEqual([]);
  });

  it('does not send ui_ready when the snapshot fails, and shows the app all the same', async () => {
    await installNative(page, true);
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => (window as any).__calls)).toEqual(['snapshot']);
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as any).__calls)).toEqual(['snapshot']);
    expect(await summary(page)).toBe('loading');
    expect(await page.locator('#app').count()).toBe(1);
  });

  it('says why when the snapshot cannot be read, instead of showing an empty workspace', async () => {
    await installNative(page, true);
    await page.goto(server.url);
    const alert = page.locator('#load-error[role=alert]');
    await expect.poll(() => alert.count()).toBe(1);
    expect(await alert.textContent()).toBe('Brenmoor could not read its projects and agents: database error: disk I/O error');
    expect(await alert.isVisible()).toBe(true);
    expect(await summary(page)).toBe('loading');
  });

  it('shows no such note when the snapshot is read', async () => {
    await installNative(page, false);
    await page.goto(server.url);
    await expect.poll(() => summary(page)).toBe('1 projects · 0 agents');
    expect(await page.locator('#load-error').count()).toBe(0);
  });

  it("keeps the emulator, the terminals' face and a closed drawer's tabs out of the first frame, and brings them in once the frame after ui_ready is drawn", async () => {
    // The page's timers and animation frames stand still until the test runs them on: whatever waits
    // for the frame after ui_ready waits for the test.
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await page.clock.pauseAt(new Date('2026-01-01T00:01:00Z'));
    await page.addInitScript(() => {
      const w = window as any;
      // Faces asked for once the modules are evaluated and the page's hook is out (the page's own
      // two faces are asked for before).
      w.__faceAsked = [];
      const load = document.fonts.load.bind(document.fonts);
      document.fonts.load = (font: string, text?: string) => {
        if (w.__vellicor) w.__faceAsked.push(`${font} after ${w.__calls.join(', ')}`);
        return load(font, text);
      };
    });
    await installNative(page, false);
    const fetched: string[] = [];
    page.on('requestfinished', (request) => fetched.push(new URL(request.url()).pathname.split('/').pop()!.split('-')[0]));
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => (window as any).__calls)).toEqual(['snapshot', 'brain', 'term_list', 'ui_ready']);
    // The parts a shortcut opens come as soon as the start-up has settled.
    await expect.poll(() => ['palette', 'dialogs', 'forms', 'inbox', 'brain'].filter((part) => !fetched.includes(part))).toEqual([]);
    expect(fetched).not.toContain('emulator');
    expect(await page.evaluate(() => (window as any).__faceAsked)).toEqual([]);
    const inbox = page.locator('#drawer .panel-lede');
    expect(await inbox.count()).toBe(0);

    await page.clock.runFor(100);
    await expect.poll(() => fetched).toContain('emulator');
    expect(await page.evaluate(() => (window as any).__faceAsked)).toEqual(['13px "Geist Mono Variable" after snapshot, brain, term_list, ui_ready']);
    await expect.poll(() => inbox.count()).toBe(1);
    expect(problems).toEqual([]);
  });

  it('renders the app without waiting for the snapshot, then fills it', async () => {
    await installNative(page, false, true);
    await page.goto(server.url);
    await expect.poll(() => page.locator('#app').count()).toBe(1);
    expect(await page.evaluate(() => (window as any).__loadedWhenAppShows)).toBe(false);
    expect(await summary(page)).toBe('loading');
    await page.evaluate(() => (window as any).__releaseSnapshot());
    await expect.poll(() => summary(page)).toBe('1 projects · 0 agents');
    await expect.poll(() => page.evaluate(() => (window as any).__calls)).toEqual(['snapshot', 'brain', 'term_list', 'ui_ready']);
    expect(problems).toEqual([]);
  });
});

describe('store', () => {
  it('raises the version by one for 100 events emitted in one task, after a frame', async () => {
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
    const before = await page.evaluate(() => {
      const hook = window.__vellicor!;
      const version = hook.state.version;
      for (let i = 0; i < 100; i += 1) {
        hook.emit('vellicor', { type: 'output', session_id: 's', rows: [{ seq: i, ts: 0, kind: 'agent', text: `${i}` }], total: i + 1 });
      }
      return { version, after: hook.state.version, rows: hook.state.out.get('s')?.rows.length };
    });
    expect(before.after).toBe(before.version);
    expect(before.rows).toBe(100);
    const next = () => page.evaluate(() => new Promise<number>((r) => requestAnimationFrame(() => r(window.__vellicor!.state.version))));
    expect(await next()).toBe(before.version + 1);
    expect(await next()).toBe(before.version + 1);
  });
});

describe('theme', () => {
  const panel = (p: Page) =>
    p.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--panel').trim());
  const rootClasses = (p: Page) => p.evaluate(() => [...document.documentElement.classList].sort().join(' '));
  const storeTheme = (p: Page, value: string) =>
    p.addInitScript((v) => localStorage.setItem('brenmoor.theme', v), value);

  it('starts light without a stored theme, whatever the system prefers', async () => {
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.themeSet)).toBe('true');
    expect(await rootClasses(page)).toBe('');
    expect(await panel(page)).toBe('#fff');
  });

  it('puts a stored "dark" on the root before the page renders', async () => {
    await storeTheme(page, 'dark');
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        const root = document.getElementById('root');
        if (root?.firstChild) {
          (window as { __classAtRender?: string }).__classAtRender = document.documentElement.className;
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => (window as { __classAtRender?: string }).__classAtRender)).toBe('dark');
    expect(await panel(page)).toBe('#111114');
  });

  it.each([
    { motion: 'no-preference' as const, fades: true },
    { motion: 'reduce' as const, fades: false },
  ])('follows the system with "system" (reduced motion: $motion)', async ({ motion, fades }) => {
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await page.emulateMedia({ colorScheme: 'light', reducedMotion: motion });
    await storeTheme(page, 'system');
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.themeSet)).toBe('true');
    expect(await rootClasses(page)).toBe('');
    // From here on the page's timers move only when the test says so.
    await page.clock.pauseAt(new Date('2026-01-01T00:01:00Z'));

    await page.emulateMedia({ colorScheme: 'dark', reducedMotion: motion });
    await expect.poll(() => rootClasses(page)).toBe(fades ? 'dark theme-fading' : 'dark');
    await page.clock.runFor(319);
    expect(await rootClasses(page)).toBe(fades ? 'dark theme-fading' : 'dark');
    await page.clock.runFor(1);
    expect(await rootClasses(page)).toBe('dark');
    expect(await panel(page)).toBe('#111114');
  });
});

describe('look', () => {
  const probe = (p: Page) =>
    p.evaluate(async () => {
      await document.fonts.ready;
      const el = document.createElement('span');
      el.className = 'count-pop';
      document.body.append(el);
      const body = getComputedStyle(document.body);
      return {
        animation: getComputedStyle(el).animationName,
        fontSize: body.fontSize,
        family: body.fontFamily.split(',')[0],
        geist: document.fonts.check('13px "Geist Variable"'),
        compact: document.documentElement.classList.contains('compact'),
      };
    });

  it.each([
    { motion: 'no-preference' as const, compact: null, expected: { animation: 'count-pop', fontSize: '13px', compact: false } },
    { motion: 'reduce' as const, compact: '1', expected: { animation: 'none', fontSize: '12.5px', compact: true } },
    { motion: 'no-preference' as const, compact: 'yes', expected: { animation: 'count-pop', fontSize: '13px', compact: false } },
  ])('motion $motion, stored compact $compact', async ({ motion, compact, expected }) => {
    await page.emulateMedia({ reducedMotion: motion });
    if (compact !== null) await page.addInitScript((v) => localStorage.setItem('brenmoor.compact', v), compact);
    await page.goto(server.url);
    await expect.poll(() => summary(page)).toBe('0 projects · 0 agents');
    expect(await probe(page)).toEqual({ ...expected, family: '"Geist Variable"', geist: true });
    expect(problems).toEqual([]);
  });
});
