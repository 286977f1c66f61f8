// The terminal workspace on the built page: preview terminals, the tiling area, and the desktop
// paths against a scripted stand-in for the injected API.
import { beforeEach, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';

import { holdRequests, pageSuite, paneSettled } from './harness';

const suite = pageSuite({ viewport: { width: 1320, height: 840 }, reducedMotion: 'reduce' }, (p) =>
  p.addInitScript(() => {
    (window as unknown as { terms: () => unknown }).terms = () => window.__vellicorTerms;
  }),
);
let context: BrowserContext;
let page: Page;
let problems: string[];
let server: { url: string };
beforeEach(() => {
  ({ context, page, problems, server } = suite);
});

type Terms = NonNullable<Window['__vellicorTerms']>;
// Defined inside the page by `beforeEach`, for the functions evaluated there.
declare function terms(): Terms;

// The text of a pane's terminal, line by line, trailing blanks removed.
const screen = (p: Page, id: string) =>
  p.evaluate((paneId) => {
    const buffer = (window.__vellicorTerms as Terms).V.get(paneId)!.term.buffer.active;
    const lines: string[] = [];
    for (let i = 0; i < buffer.length; i += 1) lines.push(buffer.getLine(i)!.translateToString(true));
    while (lines.length && lines[lines.length - 1] === '') lines.pop();
    return lines;
  }, id);

// Resolves once the emulator has taken every byte written so far.
const flushed = (p: Page, id: string) =>
  p.evaluate((paneId) => new Promise<void>((r) => (window.__vellicorTerms as Terms).V.get(paneId)!.term.write('', r)), id);

const paneIds = (p: Page) => p.evaluate(() => [...terms().W.panes.keys()]);

// Once the pane has settled, its screen reads `lines`.
async function settledScreen(p: Page, id: string, lines: string[]) {
  await paneSettled(p, id);
  expect(await screen(p, id)).toEqual(lines);
}

// Holds the font files back until the returned function is called: an emulator opens in its pane
// only once the terminal face is there, which on a busy machine can come after its first output.
const holdFaces = (c: BrowserContext) => holdRequests(c, /\.woff2$/);
// The page asks for its faces while it starts, so held faces hold its load event: a test that
// holds them goes on once the document is parsed.
const whileFacesHeld = { waitUntil: 'domcontentloaded' } as const;

describe('preview terminals', () => {
  it('opens a shell with the banner and echoes typed lines, sending no terminal command', async () => {
    await page.addInitScript(() => {
      // The simulator refuses every terminal command with this error; count them.
      const seen: string[] = [];
      (window as { __refused?: string[] }).__refused = seen;
      const Original = Error;
      window.Error = new Proxy(Original, {
        construct(target, args: [string?]) {
          if (String(args[0]).startsWith('Preview: ')) seen.push(String(args[0]));
          return Reflect.construct(target, args);
        },
      });
      (window as { __VELLICOR_PREVIEW__?: object }).__VELLICOR_PREVIEW__ = { log: [] };
    });
    await page.goto(server.url);
    await page.waitForFunction(() => window.__vellicorTerms);
    await page.evaluate(() => terms().openShell());
    const id = (await paneIds(page))[0];
    await settledScreen(page, id, ['shell (preview)', 'No desktop backend in the browser preview. Type to see input echo.', '', '$ ']);
    expect(await page.evaluate((paneId) => terms().W.panes.get(paneId)!.sub, id)).toBe('Home folder');

    await page.locator(`section[data-tile="${id}"]`).click();
    await page.keyboard.type('ab');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('z');
    await flushed(page, id);
    expect((await screen(page, id)).slice(3)).toEqual(['$ a ', 'echo: a', '$ ', '$ z']);

    await page.setViewportSize({ width: 900, height: 600 });
    await page.evaluate((paneId) => terms().closePane(paneId), id);
    expect(await page.evaluate(() => (window as { __refused?: string[] }).__refused)).toEqual([]);
    expect(await page.evaluate(() => (window as { __VELLICOR_PREVIEW__?: { log: unknown[] } }).__VELLICOR_PREVIEW__!.log)).toEqual([]);
    expect(problems).toEqual([]);
  });
  it("uses the browser's clipboard for a right click: copies the selection, pastes without one", async () => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
    await page.addInitScript(() => ((window as { __VELLICOR_PREVIEW__?: object }).__VELLICOR_PREVIEW__ = { log: [] }));
    await page.goto(server.url);
    await page.waitForFunction(() => window.__vellicorTerms);
    await page.evaluate(() => terms().openShell());
    const id = (await paneIds(page))[0];
    await settledScreen(page, id, ['shell (preview)', 'No desktop backend in the browser preview. Type to see input echo.', '', '$ ']);
    const host = page.locator(`[data-term="${id}"]`);
    await page.evaluate((paneId) => terms().V.get(paneId)!.term.select(0, 0, 5), id);
    await host.click({ button: 'right' });
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('shell');
    expect(await page.evaluate((paneId) => terms().V.get(paneId)!.term.hasSelection(), id)).toBe(false);

    await page.evaluate(() => navigator.clipboard.writeText('ls'));
    await host.click({ button: 'right' });
    await expect.poll(async () => (await screen(page, id)).slice(3)).toEqual(['$ ls']);
  });
  it('gives open terminals the new theme when the system theme changes', async () => {
    await page.emulateMedia({ colorScheme: 'light' });
    await page.addInitScript(() => localStorage.setItem('brenmoor.theme', 'system'));
    await page.goto(server.url);
    await page.waitForFunction(() => window.__vellicorTerms);
    await page.evaluate(() => terms().openShell());
    const theme = () =>
      page.evaluate(() => {
        const t = [...terms().V.values()][0].term.options.theme!;
        return { background: t.background, magenta: t.magenta, selection: t.selectionBackground, c201: t.extendedAnsi?.[201 - 16] };
      });
    expect(await theme()).toEqual({ background: 'rgb(255, 255, 255)', magenta: '#3b6aa0', selection: 'rgba(47,140,245,0.22)', c201: '#0077ff' });
    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(theme).toEqual({ background: 'rgb(17, 17, 20)', magenta: '#9bbcf0', selection: 'rgba(74,155,255,0.32)', c201: '#0077ff' });
  });
});

describe('tiling area', () => {
  type Box = { left: number; top: number; width: number; height: number };
  const boxes = (p: Page) =>
    p.evaluate(() => {
      const area = document.getElementById('workspace')!.getBoundingClientRect();
      const box = (el: Element) => {
        const r = el.getBoundingClientRect();
        return { left: r.left - area.left, top: r.top - area.top, width: r.width, height: r.height };
      };
      return {
        W: area.width,
        H: area.height,
        tiles: [...document.querySelectorAll('section[data-tile]')].map((el) => ({
          id: el.getAttribute('data-tile')!,
          hidden: getComputedStyle(el).display === 'none',
          box: box(el),
        })),
        splits: [...document.querySelectorAll('[data-split]')].map((el) => ({
          path: el.getAttribute('data-split'),
          orientation: el.getAttribute('aria-orientation'),
          box: box(el),
        })),
      };
    });

  const threePanes = async (p: Page) => {
    await p.goto(server.url);
    await p.waitForFunction(() => window.__vellicorTerms);
    for (let i = 0; i < 3; i += 1) await p.evaluate(() => terms().openShell());
    const ids = await paneIds(p);
    for (const id of ids) await paneSettled(p, id);
    expect((await boxes(p)).tiles.length).toBe(3);
    return ids;
  };

  it('places three panes at their boxes, inset by 3 px, with strips centred on the split lines', async () => {
    const [a, b, c] = await threePanes(page);
    const { W, H, tiles, splits } = await boxes(page);
    // The window less the sidebar column and the workspace column's right padding (drawer closed).
    expect(W).toBe(1320 - 260 - 8);
    const at = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, height });
    expect(tiles).toEqual([
      { id: a, hidden: false, box: at(3, 3, W / 2 - 6, H - 6) },
      { id: b, hidden: false, box: at(W / 2 + 3, 3, W / 2 - 6, H / 2 - 6) },
      { id: c, hidden: false, box: at(W / 2 + 3, H / 2 + 3, W / 2 - 6, H / 2 - 6) },
    ]);
    expect(splits).toEqual([
      { path: '', orientation: 'vertical', box: at(W / 2 - 5, 3, 10, H - 6) },
      { path: 'b', orientation: 'horizontal', box: at(W / 2 + 3, H / 2 - 5, W / 2 - 6, 10) },
    ]);
  });

  it('stops a strip dragged past the edge at 0.88 and marks the area while dragging', async () => {
    const [a] = await threePanes(page);
    const strip = page.locator('[data-split=""]');
    const s = (await strip.boundingBox())!;
    await page.mouse.move(s.x + 5, s.y + s.height / 2);
    await page.mouse.down();
    await page.mouse.move(1400, s.y + s.height / 2, { steps: 4 });
    expect(await page.evaluate(() => document.getElementById('workspace')!.classList.contains('dragging'))).toBe(true);
    await page.mouse.up();
    await expect.poll(() => page.evaluate(() => document.getElementById('workspace')!.classList.contains('dragging'))).toBe(false);
    expect(await page.evaluate(() => (terms().W.layout as { r: number }).r)).toBe(0.88);
    const { W, tiles } = await boxes(page);
    expect(tiles.find((t) => t.id === a)!.box.width).toBeCloseTo(W * 0.88 - 6, 1);

    // The inner strip works against its own split's rectangle.
    const inner = (await page.locator('[data-split="b"]').boundingBox())!;
    await page.mouse.move(inner.x + inner.width / 2, inner.y + 5);
    await page.mouse.down();
    await page.mouse.move(inner.x + inner.width / 2, -40, { steps: 3 });
    await page.mouse.up();
    expect(await page.evaluate(() => (terms().W.layout as { b: { r: number } }).b.r)).toBe(0.12);
  });

  it.each(['Control+Shift+F', 'Control+Shift+W'])('ends a drag that %s cuts short', async (key) => {
    await page.goto(server.url);
    await page.waitForFunction(() => window.__vellicorTerms);
    for (let i = 0; i < 2; i += 1) await page.evaluate(() => terms().openShell());
    await expect.poll(async () => (await boxes(page)).splits.length).toBe(1);
    const dragging = () => page.evaluate(() => document.getElementById('workspace')!.classList.contains('dragging'));
    const s = (await page.locator('[data-split=""]').boundingBox())!;
    await page.mouse.move(s.x + 5, s.y + s.height / 2);
    await page.mouse.down();
    await page.mouse.move(s.x - 40, s.y + s.height / 2, { steps: 2 });
    expect(await dragging()).toBe(true);
    await page.keyboard.press(key);
    await page.mouse.up();
    if (key === 'Control+Shift+F') await page.keyboard.press(key);
    await expect.poll(dragging).toBe(false);
  });

  it('fills the area with the focused pane, hides the others and removes every splitter', async () => {
    const [a, b, c] = await threePanes(page);
    await page.evaluate(() => terms().toggleZoom());
    await expect.poll(async () => (await boxes(page)).splits).toEqual([]);
    const { W, H, tiles } = await boxes(page);
    expect(tiles.map((t) => [t.id, t.hidden])).toEqual([
      [a, true],
      [b, true],
      [c, false],
    ]);
    expect(tiles[2].box).toEqual({ left: 0, top: 0, width: W, height: H });

    await page.evaluate(() => terms().focusDir('left'));
    await expect.poll(async () => (await boxes(page)).splits.length).toBe(2);
    expect(await page.evaluate(() => [terms().W.focus, terms().W.zoom])).toEqual([a, false]);
  });
});

// ---------------------------------------------------------------------------------------------
// The desktop side, against a stand-in for the injected API.

type StandIn = {
  terminals?: { id: string; pid: number; program: string }[] | 'fail';
  failAttach?: string[];
  failOpenAgent?: string;
  // The profile's sign-in, refused with this text; the profile then reads signed out.
  failOpenSignIn?: string;
  failOpenUrl?: string;
  failOpenShell?: string;
  // Commands whose answers wait until the test releases them.
  hold?: string[];
  // term_attach answers with this many numbered lines, "a<attach>-<line>", instead of one line.
  attachLines?: number;
};

const snapshot = {
  providers: [{ id: 'claude', name: 'Claude Code', fake: false }],
  missing_providers: [],
  profiles: [{ id: 'p1', provider: 'claude', label: 'Work', dir: '/d/p1', status: { state: 'signed_in', method: 'oauth', account: null } }],
  projects: [{ id: 'proj', name: 'parser', repo_path: '/src/parser', reviewer: null, created_at: 1 }],
  sessions: [
    {
      id: 's1',
      name: 'Fix the parser',
      provider: 'claude',
      project_id: 'proj',
      profile_id: 'p1',
      branch: '',
      use_worktree: false,
      initial_prompt: null,
      status: 'running',
      detail: null,
      cwd: null,
      pid: 9,
      fake: false,
    },
  ],
  approvals: [],
};

function installNative(p: Page, standIn: StandIn) {
  return p.addInitScript(
    ({ config, snap }) => {
      type Call = { cmd: string; args: unknown };
      const calls: Call[] = [];
      const channels: { onmessage: (m: unknown) => void }[] = [];
      const listeners: Record<string, ((e: { payload: unknown }) => void)[]> = {};
      const held: (() => void)[] = [];
      // The system's clipboard and primary selection, by name.
      const selections: Record<string, string> = {};
      const w = window as unknown as Record<string, unknown>;
      w.__calls = calls;
      w.__selections = selections;
      w.__channels = channels;
      w.__release = () => held.splice(0).forEach((go) => go());
      w.__fire = (name: string, payload: unknown) => (listeners[name] ?? []).forEach((fn) => fn({ payload }));
      const bytes = (text: string) => new TextEncoder().encode(text).buffer;
      const respond = (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
        switch (cmd) {
          case 'snapshot':
            return Promise.resolve(structuredClone(snap));
          case 'term_list':
            return config.terminals === 'fail' ? Promise.reject('list failed') : Promise.resolve(config.terminals ?? []);
          case 'term_attach': {
            const id = String(args.id);
            if (config.failAttach?.includes(id)) return Promise.reject('terminal is not running');
            if (!config.attachLines) return Promise.resolve(bytes(`scrollback of ${id}\r\n`));
            const attach = calls.filter((c) => c.cmd === 'term_attach').length;
            let text = '';
            for (let i = 1; i <= config.attachLines; i += 1) text += `a${attach}-${i}\r\n`;
            return Promise.resolve(bytes(text));
          }
          case 'term_open_agent':
            return config.failOpenAgent ? Promise.reject(config.failOpenAgent) : Promise.resolve(snap.sessions[0]);
          case 'open_url':
            return config.failOpenUrl ? Promise.reject(config.failOpenUrl) : Promise.resolve(null);
          case 'term_open_shell':
            if (config.failOpenShell) return Promise.reject(config.failOpenShell);
            return Promise.resolve({ id: args.id, pid: 4, program: '/usr/bin/bash' });
          case 'term_open_sign_in':
            return config.failOpenSignIn ? Promise.reject(config.failOpenSignIn) : Promise.resolve({ id: `signin-${args.profileId}`, pid: 5, program: '/usr/bin/claude' });
          case 'brain':
            return Promise.resolve({ project: snap.projects[0], tasks: [], notes: [], handoffs: [] });
          case 'output':
            return Promise.resolve({ rows: [], first: 0, total: 0 });
          case 'ui_ready':
            return Promise.resolve(5);
          case 'clipboard_read_text':
            return Promise.resolve(selections[String(args.selection)] ?? null);
          case 'clipboard_write_text':
            selections[String(args.selection)] = String(args.text);
            return Promise.resolve(null);
          default:
            return Promise.resolve(null);
        }
      };
      const answer = (cmd: string, args: Record<string, unknown>): Promise<unknown> =>
        config.hold?.includes(cmd) ? new Promise((resolve) => held.push(() => resolve(respond(cmd, args)))) : respond(cmd, args);
      w.__VELLICOR_NATIVE__ = {
        core: {
          invoke(cmd: string, args: Record<string, unknown> = {}) {
            calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
            return answer(cmd, args);
          },
          Channel: class {
            id = channels.length;
            onmessage: (m: unknown) => void = () => {};
            constructor() {
              channels.push(this);
            }
            toJSON() {
              return `__CHANNEL__:${this.id}`;
            }
          },
        },
        event: {
          listen(name: string, fn: (e: { payload: unknown }) => void) {
            (listeners[name] ??= []).push(fn);
            return Promise.resolve(() => {});
          },
        },
      };
    },
    { config: standIn, snap: standIn.failOpenSignIn ? { ...snapshot, profiles: [{ ...snapshot.profiles[0], status: { state: 'signed_out' } }] } : snapshot },
  );
}

type Call = { cmd: string; args: Record<string, unknown> };
const calls = (p: Page) => p.evaluate(() => (window as unknown as { __calls: Call[] }).__calls);
const termCalls = async (p: Page) => (await calls(p)).filter((c) => c.cmd.startsWith('term_') || c.cmd === 'open_url');
// What the stand-in's clipboard or primary selection holds (null: nothing), and making it hold a text.
const selection = (p: Page, which: 'clipboard' | 'primary') =>
  p.evaluate((name) => (window as unknown as { __selections: Record<string, string> }).__selections[name] ?? null, which);
const hold = (p: Page, which: 'clipboard' | 'primary', text: string) =>
  p.evaluate(([name, value]) => void ((window as unknown as { __selections: Record<string, string> }).__selections[name] = value), [which, text]);
const fire = (p: Page, payload: object) =>
  p.evaluate((pl) => (window as unknown as { __fire: (n: string, p: object) => void }).__fire('vellicor', pl), payload);
const panes = (p: Page) =>
  p.evaluate(() => [...terms().W.panes.values()].map((pane) => ({ id: pane.id, kind: pane.kind, title: pane.title, sub: pane.sub, alive: pane.alive })));

// Moves onto the cell at column 2 of a row of a pane's terminal and clicks it.
// Where a cell of the row lies (near its start), in the page's pixels.
async function cellAt(p: Page, id: string, row: number) {
  return p.evaluate(
    ({ paneId, r }) => {
      const el = document.querySelector(`[data-term="${paneId}"] .xterm-screen`)!.getBoundingClientRect();
      const cell = el.height / terms().V.get(paneId)!.term.rows;
      return { x: el.left + cell * 1.2, y: el.top + cell * (r + 0.5) };
    },
    { paneId: id, r: row },
  );
}

// Moves the pointer onto the row; for a link, waits until the terminal has taken it for one (its
// pointer cursor), since the terminal finds links under the pointer only once it has moved there.
async function pointAt(p: Page, id: string, row: number, link: boolean) {
  const at = await cellAt(p, id, row);
  await p.mouse.move(at.x, at.y - 2);
  await p.mouse.move(at.x, at.y);
  if (link) {
    await expect
      .poll(() => p.evaluate((paneId) => document.querySelector(`[data-term="${paneId}"] .xterm-cursor-pointer`) !== null, id))
      .toBe(true);
  }
  return at;
}

async function clickCell(p: Page, id: string, row: number, { link = true, button = 'left' as 'left' | 'middle' } = {}) {
  const at = await pointAt(p, id, row, link);
  await p.mouse.click(at.x, at.y, { button });
}

const three = [
  { id: 's1', pid: 9, program: '/usr/bin/claude' },
  { id: 'signin-p1', pid: 10, program: '/usr/bin/claude' },
  { id: 'shell-x', pid: 11, program: '/bin/zsh' },
];

describe('re-attaching at start-up', () => {
  it('brings the running terminals back in order, one attach at a time, each with its scrollback', async () => {
    await installNative(page, { terminals: three, hold: ['term_attach'] });
    await page.goto(server.url);
    const release = () => page.evaluate(() => (window as unknown as { __release: () => void }).__release());
    const attached = async () => (await calls(page)).filter((c) => c.cmd === 'term_attach').map((c) => c.args.id);

    await expect.poll(attached).toEqual(['s1']);
    const order = (await calls(page)).map((c) => c.cmd);
    expect(order.indexOf('term_list')).toBeLessThan(order.indexOf('ui_ready'));
    await release();
    await expect.poll(attached).toEqual(['s1', 'signin-p1']);
    await release();
    await expect.poll(attached).toEqual(['s1', 'signin-p1', 'shell-x']);
    await release();

    expect(await panes(page)).toEqual([
      { id: 's1', kind: 'agent', title: 'Fix the parser', sub: 'Claude Code', alive: true },
      { id: 'signin-p1', kind: 'signin', title: 'Sign in · Work', sub: 'Claude Code', alive: true },
      { id: 'shell-x', kind: 'shell', title: 'Terminal', sub: 'zsh', alive: true },
    ]);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    await settledScreen(page, 's1', ['scrollback of s1']);
    // Each pane split the one opened before it.
    expect(await page.evaluate(() => JSON.stringify(terms().W.layout))).toBe(
      JSON.stringify({ t: 'split', dir: 'row', r: 0.5, a: { t: 'leaf', id: 's1' }, b: { t: 'split', dir: 'col', r: 0.5, a: { t: 'leaf', id: 'signin-p1' }, b: { t: 'leaf', id: 'shell-x' } } }),
    );
    expect(problems).toEqual([]);
  });

  it('settles a pane that comes back only once the running terminals are listed', async () => {
    await installNative(page, { terminals: [three[2]], hold: ['term_list'] });
    await page.goto(server.url);
    const settling = settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    await expect.poll(async () => (await calls(page)).some((c) => c.cmd === 'term_list')).toBe(true);
    await page.evaluate(() => (window as unknown as { __release: () => void }).__release());
    await settling;
  });

  it.each([
    { name: 'a failing second attach leaves the third unattached', config: { terminals: three, failAttach: ['signin-p1'] }, ids: ['s1', 'signin-p1'], attached: ['s1', 'signin-p1'] },
    { name: 'a failing term_list brings no panes', config: { terminals: 'fail' as const }, ids: [], attached: [] },
  ])('$name', async ({ config, ids, attached }) => {
    await installNative(page, config);
    await page.goto(server.url);
    await expect.poll(async () => (await calls(page)).some((c) => c.cmd === 'ui_ready')).toBe(true);
    await expect.poll(async () => (await calls(page)).filter((c) => c.cmd === 'term_attach').map((c) => c.args.id)).toEqual(attached);
    await expect.poll(() => paneIds(page)).toEqual(ids);
    if (ids.length) expect((await panes(page)).every((pane) => pane.alive)).toBe(true);
  });
});

describe('desktop terminal views', () => {
  it('sends one term_resize with the final size, 60 ms after the last of ten changes', async () => {
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await installNative(page, { terminals: [three[2]] });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    const size = () => page.evaluate(() => ({ cols: terms().V.get('shell-x')!.cols, rows: terms().V.get('shell-x')!.rows }));
    await page.clock.pauseAt(new Date('2026-01-01T00:01:00Z'));
    const resizes = async () => (await calls(page)).filter((c) => c.cmd === 'term_resize');
    const before = (await resizes()).length;

    for (let i = 0; i < 10; i += 1) {
      const seen = await size();
      await page.setViewportSize({ width: 700 + 53 * i, height: 500 + 21 * i });
      await expect.poll(size).not.toEqual(seen);
    }
    const last = await size();
    await page.clock.runFor(59);
    expect((await resizes()).length).toBe(before);
    await page.clock.runFor(1);
    expect((await resizes()).slice(before)).toEqual([{ cmd: 'term_resize', args: { id: 'shell-x', ...last } }]);
  });

  it('copies a selection on Ctrl+C, interrupts without one, and never writes Ctrl+Shift+C', async () => {
    await installNative(page, { terminals: [three[2]] });
    const faces = await holdFaces(context);
    await page.goto(server.url, whileFacesHeld);
    await expect.poll(() => screen(page, 'shell-x')).toEqual(['scrollback of shell-x']);
    // The emulator takes the focus and a selection only once it is open in its pane, which waits
    // for the terminal face and the pane's first fit.
    faces();
    await paneSettled(page, 'shell-x');
    await page.evaluate(() => terms().V.get('shell-x')!.term.focus());
    const writes = async () => (await calls(page)).filter((c) => c.cmd === 'term_write').map((c) => c.args.data);
    const select = () => page.evaluate(() => terms().V.get('shell-x')!.term.select(0, 0, 21));
    const clipboard = () => selection(page, 'clipboard');
    const hasSelection = () => page.evaluate(() => terms().V.get('shell-x')!.term.hasSelection());

    await select();
    await page.keyboard.press('Control+c');
    await expect.poll(clipboard).toBe('scrollback of shell-x');
    expect(await hasSelection()).toBe(false);

    await hold(page, 'clipboard', '-');
    await select();
    await page.keyboard.press('Control+Shift+C');
    await expect.poll(clipboard).toBe('scrollback of shell-x');
    // Nothing selected: the clipboard keeps what it holds.
    await hold(page, 'clipboard', 'kept');
    await page.keyboard.press('Control+Shift+C');
    await flushed(page, 'shell-x');
    expect(await clipboard()).toBe('kept');

    await page.keyboard.press('Control+c');
    await expect.poll(writes).toEqual(['\x03']);
  });

  it('re-opens a dead agent pane on Enter, cleared, and ignores other keys there', async () => {
    await installNative(page, { terminals: [three[0]] });
    await page.goto(server.url);
    await settledScreen(page, 's1', ['scrollback of s1']);
    await fire(page, { code: 1, id: 's1', type: 'term_exit' });
    await flushed(page, 's1');
    expect(await screen(page, 's1')).toEqual(['scrollback of s1', '', '── Process exited with code 1. Press Enter to start it again, or Ctrl+Shift+W. ──']);
    expect(await page.evaluate(() => terms().W.panes.get('s1')!.exit)).toBe(1);

    await page.evaluate(() => terms().V.get('s1')!.term.focus());
    await page.keyboard.type('xy');
    await page.keyboard.press('Escape');
    await flushed(page, 's1');
    const sent = async () => (await termCalls(page)).filter((c) => c.cmd !== 'term_resize');
    expect((await sent()).map((c) => c.cmd)).toEqual(['term_list', 'term_attach']);

    await page.keyboard.press('Enter');
    await expect.poll(async () => (await sent()).map((c) => c.cmd)).toEqual(['term_list', 'term_attach', 'term_open_agent']);
    const open = (await sent())[2].args;
    const { cols, rows } = await page.evaluate(() => terms().V.get('s1')!);
    expect(open).toEqual({ id: 's1', cols, rows, onData: expect.stringMatching(/^__CHANNEL__:\d+$/) });
    expect(await screen(page, 's1')).toEqual([]);
    expect(await panes(page)).toEqual([{ id: 's1', kind: 'agent', title: 'Fix the parser', sub: 'Claude Code · Work · parser', alive: true }]);
  });

  it('shows a failed agent open in red with the hint, and sends no term_close when a dead pane closes', async () => {
    await installNative(page, { terminals: [three[0], three[2]], failOpenAgent: 'this agent is already running' });
    await page.goto(server.url);
    await expect.poll(() => paneIds(page)).toEqual(['s1', 'shell-x']);
    await fire(page, { code: null, id: 's1', type: 'term_exit' });
    await page.evaluate(() => terms().V.get('s1')!.term.focus());
    await page.keyboard.press('Enter');
    await expect.poll(() => page.evaluate(() => terms().W.panes.get('s1')!.error)).toBe('this agent is already running');
    await flushed(page, 's1');
    expect(await screen(page, 's1')).toEqual(['this agent is already running', 'Press Enter to try again, or Ctrl+Shift+W to close.']);

    await page.evaluate(() => terms().closePane('s1'));
    await page.evaluate(() => terms().closePane('shell-x'));
    const sent = (await termCalls(page)).filter((c) => c.cmd !== 'term_resize');
    expect(sent.map((c) => [c.cmd, c.args.id])).toEqual([
      ['term_list', undefined],
      ['term_attach', 's1'],
      ['term_attach', 'shell-x'],
      ['term_open_agent', 's1'],
      ['term_close', 'shell-x'],
    ]);
    expect(await page.evaluate(() => [terms().W.layout, terms().W.focus, terms().V.size])).toEqual([null, null, 0]);
  });

  // What git says when a worktree's branch name is not one it takes, as the start reports it.
  const gitReason = [
    "git worktree add -b bad branch..name /d/worktrees/proj/fix-s1 HEAD failed: Preparing worktree (new branch 'bad branch..name')",
    "fatal: 'bad branch..name' is not a valid branch name",
  ];

  it('starts every line of a failed agent open at the left edge, in the pane and in its log', async () => {
    await installNative(page, { failOpenAgent: gitReason.join('\n') });
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
    await page.evaluate(() => terms().openAgent('s1'));
    await expect.poll(() => page.evaluate(() => terms().W.panes.get('s1')?.error)).toBe(gitReason.join('\n'));
    await flushed(page, 's1');
    // Each line of the reason begins in column 0 of a row of its own (a long one wraps onto more).
    const rows = await page.evaluate(() => {
      const term = terms().V.get('s1')!.term;
      const buffer = term.buffer.active;
      const out: { text: string; wrapped: boolean }[] = [];
      for (let i = 0; i < buffer.length; i += 1) out.push({ text: buffer.getLine(i)!.translateToString(true), wrapped: buffer.getLine(i)!.isWrapped });
      return { cols: term.cols, rows: out.filter((r) => r.text !== '') };
    });
    const lines: string[] = [];
    for (const row of rows.rows) {
      if (row.wrapped) lines[lines.length - 1] += row.text;
      else lines.push(row.text);
    }
    expect(lines).toEqual([...gitReason, 'Press Enter to try again, or Ctrl+Shift+W to close.']);

    const panel = page.locator('.tile-problem[data-problem="s1"]');
    await expect.poll(() => panel.locator('p').first().textContent()).toBe("Fix the parser couldn't start");
    await panel.getByRole('button', { name: 'Show log' }).click();
    expect((await panel.locator('pre').textContent())!.split('\n')).toEqual([...gitReason, 'Press Enter to try again, or Ctrl+Shift+W to close.']);
    expect(problems).toEqual([]);
  });

  it('starts every line of a failed sign-in open at the left edge', async () => {
    await installNative(page, { failOpenSignIn: 'the sign-in program could not start:\nno such file or directory' });
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
    await page.getByRole('button', { name: '1 sign-in needs attention' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Sign in' }).click();
    await expect.poll(() => page.evaluate(() => terms().W.panes.get('signin-p1')?.alive)).toBe(false);
    await flushed(page, 'signin-p1');
    expect(await screen(page, 'signin-p1')).toEqual(['the sign-in program could not start:', 'no such file or directory']);
  });

  it('keeps a toast clear of an open problem panel', async () => {
    await installNative(page, { failOpenAgent: gitReason.join('\n'), failOpenShell: 'the shell could not be started' });
    await page.goto(server.url);
    await expect.poll(() => page.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
    await page.evaluate(() => terms().openAgent('s1'));
    const panel = page.locator('.tile-problem[data-problem="s1"]');
    await expect.poll(() => panel.count()).toBe(1);
    // Open, the log makes the panel taller.
    for (const showLog of [false, true]) {
      if (showLog) await panel.getByRole('button', { name: 'Show log' }).click();
      await page.evaluate(() => terms().openShell());
      const toast = page.locator('#toast[data-showing]');
      await expect.poll(() => toast.textContent()).toBe('the shell could not be started');
      const overlap = () =>
        page.evaluate(() => {
          const a = document.querySelector('#toast')!.getBoundingClientRect();
          const b = document.querySelector('.tile-problem')!.getBoundingClientRect();
          return Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top)) * Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left));
        });
      await expect.poll(overlap).toBe(0);
      expect(await page.evaluate(() => document.querySelector('#toast')!.getBoundingClientRect().top)).toBeGreaterThan(0);
    }
  });

  it('names the problem an agent printed just before it exited, and keeps that line in the log', async () => {
    await installNative(page, { terminals: [three[0]] });
    await page.goto(server.url);
    await settledScreen(page, 's1', ['scrollback of s1']);
    // The last bytes and the end arrive together, before the emulator has parsed the bytes.
    await page.evaluate(() => {
      const w = window as unknown as { __channels: { onmessage: (m: unknown) => void }[]; __fire: (n: string, p: object) => void };
      w.__channels[0].onmessage(new TextEncoder().encode('Error: not logged in. Please run /login\r\n').buffer);
      w.__fire('vellicor', { type: 'term_exit', id: 's1', code: 1 });
    });
    const panel = page.locator('.tile-problem[data-problem="s1"]');
    await expect.poll(() => panel.locator('p').first().textContent()).toBe('Sign-in needed');
    await panel.getByRole('button', { name: 'Show log' }).click();
    // The blank line is the one the exit line leaves above itself.
    expect(await panel.locator('pre').textContent()).toBe('scrollback of s1\nError: not logged in. Please run /login\n');
    expect(problems).toEqual([]);
  });

  it('holds the output back while the emulator is behind, and lets it go once it has caught up', async () => {
    await installNative(page, { terminals: [three[2]] });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    const answers = await page.evaluate(async () => {
      const channel = (window as unknown as { __channels: { onmessage: (m: unknown) => unknown }[] }).__channels[0];
      const small = channel.onmessage(new TextEncoder().encode('small\r\n').buffer);
      const big = channel.onmessage(new TextEncoder().encode('y\r\n'.repeat(80_000)).buffer);
      const held = big instanceof Promise;
      await big;
      return { small: small === undefined, held, left: terms().V.get('shell-x')!.pending };
    });
    expect(answers).toEqual({ small: true, held: true, left: expect.any(Number) });
    expect(answers.left).toBeLessThanOrEqual(32 * 1024);
  });

  it('re-attaches a pane whose output overflowed and shows the scrollback once, then the new bytes in order', async () => {
    await installNative(page, { terminals: [three[2]], hold: ['term_attach'] });
    await page.goto(server.url);
    const release = () => page.evaluate(() => (window as unknown as { __release: () => void }).__release());
    const push = (n: number, text: string) =>
      page.evaluate(
        ({ n, text }) => {
          const channels = (window as unknown as { __channels: { onmessage: (m: unknown) => unknown; onoverflow?: () => void }[] }).__channels;
          channels[n].onmessage(new TextEncoder().encode(text).buffer);
        },
        { n, text },
      );
    const attaches = async () => (await calls(page)).filter((c) => c.cmd === 'term_attach').map((c) => c.args.onData);
    await expect.poll(attaches).toEqual(['__CHANNEL__:0']);
    await release();
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);

    await push(0, 'old\r\n');
    await page.evaluate(() => (window as unknown as { __channels: { onoverflow: () => void }[] }).__channels[0].onoverflow());
    await expect.poll(attaches).toEqual(['__CHANNEL__:0', '__CHANNEL__:1']);
    await push(1, 'early ');
    await push(0, 'dropped ');
    await release();
    await push(1, 'late');
    await flushed(page, 'shell-x');
    await settledScreen(page, 'shell-x', ['scrollback of shell-x', 'early late']);
    expect(problems).toEqual([]);
  });

  it('re-attaches after a long flood into the same line storage, leaving none of the earlier lines', async () => {
    await installNative(page, { terminals: [three[2]], attachLines: 6000, hold: ['term_attach'] });
    const faces = await holdFaces(context);
    await page.goto(server.url, whileFacesHeld);
    const release = () => page.evaluate(() => (window as unknown as { __release: () => void }).__release());
    const attaches = async () => (await calls(page)).filter((c) => c.cmd === 'term_attach').length;
    // The flood comes once the pane has its size: parsed at the emulator's first size, it would
    // leave the buffer short of the lines a taller pane keeps.
    await expect.poll(attaches).toBe(1);
    faces();
    await expect.poll(() => page.evaluate(() => terms().V.get('shell-x')!.rows)).toBeGreaterThan(0);
    await release();
    await expect.poll(async () => (await screen(page, 'shell-x')).at(-1)).toBe('a1-6000');
    // The emulator's own line objects (not part of its public interface): a re-attach that built a
    // new buffer would leave thousands of them to the collector on every overflow of a flood.
    const before = await page.evaluate(() => {
      const term = terms().V.get('shell-x')!.term as unknown as { _core: { buffer: { lines: { length: number; get(i: number): object } } } };
      const lines = term._core.buffer.lines;
      const all: object[] = [];
      for (let i = 0; i < lines.length; i += 1) all.push(lines.get(i));
      (window as unknown as { __before: object[] }).__before = all;
      (window as unknown as { __channels: { onmessage: (m: unknown) => unknown }[] }).__channels[0].onmessage(
        new TextEncoder().encode('\x1b[31mcut \x1b[4').buffer,
      );
      return { length: lines.length, kept: terms().V.get('shell-x')!.term.options.scrollback! + terms().V.get('shell-x')!.term.rows };
    });
    expect(before.length).toBe(before.kept);
    await page.evaluate(() => (window as unknown as { __channels: { onoverflow: () => void }[] }).__channels[0].onoverflow());
    await expect.poll(attaches).toBe(2);
    await release();
    await expect.poll(async () => (await screen(page, 'shell-x')).at(-1)).toBe('a2-6000');
    await flushed(page, 'shell-x');
    // The last lines the emulator keeps, the first of them at its very top: the cursor's line is the last.
    const expected = Array.from({ length: before.kept - 1 }, (_, i) => `a2-${6000 - before.kept + 2 + i}`);
    expect(await screen(page, 'shell-x')).toEqual(expected);
    const reused = await page.evaluate(() => {
      const term = terms().V.get('shell-x')!.term as unknown as { _core: { buffer: { lines: { length: number; get(i: number): object } } } };
      const old = new Set((window as unknown as { __before: object[] }).__before);
      const lines = term._core.buffer.lines;
      let fresh = 0;
      for (let i = 0; i < lines.length; i += 1) if (!old.has(lines.get(i))) fresh += 1;
      return fresh;
    });
    expect(reused).toBe(0);
    // The colour set before the overflow and the sequence cut short there do not reach the new text.
    const look = await page.evaluate(() => {
      const b = terms().V.get('shell-x')!.term.buffer.active;
      const cell = b.getLine(b.length - 2)!.getCell(0)!;
      return { fg: cell.getFgColorMode(), underline: cell.isUnderline() };
    });
    expect(look).toEqual({ fg: 0, underline: 0 });
    expect(problems).toEqual([]);
  });

  it('sends input one write at a time, a long paste in pieces', async () => {
    await installNative(page, { terminals: [three[2]], hold: ['term_write'] });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    const writes = async () => (await calls(page)).filter((c) => c.cmd === 'term_write').map((c) => String(c.args.data));
    const release = () => page.evaluate(() => (window as unknown as { __release: () => void }).__release());
    const input = (text: string) => page.evaluate((t) => terms().V.get('shell-x')!.term.input(t), text);
    await input('a');
    await input('b');
    await input('x'.repeat(300_000));
    await expect.poll(async () => (await writes()).map((w) => w.length)).toEqual([1]);
    await release();
    await expect.poll(async () => (await writes()).map((w) => w.length)).toEqual([1, 262_144]);
    await release();
    await expect.poll(async () => (await writes()).map((w) => w.length)).toEqual([1, 262_144, 300_001 - 262_144]);
    await release();
    expect((await writes()).join('')).toBe('ab' + 'x'.repeat(300_000));
  });

  // Every size each pane's emulator takes, from its creation on (its first fit included).
  const recordSizes = (p: Page) =>
    p.evaluate(() => {
      const sizes: Record<string, [number, number][]> = {};
      (window as unknown as { __sizes: typeof sizes }).__sizes = sizes;
      const V = terms().V;
      const set = V.set.bind(V);
      V.set = (id, entry) => {
        const taken: [number, number][] = (sizes[id] = []);
        entry.term.onResize(({ cols, rows }) => taken.push([cols, rows]));
        return set(id, entry);
      };
    });
  it.each([
    { kind: 'shell', open: 'term_open_shell', id: '' },
    { kind: 'agent', open: 'term_open_agent', id: 's1' },
    { kind: 'signin', open: 'term_open_sign_in', id: 'signin-p1' },
  ])('starts a new $kind pane, the first and one after the last was closed, at the size its pane shows', async ({ kind, open, id: known }) => {
    await installNative(page, {});
    await page.goto(server.url);
    await expect.poll(async () => (await calls(page)).some((c) => c.cmd === 'ui_ready')).toBe(true);
    await recordSizes(page);
    const openPane = () =>
      page.evaluate((k) => {
        if (k === 'shell') void terms().openShell('proj');
        else if (k === 'agent') void terms().openAgent('s1');
        else void terms().openSignIn('p1');
      }, kind);
    for (const round of [1, 2]) {
      await openPane();
      await expect.poll(() => paneIds(page)).toHaveLength(1);
      const id = known || (await paneIds(page))[0];
      await paneSettled(page, id);
      const opens = (await calls(page)).filter((c) => c.cmd === open);
      expect(opens).toHaveLength(round);
      const asked = { cols: opens[round - 1].args.cols, rows: opens[round - 1].args.rows };
      const shown = await page.evaluate((paneId) => {
        const entry = terms().V.get(paneId)!;
        const fit = entry.fit.proposeDimensions()!;
        return { term: { cols: entry.term.cols, rows: entry.term.rows }, fit: { cols: fit.cols, rows: fit.rows } };
      }, id);
      expect(shown.fit).toEqual(shown.term);
      expect(asked, `round ${round}`).toEqual(shown.term);
      // The emulator took that size once, from its default one, and the program was never given
      // another (the resize that follows the first fit carries the same size).
      const sizes = await page.evaluate((paneId) => (window as unknown as { __sizes: Record<string, [number, number][]> }).__sizes[paneId], id);
      expect(sizes, `round ${round}`).toEqual([[asked.cols, asked.rows]]);
      const resized = (await calls(page)).filter((c) => c.cmd === 'term_resize' && c.args.id === id).map((c) => c.args);
      for (const to of resized) expect(to).toEqual({ id, ...asked });
      await page.evaluate((paneId) => terms().closePane(paneId), id);
      await expect.poll(() => page.locator('#workspace.empty-grid').count()).toBe(1);
    }
    expect(problems).toEqual([]);
  });

  it.each([
    { name: 'sends what was typed into a new shell once its terminal runs', failOpenShell: undefined, sent: ['ls -l\rpwd\r'] },
    { name: 'drops what was typed into a shell whose open failed', failOpenShell: 'no shell', sent: [] },
  ])('$name', async ({ failOpenShell, sent }) => {
    await installNative(page, { hold: ['term_open_shell'], failOpenShell });
    await page.goto(server.url);
    await expect.poll(async () => (await calls(page)).some((c) => c.cmd === 'ui_ready')).toBe(true);
    await page.evaluate(() => void terms().openShell('proj'));
    await expect.poll(async () => (await calls(page)).some((c) => c.cmd === 'term_open_shell')).toBe(true);
    const id = (await paneIds(page))[0];
    // Typed while the open is under way: there is no terminal to take it yet.
    await page.evaluate((paneId) => terms().V.get(paneId)!.term.input('ls -l\r'), id);
    await page.evaluate((paneId) => terms().V.get(paneId)!.term.input('pwd\r'), id);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
    const order = async () => (await calls(page)).filter((c) => c.cmd === 'term_open_shell' || c.cmd === 'term_write').map((c) => (c.cmd === 'term_write' ? String(c.args.data) : c.cmd));
    expect(await order()).toEqual(['term_open_shell']);
    await page.evaluate(() => (window as unknown as { __release: () => void }).__release());
    if (failOpenShell) await expect.poll(() => paneIds(page)).toEqual([]);
    else await paneSettled(page, id);
    await expect.poll(order).toEqual(['term_open_shell', ...sent]);
  });

  it('gives a terminal whose open answered late the size its pane shows by then', async () => {
    await installNative(page, { hold: ['term_open_shell'] });
    await page.goto(server.url);
    await expect.poll(async () => (await calls(page)).some((c) => c.cmd === 'ui_ready')).toBe(true);
    await page.evaluate(() => void terms().openShell('proj'));
    const sent = async () => (await termCalls(page)).filter((c) => c.cmd === 'term_open_shell' || c.cmd === 'term_resize');
    await expect.poll(async () => (await sent()).some((c) => c.cmd === 'term_open_shell')).toBe(true);
    const asked = (await sent()).find((c) => c.cmd === 'term_open_shell')!.args;
    const id = String(asked.id);
    // The pane changes size while the open is under way; the resize that goes out meanwhile finds
    // no terminal on the native side.
    await page.setViewportSize({ width: 900, height: 560 });
    const size = () => page.evaluate((paneId) => ({ cols: terms().V.get(paneId)!.cols, rows: terms().V.get(paneId)!.rows }), id);
    await expect.poll(async () => (await size()).cols).not.toBe(asked.cols);
    await expect.poll(() => page.evaluate((paneId) => terms().V.get(paneId)!.t === undefined, id)).toBe(true);
    const before = (await sent()).length;
    await page.evaluate(() => (window as unknown as { __release: () => void }).__release());
    await expect.poll(async () => (await sent()).length).toBe(before + 1);
    expect((await sent())[before]).toEqual({ cmd: 'term_resize', args: { id, ...(await size()) } });
  });

  it('draws an 8 px scroll bar in the terminal', async () => {
    await installNative(page, { terminals: [three[2]] });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    const width = () =>
      page.evaluate(() => document.querySelector('[data-term="shell-x"] .xterm-scrollable-element > .scrollbar.vertical')?.getBoundingClientRect().width);
    await expect.poll(width).toBe(8);
  });

  it('draws the scroll bar and its edge line in the theme colours, light and dark', async () => {
    await page.emulateMedia({ colorScheme: 'light' });
    await page.addInitScript(() => localStorage.setItem('brenmoor.theme', 'system'));
    await installNative(page, { terminals: [three[2]] });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    // The edge line's pixel on the ruler's canvas, the slider's colour, and the tokens they take.
    const look = () =>
      page.evaluate(() => {
        const host = document.querySelector('[data-term="shell-x"]')!;
        const ruler = host.querySelector<HTMLCanvasElement>('canvas.xterm-decoration-overview-ruler')!;
        const edge = [...ruler.getContext('2d')!.getImageData(0, Math.floor(ruler.height / 2), 1, 1).data];
        const probe = document.createElement('canvas').getContext('2d')!;
        probe.fillStyle = getComputedStyle(document.documentElement).getPropertyValue('--border');
        probe.fillRect(0, 0, 1, 1);
        const border = [...probe.getImageData(0, 0, 1, 1).data];
        const slider = getComputedStyle(host.querySelector('.scrollbar.vertical > .slider')!).backgroundColor;
        const foreground = getComputedStyle(document.body).color.replace(/^rgb\((.*)\)$/, 'rgba($1, 0.14)');
        return { edge, border, slider, foreground };
      });
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(scheme === 'dark');
      await expect.poll(async () => (await look()).edge).toEqual((await look()).border);
      const { slider, foreground } = await look();
      expect(slider).toBe(foreground);
    }
  });

  it('drops bytes that arrive after the pane closed', async () => {
    await installNative(page, { terminals: [three[2]] });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    await page.evaluate(() => {
      const channel = (window as unknown as { __channels: { onmessage: (m: unknown) => void }[] }).__channels[0];
      channel.onmessage(new TextEncoder().encode('one ').buffer);
      channel.onmessage(new TextEncoder().encode('two '));
      channel.onmessage([...new TextEncoder().encode('three')]);
    });
    await flushed(page, 'shell-x');
    expect(await screen(page, 'shell-x')).toEqual(['scrollback of shell-x', 'one two three']);
    await page.evaluate(() => {
      terms().closePane('shell-x');
      (window as unknown as { __channels: { onmessage: (m: unknown) => void }[] }).__channels[0].onmessage(new Uint8Array([65]).buffer);
    });
    expect(problems).toEqual([]);
  });

  it('opens only web links, through open_url; file: links stay closed', async () => {
    await installNative(page, { terminals: [three[2]] });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    const popups: string[] = [];
    page.on('popup', (p) => popups.push(p.url()));
    await page.evaluate(() => {
      const link = (uri: string, text: string) => `\x1b]8;;${uri}\x07${text}\x1b]8;;\x07`;
      terms()
        .V.get('shell-x')!
        .term.write(`\x1b[2J\x1b[H${link('file:///etc/passwd', 'local-file')}\r\nfile:///etc/hostname\r\n${link('https://example.org/a', 'web-page')}\r\nhttps://example.org/b\r\n`);
    });
    await flushed(page, 'shell-x');
    const clickRow = (row: number) => clickCell(page, 'shell-x', row);
    const opened = async () => (await termCalls(page)).filter((c) => c.cmd === 'open_url').map((c) => c.args.url);

    await clickRow(2);
    await expect.poll(opened).toEqual(['https://example.org/a']);
    await clickRow(3);
    await expect.poll(opened).toEqual(['https://example.org/a', 'https://example.org/b']);
    // Not links to open: nothing to wait for under the pointer.
    await clickCell(page, 'shell-x', 0, { link: false });
    await clickCell(page, 'shell-x', 1, { link: false });
    await clickRow(2);
    await expect.poll(opened).toHaveLength(3);
    expect(await opened()).toEqual(['https://example.org/a', 'https://example.org/b', 'https://example.org/a']);
    expect(popups).toEqual([]);
  });

  it('shows a refused link as a toast', async () => {
    await installNative(page, { terminals: [three[2]], failOpenUrl: 'the address is not allowed' });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    await page.evaluate(() => terms().V.get('shell-x')!.term.write('\x1b[2J\x1b[Hhttps://example.org/c\r\n'));
    await flushed(page, 'shell-x');
    await clickCell(page, 'shell-x', 0);
    await expect.poll(() => page.evaluate(() => window.__vellicor!.state.toast?.text)).toBe('the address is not allowed');
  });

  it('copies the selection on a right click, and pastes the clipboard without one', async () => {
    await installNative(page, { terminals: [three[2]] });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    const host = page.locator('[data-term="shell-x"]');
    await page.evaluate(() => terms().V.get('shell-x')!.term.select(0, 0, 10));
    await host.click({ button: 'right' });
    await expect.poll(() => selection(page, 'clipboard')).toBe('scrollback');
    expect(await page.evaluate(() => terms().V.get('shell-x')!.term.hasSelection())).toBe(false);

    await hold(page, 'clipboard', 'ls -l');
    await host.click({ button: 'right' });
    await expect.poll(async () => (await calls(page)).filter((c) => c.cmd === 'term_write').map((c) => c.args)).toEqual([{ id: 'shell-x', data: 'ls -l' }]);
  });

  it('pastes the primary selection on a middle click, never the clipboard; on a link it only opens the link', async () => {
    await installNative(page, { terminals: [three[2]] });
    await page.goto(server.url);
    await settledScreen(page, 'shell-x', ['scrollback of shell-x']);
    // A detected address, and a hyperlink the program marked.
    await page.evaluate(() => terms().V.get('shell-x')!.term.write('\x1b[2J\x1b[Hhttps://example.org/m\r\n\x1b]8;;https://example.org/n\x07web-page\x1b]8;;\x07\r\n'));
    await flushed(page, 'shell-x');
    await hold(page, 'clipboard', 'rm -r build');
    await hold(page, 'primary', 'ls -l');
    const writes = async () => (await calls(page)).filter((c) => c.cmd === 'term_write').map((c) => c.args.data);
    const opened = async () => (await termCalls(page)).filter((c) => c.cmd === 'open_url').map((c) => c.args.url);
    for (const row of [0, 1]) await clickCell(page, 'shell-x', row, { button: 'middle' });
    await expect.poll(opened).toEqual(['https://example.org/m', 'https://example.org/n']);
    const beside = await cellAt(page, 'shell-x', 3);
    await page.mouse.move(beside.x, beside.y);
    await page.mouse.click(beside.x, beside.y, { button: 'middle' });
    // Read in the order of the clicks: a paste for a link would have come first.
    await expect.poll(writes).toEqual(['ls -l']);
    expect(await opened()).toHaveLength(2);
  });

  it('closes a shell again whose open answers after its pane was closed', async () => {
    await installNative(page, { hold: ['term_open_shell'] });
    await page.goto(server.url);
    await expect.poll(async () => (await calls(page)).some((c) => c.cmd === 'ui_ready')).toBe(true);
    await page.evaluate(() => void terms().openShell('proj'));
    // A resize may go out while the open is under way; it is not what this test is about.
    const sent = async () => (await termCalls(page)).filter((c) => c.cmd !== 'term_resize');
    await expect.poll(async () => (await sent()).map((c) => c.cmd)).toEqual(['term_list', 'term_open_shell']);
    const open = (await sent())[1].args;
    const id = String(open.id);
    expect(open).toEqual({ id, projectId: 'proj', cols: expect.any(Number), rows: expect.any(Number), onData: expect.any(String) });
    await page.evaluate((paneId) => terms().closePane(paneId), id);
    await page.evaluate(() => (window as unknown as { __release: () => void }).__release());
    await expect.poll(async () => (await sent()).map((c) => [c.cmd, c.args.id])).toEqual([
      ['term_list', undefined],
      ['term_open_shell', id],
      ['term_close', id],
      ['term_close', id],
    ]);
    expect(await paneIds(page)).toEqual([]);
    expect(problems).toEqual([]);
  });
});
