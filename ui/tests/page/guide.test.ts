// The getting-started guide on the built page in the browser preview: the install step's findings,
// the steps ticking themselves off, expanding, hiding, the actions and the copy button.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { pageSuite } from './harness';
import { load as loadPage, preview, profile, session } from './preview-data';

const suite = pageSuite({ viewport: { width: 1320, height: 840 }, reducedMotion: 'reduce' });
let page: Page;
let problems: string[];
let server: { url: string };
beforeEach(() => {
  ({ page, problems, server } = suite);
});

const signedIn = { ...profile, provider: 'codex' };
const signedOut = { ...signedIn, status: { state: 'signed_out' } };
const project = { id: 'proj', name: 'parser', repo_path: '/home/me/src/parser', reviewer: null, created_at: 1 };
const codex = { id: 'codex', name: 'Codex', fake: false };

// The shared preview data over no providers and no projects unless a test lists them.
const previewOf = (p: Page, snap: Record<string, unknown>, storage: Record<string, string> = {}) =>
  preview(p, { providers: [], projects: [], ...snap }, storage);
const load = (p: Page) => loadPage(p, server.url);

const guide = (p: Page) => p.locator('#workspace #guide');
const programState = (p: Page, id: string) => p.locator(`[data-program="${id}"] [data-program-state]`).textContent();
const expandedSteps = (p: Page) =>
  p.evaluate(() => [...document.querySelectorAll('[data-step] > button[aria-expanded="true"]')].map((b) => b.parentElement!.dataset.step));
const doneSteps = (p: Page) => p.evaluate(() => [...document.querySelectorAll('[data-step][data-done]')].map((li) => (li as HTMLElement).dataset.step));
const openMenuItem = async (p: Page, name: string) => {
  await p.getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' }).click();
  await p.getByRole('menuitem', { name }).click();
};
const dialogKind = (p: Page) => p.evaluate(() => document.querySelector('[data-dialog]')?.getAttribute('data-dialog') ?? null);

describe('install step', () => {
  it('reads "Not found" for both programs with no providers and no warnings, and offers their install lines', async () => {
    await previewOf(page, {});
    await load(page);
    await expect.poll(() => guide(page).count()).toBe(1);
    expect(await page.locator('#guide-title').textContent()).toBe('Get started with Brenmoor');
    expect(await page.locator('[data-guide-progress]').textContent()).toBe('0 of 6 done');
    expect([await programState(page, 'claude'), await programState(page, 'codex')]).toEqual(['Not found', 'Not found']);
    const body = (await page.locator('[data-step="install"] [data-step-body]').textContent()) ?? '';
    expect(body).toContain(
      'Brenmoor runs the official command-line tools for you. Install at least one: open a terminal, paste the command, and press Enter.',
    );
    expect(body).toContain('When it finishes, close and reopen Brenmoor so it finds the new tool.');
    expect(await page.locator('[data-program="claude"] code').getAttribute('title')).toBe('npm install -g @anthropic-ai/claude-code');
    expect(await page.locator('[data-program="codex"] code').textContent()).toBe('npm install -g @openai/codex');
    expect(await page.getByRole('button', { name: 'Copy the Codex install command' }).count()).toBe(1);
    expect(problems).toEqual([]);
  });

  it('reads Codex "Installed" and Claude Code "Not found" when only the simulated Codex is listed', async () => {
    await previewOf(page, { providers: [{ id: 'fake-codex', name: 'Codex (FAKE)', fake: true }] });
    await load(page);
    // The install step is done, so the current step is the sign-in; open the install step.
    await page.locator('[data-step="install"] > button').click();
    expect([await programState(page, 'claude'), await programState(page, 'codex')]).toEqual(['Not found', 'Installed']);
    expect(await page.locator('[data-program="codex"] code').count()).toBe(0);
    expect(await page.locator('[data-program="claude"]').textContent()).toContain('Needs a Claude Pro, Max, Team or Console account.');
  });

  // The simulated providers stand in for agents, not for the programs: with both programs missing
  // the step is open, as its body says.
  it('stays open in the demo, with only simulated providers and both programs missing', async () => {
    await previewOf(page, {
      providers: [
        { id: 'fake-claude', name: 'Claude Code (FAKE)', fake: true },
        { id: 'fake-codex', name: 'Codex (FAKE)', fake: true },
      ],
      missing_providers: ['Claude Code (claude) was not found', 'Codex (codex) was not found'],
    });
    await load(page);
    await expect.poll(() => guide(page).count()).toBe(1);
    expect(await doneSteps(page)).toEqual([]);
    expect(await expandedSteps(page)).toEqual(['install']);
    expect([await programState(page, 'claude'), await programState(page, 'codex')]).toEqual(['Not found', 'Not found']);
    expect(await page.locator('[data-guide-progress]').textContent()).toBe('0 of 6 done');
  });

  it('says both were found, with no terminal button, when both are listed', async () => {
    await previewOf(page, { providers: [{ id: 'claude', name: 'Claude Code', fake: false }, { id: 'codex', name: 'Codex', fake: false }] });
    await load(page);
    await page.locator('[data-step="install"] > button').click();
    expect(await page.locator('[data-step="install"] [data-step-body] p').first().textContent()).toBe(
      'Brenmoor runs the official command-line tools for you, and found them on this computer.',
    );
    expect(await page.getByRole('button', { name: 'Open a terminal' }).count()).toBe(0);
  });

  it('"Open a terminal" opens a shell in the home folder, not the project, and the guide makes way for it', async () => {
    await previewOf(page, { projects: [project] });
    await load(page);
    await page.getByRole('button', { name: 'Open a terminal' }).click();
    await expect.poll(() => page.locator('section[data-tile]').count()).toBe(1);
    expect(await guide(page).count()).toBe(0);
    expect(await page.evaluate(() => [...window.__vellicorTerms!.W.panes.values()].map((p) => [p.kind, p.sub]))).toEqual([
      ['shell', 'Home folder'],
    ]);
  });
});

describe('steps', () => {
  it('expand the current step first; collapsing it leaves none expanded until the next click', async () => {
    await previewOf(page, { providers: [codex] });
    await load(page);
    expect(await expandedSteps(page)).toEqual(['signin']);
    await page.locator('[data-step="signin"] > button').click();
    expect(await expandedSteps(page)).toEqual([]);
    await page.locator('[data-step="project"] > button').click();
    expect(await expandedSteps(page)).toEqual(['project']);
    await page.locator('[data-step="agent"] > button').click();
    expect(await expandedSteps(page)).toEqual(['agent']);
  });

  it('tick themselves off as the store changes, and the last one gives the workspace back', async () => {
    await previewOf(page, { providers: [codex], profiles: [signedIn], projects: [project], sessions: [session('a', { provider: 'codex' })] });
    await load(page);
    expect(await doneSteps(page)).toEqual(['install', 'signin', 'project', 'agent']);
    expect(await page.locator('[data-step="signin"]').textContent()).toContain('Done');
    expect(await expandedSteps(page)).toEqual(['inbox']);
    expect(await page.locator('[data-step="inbox"] [data-step-body]').textContent()).toContain('shows Needs approval in amber.');

    // The drawer's inbox tab counts as seen however it was opened.
    await page.keyboard.press('Control+Shift+I');
    await expect.poll(() => doneSteps(page)).toEqual(['install', 'signin', 'project', 'agent', 'inbox']);
    expect(await page.locator('[data-guide-progress]').textContent()).toBe('5 of 6 done');
    // The expanded step follows the current one until the user picks.
    expect(await expandedSteps(page)).toEqual(['brain']);

    await page.getByRole('button', { name: 'Open the project brain' }).click();
    await expect.poll(() => guide(page).count()).toBe(0);
    expect(await page.locator('#workspace').textContent()).toContain('No terminals open');
    expect(await page.evaluate(() => [localStorage.getItem('brenmoor.guide.inbox'), localStorage.getItem('brenmoor.guide.brain')])).toEqual([
      '1',
      '1',
    ]);
  });

  it.each([
    { name: 'no profile', snap: { providers: [codex] }, step: 'signin', button: 'Add a sign-in', kind: 'profile' },
    {
      name: 'a profile signed out',
      snap: { providers: [codex], profiles: [signedOut] },
      step: 'signin',
      button: 'Sign in',
      kind: 'signins',
    },
    {
      name: 'a project and a profile',
      snap: { providers: [codex], profiles: [signedIn], projects: [project] },
      step: 'agent',
      button: 'Start an agent',
      kind: 'agent',
    },
    {
      name: 'a project but no profile',
      snap: { providers: [codex], projects: [project] },
      step: 'agent',
      button: 'Start an agent',
      kind: 'profile',
    },
  ])('with $name, "$button" opens the "$kind" dialog', async ({ snap, step, button, kind }) => {
    await previewOf(page, snap);
    await load(page);
    const body = page.locator(`[data-step="${step}"]`);
    if ((await expandedSteps(page))[0] !== step) await body.locator('> button').click();
    await body.getByRole('button', { name: button, exact: true }).click();
    await expect.poll(() => dialogKind(page)).toBe(kind);
  });

  it('keep "Add a sign-in" and "Start an agent" disabled without a provider or a project', async () => {
    await previewOf(page, {});
    await load(page);
    await page.locator('[data-step="signin"] > button').click();
    expect(await page.getByRole('button', { name: 'Add a sign-in' }).isDisabled()).toBe(true);
    await page.locator('[data-step="agent"] > button').click();
    expect(await page.getByRole('button', { name: 'Start an agent' }).isDisabled()).toBe(true);
  });
});

// Scrolls every part of the guide that scrolls to its end, and tells whether the element `selector`
// then lies inside the window with nothing over its middle.
const scrolledIntoView = (p: Page, root: string, selector: string) =>
  p.evaluate(
    ([r, sel]) => {
      const top = document.querySelector(r)!;
      for (let el: Element | null = top; el && el !== document.body; el = el.parentElement) el.scrollTop = el.scrollHeight;
      for (const el of top.querySelectorAll('*')) el.scrollTop = el.scrollHeight;
      const target = top.querySelector(sel) as HTMLElement;
      const box = target.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return box.top >= 0 && box.bottom <= innerHeight && !!hit && target.contains(hit);
    },
    [root, selector],
  );

describe('a tall guide', () => {
  beforeEach(async () => {
    await page.setViewportSize({ width: 960, height: 600 });
    await previewOf(page, {});
    await load(page);
    // The install step is open with both install lines: more than the window holds.
    await expect.poll(() => guide(page).locator('[data-program]').count()).toBe(2);
  });

  it('keeps Hide in view in the workspace', async () => {
    expect(await scrolledIntoView(page, '#workspace #guide', 'header button')).toBe(true);
    await page.locator('#workspace [data-step="brain"] > button').click();
    expect(await scrolledIntoView(page, '#workspace #guide', '[data-step="brain"] [data-step-body] button')).toBe(true);
  });

  it('keeps the close button and Hide in view as a dialog', async () => {
    await openMenuItem(page, 'Getting started');
    await expect.poll(() => dialogKind(page)).toBe('guide');
    await expect.poll(() => page.locator('[data-dialog="guide"] [data-program]').count()).toBe(2);
    expect(await scrolledIntoView(page, '[data-dialog="guide"]', '#guide header button')).toBe(true);
    expect(await scrolledIntoView(page, '[data-dialog="guide"]', '[data-slot="dialog-close"]')).toBe(true);
    // The last step can still be reached.
    await page.locator('[data-dialog="guide"] [data-step="brain"] > button').click();
    await expect.poll(() => page.locator('[data-dialog="guide"] [data-step="brain"] [data-step-body]').count()).toBe(1);
    expect(await scrolledIntoView(page, '[data-dialog="guide"]', '[data-step="brain"] [data-step-body] button')).toBe(true);
  });
});

// The demo's guide in a short window: both programs missing keep the install step open and long,
// and the done steps below it lie past the end of the step list's view.
describe('a guide whose done steps lie past its view', () => {
  const fakes = [
    { id: 'fake-claude', name: 'Claude Code (FAKE)', fake: true },
    { id: 'fake-codex', name: 'Codex (FAKE)', fake: true },
  ];
  beforeEach(async () => {
    await page.setViewportSize({ width: 1000, height: 600 });
    await previewOf(
      page,
      {
        providers: fakes,
        missing_providers: ['Claude Code (claude) was not found', 'Codex (codex) was not found'],
        profiles: [{ ...signedIn, provider: 'fake-codex' }],
        projects: [project],
        sessions: [session('a', { provider: 'fake-codex' })],
      },
      { 'brenmoor.guide.inbox': '1' },
    );
    await load(page);
    await expect.poll(() => guide(page).locator('[data-step-body] [data-program]').count()).toBe(2);
  });

  // Each element around the guide's steps that has room to scroll, from the guide up to the page,
  // with how far it could scroll.
  const outerRoom = (p: Page, root: string) =>
    p.evaluate((r) => {
      const room: string[] = [];
      for (let el: Element | null = document.querySelector(`${r} #guide`); el; el = el.parentElement)
        if (el.scrollHeight > el.clientHeight) room.push(`${el.tagName.toLowerCase()}#${el.id}: ${el.scrollHeight - el.clientHeight}`);
      return room;
    }, root);

  it.each([
    { where: 'workspace', root: '#workspace' },
    { where: 'dialog', root: '[data-dialog="guide"]' },
  ])('scrolls only its steps in the $where: a wheel turn over its head or its side keeps the head in place', async ({ where, root }) => {
    if (where === 'dialog') {
      await openMenuItem(page, 'Getting started');
      await expect.poll(() => page.locator(`${root} [data-step-body] [data-program]`).count()).toBe(2);
    }
    const head = page.locator(`${root} #guide header`);
    const list = page.locator(`${root} #guide ol`);
    expect(await page.locator(`${root} #guide [data-step][data-done]`).evaluateAll((li) => li.map((x) => (x as HTMLElement).dataset.step))).toEqual([
      'signin',
      'project',
      'agent',
      'inbox',
    ]);
    expect(await outerRoom(page, root)).toEqual([]);
    const headBox = (await head.boundingBox())!;
    const listBox = (await list.boundingBox())!;
    // Over the head, then over the room beside the steps (the dialog's padding or the workspace's
    // margin), then over the steps: once the steps have moved the earlier turns have been handled.
    for (const [x, y] of [
      [headBox.x + headBox.width / 2, headBox.y + headBox.height / 2],
      [listBox.x - 8, listBox.y + listBox.height / 2],
      [listBox.x + listBox.width / 2, listBox.y + listBox.height / 2],
    ]) {
      await page.mouse.move(x, y);
      await page.mouse.wheel(0, 300);
    }
    await expect.poll(() => list.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
    expect(await head.boundingBox()).toEqual(headBox);
    expect(await page.locator(`${root} #guide`).getByRole('button', { name: 'Hide' }).isVisible()).toBe(true);
    if (where === 'dialog') {
      const close = (await page.locator(`${root} [data-slot="dialog-close"]`).boundingBox())!;
      expect(close.y).toBeGreaterThanOrEqual(0);
    }
  });
});

describe('hiding', () => {
  it('stores "hidden", toasts, and leaves the empty workspace; the hidden guide survives a reload', async () => {
    await previewOf(page, {});
    await load(page);
    await page.getByRole('button', { name: 'Hide' }).click();
    await expect.poll(() => guide(page).count()).toBe(0);
    expect(await page.locator('#toast').textContent()).toBe('Guide hidden. Reopen it from the Brenmoor menu.');
    expect(await page.evaluate(() => localStorage.getItem('brenmoor.guide'))).toBe('hidden');
    await page.reload();
    await expect.poll(() => page.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
    expect(await page.locator('#workspace').textContent()).toContain('No terminals open');
  });
});

describe('copy button', () => {
  // A scripted clipboard: records what is written, or refuses when told to.
  const clipboard = (p: Page) =>
    p.addInitScript(() => {
      const w = window as unknown as { copied: string[]; refuse: boolean };
      w.copied = [];
      w.refuse = false;
      Object.defineProperty(navigator, 'clipboard', {
        configurable: true,
        value: {
          writeText: (text: string) => (w.refuse ? Promise.reject(new DOMException('denied', 'NotAllowedError')) : (w.copied.push(text), Promise.resolve())),
        },
      });
    });
  const copied = (p: Page) => p.locator('[data-program="codex"] [data-slot="copy-button"]').getAttribute('data-copied');

  beforeEach(async () => {
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await clipboard(page);
    await previewOf(page, {});
    await load(page);
    await page.clock.pauseAt(new Date('2026-01-01T00:01:00Z'));
  });

  it('copies the install line and shows its check for 1500 ms', async () => {
    await page.getByRole('button', { name: 'Copy the Codex install command' }).click();
    await expect.poll(() => copied(page)).toBe('');
    expect(await page.evaluate(() => (window as unknown as { copied: string[] }).copied)).toEqual(['npm install -g @openai/codex']);
    await page.clock.runFor(1499);
    expect(await copied(page)).toBe('');
    await page.clock.runFor(1);
    await expect.poll(() => copied(page)).toBe(null);
  });

  it('shows no check when the clipboard refuses', async () => {
    await page.evaluate(() => {
      (window as unknown as { refuse: boolean }).refuse = true;
    });
    await page.getByRole('button', { name: 'Copy the Codex install command' }).click();
    await page.clock.runFor(10);
    expect(await copied(page)).toBe(null);
  });
});

describe('as a dialog', () => {
  const everything = {
    providers: [codex],
    profiles: [signedIn],
    projects: [project],
    sessions: [session('a', { provider: 'codex' })],
  };

  it('reads "You\'re all set" with all steps done: 6 of 6, no Hide, and the closing line', async () => {
    await previewOf(page, everything, { 'brenmoor.guide.inbox': '1', 'brenmoor.guide.brain': '1' });
    await load(page);
    // Nothing is left to do, so the workspace shows its own screen.
    expect(await page.locator('#workspace').textContent()).toContain('No terminals open');
    await openMenuItem(page, 'Getting started');
    const dialog = page.locator('[data-dialog="guide"]');
    await expect.poll(() => dialog.locator('#guide-title').textContent()).toBe("You're all set");
    expect(await dialog.locator('[data-guide-progress]').textContent()).toBe('6 of 6 done');
    expect(await dialog.getByRole('button', { name: 'Hide' }).count()).toBe(0);
    expect(await expandedSteps(page)).toEqual([]);
    expect(await dialog.textContent()).toContain("That's the whole tour. Reopen this guide any time from the Brenmoor menu.");
  });

  it('comes back from the menu after hiding, and an action closes the dialog before it acts', async () => {
    await previewOf(page, { providers: [codex] }, { 'brenmoor.guide': 'hidden' });
    await load(page);
    await openMenuItem(page, 'Getting started');
    await expect.poll(() => dialogKind(page)).toBe('guide');
    expect(await page.evaluate(() => localStorage.getItem('brenmoor.guide'))).toBe(null);
    // The guide is back in the workspace too, under the dialog.
    expect(await guide(page).count()).toBe(1);
    await page.locator('[data-dialog="guide"] [data-step="project"] > button').click();
    await page.locator('[data-dialog="guide"] [data-step-body]').getByRole('button', { name: 'Add a project' }).click();
    await expect.poll(() => dialogKind(page)).toBe('project');
  });
});
