// The command palette on the built page in the browser preview: what it lists, how a search
// narrows it, and what a choice does.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { approval, dialogKind, preview, previewSuite, session } from './preview-data';

const { suite, load } = previewSuite();
let page: Page;
let problems: string[];
beforeEach(() => {
  ({ page, problems } = suite);
});

const palette = (p: Page) => p.locator('[data-palette]');
const values = (p: Page) => palette(p).locator('[cmdk-item]').evaluateAll((items) => items.map((i) => i.getAttribute('data-value')));
const headings = (p: Page) =>
  palette(p)
    .locator('[cmdk-group]:not([hidden]) [cmdk-group-heading]')
    .allTextContents();
const focused = (p: Page) => p.evaluate(() => window.__vellicorTerms!.W.focus);

async function open(p: Page) {
  await p.keyboard.press('Control+Shift+K');
  await expect.poll(() => p.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('Jump to an agent or run a command…');
}

const actions = ['action:shell', 'action:inbox', 'action:brain', 'action:agent', 'action:project', 'action:profile', 'action:signins', 'action:help'];

describe('command palette', () => {
  it('lists every agent, an agent of an unknown project too, then the actions', async () => {
    await preview(page, {
      providers: [
        { id: 'claude', name: 'Claude Code', fake: false },
        { id: 'codex', name: 'Codex', fake: false },
        { id: 'fake-codex', name: 'Codex (FAKE)', fake: true },
      ],
      sessions: [
        session('a', { name: 'Ada' }),
        session('b', { name: 'Bea', provider: 'codex' }),
        session('c', { name: 'Cy', provider: 'fake-codex' }),
        session('lost', { name: 'Lost', project_id: 'nowhere' }),
      ],
    });
    await load(page);
    await open(page);
    expect(await values(page)).toEqual(['agent:a', 'agent:b', 'agent:c', 'agent:lost', ...actions]);
    expect(await headings(page)).toEqual(['Agents', 'Actions']);
    expect(await page.getByRole('dialog', { name: 'Command menu' }).count()).toBe(1);

    await page.keyboard.type('codex');
    await expect.poll(async () => (await values(page)).sort()).toEqual(['agent:b', 'agent:c']);
    expect(await headings(page)).toEqual(['Agents']);

    await page.keyboard.press('Control+A');
    await page.keyboard.type('shift');
    await expect.poll(async () => (await values(page)).sort()).toEqual(['action:agent', 'action:brain', 'action:inbox', 'action:shell']);
    expect(await headings(page)).toEqual(['Actions']);

    await page.keyboard.press('Control+A');
    await page.keyboard.type('zzzz');
    await expect.poll(() => palette(page).locator('[cmdk-empty]').textContent()).toBe('Nothing matches.');
    expect(problems).toEqual([]);
  });

  it('shows the "Terminals" group only with a shell or sign-in pane', async () => {
    await preview(page, { sessions: [session('a')] });
    await load(page);
    await page.evaluate(() => window.__vellicorTerms!.openAgent('a'));
    await open(page);
    expect(await headings(page)).toEqual(['Agents', 'Actions']);
    await page.keyboard.press('Escape');
    await expect.poll(() => palette(page).count()).toBe(0);

    await page.evaluate(() => window.__vellicorTerms!.openShell(null));
    const shell = await focused(page);
    await page.evaluate(() => window.__vellicorTerms!.focusPane('a'));
    await open(page);
    expect(await headings(page)).toEqual(['Agents', 'Terminals', 'Actions']);
    await page.keyboard.type('Home folder');
    await expect.poll(() => values(page)).toEqual([`pane:${shell}`]);
    await page.keyboard.press('Enter');
    await expect.poll(() => focused(page)).toBe(shell);
    expect(await palette(page).count()).toBe(0);
  });

  it('"Open inbox" counts the live waiting requests', async () => {
    await preview(page, {
      sessions: [session('a'), session('b', { status: 'stopped' })],
      approvals: [approval('r1', 'a', 1), approval('r2', 'a', 2), approval('r3', 'b', 3)],
    });
    await load(page);
    await open(page);
    const inbox = palette(page).locator('[cmdk-item][data-value="action:inbox"]');
    expect(await inbox.textContent()).toBe('Open inbox2 waitingCtrlShiftI');
    await page.keyboard.type('waiting');
    await expect.poll(() => values(page)).toEqual(['action:inbox']);
    await page.keyboard.press('Enter');
    await expect.poll(() => page.evaluate(() => [window.__vellicor!.state.drawerOpen, window.__vellicor!.state.tab])).toEqual([true, 'inbox']);
  });

  it('keeps two agents alike as two entries, each opening its own session', async () => {
    await preview(page, { sessions: [session('x1', { name: 'Twin' }), session('x2', { name: 'Twin' })] });
    await load(page);
    await open(page);
    await page.keyboard.type('Twin');
    await expect.poll(() => values(page)).toEqual(['agent:x1', 'agent:x2']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect.poll(() => focused(page)).toBe('x2');
    // The pane's terminal takes the keyboard once it is placed; the shortcut works from there.
    await page.waitForFunction(() => document.activeElement?.closest('.term-host'));
    await open(page);
    await page.keyboard.type('Twin');
    await page.keyboard.press('Enter');
    await expect.poll(() => focused(page)).toBe('x1');
    expect(await page.evaluate(() => [...window.__vellicorTerms!.W.panes.keys()])).toEqual(['x2', 'x1']);
  });

  it('wraps around at both ends and runs a dialog action from the sidebar search row', async () => {
    await preview(page, {});
    await load(page);
    await page.getByRole('complementary', { name: 'Projects and agents' }).getByRole('button', { name: /^Search/ }).click();
    await expect.poll(() => palette(page).count()).toBe(1);
    const selected = () => palette(page).locator('[cmdk-item][data-selected=true]').getAttribute('data-value');
    await expect.poll(selected).toBe('action:shell');
    await page.keyboard.press('ArrowUp');
    expect(await selected()).toBe('action:help');
    await page.keyboard.press('ArrowDown');
    expect(await selected()).toBe('action:shell');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await expect.poll(() => dialogKind(page)).toBe('help');
    expect(await palette(page).count()).toBe(0);
  });

  it('keeps the empty "Agents" heading until a search is typed; "New shell" without projects opens one at home', async () => {
    await preview(page, { projects: [] });
    await load(page);
    await open(page);
    expect(await headings(page)).toEqual(['Agents', 'Actions']);
    await page.keyboard.type('new shell');
    await expect.poll(() => headings(page)).toEqual(['Actions']);
    await expect.poll(() => palette(page).locator('[cmdk-item][data-selected=true]').getAttribute('data-value')).toBe('action:shell');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.evaluate(() => [...window.__vellicorTerms!.W.panes.values()].map((p) => [p.kind, p.sub]))).toEqual([
      ['shell', 'Home folder'],
    ]);
  });
});
