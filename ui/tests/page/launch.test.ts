// The welcome screen of a first start on the built page in the browser preview, on a fake clock
// that stands still until a test moves it.
import { statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { holdRequests, pageSuite } from './harness';

const suite = pageSuite({ viewport: { width: 1320, height: 840 }, launchScreen: true });
let page: Page;
let problems: string[];
let server: { url: string };
beforeEach(() => {
  ({ page, problems, server } = suite);
});

const T0 = new Date('2026-01-01T00:00:00Z').getTime();

// Records every play of a media element before it goes ahead: the kind of address it plays, its
// volume, and for a `blob:` address that the page made, the type, size and first bytes behind it.
type Play = { scheme: string; volume: number; type: string | null; size: number | null; head: string | null };
function recordPlays(p: Page) {
  return p.addInitScript(() => {
    const w = window as unknown as { plays: Play[] };
    w.plays = [];
    const blobs = new Map<string, Blob>();
    const create = URL.createObjectURL;
    URL.createObjectURL = (object: Blob | MediaSource) => {
      const url = create(object);
      if (object instanceof Blob) blobs.set(url, object);
      return url;
    };
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
      const blob = blobs.get(this.src);
      const seen: Play = { scheme: new URL(this.src).protocol, volume: this.volume, type: blob?.type ?? null, size: blob?.size ?? null, head: null };
      w.plays.push(seen);
      void blob?.slice(0, 3).text().then((head) => (seen.head = head));
      return play.call(this);
    };
  });
}

// Loads the page with the clock stopped from the start, so the screen's time begins at 0.
async function load(p: Page, reducedMotion: 'reduce' | 'no-preference' = 'no-preference') {
  await p.emulateMedia({ reducedMotion });
  await p.clock.install({ time: T0 });
  await p.clock.pauseAt(T0 + 1000);
  await recordPlays(p);
  await p.goto(server.url);
  await expect.poll(() => p.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
}

const shown = (p: Page) => p.locator('#launch').count();
const launched = (p: Page) => p.evaluate(() => localStorage.getItem('brenmoor.launched'));
const plays = (p: Page) => p.evaluate(() => (window as unknown as { plays: Play[] }).plays);
// The sound as the page plays it: the bytes of ui/src/assets/launch.mp3, from a `blob:` address
// (the web view's media engine reads no source from the app's own scheme).
const launchSound = {
  scheme: 'blob:',
  volume: 0.85,
  type: 'audio/mpeg',
  size: statSync(fileURLToPath(new URL('../../src/assets/launch.mp3', import.meta.url))).size,
  head: 'ID3',
};

describe('launch screen', () => {
  it('plays its sound at 0.85 from a blob: address and ends at 5140 ms with the key stored; a seen welcome does not play again', async () => {
    await load(page);
    expect(await shown(page)).toBe(1);
    const screen = page.getByRole('dialog', { name: 'Welcome to Brenmoor' });
    expect(await screen.locator('.launch-word').textContent()).toBe('Brenmoor');
    expect(await screen.locator('.launch-sub').first().textContent()).toBe('Claude Code and Codex, side by side.');
    await expect.poll(() => plays(page)).toEqual([launchSound]);

    await page.clock.runFor(5139);
    expect(await shown(page)).toBe(1);
    expect(await launched(page)).toBe(null);
    await page.clock.runFor(1);
    await expect.poll(() => shown(page)).toBe(0);
    expect(await launched(page)).toBe('1');

    await page.reload();
    await expect.poll(() => page.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
    expect(await shown(page)).toBe(0);
    expect(problems).toEqual([]);
  });

  it('plays again on the next start when the page closed before it finished', async () => {
    await load(page);
    await page.clock.runFor(4000);
    await page.reload();
    await expect.poll(() => page.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
    expect(await shown(page)).toBe(1);
  });

  it('is skipped by Enter, which reaches no terminal underneath', async () => {
    await load(page);
    await page.evaluate(() => void window.__vellicorTerms!.openShell());
    const text = () =>
      page.evaluate(() => {
        const [entry] = [...window.__vellicorTerms!.V.values()];
        if (!entry) return null;
        const buffer = entry.term.buffer.active;
        const lines: string[] = [];
        for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i)!.translateToString(true));
        return lines.join('\n').trimEnd();
      });
    await expect.poll(async () => {
      await page.clock.runFor(50);
      return text();
    }).toMatch(/\$$/);
    await page.evaluate(() => window.__vellicorTerms!.V.values().next().value!.term.focus());
    const before = await text();
    expect(await shown(page)).toBe(1);

    await page.keyboard.press('Enter');
    expect(await shown(page)).toBe(0);
    expect(await launched(page)).toBe('1');
    await page.clock.runFor(100);
    expect(await text()).toBe(before);
    // Later keys reach the terminal again.
    await page.keyboard.press('Enter');
    await expect.poll(async () => {
      await page.clock.runFor(50);
      return text();
    }).not.toBe(before);
  });

  it.each(['Escape', ' ', 'Control+Shift+Enter'])('is skipped by %j, which opens nothing underneath', async (key) => {
    await load(page);
    await page.keyboard.press(key === ' ' ? 'Space' : key);
    expect(await shown(page)).toBe(0);
    await page.clock.runFor(100);
    expect(await page.locator('section[data-tile]').count()).toBe(0);
  });

  it('is skipped by a click anywhere and by its Skip button', async () => {
    await load(page);
    await page.mouse.click(200, 200);
    await expect.poll(() => shown(page)).toBe(0);
    expect(await launched(page)).toBe('1');

    await page.evaluate(() => localStorage.removeItem('brenmoor.launched'));
    await page.reload();
    await expect.poll(() => shown(page)).toBe(1);
    await page.getByRole('button', { name: 'Skip' }).click();
    await expect.poll(() => shown(page)).toBe(0);
  });

  it('with reduced motion stores the key at once, plays nothing, shows everything, and ends at 1600 ms', async () => {
    await load(page, 'reduce');
    expect(await shown(page)).toBe(1);
    expect(await launched(page)).toBe('1');
    expect(await plays(page)).toEqual([]);
    const opacities = await page.evaluate(() =>
      [...document.querySelectorAll('.launch-grid, .launch-mark, .launch-word, .launch-sub')].map((el) => getComputedStyle(el).opacity),
    );
    expect(opacities).toEqual(['1', '1', '1', '1', '1']);
    await page.clock.runFor(1599);
    expect(await shown(page)).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => shown(page)).toBe(0);
  });

  it('counts its time from when it is shown, while the sound waits for the start-up and plays from its beginning', async () => {
    // A desktop side whose snapshot is answered only when the test says so.
    await page.addInitScript(() => {
      const w = window as unknown as Record<string, unknown>;
      let release: () => void = () => {};
      const released = new Promise<void>((resolve) => (release = resolve));
      w.__releaseSnapshot = () => release();
      w.__VELLICOR_NATIVE__ = {
        core: {
          invoke(cmd: string) {
            if (cmd === 'snapshot') {
              return released.then(() => ({ providers: [], missing_providers: [], profiles: [], projects: [], sessions: [], approvals: [] }));
            }
            return Promise.resolve(null);
          },
          Channel: class {},
        },
        event: { listen: () => Promise.resolve(() => {}) },
      };
      // Where each sound starts, in seconds of its own time.
      const starts: number[] = [];
      w.starts = starts;
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function (this: HTMLMediaElement) {
        starts.push(this.currentTime);
        return play.call(this);
      };
    });
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + 1000);
    await page.goto(server.url);
    await expect.poll(() => shown(page)).toBe(1);
    const starts = () => page.evaluate(() => (window as unknown as { starts: number[] }).starts);

    await page.clock.runFor(400);
    expect(await starts()).toEqual([]);
    await page.evaluate(() => (window as unknown as { __releaseSnapshot: () => void }).__releaseSnapshot());
    await expect.poll(() => page.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
    await expect.poll(async () => (await starts()).length).toBe(1);
    expect(await starts()).toEqual([0]);

    await page.clock.runFor(5139 - 400);
    expect(await shown(page)).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => shown(page)).toBe(0);
  });

  it('takes its keys, and the shortcuts theirs, once ui_ready is out, though the snapshot came before the first frame', async () => {
    await page.addInitScript(() => {
      const w = window as unknown as Record<string, unknown>;
      // The renderer's scheduler takes setImmediate when there is one: this one holds every rendering
      // task until the test lets them go, as a busy machine may draw the first frame only after the
      // snapshot's answer.
      const held: (() => void)[] = [];
      let holding = true;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => held.shift()?.();
      w.setImmediate = (run: () => void) => {
        held.push(run);
        if (!holding) channel.port2.postMessage(null);
      };
      w.__releaseFrames = () => {
        holding = false;
        for (let i = 0; i < held.length; i++) channel.port2.postMessage(null);
      };
      // A desktop side that answers at once, and notes what the page shows when ui_ready arrives.
      const calls: string[] = [];
      w.calls = calls;
      w.__VELLICOR_NATIVE__ = {
        core: {
          invoke(cmd: string) {
            calls.push(cmd);
            if (cmd === 'ui_ready') w.atReady = { app: !!document.getElementById('app'), launch: !!document.getElementById('launch') };
            if (cmd === 'snapshot') {
              return Promise.resolve({ providers: [], missing_providers: [], profiles: [], projects: [], sessions: [], approvals: [] });
            }
            return Promise.resolve(null);
          },
          Channel: class {},
        },
        event: { listen: () => Promise.resolve(() => {}) },
      };
    });
    // The palette's code comes only after its shortcut has been pressed, as on a machine too busy to
    // have fetched it ahead: the shortcut still opens it.
    const paletteArrives = await holdRequests(page, /\/palette-[^/]*\.js$/);
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + 1000);
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
    const calls = () => page.evaluate(() => (window as unknown as { calls: string[] }).calls);
    expect(await calls()).toContain('term_list');
    expect(await calls()).not.toContain('ui_ready');
    expect(await shown(page)).toBe(0);

    await page.evaluate(() => (window as unknown as { __releaseFrames: () => void }).__releaseFrames());
    await expect.poll(calls).toContain('ui_ready');
    expect(await page.evaluate(() => (window as unknown as { atReady: unknown }).atReady)).toEqual({ app: true, launch: true });
    await page.keyboard.press('Escape');
    expect(await shown(page)).toBe(0);
    await page.keyboard.press('Control+Shift+K');
    paletteArrives();
    // A part whose code came after it was asked for is shown on a timer of the renderer's: the page's
    // time has to run for it.
    await expect
      .poll(async () => {
        await page.clock.runFor(50);
        return page.locator('[data-palette]').count();
      })
      .toBe(1);
  });

  it('plays again from the menu although it was seen', async () => {
    await page.addInitScript(() => localStorage.setItem('brenmoor.launched', '1'));
    await load(page);
    expect(await shown(page)).toBe(0);
    await page.getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' }).click();
    await page.getByRole('menuitem', { name: 'Play the welcome again' }).click();
    await expect.poll(() => shown(page)).toBe(1);
    await expect.poll(() => plays(page)).toEqual([launchSound]);
    await page.clock.runFor(5140);
    await expect.poll(() => shown(page)).toBe(0);
  });
});
