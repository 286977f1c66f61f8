// The sidebar on the built page in the browser preview: project groups and their numbering, the
// rows' flags and menus, the profile texts, and the stored collapsed groups.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { approval, dialogKind, preview, previewSuite, session } from './preview-data';

const { suite, load } = previewSuite();
let page: Page;
let problems: string[];
beforeEach(() => {
  ({ page, problems } = suite);
});

const sidebar = (p: Page) => p.getByRole('complementary', { name: 'Projects and agents' });
const row = (p: Page, id: string) => sidebar(p).locator(`li[data-session="${id}"]`);
const project = (id: string, name: string, over: Record<string, unknown> = {}) => ({
  id,
  name,
  repo_path: `/home/me/src/${name}`,
  reviewer: null,
  created_at: 1,
  ...over,
});

// The tooltip a row shows under the pointer.
async function hint(p: Page, id: string): Promise<string | null> {
  await row(p, id).locator('[data-agent-row]').hover();
  let text: string | null = null;
  await expect
    .poll(
      async () => {
        text = await p.locator('[data-slot=tooltip-content]').textContent({ timeout: 200 }).catch(() => null);
        return text?.startsWith(await row(p, id).locator('[data-agent-row] span.truncate').textContent() ?? '?') ?? false;
      },
      { timeout: 5000 },
    )
    .toBe(true);
  return text;
}

const twoProjects = {
  projects: [project('p1', 'alpha'), project('p2', 'beta')],
  sessions: [
    session('b1', { name: 'Bob', project_id: 'p1' }),
    session('a1', { name: 'ada', project_id: 'p1' }),
    session('c1', { name: 'Cy', project_id: 'p2' }),
    session('lost', { name: 'Lost', project_id: 'nowhere' }),
  ],
};

describe('project groups', () => {
  it('lists agents by name under their project; an agent of an unknown project has no row', async () => {
    await preview(page, twoProjects);
    await load(page);
    const names = () => sidebar(page).locator('[data-agent-row] span.truncate').allTextContents();
    await expect.poll(names).toEqual(['ada', 'Bob', 'Cy']);
    expect(await row(page, 'lost').count()).toBe(0);
    expect(await sidebar(page).locator('[data-group-count]').allTextContents()).toEqual(['2', '1']);
    expect(problems).toEqual([]);
  });

  it('closing a group renumbers the hints below it, keeps its count and is stored', async () => {
    await preview(page, twoProjects);
    await load(page);
    expect(await hint(page, 'c1')).toBe('Cy · Ctrl+3');
    await sidebar(page).locator('li[data-project="p1"] [data-group-heading]').click();
    await expect.poll(() => row(page, 'a1').count()).toBe(0);
    expect(await hint(page, 'c1')).toBe('Cy · Ctrl+1');
    expect(await sidebar(page).locator('[data-group-count]').allTextContents()).toEqual(['2', '1']);
    expect(await page.evaluate(() => localStorage.getItem('brenmoor.closedGroups'))).toBe('["p1"]');
  });

  it.each(['{bad', '{"p1":true}', '[1]'])('mounts with %j stored as closed groups, every group open', async (stored) => {
    await preview(page, twoProjects, { 'brenmoor.closedGroups': stored });
    await load(page);
    await expect.poll(() => sidebar(page).locator('[data-agent-row]').count()).toBe(3);
    expect(problems).toEqual([]);
  });

  it('starts with a stored closed group closed', async () => {
    await preview(page, twoProjects, { 'brenmoor.closedGroups': '["p2"]' });
    await load(page);
    await expect.poll(() => sidebar(page).locator('[data-agent-row]').count()).toBe(2);
    expect(await row(page, 'c1').count()).toBe(0);
  });

  it('shows "No agents yet." with a link to the agent dialog for the project', async () => {
    await preview(page, { projects: [project('p1', 'alpha'), project('p2', 'beta')], profiles: [] });
    await load(page);
    await sidebar(page).locator('li[data-project="p2"]').getByRole('button', { name: 'Add one' }).click();
    await expect.poll(() => dialogKind(page)).toBe('agent');
    expect(await page.locator('select[name="project"]').inputValue()).toBe('p2');
  });

  it('fades the list out at an edge while more of it lies beyond, 15 projects at 960 × 600', async () => {
    await page.setViewportSize({ width: 960, height: 600 });
    const many = Array.from({ length: 15 }, (_, i) => project(`p${i}`, `project ${i + 1}`));
    await preview(page, { projects: many, sessions: many.map((p) => session(`s${p.id}`, { project_id: p.id })) });
    await load(page);
    const list = sidebar(page).getByRole('navigation', { name: 'Agent sessions' });
    const edges = () =>
      list.evaluate((el) => ({
        above: el.hasAttribute('data-more-above'),
        below: el.hasAttribute('data-more-below'),
        faded: getComputedStyle(el).webkitMaskImage !== 'none',
      }));
    await expect.poll(edges).toEqual({ above: false, below: true, faded: true });
    await list.evaluate((el) => el.scrollTo(0, el.scrollHeight / 2));
    await expect.poll(edges).toEqual({ above: true, below: true, faded: true });
    await list.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await expect.poll(edges).toEqual({ above: true, below: false, faded: true });
    // A window tall enough for all of it takes the sign away.
    await page.setViewportSize({ width: 960, height: 1600 });
    await expect.poll(edges).toEqual({ above: false, below: false, faded: false });
  });

  it('says "No projects yet." without projects', async () => {
    await preview(page, { projects: [] });
    await load(page);
    expect(await sidebar(page).getByRole('navigation', { name: 'Agent sessions' }).textContent()).toContain('No projects yet.');
  });
});

describe('rows', () => {
  it('shows the request flag over the handoff flag, and Up/Down walk the rows across groups', async () => {
    const handoff = (id: number, over: Record<string, unknown>) => ({ id, from_agent: 'Cy', to_agent: null, reviewer: null, status: 'open', ...over });
    const handoffs = [handoff(1, { status: 'in_review', reviewer: 'ada' }), handoff(2, { to_agent: 'Bob' })];
    await preview(
      page,
      { ...twoProjects, approvals: [approval('r1', 'a1', 1), approval('r2', 'a1', 2, { kind: 'question' })] },
      {},
      { brain: { tasks: [], notes: [], handoffs } },
    );
    await load(page);
    const flag = row(page, 'a1').locator('[data-flag]');
    await expect.poll(() => flag.getAttribute('aria-label')).toBe("Needs approval: open ada's request");
    expect(await flag.textContent()).toBe('Needs approval');
    const handoffFlag = row(page, 'b1').locator('[data-flag]');
    await expect.poll(() => handoffFlag.getAttribute('aria-label')).toBe('Handoff from Cy waiting for Bob');
    expect(await handoffFlag.textContent()).toBe('Handoff');
    // The state of a flagged row is still read out.
    expect(await row(page, 'b1').locator('[data-row-state]').getAttribute('class')).toContain('sr-only');
    await handoffFlag.click();
    await expect.poll(() => page.evaluate(() => window.__vellicor!.state.focusRequest)).toMatchObject({ kind: 'handoff', id: '2' });

    await row(page, 'b1').locator('[data-agent-row]').focus();
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.closest('li')?.dataset.session)).toBe('c1');
    await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.closest('li')?.dataset.session)).toBe('c1');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    expect(await page.evaluate(() => document.activeElement?.closest('li')?.dataset.session)).toBe('a1');
  });

  it('opens the row menu with Shift+F10; "Start again" is off while the pane runs', async () => {
    await preview(page, twoProjects);
    await load(page);
    await row(page, 'c1').locator('[data-agent-row]').click();
    await expect.poll(() => page.evaluate(() => window.__vellicorTerms!.W.focus)).toBe('c1');
    await row(page, 'c1').locator('[data-agent-row]').focus();
    await page.keyboard.press('Shift+F10');
    const start = page.getByRole('menuitem', { name: 'Start again' });
    await expect.poll(() => start.getAttribute('aria-disabled')).toBe('true');
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.__vellicorTerms!.onExit('c1', 0));
    await row(page, 'c1').click({ button: 'right' });
    await expect.poll(() => start.getAttribute('aria-disabled')).toBe(null);
    await page.getByRole('menuitem', { name: 'Delete agent…' }).click();
    await expect.poll(() => dialogKind(page)).toBe('delete');
  });

  it('keeps a hovered row\'s state whole beside its "More" button', async () => {
    const name = 'An agent with a rather long name';
    await preview(page, { sessions: [session('a', { name, status: 'idle' })] });
    await load(page);
    const state = row(page, 'a').locator('[data-row-state]');
    expect(await state.textContent()).toBe('Done');
    await row(page, 'a').locator('[data-agent-row]').hover();
    const more = row(page, 'a').getByRole('button', { name: `More for ${name}` });
    await expect.poll(() => more.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
    const [s, m] = [(await state.boundingBox())!, (await more.boundingBox())!];
    expect(s.x + s.width).toBeLessThanOrEqual(m.x);
    expect(await state.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
  });

  it('lines up the text of every menu entry, with an icon or without, and gives the themes and the deletes theirs', async () => {
    await preview(page, { sessions: [session('a')] });
    await load(page);
    // Each entry of the open menu: its text, where the text starts within it, and whether an icon
    // leads it.
    const entries = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('[role=menu] [role^=menuitem]')].map((item) => {
          const text = [...item.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent!.trim())!;
          const range = document.createRange();
          range.selectNodeContents(text);
          return {
            name: text.textContent!.trim(),
            left: Math.round(range.getBoundingClientRect().left - item.getBoundingClientRect().left),
            icon: item.firstElementChild?.tagName === 'svg',
          };
        }),
      );
    await sidebar(page).getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' }).click();
    await expect.poll(async () => (await entries()).length).toBe(10);
    const menu = await entries();
    expect(new Set(menu.map((e) => e.left)).size).toBe(1);
    expect(menu.filter((e) => e.icon).map((e) => e.name)).toEqual([
      'Sign-ins…',
      'New project…',
      'Light',
      'Dark',
      'Match system',
      'Play the welcome again',
      'Getting started',
      'Keyboard shortcuts',
    ]);
    await page.keyboard.press('Escape');

    await row(page, 'a').click({ button: 'right' });
    await expect.poll(async () => (await entries()).map((e) => e.name)).toEqual(['Open terminal', 'Start again', 'Delete agent…']);
    expect((await entries()).every((e) => e.icon)).toBe(true);
    await page.keyboard.press('Escape');
    await sidebar(page).locator('li[data-project="proj"] [data-group-heading]').click({ button: 'right' });
    await expect.poll(async () => (await entries()).map((e) => e.name)).toEqual(['New agent here…', 'Review mode…', 'Delete project…']);
    expect((await entries()).every((e) => e.icon)).toBe(true);
  });

  it('opens a project heading\'s menu with the context-menu key', async () => {
    await preview(page, twoProjects);
    await load(page);
    await sidebar(page).locator('li[data-project="p2"] [data-group-heading]').focus();
    await page.keyboard.press('ContextMenu');
    await page.getByRole('menuitem', { name: 'New agent here…' }).click();
    await expect.poll(() => dialogKind(page)).toBe('agent');
    expect(await page.locator('select[name="project"]').inputValue()).toBe('p2');
  });
});

describe('profiles', () => {
  const profile = (id: string, state: string) => ({
    id,
    provider: 'claude',
    label: id,
    dir: `/d/${id}`,
    status: state === 'unsupported' ? { state, reason: 'why' } : { state },
  });

  it.each([
    { states: 'none', summary: 'No sign-in profiles', footer: null },
    { states: 'signed_out', summary: '1 profile, 1 needs attention', footer: '1 sign-in needs attention' },
    { states: 'signed_in checking error', summary: '3 profiles, 1 needs attention', footer: '1 sign-in needs attention' },
    { states: 'signed_out unsupported error', summary: '3 profiles, 3 need attention', footer: '3 sign-ins need attention' },
    { states: 'signed_in unknown checking', summary: '3 profiles', footer: null },
  ])('profiles $states: summary "$summary", footer $footer', async ({ states, summary, footer }) => {
    const list = states === 'none' ? [] : states.split(' ');
    await preview(page, { profiles: list.map((s, i) => profile(`p${i}`, s)) });
    await load(page);
    const menu = sidebar(page).getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' });
    await expect.poll(() => menu.locator('[data-menu-summary]').textContent()).toBe(summary);
    const button = sidebar(page).getByRole('button', { name: /sign-ins? needs? attention/ });
    if (footer === null) {
      expect(await button.count()).toBe(0);
    } else {
      expect(await button.textContent()).toBe(footer);
      await button.click();
      await expect.poll(() => dialogKind(page)).toBe('signins');
    }
  });
});

describe('shortcut rows', () => {
  it('the inbox row counts the waiting requests and opens the oldest', async () => {
    await preview(page, {
      sessions: [session('a'), session('b', { status: 'exited' })],
      approvals: [approval('r2', 'a', 5), approval('r1', 'a', 3), approval('r3', 'b', 1)],
    });
    await load(page);
    const inbox = sidebar(page).getByRole('button', { name: /^Inbox/ });
    await expect.poll(() => inbox.getByLabel('2 waiting').textContent()).toBe('2');
    await inbox.click();
    await expect.poll(() => page.evaluate(() => window.__vellicor!.state.focusRequest?.id)).toBe('r1');
    expect(await page.evaluate(() => [window.__vellicor!.state.drawerOpen, window.__vellicor!.state.tab])).toEqual([true, 'inbox']);
  });

  it('the application menu switches the theme and opens the dialogs', async () => {
    await preview(page, {});
    await load(page);
    const menu = sidebar(page).getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' });
    await menu.click();
    await page.getByRole('menuitemradio', { name: 'Dark' }).click();
    expect(await page.evaluate(() => [localStorage.getItem('brenmoor.theme'), document.documentElement.classList.contains('dark')])).toEqual([
      'dark',
      true,
    ]);
    await menu.click();
    expect(await page.getByRole('menuitemradio', { name: 'Dark' }).getAttribute('aria-checked')).toBe('true');
    await page.getByRole('menuitem', { name: 'New project…' }).click();
    await expect.poll(() => dialogKind(page)).toBe('project');
  });

  it('the menu\'s "Compact" makes the agent rows 28 px high', async () => {
    await preview(page, { sessions: [session('a')] });
    await load(page);
    const height = () => row(page, 'a').locator('[data-agent-row]').evaluate((el) => el.getBoundingClientRect().height);
    expect(await height()).toBe(34);
    await sidebar(page).getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' }).click();
    await page.getByRole('menuitemcheckbox', { name: 'Compact' }).click();
    await expect.poll(height).toBe(28);
    expect(await page.evaluate(() => localStorage.getItem('brenmoor.compact'))).toBe('1');
  });
});

describe('terminals group', () => {
  it('lists an open shell under "Terminals", marks it "Ended", and keeps the highlight under the current row', async () => {
    await preview(page, { sessions: [session('a')] });
    await load(page);
    const terminals = sidebar(page).locator('li[data-pane]');
    expect(await sidebar(page).textContent()).toContain('Shells and sign-ins you open appear here.');
    await sidebar(page).getByRole('button', { name: 'New shell (Ctrl+Shift+Enter)' }).click();
    await expect.poll(() => terminals.count()).toBe(1);
    const shell = await terminals.first().getAttribute('data-pane');
    // The highlight lies under the current row: the focused shell's.
    const under = (selector: string) =>
      page.evaluate((sel) => {
        const hl = document.querySelector<HTMLElement>('.row-hl')!.getBoundingClientRect();
        const row = document.querySelector(sel)!.getBoundingClientRect();
        return [Math.round(hl.top - row.top), Math.round(hl.height - row.height), getComputedStyle(document.querySelector('.row-hl')!).opacity];
      }, selector);
    await expect.poll(() => under(`li[data-pane="${shell}"]`)).toEqual([0, 0, '1']);
    await row(page, 'a').locator('[data-agent-row]').click();
    await expect.poll(() => under('li[data-session="a"]')).toEqual([0, 0, '1']);

    await page.evaluate((id) => window.__vellicorTerms!.onExit(id!, 0), shell);
    await expect.poll(() => terminals.first().textContent()).toBe('TerminalEnded');
    await terminals.first().hover();
    await sidebar(page).getByRole('button', { name: 'Close Terminal' }).click();
    await expect.poll(() => terminals.count()).toBe(0);
  });
});

// A row's tooltip shows to the right of the row: never over a control of the row (its "More" button,
// its flag), never taking a press, and gone once the pointer leaves for such a control.
describe('tooltips', () => {
  const tip = (p: Page) => p.locator('[data-slot=tooltip-content]');

  it.each<[string, string, string, string]>([
    ['a project heading', 'li[data-project="proj"] [data-group-heading]', 'button[aria-label="More for project parser"]', '/home/me/src/parser'],
    ['an agent row', 'li[data-session="a"] [data-agent-row]', 'button[aria-label="More for Agent a"]', 'Agent a · Ctrl+1'],
    ['an agent row with a request', 'li[data-session="r"] [data-agent-row]', 'li[data-session="r"] [data-flag=request]', 'Agent r · Ctrl+2'],
    ['the New shell button', 'button[aria-label="New shell (Ctrl+Shift+Enter)"]', 'button[aria-label="New shell (Ctrl+Shift+Enter)"]', 'New shell (Ctrl+Shift+Enter)'],
  ])("%s: its tooltip lies beyond the row's controls and takes no press", async (_, trigger, control, text) => {
    await preview(page, { sessions: [session('a'), session('r')], approvals: [approval('q', 'r', 1)] });
    await load(page);
    await sidebar(page).locator(trigger).hover();
    await expect.poll(() => tip(page).textContent()).toBe(text);
    // The row's controls (its trigger's other buttons) that the tooltip's box or arrow lies over.
    const covered = await sidebar(page)
      .locator(trigger)
      .evaluate((el) => {
        const drawn = [...document.querySelectorAll('[data-slot=tooltip-content], [data-slot=tooltip-content] svg')].map((t) => t.getBoundingClientRect());
        const meets = (b: DOMRect) => drawn.some((a) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom);
        return [...el.parentElement!.querySelectorAll('button')].filter((b) => b !== el && meets(b.getBoundingClientRect())).map((b) => b.getAttribute('aria-label'));
      });
    expect(covered).toEqual([]);
    // A press on the tooltip's middle lands on what lies under it.
    expect(
      await tip(page).evaluate((t) => {
        const r = t.getBoundingClientRect();
        return t.parentElement!.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
      }),
    ).toBe(false);
    // The pointer on its way to the row's control: the tooltip goes as it leaves the trigger, and
    // the control takes the press.
    const at = (await page.locator(control).boundingBox())!;
    await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2, { steps: 4 });
    if (control !== trigger) await expect.poll(() => tip(page).filter({ hasText: text }).count()).toBe(0);
    await page.evaluate(() => {
      const w = window as unknown as { pressed: Promise<Element> };
      w.pressed = new Promise((resolve) => addEventListener('pointerdown', (e) => resolve(e.target as Element), { capture: true, once: true }));
    });
    await page.mouse.click(at.x + at.width / 2, at.y + at.height / 2);
    expect(await page.locator(control).evaluate((el) => (window as unknown as { pressed: Promise<Element> }).pressed.then((t) => el.contains(t)))).toBe(true);
  });
});

describe('row highlight', () => {
  // The highlight's box against the current row's, and whether the list scrolls sideways.
  const fit = (p: Page) =>
    p.evaluate(() => {
      const hl = document.querySelector<HTMLElement>('.row-hl')!.getBoundingClientRect();
      const row = document.querySelector('li[data-current="agent"]')!.getBoundingClientRect();
      const nav = document.querySelector<HTMLElement>('nav[aria-label="Agent sessions"]')!;
      return {
        left: Math.round(hl.left - row.left),
        top: Math.round(hl.top - row.top),
        width: Math.round(hl.width - row.width),
        height: Math.round(hl.height - row.height),
        sideways: nav.scrollWidth > nav.clientWidth,
      };
    });
  const exact = { left: 0, top: 0, width: 0, height: 0, sideways: false };

  it.each([
    ['a narrower window', (p: Page) => p.setViewportSize({ width: 1000, height: 840 })],
    ['compact mode', (p: Page) => p.evaluate(() => document.documentElement.classList.add('compact'))],
  ])('is measured again when only the layout changes the row: %s', async (_, change) => {
    await preview(page, { sessions: [session('a'), session('b')] });
    await load(page);
    await row(page, 'b').locator('[data-agent-row]').click();
    await expect.poll(() => fit(page)).toEqual(exact);
    await change(page);
    await expect.poll(() => fit(page)).toEqual(exact);
  });
});
