// The application frame on the built page in the browser preview: the grid, the window title, the
// shortcuts, the drawer, the toast, the tiles and the session header.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { holdRequests, pageSuite, paneSettled } from './harness';
import { approval, dialogKind, load as loadPage, preview, previewLog, profile, session } from './preview-data';

const suite = pageSuite({ viewport: { width: 1320, height: 840 }, reducedMotion: 'reduce' });
let page: Page;
let problems: string[];
let server: { url: string };
beforeEach(() => {
  ({ page, problems, server } = suite);
});

type Terms = NonNullable<Window['__vellicorTerms']>;
declare function terms(): Terms;

const load = (p: Page) => loadPage(p, server.url);

const box = (p: Page, selector: string) =>
  p.evaluate((sel) => {
    const el = document.querySelector(sel)!;
    const r = el.getBoundingClientRect();
    return { left: r.left, width: r.width, position: getComputedStyle(el).position };
  }, selector);

describe('grid', () => {
  it.each([
    { width: 1179, sidebar: 236, drawer: { width: 380, position: 'fixed' } },
    { width: 1180, sidebar: 260, drawer: { width: 380, position: 'static' } },
  ])('at $width px', async ({ width, sidebar, drawer }) => {
    await page.setViewportSize({ width, height: 800 });
    await preview(page, {}, { 'vellicor.drawer': 'open' });
    await load(page);
    expect((await box(page, '.sidebar-col')).width).toBe(sidebar);
    const col = await box(page, '.drawer-col');
    expect({ width: col.width, position: col.position }).toEqual(drawer);
    const main = await box(page, '#main');
    if (drawer.position === 'fixed') {
      // The drawer lies over the workspace, which keeps the whole rest of the window.
      expect(main.left + main.width).toBe(width - 8);
      expect(col.left).toBe(width - 380);
    } else {
      expect(col.left).toBe(width - 380);
      expect(main.left + main.width).toBe(width - 380 - 8);
      await page.getByRole('tab', { name: 'Project brain' }).click();
      await expect.poll(async () => (await box(page, '.drawer-col')).width).toBe(420);
    }
  });

  it('takes a closed drawer out of view: zero-width column, inert, "drawer-closed"', async () => {
    await preview(page, {});
    await load(page);
    expect(await page.evaluate(() => document.getElementById('app')!.classList.contains('drawer-closed'))).toBe(true);
    expect((await box(page, '.drawer-col')).width).toBe(0);
    expect(await page.evaluate(() => document.getElementById('drawer')!.inert)).toBe(true);
    expect(await page.locator('#demo-bar').count()).toBe(0);
    expect(problems).toEqual([]);
  });

  it('shows the demo bar while a provider is simulated', async () => {
    await preview(page, { providers: [{ id: 'fake-claude', name: 'Claude Code (fake)', fake: true }] });
    await load(page);
    const bar = page.locator('#demo-bar[role=note]');
    expect(await bar.textContent()).toBe('DemoAgents and sign-ins are simulated. Nothing here reaches Claude or Codex.');
  });
});

describe('window title', () => {
  it('counts the live pending requests and follows their events', async () => {
    await preview(page, {
      sessions: [session('a'), session('b', { status: 'idle' }), session('c', { status: 'stopped' })],
      approvals: [
        approval('r1', 'a', 1),
        approval('r2', 'a', 2),
        approval('r3', 'b', 3),
        approval('r4', 'c', 4),
        approval('r5', 'a', 5, { state: 'approved' }),
      ],
    });
    await load(page);
    await expect.poll(() => page.title()).toBe('(3) Brenmoor');
    await page.evaluate(() => {
      const a = window.__vellicor!.state.approvals.get('r1')!;
      window.__vellicor!.emit('vellicor', { type: 'approval_updated', ...a, state: 'approved' });
    });
    await expect.poll(() => page.title()).toBe('(2) Brenmoor');
  });

  it('reads "Brenmoor" with none waiting', async () => {
    await preview(page, { sessions: [session('c', { status: 'stopped' })], approvals: [approval('r', 'c', 1)] });
    await load(page);
    expect(await page.title()).toBe('Brenmoor');
  });
});

const drawer = (p: Page) => p.evaluate(() => [window.__vellicor!.state.drawerOpen, window.__vellicor!.state.tab]);

// Opens a preview shell and waits until its terminal has the keyboard.
async function shellWithFocus(p: Page) {
  await p.evaluate(() => terms().openShell());
  await p.waitForFunction(() => document.activeElement?.closest('.term-host'));
  return p.evaluate(() => terms().W.focus!);
}

const typedLine = (p: Page, id: string) => p.evaluate((paneId) => terms().V.get(paneId)!.line, id);

describe('shortcuts', () => {
  it('Ctrl+Shift+I opens the inbox, closes it again, and switches from the brain tab', async () => {
    await preview(page, {});
    await load(page);
    await page.keyboard.press('Control+Shift+I');
    expect(await drawer(page)).toEqual([true, 'inbox']);
    await page.keyboard.press('Control+Shift+I');
    expect(await drawer(page)).toEqual([false, 'inbox']);
    await page.keyboard.press('Control+Shift+B');
    expect(await drawer(page)).toEqual([true, 'brain']);
    await page.keyboard.press('Control+Shift+I');
    expect(await drawer(page)).toEqual([true, 'inbox']);
    expect(await page.evaluate(() => localStorage.getItem('vellicor.drawer'))).toBe('open');
  });

  it.each([
    { profiles: [], kind: 'profile' },
    { profiles: [profile], kind: 'agent' },
  ])('Ctrl+Shift+N opens the "$kind" dialog', async ({ profiles, kind }) => {
    await preview(page, { profiles });
    await load(page);
    await page.keyboard.press('Control+Shift+N');
    await expect.poll(() => dialogKind(page)).toBe(kind);
    expect(problems).toEqual([]);
  });

  it('"?" types in a terminal and a text area, and elsewhere opens the shortcuts dialog', async () => {
    await preview(page, {});
    await load(page);
    const id = await shellWithFocus(page);
    await page.keyboard.type('a?');
    await expect.poll(() => typedLine(page, id)).toBe('a?');
    expect(await dialogKind(page)).toBe(null);

    await page.evaluate(() => {
      const area = document.createElement('textarea');
      area.id = 'answer';
      document.body.append(area);
      area.focus();
    });
    await page.keyboard.type('?');
    expect(await page.evaluate(() => (document.getElementById('answer') as HTMLTextAreaElement).value)).toBe('?');
    expect(await dialogKind(page)).toBe(null);

    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await page.keyboard.type('?');
    await expect.poll(() => dialogKind(page)).toBe('help');
    await page.keyboard.press('Escape');
    await expect.poll(() => dialogKind(page)).toBe(null);
  });

  it('"?" with a dialog open leaves that dialog and what its form holds', async () => {
    await preview(page, {});
    await load(page);
    await page.keyboard.press('Control+Shift+N');
    await expect.poll(() => dialogKind(page)).toBe('profile');
    const field = page.locator('[role=dialog] input[type=text], [role=dialog] input:not([type])').first();
    await field.fill('Work');
    await page.locator('[role=dialog] button').last().focus();
    await page.keyboard.type('?');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await dialogKind(page)).toBe('profile');
    expect(await field.inputValue()).toBe('Work');
  });

  it('Ctrl+Shift+T and P in a terminal reach neither the terminal nor the application', async () => {
    await preview(page, {});
    await load(page);
    const id = await shellWithFocus(page);
    await page.keyboard.press('Control+Shift+T');
    await page.keyboard.press('Control+Shift+P');
    await page.keyboard.type('x');
    await expect.poll(() => typedLine(page, id)).toBe('x');
    expect(await page.evaluate(() => terms().W.panes.size)).toBe(1);
    expect(await page.evaluate(() => window.__vellicor!.state.drawerOpen)).toBe(false);
  });

  it('Ctrl+Alt+Left in a terminal moves the focus to the pane on the left; Ctrl+1 back to the first', async () => {
    await preview(page, {});
    await load(page);
    const left = await shellWithFocus(page);
    await page.evaluate(() => terms().openShell());
    await page.waitForFunction((first) => terms().W.focus !== first && document.activeElement?.closest('.term-host'), left);
    const right = await page.evaluate(() => terms().W.focus);
    await page.keyboard.press('Control+Alt+ArrowLeft');
    await expect.poll(() => page.evaluate(() => terms().W.focus)).toBe(left);
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest('[data-tile]')?.getAttribute('data-tile'))).toBe(left);
    await page.keyboard.press('Control+2');
    await expect.poll(() => page.evaluate(() => terms().W.focus)).toBe(right);
  });

  it('Ctrl+Shift+Enter opens a shell, Ctrl+Shift+F fills the workspace, Ctrl+Shift+W closes the pane', async () => {
    await preview(page, {});
    await load(page);
    await page.keyboard.press('Control+Shift+Enter');
    await expect.poll(() => page.locator('section[data-tile]').count()).toBe(1);
    await page.keyboard.press('Control+Shift+F');
    await expect.poll(() => page.locator('[data-footer-count]').textContent()).toBe('1 terminal · one filling the workspace');
    await page.keyboard.press('Control+Shift+W');
    await expect.poll(() => page.locator('section[data-tile]').count()).toBe(0);
  });
});

describe('drawer', () => {
  it('gives the focus back when it closes, and Escape inside it closes it', async () => {
    await preview(page, {}, { 'brenmoor.guide': 'hidden' });
    await load(page);
    await page.locator('#main').getByRole('button', { name: 'New shell' }).focus();
    await page.keyboard.press('Control+Shift+I');
    // Opening does not move the focus.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('New shell');
    await page.getByRole('tab', { name: 'Project brain' }).click();
    await page.getByRole('button', { name: 'Close panel (Esc)' }).click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('New shell');

    await page.keyboard.press('Control+Shift+I');
    await page.getByRole('tab', { name: 'Inbox' }).focus();
    await page.keyboard.press('Escape');
    expect(await drawer(page)).toEqual([false, 'inbox']);
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('New shell');
  });
});

describe('toast', () => {
  const toast = (p: Page) =>
    p.evaluate(() => {
      const t = window.__vellicor!.state.toast;
      return t ? t.text : null;
    });
  const toastN = (p: Page) => p.evaluate(() => window.__vellicor!.state.toast?.n ?? 0);
  const notice = (p: Page, sessionId: string, name: string, kind = 'finished') =>
    p.evaluate(
      ({ s, n, k }) => window.__vellicor!.emit('vellicor', { type: 'agent_notice', session_id: s, agent_name: n, kind: k, message: '' }),
      { s: sessionId, n: name, k: kind },
    );

  beforeEach(async () => {
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await preview(page, { sessions: [session('a'), session('b')] });
    await load(page);
    await page.clock.pauseAt(new Date('2026-01-01T00:01:00Z'));
  });

  it('moves and fades in with a transition over every property that changes', async () => {
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    const look = () =>
      page.locator('#toast').evaluate((el) => {
        const cs = getComputedStyle(el);
        return { translate: cs.translate, transform: cs.transform, opacity: cs.opacity, transition: cs.transitionProperty.split(', ') };
      });
    const hidden = await look();
    await notice(page, 'a', 'Ada');
    await expect.poll(async () => (await look()).opacity).toBe('1');
    const shown = await look();
    const changed = (['translate', 'transform', 'opacity'] as const).filter((k) => hidden[k] !== shown[k]);
    expect(changed).toContain('opacity');
    expect(changed.length).toBeGreaterThan(1);
    for (const property of changed) expect(shown.transition.some((t) => t === property || t === 'all'), property).toBe(true);
  });

  it('keeps the second of two toasts 2 s apart for its full 3600 ms', async () => {
    await notice(page, 'a', 'Ada');
    expect(await toast(page)).toBe('Ada finished.');
    await page.clock.runFor(2000);
    await notice(page, 'b', 'Bo', 'waiting');
    expect(await toast(page)).toBe('Bo is waiting for you in its terminal.');
    await page.clock.runFor(3599);
    expect(await toast(page)).toBe('Bo is waiting for you in its terminal.');
    expect(await page.locator('#toast').textContent()).toBe('Bo is waiting for you in its terminal.');
    await page.clock.runFor(1);
    expect(await toast(page)).toBe(null);
  });

  it('shows one toast for an agent notice, none for the focused pane or an unfocused page', async () => {
    // The emulator's code arrives only after the page's timers have run on, as on a busy machine.
    const emulatorArrives = await holdRequests(page, /\/emulator-[^/]*\.js$/);
    await load(page);
    const before = await toastN(page);
    await notice(page, 'a', 'Ada');
    expect(await toast(page)).toBe('Ada finished.');
    expect(await toastN(page)).toBe(before + 1);
    await page.clock.runFor(3600);

    await page.evaluate(() => {
      void terms().openAgent('a');
    });
    await page.clock.runFor(500);
    emulatorArrives();
    // The pane takes focus once the emulator's code has loaded (real time, a slow machine's seconds)
    // and the page's own timers have run (the installed clock).
    await expect
      .poll(async () => {
        await page.clock.runFor(100);
        return page.evaluate(() => terms().W.focus);
      })
      .toBe('a');
    await notice(page, 'a', 'Ada');
    expect(await toast(page)).toBe(null);

    await page.evaluate(() => {
      document.hasFocus = () => false;
    });
    await notice(page, 'b', 'Bo');
    expect(await toast(page)).toBe(null);
  });
});

describe('tiles', () => {
  const band = (p: Page) => p.locator('[data-band]');
  const log = previewLog;

  async function agentWithRequests(p: Page) {
    await preview(p, {
      profiles: [profile],
      sessions: [session('a')],
      approvals: [
        approval('r2', 'a', 20, { action: 'npm test\nnpm run lint\nnpm run build\nnpm run e2e' }),
        approval('r1', 'a', 10),
        approval('r3', 'a', 30, { kind: 'question', action: 'Which one?' }),
      ],
    });
    await load(p);
    await p.evaluate(() => terms().openAgent('a'));
    await expect.poll(() => band(p).getAttribute('data-band')).toBe('r1');
  }

  it('shows the oldest request with the count of the others; "Approve once" brings the next', async () => {
    await agentWithRequests(page);
    expect(await band(page).textContent()).toBe('Needs approval · Commandnpm run r1+2 moreReviewDenyApprove once');
    expect(await band(page).getAttribute('aria-label')).toBe('Agent a needs approval');
    await page.getByRole('button', { name: 'Approve once' }).click();
    await expect.poll(() => band(page).getAttribute('data-band')).toBe('r2');
    expect(await log(page)).toEqual([{ id: 'r1', decision: 'approve_once' }]);
    // The band says that the action runs on past its first line.
    expect(await page.locator('[data-band-lines]').textContent()).toBe('+3 lines');
    expect(await band(page).textContent()).toContain('+1 more');

    await page.getByRole('button', { name: 'Deny' }).click();
    await expect.poll(() => band(page).getAttribute('data-band')).toBe('r3');
    expect(await band(page).textContent()).toBe('Needs an answerWhich one?Answer');
    expect(problems).toEqual([]);
  });

  it('toasts a refused decision and keeps the request', async () => {
    await agentWithRequests(page);
    // The other side no longer holds the request as pending.
    await page.evaluate(() => {
      const data = (window as unknown as { __VELLICOR_PREVIEW__: { snapshot: { approvals: { state: string }[] } } }).__VELLICOR_PREVIEW__;
      for (const a of data.snapshot.approvals) a.state = 'expired';
    });
    await page.getByRole('button', { name: 'Approve once' }).click();
    await expect.poll(() => page.evaluate(() => window.__vellicor!.state.toast?.text)).toContain('request is no longer pending');
    expect(await band(page).getAttribute('data-band')).toBe('r1');
    await expect.poll(() => page.getByRole('button', { name: 'Approve once' }).isEnabled()).toBe(true);
  });

  it('heads a tile with its state, then "Exited (code N)", "Start again" and the problem panel', async () => {
    await preview(page, { profiles: [profile], sessions: [session('a')] });
    await load(page);
    await page.evaluate(() => terms().openAgent('a'));
    await paneSettled(page, 'a');
    const head = page.locator('section[data-tile="a"] .tile-head');
    await expect.poll(() => head.textContent()).toBe('Agent aWorking');
    expect(await page.locator('section[data-tile="a"]').getAttribute('aria-label')).toBe('Agent a terminal');
    expect(await page.getByRole('button', { name: 'Close and end the process' }).count()).toBe(1);

    await page.evaluate(() => terms().onExit('a', 130));
    await expect.poll(() => head.textContent()).toBe('Agent aExited (code 130)');
    const panel = page.locator('.tile-problem[data-problem="a"][role=alert]');
    expect(await panel.locator('p').first().textContent()).toBe('Agent a was stopped');
    await panel.getByRole('button', { name: 'Show log' }).click();
    // The pane's own exit line never reaches the log.
    expect(await panel.locator('pre').textContent()).not.toContain('──');
    await panel.getByRole('button', { name: 'Dismiss' }).click();
    await expect.poll(() => panel.count()).toBe(0);

    await page.getByRole('button', { name: 'Start again' }).click();
    await expect.poll(() => head.textContent()).toBe('Agent aWorking');
    await page.evaluate(() => terms().onExit('a', 0));
    await expect.poll(() => head.textContent()).toBe('Agent aEnded');
    expect(await panel.count()).toBe(0);
  });
});

describe('problem panel', () => {
  it('opens every bad ending with its log closed, and shows the log on the code background', async () => {
    await preview(page, { profiles: [profile], sessions: [session('a')] });
    await load(page);
    await page.evaluate(() => terms().openAgent('a'));
    await paneSettled(page, 'a');
    const head = page.locator('section[data-tile="a"] .tile-head');
    const panel = page.locator('.tile-problem[data-problem="a"]');
    await expect.poll(() => head.textContent()).toBe('Agent aWorking');
    await page.evaluate(() => terms().onExit('a', 130));
    await panel.getByRole('button', { name: 'Show log' }).click();
    const background = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.background = 'var(--code)';
      document.body.append(probe);
      const code = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return { code, log: getComputedStyle(document.querySelector('.tile-problem pre')!).backgroundColor };
    });
    expect(background.log).toBe(background.code);

    await panel.getByRole('button', { name: 'Start again' }).click();
    await expect.poll(() => head.textContent()).toBe('Agent aWorking');
    await page.evaluate(() => terms().onExit('a', 130));
    await expect.poll(() => panel.count()).toBe(1);
    expect(await panel.getByRole('button', { name: 'Show log' }).getAttribute('aria-expanded')).toBe('false');
    expect(await panel.locator('pre').count()).toBe(0);
  });
});

describe('problem panel in a narrow pane', () => {
  // Writes into the pane's emulator at 62 columns and resolves once it has parsed the text. The
  // pane fits its emulator to its box once the terminal face has loaded and whenever the box changes
  // size; on a busy machine such a fit can land between the resize and the parse and put the text
  // back at the pane's width. So the pane is let settle first, and then it stops following its box:
  // the size is the test's own.
  const printAt62 = async (p: Page, text: string) => {
    await paneSettled(p, 'a');
    return p.evaluate(async (t) => {
      const entry = terms().V.get('a')!;
      entry.ro?.disconnect();
      return new Promise<number>((resolve) => {
        entry.term.resize(62, 20);
        entry.term.write(t, () => resolve(entry.term.cols));
      });
    }, text);
  };

  it.each([
    { name: 'a sign-in error', text: 'Error: not logged in. Run /login to sign in.', title: 'Sign-in needed' },
    // "not logged" cut after "not lo" by the wrap.
    { name: 'a keyword cut by the wrap', text: `${'.'.repeat(56)}not logged in`, title: 'Sign-in needed' },
    { name: 'a limit cut by the wrap', text: `${'.'.repeat(58)}usage limit reached`, title: 'Usage limit reached' },
  ])('reads $name whole, and its log holds no exit notice', async ({ text, title }) => {
    await preview(page, { profiles: [profile], sessions: [session('a')] });
    await load(page);
    await page.evaluate(() => terms().openAgent('a'));
    const head = page.locator('section[data-tile="a"] .tile-head');
    await expect.poll(() => head.textContent()).toBe('Agent aWorking');
    expect(await printAt62(page, `\r\n${text}\r\n`)).toBe(62);
    await page.evaluate(() => terms().onExit('a', 1));
    const panel = page.locator('.tile-problem[data-problem="a"]');
    await expect.poll(() => panel.locator('p').first().textContent()).toBe(title);
    await panel.getByRole('button', { name: 'Show log' }).click();
    const log = (await panel.locator('pre').textContent())!;
    expect(log.split('\n')).toContain(text);
    // The 81-column exit notice took two rows of the pane; neither reaches the log.
    expect(log).not.toContain('Press Enter');
    expect(log).not.toContain('──');
  });
});

describe('a panel that fails to draw', () => {
  it('shows its own failure while the rest of the page works', async () => {
    // Records the sidebar cannot sort (names that are no text) make the sidebar fail to render.
    await preview(page, { sessions: [session('a', { name: 1 }), session('b', { name: 2 })] }, { 'vellicor.drawer': 'open' });
    await load(page);
    await expect.poll(() => page.locator('[data-panel-failure="sidebar"]').count()).toBe(1);
    expect(await page.locator('[data-panel-failure="sidebar"]').getAttribute('role')).toBe('alert');
    expect(await page.getByRole('tab', { name: 'Project brain' }).count()).toBe(1);
    await page.keyboard.press('Control+Shift+Enter');
    await expect.poll(() => page.locator('section[data-tile]').count()).toBe(1);
  });

  it('takes a profile without a status and a request of an unknown kind', async () => {
    const bare = { id: 'p1', provider: 'claude', label: 'Work', dir: '/d/p1' };
    await preview(page, { profiles: [bare], sessions: [session('a')], approvals: [approval('r1', 'a', 10, { kind: 'review', action: 'look' })] }, { 'vellicor.drawer': 'open' });
    await load(page);
    await page.evaluate(() => terms().openAgent('a'));
    await expect.poll(() => page.locator('#drawer [data-aid="r1"]').count()).toBe(1);
    await expect.poll(() => page.locator('[data-band="r1"]').count()).toBe(1);
    expect(await page.locator('[data-panel-failure]').count()).toBe(0);
    expect(await page.locator('#session-head').textContent()).toContain('Work · Not checked');
    expect(problems).toEqual([]);
  });
});

describe('session header', () => {
  const head = (p: Page) => p.locator('#session-head');

  it('is plain for a focused shell', async () => {
    await preview(page, {});
    await load(page);
    expect(await head(page).count()).toBe(0);
    await page.evaluate(() => terms().openShell());
    await expect.poll(() => head(page).locator('h1').textContent()).toBe('Terminal');
    expect(await head(page).textContent()).toBe('TerminalHome folder');
  });

  it('is 36 px high for a shell in compact mode', async () => {
    await preview(page, {}, { 'brenmoor.compact': '1' });
    await load(page);
    await page.evaluate(() => terms().openShell());
    await expect.poll(() => head(page).locator('h1').textContent()).toBe('Terminal');
    expect(await head(page).evaluate((el) => el.getBoundingClientRect().height)).toBe(36);
  });

  it('describes a simulated agent without its profile state', async () => {
    await preview(page, {
      providers: [{ id: 'fake-claude', name: 'Claude Code (fake)', fake: true }],
      profiles: [{ ...profile, provider: 'fake-claude' }],
      sessions: [session('a', { provider: 'fake-claude', fake: true })],
    });
    await load(page);
    await page.evaluate(() => terms().openAgent('a'));
    await expect.poll(() => head(page).getAttribute('aria-label')).toBe('Agent a, selected session');
    expect(await head(page).locator('[data-head-profile]').textContent()).toBe('Claude Code · Work');
    expect(await head(page).textContent()).toContain('Simulated');
    expect(await head(page).locator('[data-head-state]').textContent()).toBe('Working');
  });

  it.each([
    { kinds: ['command', 'question'], text: 'Review 2 requests', state: 'Needs approval' },
    { kinds: ['question'], text: 'Answer the question', state: 'Needs an answer' },
  ])('offers "$text"', async ({ kinds, text, state }) => {
    await preview(page, {
      profiles: [profile],
      sessions: [session('a')],
      approvals: kinds.map((kind, i) => approval(`r${i}`, 'a', i, { kind })),
    });
    await load(page);
    await page.evaluate(() => terms().openAgent('a'));
    await expect.poll(() => head(page).locator('[data-head-review]').textContent()).toBe(text);
    expect(await head(page).locator('[data-head-state]').textContent()).toBe(state);
    expect(await head(page).locator('[data-head-profile]').textContent()).toBe('Claude Code · Work · Signed in');
    await head(page).locator('[data-head-review]').click();
    expect(await drawer(page)).toEqual([true, 'inbox']);
  });

  it.each([
    { worktree: true, cwd: '/home/me/src/parser/worktrees/a', chips: ['vellicor/a', '/home/me/src/parser/worktrees/a'] },
    // Not started since the program started: where its worktree lies is not known yet, and it is
    // not the repository.
    { worktree: true, cwd: null, chips: ['vellicor/a'] },
    // The branch is made with the worktree: an agent in the repository itself has none.
    { worktree: false, cwd: null, chips: ['/home/me/src/parser'] },
  ])('names the branch and folder of an agent with worktree $worktree and folder $cwd', async ({ worktree, cwd, chips }) => {
    await preview(page, { profiles: [profile], sessions: [session('a', { use_worktree: worktree, cwd })] });
    await load(page);
    await page.evaluate(() => terms().openAgent('a'));
    await expect.poll(() => head(page).count()).toBe(1);
    const texts = await head(page).locator('.head-facts > span').allTextContents();
    expect(texts).toEqual(['Claude Code · Work · Signed in', ...chips]);
  });

  it('puts the facts on their own line below 880 px and beside the state from 880 px', async () => {
    await preview(page, { profiles: [profile], sessions: [session('a')] });
    await load(page);
    await page.evaluate(() => terms().openAgent('a'));
    const rows = () =>
      page.evaluate(() => {
        const top = (sel: string) => document.querySelector(sel)!.getBoundingClientRect().top;
        return top('.head-facts') > top('[data-head-state-wrap]') + 10;
      });
    await expect.poll(() => head(page).count()).toBe(1);
    expect(await rows()).toBe(false);
    await page.setViewportSize({ width: 1000, height: 800 });
    await expect.poll(rows).toBe(true);
  });
});

describe('empty workspace', () => {
  it.each([
    { profiles: [], button: 'Add sign-in profile', kind: 'profile' },
    { profiles: [profile], button: 'New agent', kind: 'agent' },
  ])('offers "$button"', async ({ profiles, button, kind }) => {
    // Hidden, the guide leaves the empty area to this screen.
    await preview(page, { profiles, sessions: [session('a'), session('b')] }, { 'brenmoor.guide': 'hidden' });
    await load(page);
    expect(await page.locator('#workspace').textContent()).toContain('2 agents in the sidebar. Click one to open its terminal.');
    await page.locator('#main').getByRole('button', { name: button }).click();
    await expect.poll(() => dialogKind(page)).toBe(kind);
  });
});
