// The update notice on the built page: the silent check after start, the card, putting a version
// off, and installing; in the browser preview, and with a scripted desktop side for failures.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { pageSuite } from './harness';
import { preview as previewData, previewLog, session } from './preview-data';

const suite = pageSuite({ viewport: { width: 1320, height: 840 }, reducedMotion: 'reduce' });
let page: Page;
let problems: string[];
let server: { url: string };
beforeEach(() => {
  ({ page, problems, server } = suite);
});

const T0 = new Date('2026-01-01T00:00:00Z').getTime();
const available = { state: 'available', version: '0.3.0', current: '0.2.0', notes: null };

const agent = (id: string, status: string) => session(id, { status });

const preview = (p: Page, update: object, sessions: object[] = []) => previewData(p, { sessions }, {}, { update });

// Loads the page with the clock stopped, then lets the silent check run.
async function load(p: Page, checked = true) {
  await p.clock.install({ time: T0 });
  await p.clock.pauseAt(T0 + 1000);
  await p.goto(server.url);
  await expect.poll(() => p.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
  if (checked) await p.clock.runFor(4000);
}

const checkForUpdates = async (p: Page) => {
  await p.getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' }).click();
  await p.getByRole('menuitem', { name: 'Check for updates' }).click();
};
const card = (p: Page) => p.locator('[data-update-notice]');
const toast = (p: Page) => p.evaluate(() => window.__vellicor!.state.toast?.text ?? null);

describe('update notice', () => {
  it('shows the card 4000 ms after start without a toast', async () => {
    await preview(page, available);
    await load(page, false);
    await page.clock.runFor(3999);
    expect(await card(page).count()).toBe(0);
    await page.clock.runFor(1);
    await expect.poll(() => card(page).count()).toBe(1);
    expect(await card(page).textContent()).toContain('Brenmoor 0.3.0 is ready');
    expect(await card(page).textContent()).toContain('You have 0.2.0.');
    expect(await toast(page)).toBe(null);
    expect(problems).toEqual([]);
  });

  it.each([{ state: 'up_to_date', version: '0.2.0' }, { state: 'not_set_up' }])('shows nothing for $state', async (update) => {
    await preview(page, update);
    await load(page);
    await page.clock.runFor(100);
    expect(await card(page).count()).toBe(0);
    expect(await toast(page)).toBe(null);
  });

  it('"Not now" puts the version off until "Check for updates", which toasts and offers it again', async () => {
    await preview(page, available);
    await load(page);
    await expect.poll(() => card(page).count()).toBe(1);
    await page.getByRole('button', { name: 'Not now' }).click();
    await expect.poll(() => card(page).count()).toBe(0);
    await checkForUpdates(page);
    await expect.poll(() => toast(page)).toBe('Brenmoor 0.3.0 is ready to install.');
    await expect.poll(() => card(page).count()).toBe(1);
  });

  it('comes back collapsed after a check hid it', async () => {
    await preview(page, available);
    await load(page);
    await expect.poll(() => card(page).count()).toBe(1);
    await card(page).getByRole('button', { name: 'Update' }).click();
    expect(await card(page).getByRole('button', { name: 'Restart and update' }).count()).toBe(1);
    const answer = (update: object) =>
      page.evaluate((u) => Object.assign((window as unknown as { __VELLICOR_PREVIEW__: object }).__VELLICOR_PREVIEW__, { update: u }), update);
    await answer({ state: 'up_to_date', version: '0.2.0' });
    await checkForUpdates(page);
    await expect.poll(() => card(page).count()).toBe(0);
    await answer(available);
    await checkForUpdates(page);
    await expect.poll(() => card(page).count()).toBe(1);
    expect(await card(page).textContent()).toContain('You have 0.2.0.');
    expect(await card(page).getByRole('button', { name: 'Restart and update' }).count()).toBe(0);
  });

  it.each([
    { update: { state: 'up_to_date', version: '0.2.0' }, text: 'Brenmoor 0.2.0 is up to date.' },
    { update: { state: 'not_set_up' }, text: "Updates aren't set up in this build." },
    { update: { state: 'something_new' }, text: "Updates aren't set up in this build." },
  ])('"Check for updates" with $update.state toasts "$text"', async ({ update, text }) => {
    await preview(page, update);
    await load(page);
    await checkForUpdates(page);
    await expect.poll(() => toast(page)).toBe(text);
    expect(await card(page).count()).toBe(0);
  });

  it.each([
    { live: ['running', 'idle'], text: 'Installing ends 2 running agents. Their branches and the brain are kept.' },
    { live: ['starting', 'stopped', 'failed'], text: 'Installing ends 1 running agent. Their branches and the brain are kept.' },
    { live: ['exited'], text: 'Brenmoor closes, updates and opens again.' },
  ])('expanded with agents $live reads "$text"', async ({ live, text }) => {
    await preview(
      page,
      available,
      live.map((status, i) => agent(`a${i}`, status)),
    );
    await load(page);
    await card(page).getByRole('button', { name: 'Update' }).click();
    expect(await card(page).locator('p').nth(1).textContent()).toBe(text);
    // The outlined "Not now" collapses the card; it stays offered. It comes where "Update" was: it
    // is pressed off that spot, as a click of its own (on the spot, this soon, it would be the second
    // press of a double click, which a control that has just appeared does not take).
    await card(page).getByRole('button', { name: 'Not now' }).click({ position: { x: 3, y: 3 } });
    expect(await card(page).textContent()).toContain('You have 0.2.0.');
  });

  it('"Restart and update" sends update_install and disables both buttons while it downloads', async () => {
    await preview(page, available);
    await load(page);
    await card(page).getByRole('button', { name: 'Update' }).click();
    await card(page).getByRole('button', { name: 'Restart and update' }).click();
    await expect.poll(() => previewLog(page)).toEqual([{ updateInstall: true }]);
    const install = card(page).getByRole('button', { name: 'Downloading…' });
    expect(await install.isDisabled()).toBe(true);
    expect(await card(page).getByRole('button', { name: 'Not now' }).isDisabled()).toBe(true);
    // The install answered; in the desktop app the program is gone by now, so nothing changes.
    await page.clock.runFor(300);
    expect(await install.isDisabled()).toBe(true);
    expect(await previewLog(page)).toEqual([{ updateInstall: true }]);
  });
});

// A scripted desktop side whose update commands answer as told.
function desktop(p: Page, check: string, install: string) {
  return p.addInitScript(
    ({ c, i }) => {
      const calls: string[] = [];
      (window as unknown as { calls: string[] }).calls = calls;
      const snapshot = { providers: [], missing_providers: [], profiles: [], projects: [], sessions: [], approvals: [] };
      (window as unknown as { __VELLICOR_NATIVE__: object }).__VELLICOR_NATIVE__ = {
        core: {
          invoke(cmd: string) {
            calls.push(cmd);
            if (cmd === 'snapshot') return Promise.resolve(snapshot);
            if (cmd === 'term_list') return Promise.resolve([]);
            if (cmd === 'update_check') return c === 'fail' ? Promise.reject("Couldn't check for updates: offline") : Promise.resolve(JSON.parse(c));
            if (cmd === 'update_install') return Promise.reject(i);
            return Promise.resolve(null);
          },
          Channel: class {},
        },
        event: { listen: () => Promise.resolve(() => {}) },
      };
    },
    { c: check, i: install },
  );
}

describe('update notice on the desktop side', () => {
  it('a failed silent check leaves no trace', async () => {
    await desktop(page, 'fail', '');
    await load(page);
    await expect.poll(() => page.evaluate(() => (window as unknown as { calls: string[] }).calls)).toContain('update_check');
    await page.clock.runFor(100);
    expect(await card(page).count()).toBe(0);
    expect(await toast(page)).toBe(null);
    expect(problems).toEqual([]);
  });

  it('a failed check that the user asked for toasts its text; the card keeps what the last check found', async () => {
    await desktop(page, 'fail', '');
    await load(page);
    await checkForUpdates(page);
    await expect.poll(() => toast(page)).toBe("Couldn't check for updates: offline");
    expect(await card(page).count()).toBe(0);
  });

  it('a failed install toasts its text and returns the card collapsed with the same version, ready to try again', async () => {
    await desktop(page, JSON.stringify(available), 'Check for updates first.');
    await load(page);
    await card(page).getByRole('button', { name: 'Update' }).click();
    await card(page).getByRole('button', { name: 'Restart and update' }).click();
    await expect.poll(() => toast(page)).toBe('Check for updates first.');
    expect(await card(page).textContent()).toContain('Brenmoor 0.3.0 is ready');
    expect(await card(page).textContent()).toContain('You have 0.2.0.');
    await card(page).getByRole('button', { name: 'Update' }).click();
    expect(await card(page).getByRole('button', { name: 'Restart and update' }).isEnabled()).toBe(true);
  });
});
