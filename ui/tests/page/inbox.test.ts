// The approvals inbox on the built page in the browser preview: the lede, the cards, the earlier
// requests, the decisions, and the focus requests that land on a card.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { pageSuite, partsLoaded } from './harness';
import { approval, load as loadPage, preview, previewLog, session } from './preview-data';

const suite = pageSuite({ viewport: { width: 1320, height: 840 }, reducedMotion: 'reduce' });
let page: Page;
let problems: string[];
let server: { url: string };
beforeEach(() => {
  ({ page, problems, server } = suite);
});

const load = (p: Page) => loadPage(p, server.url);
const open = { 'vellicor.drawer': 'open' };
const card = (p: Page, id: string) => p.locator(`#drawer [data-aid="${id}"]`);
const lede = (p: Page) => p.locator('#drawer .panel-lede');
const focused = (p: Page) => p.evaluate(() => document.activeElement?.id ?? '');
const drawerOpen = (p: Page) => p.evaluate(() => window.__vellicor!.state.drawerOpen);

describe('lede', () => {
  it.each([
    { kinds: ['command'], text: '1 request is waiting for your decision.' },
    { kinds: ['question', 'question'], text: '2 requests are waiting for your answer.' },
    { kinds: ['question', 'command'], text: '2 requests are waiting for your decision.' },
    { kinds: [], text: "You're all caught upRequests appear here and as desktop notifications." },
  ])('$kinds', async ({ kinds, text }) => {
    await preview(page, { sessions: [session('a')], approvals: kinds.map((kind, i) => approval(`r${i}`, 'a', i, { kind })) }, open);
    await load(page);
    await expect.poll(() => lede(page).textContent()).toBe(text);
    expect(await page.locator('#drawer .req-title').count()).toBe(kinds.length);
    expect(problems).toEqual([]);
  });
});

describe('earlier requests', () => {
  it('lists the request of an exited session as "Disconnected", without decision buttons', async () => {
    await preview(
      page,
      { sessions: [session('a'), session('gone', { status: 'exited' })], approvals: [approval('r1', 'a', 1), approval('old', 'gone', 2)] },
      open,
    );
    await load(page);
    await expect.poll(() => lede(page).textContent()).toBe('1 request is waiting for your decision.');
    const earlier = page.getByRole('region', { name: 'Earlier' });
    const entry = earlier.locator('[data-hid="old"]');
    expect(await entry.textContent()).toMatch(/^Disconnected · Agent gone · npm run old/);
    expect(await card(page, 'old').count()).toBe(0);
    await entry.getByRole('button').click();
    expect(await entry.textContent()).toContain(
      "Disconnected. The agent's session isn't running, so this can't be answered.Agent gone · profile Work · parser",
    );
    expect(await earlier.getByRole('button', { name: /Approve once|Deny/ }).count()).toBe(0);
  });

  it('shows the 30 most recently decided of 31, newest first', async () => {
    const decided = Array.from({ length: 31 }, (_, i) =>
      approval(`d${i}`, 'a', i, { state: i % 2 ? 'denied' : 'approved', resolved_at: 1000 + ((i * 11) % 31) }),
    );
    await preview(page, { sessions: [session('a')], approvals: decided }, open);
    await load(page);
    const hids = () => page.locator('#drawer [data-hid]').evaluateAll((els) => els.map((el) => el.getAttribute('data-hid')));
    await expect.poll(async () => (await hids()).length).toBe(30);
    const shown = await hids();
    // d0 was resolved at 1000, the earliest.
    expect(shown).not.toContain('d0');
    const times = shown.map((id) => Number(decided.find((d) => d.id === id)!.resolved_at));
    expect(times).toEqual([...times].sort((a, b) => b - a));
  });
});

describe('request card', () => {
  it('reads who asks, where and what', async () => {
    await preview(
      page,
      {
        sessions: [session('a'), session('b')],
        approvals: [
          approval('tool', 'a', 1, { kind: 'tool', title: 'WebFetch', action: 'https://example.com', agent_name: 'Claude Code' }),
          approval('cmd', 'b', 2, { cwd: '/home/me/src/parser/worktrees/a-very-long-folder-name/and/deeper/still/src', reason: 'To test' }),
        ],
      },
      { ...open, 'vellicor.selected': 'a' },
    );
    await load(page);
    const tool = card(page, 'tool');
    await expect.poll(() => tool.locator('.req-title').textContent()).toBe('Claude Code wants to use a tool');
    expect(await tool.getAttribute('aria-labelledby')).toBe('req-tool');
    expect(await tool.locator('[data-kind-line]').textContent()).toBe('Tool call · WebFetch');
    // The agent carries the provider's display name: no name in parentheses.
    expect(await tool.locator('dl').textContent()).toBe('Asked byClaude CodeProfileWorkProjectparser');
    // The selected session's request offers no "Open session".
    expect(await tool.getByRole('button', { name: 'Open session' }).count()).toBe(0);

    const cmd = card(page, 'cmd');
    expect(await cmd.textContent()).toContain('Needs approval · Command');
    expect(await cmd.locator('dl').textContent()).toContain('Asked byAgent b(Claude Code)');
    expect(await cmd.getByRole('button', { name: 'Copy command' }).textContent()).toBe('Copy command');
    expect(await cmd.locator('pre').getAttribute('aria-label')).toBe('Command, full text');
    expect(await cmd.textContent()).toContain('Reason given: To test');
    // "Where" loses the start of a long path and keeps its end in view.
    const where = await cmd.locator('[data-where]').evaluate((el) => {
      const box = el.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(el.firstChild!);
      const text = range.getBoundingClientRect();
      return { cut: el.scrollWidth > el.clientWidth, endVisible: Math.abs(text.right - box.right) < 2, title: el.getAttribute('title') };
    });
    expect(where).toEqual({ cut: true, endVisible: true, title: '/home/me/src/parser/worktrees/a-very-long-folder-name/and/deeper/still/src' });
    await cmd.getByRole('button', { name: 'Open session' }).click();
    expect(await page.evaluate(() => window.__vellicor!.state.selected)).toBe('b');
    expect(problems).toEqual([]);
  });

  it('offers "Show all" only for more than 8 lines or 480 characters', async () => {
    const lines = (n: number, width: number) => Array.from({ length: n }, () => 'x'.repeat(width)).join('\n');
    const actions = { exact: lines(8, 59) + 'x', chars: lines(8, 59) + 'xx', lines: lines(9, 3) };
    await preview(
      page,
      { sessions: [session('a')], approvals: Object.entries(actions).map(([id, action], i) => approval(id, 'a', i, { action })) },
      open,
    );
    await load(page);
    await expect.poll(() => card(page, 'exact').count()).toBe(1);
    const toggles = (id: string) => card(page, id).getByRole('button', { name: 'Show all' }).count();
    expect([await toggles('exact'), await toggles('chars'), await toggles('lines')]).toEqual([0, 1, 1]);

    const pre = card(page, 'chars').locator('pre');
    expect(await pre.evaluate((el) => getComputedStyle(el).maxHeight)).toBe('160px');
    await card(page, 'chars').getByRole('button', { name: 'Show all' }).click();
    expect(await card(page, 'chars').getByRole('button', { name: 'Collapse' }).getAttribute('aria-expanded')).toBe('true');
    expect(await pre.evaluate((el) => getComputedStyle(el).maxHeight)).toBe(`${0.6 * 840}px`);
  });
});

describe('answering', () => {
  it('sends an empty answer as it is; Escape in the answer box keeps the drawer open; Ctrl+Enter sends', async () => {
    await preview(
      page,
      {
        sessions: [session('a')],
        approvals: [
          approval('q1', 'a', 1, { kind: 'question', action: 'Which branch?' }),
          approval('q2', 'a', 2, { kind: 'question', action: 'Line one\nLine two' }),
        ],
      },
      open,
    );
    await load(page);
    await card(page, 'q1').getByRole('button', { name: 'Send answer' }).click();
    await expect.poll(() => previewLog(page)).toEqual([{ id: 'q1', decision: { answer: '' } }]);

    const box = card(page, 'q2').getByRole('textbox', { name: 'Answer for Agent a' });
    expect(await card(page, 'q2').locator('blockquote').textContent()).toBe('Line one\nLine two');
    await box.fill('  main, please ');
    await box.press('Escape');
    expect(await drawerOpen(page)).toBe(true);
    await box.press('Control+Enter');
    await expect.poll(() => previewLog(page)).toEqual([
      { id: 'q1', decision: { answer: '' } },
      { id: 'q2', decision: { answer: '  main, please ' } },
    ]);
    await expect.poll(() => lede(page).textContent()).toBe("You're all caught upRequests appear here and as desktop notifications.");
    expect(await page.locator('#drawer [data-hid]').count()).toBe(2);
  });
});

describe('deciding', () => {
  const three = () =>
    preview(page, { sessions: [session('a')], approvals: [approval('r3', 'a', 30), approval('r1', 'a', 10), approval('r2', 'a', 20)] }, open);

  it('moves the focus to the next oldest request after approving the oldest', async () => {
    await three();
    await load(page);
    await card(page, 'r1').getByRole('button', { name: 'Approve once' }).click();
    await expect.poll(() => focused(page)).toBe('req-r2');
    expect(await previewLog(page)).toEqual([{ id: 'r1', decision: 'approve_once' }]);
    expect(await page.locator('#drawer [data-hid="r1"]').textContent()).toMatch(/^Approved once · Agent a · npm run r1/);
    await card(page, 'r2').getByRole('button', { name: 'Deny' }).click();
    await expect.poll(() => focused(page)).toBe('req-r3');
  });

  it('toasts a refused decision and keeps the card usable', async () => {
    await three();
    await load(page);
    // The other side no longer holds the request as pending.
    await page.evaluate(() => {
      const data = (window as unknown as { __VELLICOR_PREVIEW__: { snapshot: { approvals: { id: string; state: string }[] } } })
        .__VELLICOR_PREVIEW__;
      data.snapshot.approvals.find((a) => a.id === 'r1')!.state = 'withdrawn';
    });
    const approve = card(page, 'r1').getByRole('button', { name: 'Approve once' });
    await approve.click();
    await expect.poll(() => page.locator('#toast').textContent()).toContain('request is no longer pending');
    expect(await card(page, 'r1').count()).toBe(1);
    await expect.poll(() => approve.isEnabled()).toBe(true);
  });
});

describe('focus requests', () => {
  // Holds every Web Animation at its start, so a test can look at the flight and end it.
  const holdAnimations = (p: Page) =>
    p.addInitScript(() => {
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (this: Element, ...args: Parameters<typeof animate>) {
        const animation = animate.apply(this, args);
        animation.pause();
        ((window as unknown as { __animations: Animation[] }).__animations ??= []).push(animation);
        return animation;
      };
    });

  // Opens a request as the sidebar does: from an element at the left, with the drawer closed.
  const openFromOrigin = (p: Page, id: string) =>
    p.evaluate((aid) => {
      const origin = document.createElement('button');
      origin.textContent = 'origin';
      Object.assign(origin.style, { position: 'fixed', left: '20px', top: '300px', width: '200px', height: '28px' });
      document.body.append(origin);
      window.__vellicor!.openApproval(aid, origin);
    }, id);

  const landed = (p: Page, id: string) => card(p, id).evaluate((el) => el.classList.contains('landed'));
  const traces = (p: Page) => p.locator('.trace').count();

  beforeEach(async () => {
    await holdAnimations(page);
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await preview(page, { sessions: [session('a')], approvals: [approval('r1', 'a', 1), approval('r2', 'a', 2)] });
    await load(page);
    await partsLoaded(page, ['inbox']);
    // The drawer's column slides open in real time, which the paused clock does not hold: without
    // transitions the card has its final size when the flight is measured.
    await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
    await page.clock.pauseAt(new Date('2026-01-01T00:01:00Z'));
  });

  it('with reduced motion focuses the card at once and flies no trace', async () => {
    await openFromOrigin(page, 'r2');
    // Two animation frames, no 210 ms wait.
    await page.clock.runFor(40);
    await expect.poll(() => focused(page)).toBe('req-r2');
    expect(await landed(page, 'r2')).toBe(true);
    expect(await traces(page)).toBe(0);
  });

  it('waits for the drawer to open, flies a trace for 300 ms and rings the card for 1400 ms', async () => {
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await openFromOrigin(page, 'r2');
    await page.clock.runFor(200);
    expect(await focused(page)).toBe('');
    await page.clock.runFor(50);
    await expect.poll(() => focused(page)).toBe('req-r2');
    expect(await landed(page, 'r2')).toBe(true);

    expect(await traces(page)).toBe(1);
    const flight = await page.evaluate(() => {
      const trace = document.querySelector('.trace')!;
      const [animation] = trace.getAnimations();
      const timing = animation.effect!.getComputedTiming();
      const frames = (animation.effect as KeyframeEffect).getKeyframes();
      const to = document.querySelector('[data-aid="r2"]')!.getBoundingClientRect();
      return {
        hidden: trace.getAttribute('aria-hidden'),
        duration: timing.duration,
        easing: (animation.effect as KeyframeEffect).getTiming().easing,
        start: [frames[0].width, frames[0].height],
        end: [frames[2].width, frames[2].height, Number(frames[2].opacity), frames[1].offset],
        expected: [`${to.width}px`, `${Math.min(to.height, 160)}px`],
      };
    });
    expect(flight).toMatchObject({ hidden: 'true', duration: 300, easing: 'cubic-bezier(0.2, 0.8, 0.2, 1)', start: ['200px', '28px'] });
    expect(flight.end).toEqual([...flight.expected, 0, 0.8]);
    await page.evaluate(() => (window as unknown as { __animations: Animation[] }).__animations.forEach((a) => a.finish()));
    await expect.poll(() => traces(page)).toBe(0);

    // "landed" lives 1400 ms from the landing.
    await page.clock.runFor(1300);
    expect(await landed(page, 'r2')).toBe(true);
    await page.clock.runFor(150);
    expect(await landed(page, 'r2')).toBe(false);
  });

  it('lets a newer request cancel the wait of an older one', async () => {
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await openFromOrigin(page, 'r1');
    await page.clock.runFor(100);
    await openFromOrigin(page, 'r2');
    await page.clock.runFor(300);
    await expect.poll(() => focused(page)).toBe('req-r2');
    expect(await landed(page, 'r1')).toBe(false);
  });
});
