// The dialogs' contents on the built page in the browser preview: what each form shows and sends,
// and what the preview's refusals and changes look like.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { approval, dialogKind, preview, previewLog, previewSuite, profile, session, toastText } from './preview-data';

const { suite, load } = previewSuite();
let page: Page;
let problems: string[];
beforeEach(() => {
  ({ page, problems } = suite);
});

const dialog = (p: Page) => p.getByRole('dialog');
// Two frames: a store change made before it has been drawn.
const twoFrames = (p: Page) => p.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
// Runs a palette action by its text.
async function viaPalette(p: Page, text: string) {
  await p.keyboard.press('Control+Shift+K');
  await p.getByPlaceholder('Jump to an agent or run a command…').fill(text);
  await expect.poll(() => p.locator('[cmdk-item][data-selected=true]').textContent()).toContain(text);
  await p.keyboard.press('Enter');
  await expect.poll(() => p.getByRole('dialog').count()).toBe(1);
}
const sidebar = (p: Page) => p.getByRole('complementary', { name: 'Projects and agents' });
// A list of the kit: its chosen value (carried by the form's hidden native list), its options as
// the opened list shows them, and a choice made with the pointer.
const listValue = (p: Page, name: string) => dialog(p).locator(`select[name="${name}"]`).inputValue();
const openList = (p: Page) => p.locator('[data-slot=select-content]');
async function listOptions(p: Page, id: string): Promise<string[]> {
  await dialog(p).locator(`#${id}`).click();
  await expect.poll(() => openList(p).count()).toBe(1);
  const texts = await openList(p).getByRole('option').allTextContents();
  await p.keyboard.press('Escape');
  await expect.poll(() => openList(p).count()).toBe(0);
  return texts;
}
async function choose(p: Page, id: string, text: string) {
  await dialog(p).locator(`#${id}`).click();
  await openList(p).getByRole('option', { name: text, exact: true }).click();
  await expect.poll(() => openList(p).count()).toBe(0);
}

describe('new project', () => {
  it('previews the target and shows the preview refusal after "Error: "', async () => {
    await preview(page, {});
    await load(page);
    await sidebar(page).getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' }).click();
    await page.getByRole('menuitem', { name: 'New project…' }).click();
    await expect.poll(() => dialogKind(page)).toBe('project');
    const hintText = () => dialog(page).locator('[data-target-hint]').textContent();
    expect(await hintText()).toBe('Pick a location and a name.');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('name');
    await page.keyboard.type('  my:app? ');
    await dialog(page).getByLabel('Location').fill('/home/me/src/');
    expect(await hintText()).toBe('Brenmoor creates /home/me/src/my-app-, runs git init and makes a first commit with a README.');
    await dialog(page).getByRole('button', { name: 'Create project' }).click();
    await expect.poll(() => dialog(page).getByRole('alert').textContent()).toBe('Error: Preview: create_project needs the desktop app');
    // Nothing is remembered after a failure.
    expect(await page.evaluate(() => localStorage.getItem('vellicor.projectParent'))).toBe(null);

    // The other tab clears the error; Browse finds no folder in the preview.
    await dialog(page).getByRole('tab', { name: 'Use an existing repository' }).click();
    expect(await dialog(page).getByRole('alert').count()).toBe(0);
    expect(await dialog(page).getByRole('tab', { name: 'Use an existing repository' }).getAttribute('aria-selected')).toBe('true');
    await dialog(page).getByRole('button', { name: 'Browse…' }).click();
    expect(await dialog(page).getByLabel('Git repository folder').inputValue()).toBe('');
    await dialog(page).getByLabel('Git repository folder').fill('/home/me/src/repo');
    await dialog(page).getByRole('button', { name: 'Add project' }).click();
    await expect.poll(() => dialog(page).getByRole('alert').textContent()).toBe('Error: Preview: add_project needs the desktop app');
  });

  it('keeps its top edge still when its mode changes', async () => {
    await preview(page, {});
    await load(page);
    await viaPalette(page, 'New project');
    const top = () => dialog(page).evaluate((el) => el.getBoundingClientRect().top);
    const opened = await top();
    await dialog(page).getByRole('tab', { name: 'Use an existing repository' }).click();
    await expect.poll(() => dialog(page).getByLabel('Git repository folder').count()).toBe(1);
    expect(await top()).toBe(opened);
    await dialog(page).getByRole('tab', { name: 'Create a new folder' }).click();
    await expect.poll(() => dialog(page).getByLabel('Location').count()).toBe(1);
    expect(await top()).toBe(opened);
  });

  it('offers the remembered location', async () => {
    await preview(page, {}, { 'vellicor.projectParent': '/srv/code' });
    await load(page);
    await viaPalette(page, 'New project');
    await expect.poll(() => dialog(page).getByLabel('Location').inputValue()).toBe('/srv/code');
  });
});

// Where the open dialog lies in the window, and whether its body (the dialog itself, or a part of
// it that scrolls on its own, as the guide's steps do) scrolls.
const placement = (p: Page) =>
  dialog(p).evaluate((el) => {
    const r = el.getBoundingClientRect();
    const scrolling = (e: Element) => e.scrollHeight > e.clientHeight && ['auto', 'scroll'].includes(getComputedStyle(e).overflowY);
    const scrolls = scrolling(el) || [...el.querySelectorAll('*')].some(scrolling);
    return { top: Math.round(r.top), bottom: Math.round(r.bottom), window: innerHeight, scrolls };
  });

describe('a dialog in the window', () => {
  it('taller than the window stays inside it and scrolls its body to the last step', async () => {
    await page.setViewportSize({ width: 1000, height: 600 });
    await preview(page, { providers: [], projects: [] });
    await load(page);
    await sidebar(page).getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' }).click();
    await page.getByRole('menuitem', { name: 'Getting started' }).click();
    await expect.poll(() => dialogKind(page)).toBe('guide');
    // The first step is open with both install lines: more than the window holds.
    await expect.poll(() => dialog(page).locator('[data-program]').count()).toBe(2);
    const { top, bottom, scrolls } = await placement(page);
    expect(top).toBeGreaterThanOrEqual(0);
    expect(bottom).toBeLessThanOrEqual(600);
    expect(scrolls).toBe(true);
    // The last step can be reached and opened.
    await dialog(page).locator('[data-step="brain"] > button').click();
    await expect.poll(() => dialog(page).locator('[data-step="brain"] > button').getAttribute('aria-expanded')).toBe('true');
    const last = await dialog(page)
      .locator('[data-step="brain"]')
      .evaluate((el) => [Math.round(el.getBoundingClientRect().top), Math.round(el.getBoundingClientRect().bottom)]);
    expect(last[0]).toBeGreaterThanOrEqual(0);
    expect(last[1]).toBeLessThanOrEqual(600);
  });

  it('keeps its top while it fits, moves up when it grows past the bottom, and goes back when it shrinks', async () => {
    await preview(page, {});
    await load(page);
    await viaPalette(page, 'New project');
    const opened = await placement(page);
    expect(opened.scrolls).toBe(false);
    const grow = (px: number) =>
      dialog(page).evaluate((el, h) => {
        el.querySelector('[data-test-filler]')?.remove();
        if (h === 0) return;
        const filler = document.createElement('div');
        filler.dataset.testFiller = '';
        filler.style.height = `${h}px`;
        el.append(filler);
      }, px);
    // A little growth still fits: the top stays and the bottom moves.
    await grow(40);
    await expect.poll(async () => (await placement(page)).bottom).toBeGreaterThan(opened.bottom);
    expect((await placement(page)).top).toBe(opened.top);
    // Growth past the window's bottom lifts the dialog until it meets it.
    await grow(opened.window - opened.bottom + 120);
    await expect.poll(async () => (await placement(page)).top).toBeLessThan(opened.top);
    const now = await placement(page);
    expect(now.bottom).toBeLessThanOrEqual(now.window);
    expect(now.bottom).toBeGreaterThanOrEqual(now.window - 32);
    // Taller than the window: inside it, scrolling.
    await grow(2 * opened.window);
    await expect
      .poll(async () => {
        const { top, bottom, window, scrolls } = await placement(page);
        return { inside: top >= 0 && bottom <= window, scrolls };
      })
      .toEqual({ inside: true, scrolls: true });
    // Back to its own height: back at its top.
    await grow(0);
    await expect.poll(async () => (await placement(page)).top).toBe(opened.top);
  });
});

describe('new agent and profile', () => {
  const providers = [
    { id: 'claude', name: 'Claude Code', fake: false },
    { id: 'fake-codex', name: 'Codex (FAKE)', fake: true },
  ];
  const profiles = [
    { id: 'c1', provider: 'claude', label: 'Work', dir: '/d/c1', status: { state: 'signed_in', method: 'oauth', account: null } },
    { id: 'f1', provider: 'fake-codex', label: 'Sim', dir: '/d/f1', status: { state: 'weird' } },
  ];

  it('lists providers and their profiles, and shows the preview refusal', async () => {
    await preview(page, {
      providers,
      profiles,
      projects: [
        { id: 'p1', name: 'one', repo_path: '/a', reviewer: null, created_at: 1 },
        { id: 'p2', name: 'two', repo_path: '/b', reviewer: null, created_at: 1 },
      ],
    });
    await load(page);
    await sidebar(page).locator('li[data-project="p2"] [data-group-heading]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'New agent here…' }).click();
    const d = dialog(page);
    await expect.poll(() => listValue(page, 'project')).toBe('p2');
    expect(await d.getByLabel('Project').textContent()).toBe('two');
    expect(await listOptions(page, 'provider')).toEqual(['Claude Code', 'Codex (simulated)']);
    expect(await listOptions(page, 'profile')).toEqual(['Work · Signed in']);
    await choose(page, 'provider', 'Codex (simulated)');
    expect(await listOptions(page, 'profile')).toEqual(['Sim · weird']);
    expect(await listValue(page, 'profile')).toBe('f1');
    expect(await d.getByRole('checkbox').isChecked()).toBe(true);
    await d.getByLabel('Name').fill('Ada');
    await d.getByRole('button', { name: 'Create agent' }).click();
    await expect.poll(() => d.getByRole('alert').textContent()).toBe('Error: Preview: create_session needs the desktop app');
  });

  it.each(['light', 'dark'])('draws its lists like its text fields, with the kit\'s chevron, and opens them in the %s theme\'s popover', async (theme) => {
    {
      await preview(page, { providers, profiles }, { 'brenmoor.theme': theme });
      await load(page);
      await viaPalette(page, 'New agent');
      const look = (selector: string) =>
        dialog(page)
          .locator(selector)
          .evaluate((el) => {
            const s = getComputedStyle(el);
            return { radius: s.borderTopLeftRadius, border: s.borderTopColor, height: s.height, background: s.backgroundColor };
          });
      const fieldLook = await look('input#name');
      for (const list of ['project', 'provider', 'profile']) {
        expect(await look(`#${list}`)).toEqual(fieldLook);
        expect(await dialog(page).locator(`#${list} svg`).count()).toBe(1);
      }
      // Opened, the list is the dialog's own surface and text, not the toolkit's.
      await dialog(page).locator('#provider').click();
      await expect.poll(() => openList(page).count()).toBe(1);
      const colours = (el: Element) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).color, getComputedStyle(el).fontFamily];
      // (An open list hides the rest of the page from assistive technology, so the dialog is found by its kind.)
      const content = page.locator('[data-dialog="agent"]');
      expect(await openList(page).evaluate(colours)).toEqual(await content.evaluate(colours));
      // Native controls follow the theme too, and the ticked box the kit draws has the theme's primary fill.
      expect(await content.locator('input[type=checkbox]').evaluate((el) => getComputedStyle(el).colorScheme)).toBe(theme);
      const fill = (el: Element) => getComputedStyle(el).backgroundColor;
      expect(await content.locator('[data-slot=checkbox] > span').evaluate(fill)).toBe(
        await content.locator('button[type=submit]').evaluate(fill),
      );
    }
  });

  // Each step: a key, then the option the opened list highlights (null: the list is closed).
  it.each([
    { steps: [['Enter', 'Claude Code'], ['ArrowDown', 'Codex (simulated)'], ['Enter', null]], value: 'fake-codex', how: 'Enter opens, an arrow moves, Enter chooses' },
    { steps: [['ArrowDown', 'Claude Code'], ['ArrowDown', 'Codex (simulated)'], ['ArrowDown', 'Gemini'], ['ArrowDown', 'Gemini'], ['Enter', null]], value: 'gemini', how: 'arrows stop at the last option' },
    { steps: [['ArrowUp', 'Claude Code'], ['ArrowUp', 'Claude Code'], ['Enter', null]], value: 'claude', how: 'arrows stop at the first option' },
    { steps: [['Space', 'Claude Code'], ['ArrowDown', 'Codex (simulated)'], ['Escape', null]], value: 'claude', how: 'Escape closes without a choice' },
    { steps: [['Enter', 'Claude Code'], ['g', 'Gemini'], ['Enter', null]], value: 'gemini', how: 'typing jumps to an option' },
  ] as { steps: [string, string | null][]; value: string; how: string }[])('a list is used with the keys of a select: $how', async ({ steps, value }) => {
    await preview(page, { providers: [...providers, { id: 'gemini', name: 'Gemini', fake: false }], profiles });
    await load(page);
    await viaPalette(page, 'New agent');
    await dialog(page).locator('#provider').focus();
    for (const [key, highlighted] of steps) {
      await page.keyboard.press(key);
      if (highlighted === null) await expect.poll(() => openList(page).count()).toBe(0);
      else await expect.poll(() => openList(page).locator('[data-highlighted]').textContent()).toBe(highlighted);
    }
    expect(await listValue(page, 'provider')).toBe(value);
    // The focus is back on the list, still inside the dialog.
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('provider');
    expect(await dialogKind(page)).toBe('agent');
  });

  it('says in its own text that the chosen provider has no profile yet, and sends nothing', async () => {
    await preview(page, { providers, profiles: [profiles[1]] });
    await load(page);
    await viaPalette(page, 'New agent');
    const d = dialog(page);
    // The empty list says why it is empty, closed and opened.
    expect(await d.locator('#profile').textContent()).toBe('No sign-in profile for this provider');
    await d.locator('#profile').click();
    await expect.poll(() => openList(page).count()).toBe(1);
    expect(await openList(page).innerText()).toBe('No sign-in profile for this provider');
    expect(await openList(page).getByRole('option').count()).toBe(0);
    await page.keyboard.press('Escape');
    await expect.poll(() => openList(page).count()).toBe(0);
    await d.getByLabel('Name').fill('Ada');
    await d.getByRole('button', { name: 'Create agent' }).click();
    await expect.poll(() => d.getByRole('alert').textContent()).toBe('Error: Add a sign-in profile for this provider first.');
  });

  it('names its placeholder after the chosen provider', async () => {
    await preview(page, { providers: [...providers, { id: 'codex', name: 'Codex', fake: false }, { id: 'gemini', name: 'Gemini', fake: false }], profiles });
    await load(page);
    await viaPalette(page, 'New agent');
    const placeholder = () => dialog(page).getByLabel('Name').getAttribute('placeholder');
    expect(await placeholder()).toBe('Claude');
    for (const [provider, expected] of [
      ['Codex', 'Codex'],
      ['Codex (simulated)', 'Codex'],
      ['Gemini', 'Gemini'],
      ['Claude Code', 'Claude'],
    ]) {
      await choose(page, 'provider', provider);
      expect(await placeholder(), provider).toBe(expected);
    }
  });

  it('adding a profile shows the preview refusal', async () => {
    await preview(page, { providers });
    await load(page);
    await viaPalette(page, 'Add sign-in profile');
    await dialog(page).getByLabel('Label').fill('Home');
    await dialog(page).getByRole('button', { name: 'Add profile' }).click();
    await expect.poll(() => dialog(page).getByRole('alert').textContent()).toBe('Error: Preview: add_profile needs the desktop app');
  });
});

// A required field left empty: the form says so under the field in its own text, puts the focus
// there and sends nothing; typing in the field takes the word back. (White space alone is an entry.)
describe('required fields', () => {
  it.each([
    { action: 'New project', fill: {}, submit: 'Create project', empty: 'Name' },
    { action: 'New project', fill: { Name: 'app' }, submit: 'Create project', empty: 'Location' },
    { action: 'New project', tab: 'Use an existing repository', fill: { Name: 'app' }, submit: 'Add project', empty: 'Git repository folder' },
    { action: 'New agent', fill: {}, submit: 'Create agent', empty: 'Name' },
    { action: 'Add sign-in profile', fill: {}, submit: 'Add profile', empty: 'Label' },
  ] as { action: string; tab?: string; fill: Record<string, string>; submit: string; empty: string }[])(
    '$action: an empty "$empty" is said in the form',
    async ({ action, tab, fill, submit, empty }) => {
      await preview(page, { profiles: [profile] });
      await load(page);
      await viaPalette(page, action);
      const d = dialog(page);
      if (tab) await d.getByRole('tab', { name: tab }).click();
      for (const [label, text] of Object.entries(fill)) await d.getByLabel(label, { exact: true }).fill(text);
      const field = d.getByLabel(empty, { exact: true });
      await field.fill('');
      await d.getByRole('button', { name: submit }).click();
      const said = () => field.evaluate((el) => document.getElementById(el.getAttribute('aria-describedby') ?? '')?.textContent ?? null);
      await expect.poll(said).toBe('Fill out this field.');
      expect(await field.getAttribute('aria-invalid')).toBe('true');
      expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
      expect(await d.getByRole('alert').count()).toBe(0);
      await field.fill('x');
      expect(await said()).toBe(null);
      expect(await field.getAttribute('aria-invalid')).toBe(null);
    },
  );

  it('takes white space alone as an entry', async () => {
    await preview(page, { profiles: [profile] });
    await load(page);
    await viaPalette(page, 'New agent');
    await dialog(page).getByLabel('Name').fill('  ');
    await dialog(page).getByRole('button', { name: 'Create agent' }).click();
    await expect.poll(() => dialog(page).getByRole('alert').textContent()).toBe('Error: Preview: create_session needs the desktop app');
  });
});

describe('sign-ins', () => {
  it('offers the buttons that fit each state', async () => {
    const profile = (id: string, status: Record<string, unknown>) => ({ id, provider: 'claude', label: id, dir: `/d/${id}`, status });
    await preview(page, {
      profiles: [
        profile('in', { state: 'signed_in', method: 'oauth', account: 'a@b' }),
        profile('out', { state: 'signed_out' }),
        profile('checking', { state: 'checking' }),
        profile('unknown', { state: 'unknown' }),
        profile('error', { state: 'error', message: 'no cli' }),
        profile('unsupported', { state: 'unsupported', reason: 'Isolation could not be checked' }),
      ],
    });
    await load(page);
    await viaPalette(page, 'Manage sign-ins');
    const buttons = (id: string) => dialog(page).locator(`li[data-profile="${id}"] button`).allTextContents();
    await expect.poll(() => buttons('in')).toEqual(['Sign out']);
    expect(await buttons('out')).toEqual(['Sign in']);
    expect(await buttons('checking')).toEqual(['Sign in']);
    expect(await buttons('unknown')).toEqual(['Sign in', 'Check']);
    expect(await buttons('error')).toEqual(['Sign in', 'Check']);
    expect(await buttons('unsupported')).toEqual([]);
    expect(await dialog(page).locator('li[data-profile="unsupported"]').textContent()).toContain('Isolation could not be checked');
    expect(await dialog(page).locator('li[data-profile="out"]').textContent()).toBe('outClaude Code · Signed outSign in');

    // The preview refuses the check; the refusal is a toast and the state stays.
    await dialog(page).locator('li[data-profile="unknown"]').getByRole('button', { name: 'Check' }).click();
    await expect.poll(() => toastText(page)).toBe('Error: Preview: check_profile needs the desktop app');
    expect(await dialog(page).locator('li[data-profile="unknown"]').textContent()).toContain('Not checked');

    await dialog(page).getByRole('button', { name: 'Add profile…' }).click();
    await expect.poll(() => dialogKind(page)).toBe('profile');
  });

  it('"Sign in" closes the dialog and opens the profile\'s sign-in pane', async () => {
    await preview(page, { profiles: [{ id: 'out', provider: 'claude', label: 'Home', dir: '/d', status: { state: 'signed_out' } }] });
    await load(page);
    await viaPalette(page, 'Manage sign-ins');
    await dialog(page).getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => dialogKind(page)).toBe(null);
    await expect.poll(() => sidebar(page).locator('li[data-pane="signin-out"]').textContent()).toBe('Sign in · Home');
  });

  it('says so without profiles', async () => {
    await preview(page, {});
    await load(page);
    await viaPalette(page, 'Manage sign-ins');
    await expect.poll(() => dialog(page).locator('ul').textContent()).toBe('No sign-in profiles yet.');
  });
});

// A dialog that replaces another takes the focus as it does when it opens on its own: a form's
// first field, so that what the user types lands there.
describe('a dialog opened from another', () => {
  const focusedId = (p: Page) => p.evaluate(() => document.activeElement?.id ?? null);
  const openGuide = async (p: Page) => {
    await sidebar(p).getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' }).click();
    await p.getByRole('menuitem', { name: 'Getting started' }).click();
    await expect.poll(() => dialogKind(p)).toBe('guide');
  };
  const openSignIns = (p: Page) => viaPalette(p, 'Manage sign-ins');

  it.each([
    { from: 'Sign-ins', profiles: [profile], open: openSignIns, press: 'Add profile…', kind: 'profile', field: 'label' },
    { from: 'the guide', profiles: [], open: openGuide, press: 'Add a sign-in', kind: 'profile', field: 'label' },
    { from: 'the guide', profiles: [profile], open: openGuide, press: 'Start an agent', kind: 'agent', field: 'name' },
  ])('$from: "$press" opens "$kind" with the focus in its first field', async ({ profiles, open, press, kind, field }) => {
    await preview(page, { profiles });
    await load(page);
    await open(page);
    await dialog(page).getByRole('button', { name: press }).click();
    await expect.poll(() => dialogKind(page)).toBe(kind);
    await expect.poll(() => focusedId(page)).toBe(field);
    await page.keyboard.type('Home');
    expect(await dialog(page).locator(`#${field}`).inputValue()).toBe('Home');
  });

  it('Sign-ins: "Add profile…" pressed with Enter, then Escape, leaves no dialog behind', async () => {
    await preview(page, { profiles: [profile] });
    await load(page);
    await openSignIns(page);
    await dialog(page).getByRole('button', { name: 'Add profile…' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => dialogKind(page)).toBe('profile');
    await expect.poll(() => focusedId(page)).toBe('label');
    // The key that opened it has not submitted it.
    expect(await dialog(page).getByRole('alert').count()).toBe(0);
    expect(await dialog(page).locator('#label').inputValue()).toBe('');
    await page.keyboard.press('Escape');
    await expect.poll(() => dialogKind(page)).toBe(null);
    expect(await page.locator('[data-slot=dialog-overlay]').count()).toBe(0);
    expect(problems).toEqual([]);
  });
});

describe('delete', () => {
  it('lines its checkboxes up with their label\'s first line', async () => {
    await preview(page, { sessions: [session('a')], profiles: [{ id: 'p1', provider: 'claude', label: 'Work', dir: '/d', status: null }] });
    await load(page);
    // The middle of the box against the middle of the label's first line.
    const offset = (box: string, line: string) =>
      dialog(page).evaluate(
        (el, [b, l]) => {
          const middle = (r: DOMRect) => r.top + r.height / 2;
          const range = document.createRange();
          range.selectNodeContents(el.querySelector(l)!);
          return Math.round(Math.abs(middle(el.querySelector(b)!.getBoundingClientRect()) - middle(range.getClientRects()[0])));
        },
        [box, line],
      );
    await sidebar(page).locator('li[data-session="a"]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete agent…' }).click();
    await expect.poll(() => dialogKind(page)).toBe('delete');
    expect(await offset('input[type=checkbox]', 'label > span > span')).toBeLessThanOrEqual(1);
    await page.keyboard.press('Escape');
    await viaPalette(page, 'New agent');
    expect(await offset('input[type=checkbox]', 'label:has(input[type=checkbox])')).toBeLessThanOrEqual(1);
  });

  it('deletes an agent with its worktree choice and expires its requests', async () => {
    await preview(page, {
      sessions: [session('a'), session('b')],
      approvals: [approval('r1', 'a', 1), approval('r2', 'a', 2)],
    });
    await load(page);
    await sidebar(page).locator('li[data-session="a"]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete agent…' }).click();
    const d = dialog(page);
    await expect.poll(() => d.getByRole('heading').textContent()).toBe('Delete Agent a?');
    expect(await d.locator('[data-slot=dialog-description]').textContent()).toBe(
      'This ends its terminal and removes it from Brenmoor. Its 2 waiting requests will expire without being approved. Its sign-in profile and the project brain are not touched.',
    );
    await d.getByRole('checkbox', { name: /Also remove its worktree folder/ }).check();
    await d.getByRole('button', { name: 'Delete agent' }).click();
    await expect.poll(() => dialogKind(page)).toBe(null);
    expect(await toastText(page)).toBe('Agent a deleted.');
    expect(await previewLog(page)).toEqual([{ deleted: 'a', removeWorktree: true }]);
    expect(await sidebar(page).locator('li[data-session="a"]').count()).toBe(0);
    expect(await page.title()).toBe('Brenmoor');
  });

  it('turns into "Agent not found" when the agent goes while it is open', async () => {
    await preview(page, { sessions: [session('a')] });
    await load(page);
    await sidebar(page).locator('li[data-session="a"]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete agent…' }).click();
    await page.evaluate(() => window.__vellicor!.emit('vellicor', { type: 'session_removed', session_id: 'a' }));
    await expect.poll(() => dialog(page).getByRole('heading').textContent()).toBe('Agent not found');
  });

  it('enables "Delete project" only for the exact name, outer blanks aside', async () => {
    await preview(page, {
      sessions: [session('a'), session('b', { status: 'stopped', use_worktree: false })],
      approvals: [approval('r1', 'a', 1)],
    });
    await load(page);
    await sidebar(page).locator('li[data-project="proj"] [data-group-heading]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete project…' }).click();
    const d = dialog(page);
    await expect.poll(() => d.getByRole('heading').textContent()).toBe('Delete project parser?');
    expect(await d.locator('[data-slot=dialog-description]').textContent()).toBe(
      'This ends and removes its 2 agents (1 running), lets its 1 waiting request expire without approval, forgets its tasks, notes and handoffs in the project brain. The project folder and its Git history stay on disk, and sign-in profiles are not touched.',
    );
    const button = d.getByRole('button', { name: 'Delete project' });
    const field = d.getByLabel('Type parser to confirm');
    for (const [typed, enabled] of [
      ['', false],
      ['Parser', false],
      ['par ser', false],
      ['parser ', true],
      ['  parser  ', true],
      ['parser', true],
    ] as const) {
      await field.fill(typed);
      expect(await button.isEnabled(), typed).toBe(enabled);
    }
    await d.getByRole('checkbox').check();
    await button.click();
    await expect.poll(() => dialogKind(page)).toBe(null);
    expect(await toastText(page)).toBe('parser deleted.');
    expect(await previewLog(page)).toEqual([{ deletedProject: 'proj', removeWorktrees: true }]);
    await expect.poll(() => sidebar(page).locator('li[data-project]').count()).toBe(0);
    expect(problems).toEqual([]);
  });
});

describe('delete project with worktree agents', () => {
  it('starts in the name field and deletes on Enter once the name is right', async () => {
    await preview(page, { sessions: [session('a')] });
    await load(page);
    await sidebar(page).locator('li[data-project="proj"] [data-group-heading]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete project…' }).click();
    const d = dialog(page);
    await expect.poll(() => d.getByRole('heading').textContent()).toBe('Delete project parser?');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('confirm-name');
    // A wrong name: Enter does nothing.
    await page.keyboard.type('parse');
    await page.keyboard.press('Enter');
    expect(await dialogKind(page)).toBe('deleteProject');
    expect(await previewLog(page)).toEqual([]);
    await page.keyboard.type('r');
    await page.keyboard.press('Enter');
    await expect.poll(() => dialogKind(page)).toBe(null);
    expect(await toastText(page)).toBe('parser deleted.');
    expect(await previewLog(page)).toEqual([{ deletedProject: 'proj', removeWorktrees: false }]);
  });
});

describe('review mode', () => {
  it('saves the chosen reviewer, logs it and toasts', async () => {
    await preview(page, { sessions: [session('b', { name: 'Bob' }), session('a', { name: 'Ada', provider: 'codex' })] });
    await load(page);
    await sidebar(page).locator('li[data-project="proj"] [data-group-heading]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Review mode…' }).click();
    const d = dialog(page);
    await expect.poll(() => d.getByRole('heading').textContent()).toBe('Review mode for parser');
    expect(await d.getByRole('radio').evaluateAll((r) => r.map((x) => [(x as HTMLInputElement).value, (x as HTMLInputElement).checked]))).toEqual([
      ['', true],
      ['Ada', false],
      ['Bob', false],
    ]);
    await d.getByRole('radio').nth(2).check();
    await d.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => dialogKind(page)).toBe(null);
    expect(await toastText(page)).toBe('Bob now reviews every handoff in parser.');
    expect(await previewLog(page)).toEqual([{ setReviewer: 'Bob' }]);
    await expect.poll(() => sidebar(page).getByLabel('Review mode: Bob reviews handoffs').count()).toBe(1);

    await sidebar(page).locator('li[data-project="proj"] [data-group-heading]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Review mode: Bob' }).click();
    await dialog(page).getByRole('radio').first().check();
    await dialog(page).getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => toastText(page)).toBe('Review mode is off for parser.');
    expect(await previewLog(page)).toEqual([{ setReviewer: 'Bob' }, { setReviewer: null }]);
  });
  it.each(['light', 'dark'])('draws its choices in the %s theme, keeps the keys of a radio group', async (theme) => {
    await preview(page, { sessions: [session('b', { name: 'Bob' }), session('a', { name: 'Ada' })] }, { 'brenmoor.theme': theme });
    await load(page);
    await sidebar(page).locator('li[data-project="proj"] [data-group-heading]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Review mode…' }).click();
    const d = dialog(page);
    // Each choice is a disc the page draws; the native one lies over it, unseen, taking clicks and keys.
    await expect.poll(() => d.locator('[data-slot=radio]').count()).toBe(3);
    expect(await d.getByRole('radio').evaluateAll((r) => r.map((x) => getComputedStyle(x).opacity))).toEqual(['0', '0', '0']);
    const disc = (n: number) => d.locator('[data-slot=radio] > span').nth(n);
    const fill = (el: Element) => getComputedStyle(el).backgroundColor;
    // The chosen disc has the theme's primary fill, as the ticked checkbox; the others do not.
    const primary = await d.locator('button[type=submit]').evaluate(fill);
    expect(await disc(0).evaluate(fill)).toBe(primary);
    expect(await disc(1).evaluate(fill)).not.toBe(primary);
    // The keys move the choice, and the drawn disc follows.
    await d.getByRole('radio').first().focus();
    await page.keyboard.press('ArrowDown');
    expect(await d.getByRole('radio').evaluateAll((r) => r.map((x) => (x as HTMLInputElement).checked))).toEqual([false, true, false]);
    expect(await disc(1).evaluate(fill)).toBe(primary);
    expect(await disc(0).evaluate(fill)).not.toBe(primary);
  });
});

// The desktop window's web view acts on the release of any button (its auxclick) as a click of a
// checkbox, a radio button or a label's control; a browser does not, so here the page's answer to
// such a release is read directly: it cancels it, which keeps the control as it was.
describe('a right or middle click on a choice', () => {
  // Whether an auxclick of `button` on `target` came through uncancelled.
  const auxClick = (target: ReturnType<Page['locator']>, button: number) =>
    target.evaluate((el, b) => el.dispatchEvent(new MouseEvent('auxclick', { bubbles: true, cancelable: true, button: b })), button);

  // Opens the menu of the sidebar's `row` with a right click and chooses `entry`.
  const fromMenu = (row: string, entry: string) => async (p: Page) => {
    await sidebar(p).locator(row).click({ button: 'right' });
    await p.getByRole('menuitem', { name: entry }).click();
  };

  it.each<[string, (p: Page) => Promise<unknown>, string, string]>([
    ['New agent', (p) => viaPalette(p, 'New agent'), 'Own Git worktree (recommended)', 'input[type=checkbox]'],
    ['Delete agent', fromMenu('li[data-session="a"]', 'Delete agent…'), 'Also remove its worktree folder', 'input[type=checkbox]'],
    ['Review mode', fromMenu('li[data-project="proj"] [data-group-heading]', 'Review mode…'), 'Agent a', 'input[value="Agent a"]'],
  ])("%s: cancelled on the label's text and the control, not elsewhere; a left click still chooses", async (_, open, text, control) => {
    await preview(page, { sessions: [session('a')] });
    await load(page);
    await open(page);
    const d = dialog(page);
    await expect.poll(() => d.locator(control).count()).toBe(1);
    const checked = () => d.locator(control).isChecked();
    const label = d.getByText(text, { exact: true });
    const before = await checked();
    for (const button of [1, 2]) {
      expect(await auxClick(label, button)).toBe(false);
      expect(await auxClick(d.locator(control), button)).toBe(false);
      // The dialog's own buttons and the sidebar's rows keep theirs.
      expect(await auxClick(d.getByRole('button').last(), button)).toBe(true);
      expect(await auxClick(page.locator('[data-agent-row]'), button)).toBe(true);
    }
    expect(await checked()).toBe(before);
    await label.click();
    expect(await checked()).toBe(!before);
  });
});

describe('keyboard', () => {
  it('lists the shortcuts', async () => {
    await preview(page, {});
    await load(page);
    await page.keyboard.press('?');
    await expect.poll(() => dialog(page).locator('dt').count()).toBe(12);
    expect(await dialog(page).locator('dt').first().textContent()).toBe('Ctrl+Shift+Enter');
    expect(await dialog(page).locator('dd').nth(7).textContent()).toBe('Jump to an agent or run a command');
  });

  // Each key its own cap, the arrows four caps side by side, every cap apart from the next.
  it.each([
    ['Ctrl+Shift+Enter', ['Ctrl', 'Shift', 'Enter']],
    ['Ctrl+Alt+Shift+←↑→↓', ['Ctrl', 'Alt', 'Shift', '←', '↑', '→', '↓']],
    ['Ctrl+1…9', ['Ctrl', '1…9']],
    ['Ctrl+C / Ctrl+V', ['Ctrl', 'C', 'Ctrl', 'V']],
    ['Esc', ['Esc']],
  ])('shows %s as separate keycaps', async (keys, caps) => {
    await preview(page, {});
    await load(page);
    await page.keyboard.press('?');
    const dt = dialog(page).locator('dt').filter({ hasText: keys }).first();
    expect(await dt.textContent()).toBe(keys);
    expect(await dt.locator('kbd.kbd').allTextContents()).toEqual(caps);
    const gaps = await dt.locator('kbd.kbd').evaluateAll((all) =>
      all.slice(1).map((cap, i) => Math.round(cap.getBoundingClientRect().left - all[i].getBoundingClientRect().right)),
    );
    for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(2);
  });
});

// The forms' desktop paths against a scripted stand-in for the native bridge: the exact argument
// objects (key order included) and what follows a success.
describe('with the desktop bridge', () => {
  type Call = { cmd: string; json: string };

  // `worktree`: the agent that the form creates has its own worktree. `firstState`: the sign-in state
  // of the profile "Work" at the start; checked, it is signed in, and signed out, signed out. `start`:
  // the snapshot says whether that worktree was made, and the agent's start fails with `refuse`, after
  // git made the worktree when `madeFirst`. A command named in `__hold` waits for `__release`, and runs
  // and is answered then; `__fire` delivers an application event.
  type Start = { refuse?: string; madeFirst?: boolean };
  async function installNative(
    p: Page,
    { worktree = false, firstState = 'signed_in', start }: { worktree?: boolean; firstState?: string; start?: Start } = {},
  ) {
    await p.addInitScript(
      ({ withWorktree, state, starting }) => {
        const project = { id: 'proj', name: 'parser', repo_path: '/home/me/src/parser', reviewer: null, created_at: 1 };
        const signedIn = { state: 'signed_in', method: 'oauth', account: null };
        const profile = { id: 'claude-1', provider: 'claude', label: 'Work', dir: '/d', status: state === 'signed_in' ? signedIn : { state } };
        const created = {
          id: 'new1', name: 'Ada', provider: 'claude', project_id: 'proj', profile_id: 'claude-1', branch: 'vellicor/ada', use_worktree: withWorktree,
          initial_prompt: null, status: 'stopped', detail: null, cwd: null, pid: null, fake: false,
        };
        // The agent's working folder, known once its terminal runs.
        const folder = withWorktree ? '/home/me/.local/share/vellicor/worktrees/proj/ada-new1' : project.repo_path;
        const snap = {
          providers: [{ id: 'claude', name: 'Claude Code', fake: false }],
          missing_providers: [],
          profiles: [profile],
          projects: [project],
          sessions: [] as unknown[],
          approvals: [],
        };
        let made = false;
        const calls: Call[] = [];
        const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
          snapshot: () => {
            const copy = structuredClone(snap);
            if (starting) copy.sessions = copy.sessions.map((x) => ({ ...(x as object), worktree: made ? folder : null }));
            return copy;
          },
          create_session: (args) => {
            created.branch = (args.spec as { branch: string }).branch || 'vellicor/ada';
            snap.sessions.push(created);
            return created;
          },
          create_project: (args) => ({ ...project, id: 'my-app', name: args.name, repo_path: `/srv/${String(args.name)}` }),
          add_profile: () => {
            snap.profiles.push({ ...profile, id: 'claude-2', label: 'Home', status: { state: 'unknown' } } as typeof profile);
            return { id: 'claude-2', provider: 'claude', label: 'Home', dir: '/d2' };
          },
          check_profile: (args) => (args.id === 'claude-1' ? signedIn : { state: 'signed_out' }),
          sign_out: () => ({ state: 'signed_out' }),
          'plugin:dialog|open': () => '/home/me/src/repo/',
          term_list: () => [],
          output: () => ({ rows: [], first: 0, total: 0 }),
          brain: (args) => {
            if (!snap.projects.some((x) => x.id === args.projectId)) return Promise.reject(`project ${String(args.projectId)} not found`);
            return { project, tasks: [], notes: [], handoffs: [] };
          },
          delete_project: (args) => {
            snap.projects = snap.projects.filter((x) => x.id !== args.id);
            snap.sessions = snap.sessions.filter((x) => (x as { project_id: string }).project_id !== args.id);
            return [];
          },
          term_open_agent: () => {
            if (starting?.refuse) {
              made ||= !!starting.madeFirst;
              return Promise.reject(starting.refuse);
            }
            made = true;
            return Object.assign(created, { status: 'running', cwd: folder, pid: 7 });
          },
          delete_session: () => null,
          term_open_sign_in: () => ({ id: 'signin-claude-2', pid: 3, program: 'claude' }),
        };
        const hold = new Set<string>();
        const held: { cmd: string; go: () => void }[] = [];
        const handlers: ((e: { payload: unknown }) => void)[] = [];
        const w = window as unknown as Record<string, unknown>;
        Object.assign(w, {
          __calls: calls,
          __hold: hold,
          __release: (cmd: string) => {
            for (const h of held.filter((x) => x.cmd === cmd)) {
              held.splice(held.indexOf(h), 1);
              h.go();
            }
          },
          __fire: (payload: unknown) => {
            for (const h of handlers) h({ payload });
          },
        });
        w.__VELLICOR_NATIVE__ = {
          core: {
            invoke(cmd: string, args: Record<string, unknown> = {}) {
              calls.push({ cmd, json: JSON.stringify(args, (k, v) => (k === 'onData' ? 'channel' : v)) });
              // Answered as the bridge does: a copy, made when the command has run.
              const answer = () => Promise.resolve(answers[cmd]?.(args) ?? null).then((v) => structuredClone(v));
              if (!hold.has(cmd)) return answer();
              return new Promise((resolve) => held.push({ cmd, go: () => resolve(answer()) }));
            },
            Channel: class {
              onmessage = () => {};
              toJSON() {
                return '__CHANNEL__:0';
              }
            },
          },
          event: {
            listen(name: string, handler: (e: { payload: unknown }) => void) {
              if (name === 'vellicor') handlers.push(handler);
              return Promise.resolve(() => {});
            },
          },
        };
        localStorage.setItem('brenmoor.launched', '1');
      },
      { withWorktree: worktree, state: firstState, starting: start ?? null },
    );
    await p.goto(suite.server.url);
    await expect.poll(() => p.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
  }

  type Scripted = { __hold: Set<string>; __release: (cmd: string) => void; __fire: (payload: unknown) => void };
  const hold = (p: Page, cmd: string) => p.evaluate((c) => (window as unknown as Scripted).__hold.add(c), cmd);
  const release = (p: Page, cmd: string) => p.evaluate((c) => (window as unknown as Scripted).__release(c), cmd);

  const calls = (p: Page, ...names: string[]) =>
    p.evaluate((wanted) => (window as unknown as { __calls: Call[] }).__calls.filter((c) => wanted.includes(c.cmd)), names);

  it('creates an agent, selects it and opens its terminal', async () => {
    await installNative(page);
    await viaPalette(page, 'New agent');
    const d = dialog(page);
    await d.getByLabel('Name').fill('  Ada ');
    await d.getByRole('checkbox').uncheck();
    await d.getByRole('button', { name: 'Create agent' }).click();
    await expect.poll(() => dialogKind(page)).toBe(null);
    expect(await calls(page, 'create_session')).toEqual([
      {
        cmd: 'create_session',
        json: '{"spec":{"id":"","name":"Ada","provider":"claude","project_id":"proj","profile_id":"claude-1","branch":"","use_worktree":false,"initial_prompt":null}}',
      },
    ]);
    await expect.poll(() => calls(page, 'term_open_agent')).toHaveLength(1);
    expect(await page.evaluate(() => window.__vellicor!.state.selected)).toBe('new1');
    expect(await sidebar(page).locator('li[data-session="new1"]').count()).toBe(1);
  });

  // Opens Sign-ins with the profile "Work" not yet checked and presses "Check" with the real pointer,
  // which re-renders it as "Sign out" under the pointer. Gives the profile's row and `pressAgain`: a
  // second press on the same spot `gap` ms after the first, counted by the platform as press `count`
  // of a series. The presses carry their own times, so the page sees them that far apart however
  // long the re-render takes on a busy machine.
  async function checkUnderPointer(p: Page) {
    await installNative(p, { firstState: 'unknown' });
    await viaPalette(p, 'Manage sign-ins');
    const row = dialog(p).locator('li[data-profile="claude-1"]');
    const box = (await row.getByRole('button', { name: 'Check' }).boundingBox())!;
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    const mouse = await p.context().newCDPSession(p);
    // A press and its release at `at` (seconds since the epoch).
    const click = async (clickCount: number, at: number) => {
      for (const type of ['mousePressed', 'mouseReleased'] as const)
        await mouse.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', buttons: type === 'mousePressed' ? 1 : 0, clickCount, timestamp: at });
    };
    await p.mouse.move(x, y);
    const first = Date.now() / 1000;
    await click(1, first);
    const under = () => p.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest('button')?.textContent ?? null, [x, y]);
    await expect.poll(under).toBe('Sign out');
    expect(await calls(p, 'check_profile')).toHaveLength(1);
    // The web view takes no press stamped later than its own clock.
    const pressAgain = async (gap: number, count: number) => {
      await p.waitForTimeout(Math.max(0, first * 1000 + gap - Date.now()));
      await click(count, first + gap / 1000);
    };
    return { row, pressAgain };
  }

  it.each([
    { gap: 150, count: 2 },
    { gap: 400, count: 2 },
    { gap: 400, count: 1 },
  ])('a double click on "Check" ($gap ms apart, second press counted $count) leaves the profile signed in', async ({ gap, count }) => {
    const { row, pressAgain } = await checkUnderPointer(page);
    await pressAgain(gap, count);
    expect(await row.textContent()).toBe('WorkClaude Code · Signed inSign out');
    // A click of its own, on the same spot, signs out; the one before never did.
    await row.getByRole('button', { name: 'Sign out' }).click();
    await expect.poll(() => row.textContent()).toBe('WorkClaude Code · Signed outSign in');
    expect(await calls(page, 'sign_out')).toEqual([{ cmd: 'sign_out', json: '{"id":"claude-1"}' }]);
  });

  it('keeps the focus on the profile\'s row when Enter on "Check" changes its buttons', async () => {
    await installNative(page, { firstState: 'unknown' });
    await viaPalette(page, 'Manage sign-ins');
    const row = dialog(page).locator('li[data-profile="claude-1"]');
    await row.getByRole('button', { name: 'Check' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => row.textContent()).toBe('WorkClaude Code · Signed inSign out');
    const focusedRow = () => page.evaluate(() => document.activeElement?.closest<HTMLElement>('li[data-profile]')?.dataset.profile ?? null);
    await expect.poll(focusedRow).toBe('claude-1');
    // A second Enter presses nothing that the first brought there; Tab reaches the row's button.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Sign out');
    expect(await calls(page, 'sign_out')).toEqual([]);
    expect(await calls(page, 'check_profile')).toHaveLength(1);
  });

  it('takes a press on the new "Sign out" later than a double click as a click of its own', async () => {
    const { row, pressAgain } = await checkUnderPointer(page);
    await pressAgain(700, 1);
    await expect.poll(() => row.textContent()).toBe('WorkClaude Code · Signed outSign in');
    expect(await calls(page, 'sign_out')).toEqual([{ cmd: 'sign_out', json: '{"id":"claude-1"}' }]);
  });

  it('creates a project, remembers its location and toasts the folder', async () => {
    await installNative(page);
    await viaPalette(page, 'New project');
    const d = dialog(page);
    await d.getByLabel('Name').fill(' My App ');
    await d.getByLabel('Location').fill(' /srv/ ');
    await d.getByRole('button', { name: 'Create project' }).click();
    await expect.poll(() => dialogKind(page)).toBe(null);
    expect(await calls(page, 'create_project')).toEqual([{ cmd: 'create_project', json: '{"name":"My App","parent":"/srv/"}' }]);
    expect(await toastText(page)).toBe('Created /srv/My App with a Git repository.');
    expect(await page.evaluate(() => localStorage.getItem('vellicor.projectParent'))).toBe('/srv/');
    expect((await calls(page, 'snapshot')).length).toBe(2);
  });

  it('fills an empty name from the picked repository, keeps a typed one', async () => {
    await installNative(page);
    await viaPalette(page, 'New project');
    const d = dialog(page);
    await d.getByRole('tab', { name: 'Use an existing repository' }).click();
    await d.getByRole('button', { name: 'Browse…' }).click();
    await expect.poll(() => d.getByLabel('Name').inputValue()).toBe('repo');
    expect(await d.getByLabel('Git repository folder').inputValue()).toBe('/home/me/src/repo/');
    expect(await calls(page, 'plugin:dialog|open')).toEqual([
      { cmd: 'plugin:dialog|open', json: '{"options":{"directory":true,"multiple":false,"title":"Choose a Git repository"}}' },
    ]);
    await d.getByLabel('Name').fill('Mine');
    await d.getByRole('button', { name: 'Browse…' }).click();
    await expect.poll(() => calls(page, 'plugin:dialog|open')).toHaveLength(2);
    expect(await d.getByLabel('Name').inputValue()).toBe('Mine');
  });

  it('adds a profile, checks it and opens its sign-in when it is signed out', async () => {
    await installNative(page);
    await viaPalette(page, 'Add sign-in profile');
    await dialog(page).getByLabel('Label').fill('Home');
    await dialog(page).getByRole('button', { name: 'Add profile' }).click();
    await expect.poll(() => calls(page, 'add_profile', 'check_profile', 'term_open_sign_in')).toEqual([
      { cmd: 'add_profile', json: '{"provider":"claude","label":"Home"}' },
      { cmd: 'check_profile', json: '{"id":"claude-2"}' },
      { cmd: 'term_open_sign_in', json: expect.stringMatching(/^\{"profileId":"claude-2","cols":\d+,"rows":\d+,"onData":"channel"\}$/) },
    ]);
    expect(await page.evaluate(() => window.__vellicor!.state.profiles.find((p) => p.id === 'claude-2')?.status.state)).toBe('signed_out');
    await expect.poll(() => sidebar(page).locator('li[data-pane="signin-claude-2"]').textContent()).toBe('Sign in · Home');
  });

  it("knows a new worktree agent's folder once its terminal runs, before any further snapshot", async () => {
    await installNative(page, { worktree: true });
    await viaPalette(page, 'New agent');
    await dialog(page).getByLabel('Name').fill('Ada');
    await dialog(page).getByRole('button', { name: 'Create agent' }).click();
    await expect.poll(() => dialogKind(page)).toBe(null);
    const worktree = '/home/me/.local/share/vellicor/worktrees/proj/ada-new1';
    const head = page.locator('#session-head');
    await expect.poll(() => head.locator('[data-head-folder]').textContent()).toBe(worktree);
    expect(await head.textContent()).toContain('vellicor/ada');

    // The dialog asks whether the worktree is there; it names the folder before that answer.
    await hold(page, 'snapshot');
    await sidebar(page).locator('li[data-session="new1"]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete agent…' }).click();
    await expect.poll(() => dialog(page).getByRole('heading').textContent()).toBe('Delete Ada?');
    expect(await dialog(page).getByTitle(worktree).textContent()).toBe(worktree);
    // The start's snapshot and the form's, and the dialog's own question.
    expect(await calls(page, 'snapshot')).toHaveLength(3);
    await release(page, 'snapshot');
  });

  // An agent whose start failed, before or after git made its worktree; the failed start says
  // nothing about it, so the Delete dialogs ask when they open.
  const failedStarts = [
    {
      name: 'before git made the worktree',
      branch: 'bad branch..name',
      refuse: [
        "git worktree add -b bad branch..name /home/me/.local/share/vellicor/worktrees/proj/ada-new1 HEAD failed: Preparing worktree (new branch 'bad branch..name')",
        "fatal: 'bad branch..name' is not a valid branch name",
      ].join('\n'),
      madeFirst: false,
    },
    { name: 'after git made the worktree', branch: '', refuse: 'the agent program could not be started', madeFirst: true },
  ];
  async function createFailingAgent(p: Page, { branch, refuse, madeFirst }: (typeof failedStarts)[number]) {
    await installNative(p, { worktree: true, start: { refuse, madeFirst } });
    await viaPalette(p, 'New agent');
    await dialog(p).getByLabel('Name').fill('Ada');
    await dialog(p).getByLabel('Branch').fill(branch);
    await dialog(p).getByRole('button', { name: 'Create agent' }).click();
    await expect.poll(() => p.evaluate(() => window.__vellicorTerms?.W.panes.get('new1')?.error)).toBe(refuse);
  }
  const checkboxRows = (p: Page) => dialog(p).locator('label:has(input[type=checkbox])').allTextContents();

  // The Delete agent dialog speaks of the worktree and branch only when git made them.
  it.each(failedStarts)('deletes an agent whose start failed $name', async (start) => {
    const { madeFirst } = start;
    await createFailingAgent(page, start);
    await sidebar(page).locator('li[data-session="new1"]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete agent…' }).click();
    const d = dialog(page);
    await expect.poll(() => d.getByRole('heading').textContent()).toBe('Delete Ada?');
    const row = 'Also remove its worktree folderKept if it has uncommitted changes. The branch vellicor/ada and its commits stay in your repository either way.';
    await expect.poll(() => checkboxRows(page)).toEqual(madeFirst ? [row] : []);
    // Still so once the dialog's question is answered.
    await expect.poll(() => calls(page, 'snapshot')).toHaveLength(3);
    await twoFrames(page);
    expect(await checkboxRows(page)).toEqual(madeFirst ? [row] : []);
    expect(await d.locator('[data-slot=dialog-description]').textContent()).toBe(
      'This ends its terminal and removes it from Brenmoor. Its sign-in profile and the project brain are not touched.',
    );
    if (madeFirst) await d.getByRole('checkbox').check();
    await d.getByRole('button', { name: 'Delete agent' }).click();
    await expect.poll(() => dialogKind(page)).toBe(null);
    expect(await calls(page, 'delete_session')).toEqual([{ cmd: 'delete_session', json: `{"id":"new1","removeWorktree":${madeFirst}}` }]);
    expect(await toastText(page)).toBe('Ada deleted.');
  });

  // Likewise Delete project, for a project whose only worktree agent is that one.
  it.each(failedStarts)('deletes a project whose worktree agent failed to start $name', async (start) => {
    const { madeFirst } = start;
    await createFailingAgent(page, start);
    await sidebar(page).locator('li[data-project="proj"] [data-group-heading]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete project…' }).click();
    const d = dialog(page);
    await expect.poll(() => d.getByRole('heading').textContent()).toBe('Delete project parser?');
    const row = "Also remove the agents' worktree foldersAny worktree with uncommitted changes is kept. Branches and commits stay in your repository either way.";
    await expect.poll(() => checkboxRows(page)).toEqual(madeFirst ? [row] : []);
    await expect.poll(() => calls(page, 'snapshot')).toHaveLength(3);
    await twoFrames(page);
    expect(await checkboxRows(page)).toEqual(madeFirst ? [row] : []);
    expect((await d.textContent())?.includes('Branches')).toBe(madeFirst);
    if (madeFirst) await d.getByRole('checkbox').check();
    await d.getByLabel('Type parser to confirm').fill('parser');
    await d.getByRole('button', { name: 'Delete project' }).click();
    await expect.poll(() => dialogKind(page)).toBe(null);
    expect(await calls(page, 'delete_project')).toEqual([{ cmd: 'delete_project', json: `{"id":"proj","removeWorktrees":${madeFirst}}` }]);
    expect(await toastText(page)).toBe('parser deleted.');
  });

  it('keeps the success toast of a project deletion when a brain reload for it fails after it', async () => {
    await installNative(page);
    await sidebar(page).locator('li[data-project="proj"] [data-group-heading]').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete project…' }).click();
    await dialog(page).getByLabel('Type parser to confirm').fill('parser');
    await hold(page, 'delete_project');
    await hold(page, 'brain');
    await dialog(page).getByRole('button', { name: 'Delete project' }).click();
    await expect.poll(() => calls(page, 'delete_project')).toHaveLength(1);
    // The project's brain changes while it is deleted; its reload is answered once it is gone.
    await page.evaluate(() => (window as unknown as Scripted).__fire({ type: 'brain_changed', project_id: 'proj' }));
    await expect.poll(() => calls(page, 'brain')).toHaveLength(2);
    await release(page, 'delete_project');
    await expect.poll(() => toastText(page)).toBe('parser deleted.');
    // Releases the reload and lets the page handle its answer before the next task.
    await page.evaluate(() => {
      (window as unknown as Scripted).__release('brain');
      return new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(await toastText(page)).toBe('parser deleted.');
    expect(await sidebar(page).locator('li[data-project]').count()).toBe(0);
    expect(problems).toEqual([]);
  });
});
