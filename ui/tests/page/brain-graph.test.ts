// The brain's map on the built page in the browser preview: picking and panning, the wheel, fitting
// again, resizing, the tooltip, rebuilding with and without reduced motion, and the enlarged overlay.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { pageSuite } from './harness';
import { handoff, note, task } from '../../src/state/test-support';
import { preview, session, type Preview } from './preview-data';

const suite = pageSuite({ viewport: { width: 1320, height: 840 }, reducedMotion: 'reduce' });
let page: Page;
let problems: string[];
beforeEach(() => {
  ({ page, problems } = suite);
});

const brain = {
  tasks: [task(1, { title: 'Tokens', status: 'claimed', claimed_by: 'alice' }), task(2, { title: 'Docs' })],
  notes: [note(3, { author: 'bob (codex)', body: 'Keep it small. Really.', kind: 'decision' })],
  handoffs: [handoff(4, { from_agent: 'alice', to_agent: 'bob', summary: 'Lexer ready' })],
};

type WithBrain = { __VELLICOR_PREVIEW__: Preview & { brain: typeof brain } };

async function openMap(p: Page, beforeTab?: () => Promise<void>) {
  const sessions = [session('s1', { name: 'alice' }), session('s2', { name: 'bob', provider: 'codex' })];
  await preview(p, { sessions }, { 'vellicor.drawer': 'open' }, { brain });
  await p.goto(suite.server.url);
  await beforeTab?.();
  await p.getByRole('tab', { name: 'Project brain' }).click();
  // The map sits below the panel's lists; the pointer reaches only what is on the screen.
  await p.locator('#drawer [data-slot=brain-graph] canvas').scrollIntoViewIfNeeded();
}

type Shown = {
  nodes: { id: string; x: number; y: number; tx: number; ty: number }[];
  view: { x: number; y: number; k: number };
};

// The map's nodes and view, and where a node is on the screen.
const shown = (p: Page, scope = '#drawer'): Promise<Shown> =>
  p.evaluate((sel) => {
    const el = document.querySelector(`${sel} [data-slot=brain-graph]`) as HTMLElement & { __graph: any };
    const g = el.__graph;
    return { nodes: g.nodes.map(({ id, x, y, tx, ty }: Shown['nodes'][0]) => ({ id, x, y, tx, ty })), view: g.view() };
  }, scope);

async function onScreen(p: Page, id: string, scope = '#drawer') {
  const { nodes, view } = await shown(p, scope);
  const rect = (await p.locator(`${scope} [data-slot=brain-graph] canvas`).boundingBox())!;
  const node = nodes.find((n) => n.id === id)!;
  return { x: rect.x + view.x + view.k * node.x, y: rect.y + view.y + view.k * node.y };
}

async function press(p: Page, from: { x: number; y: number }, dx: number) {
  await p.mouse.move(from.x, from.y);
  await p.mouse.down();
  await p.mouse.move(from.x + dx, from.y);
  await p.mouse.up();
}

// The name on the panel's card of the picked dot, or null while none is picked.
const picked = async (p: Page) => {
  const card = p.locator('#drawer [data-node-detail]');
  return (await card.count()) ? card.locator('span').nth(1).textContent() : null;
};

describe('brain graph', () => {
  it('names what it draws', async () => {
    await openMap(page);
    // The project, alice, bob, two tasks, a note and a handoff.
    await expect.poll(() => page.locator('#drawer canvas').getAttribute('aria-label')).toBe('Chart of parser: 7 items');
    expect(problems).toEqual([]);
  });

  it('picks the node under a press that travels 3 px, and pans for one that travels 4 px', async () => {
    await openMap(page);
    const before = (await shown(page)).view;
    await press(page, await onScreen(page, 'agent:alice'), 3);
    await expect.poll(() => picked(page)).toBe('alice');
    expect((await shown(page)).view).toEqual(before);

    await press(page, await onScreen(page, 'agent:bob'), 4);
    expect((await shown(page)).view).toEqual({ ...before, x: before.x + 4 });
    expect(await picked(page)).toBe('alice');

    // A click on empty space clears the pick.
    await press(page, { x: (await onScreen(page, 'project')).x + 60, y: (await onScreen(page, 'project')).y }, 0);
    await expect.poll(() => picked(page)).toBe(null);
  });

  it('zooms within [0.35, 5] without scrolling the drawer, and fits again on a double click', async () => {
    await openMap(page);
    const fitted = (await shown(page)).view;
    const centre = await onScreen(page, 'project');
    await page.evaluate(() => {
      (window as unknown as { wheels: boolean[] }).wheels = [];
      const seen = (window as unknown as { wheels: boolean[] }).wheels;
      document.addEventListener('wheel', (e) => seen.push(e.defaultPrevented));
    });
    const drawerScroll = () => page.locator('#drawer canvas').evaluate((el) => el.closest('.overflow-y-auto')!.scrollTop);
    const scrolled = await drawerScroll();
    expect(scrolled).toBeGreaterThan(0);
    await page.mouse.move(centre.x, centre.y);
    await page.mouse.wheel(0, 4000);
    await expect.poll(async () => (await shown(page)).view.k).toBe(0.35);
    await page.mouse.wheel(0, -8000);
    await expect.poll(async () => (await shown(page)).view.k).toBe(5);
    expect(await page.evaluate(() => (window as unknown as { wheels: boolean[] }).wheels)).toEqual([true, true]);
    // The drawer's body, which scrolls, stayed where the map was scrolled into view.
    expect(await drawerScroll()).toBe(scrolled);

    await page.mouse.dblclick(centre.x + 100, centre.y + 100);
    expect((await shown(page)).view).toEqual(fitted);
    const box = (await page.locator('#drawer canvas').boundingBox())!;
    const k = Math.min(1.5, Math.min(box.width, box.height) / 540);
    expect(fitted).toEqual({ x: box.width / 2, y: box.height / 2, k });
  });

  it('fits an untouched view to a new size, and keeps a view the user moved', async () => {
    await openMap(page);
    const canvas = page.locator('#drawer canvas');
    // The canvas's backing store follows its size once the size change has been observed.
    const measured = () =>
      canvas.evaluate((el: HTMLCanvasElement) => ({
        css: el.getBoundingClientRect().width,
        store: el.width / devicePixelRatio,
      }));
    const wide = (await measured()).css;
    await page.setViewportSize({ width: 1179, height: 840 });
    await expect.poll(async () => (await measured()).store).not.toBe(wide);
    const narrow = (await measured()).css;
    expect((await shown(page)).view.x).toBe(narrow / 2);

    const centre = await onScreen(page, 'project');
    await press(page, { x: centre.x + 60, y: centre.y }, 10);
    const moved = (await shown(page)).view;
    expect(moved.x).toBe(narrow / 2 + 10);
    await page.setViewportSize({ width: 1320, height: 840 });
    await expect.poll(async () => (await measured()).store).toBe(wide);
    expect((await shown(page)).view).toEqual(moved);
  });

  it("draws in the new theme's colours once the root's theme class changes", async () => {
    await openMap(page);
    // The colour of the backing store's pixel at the centre of the project's square.
    const projectPixel = () =>
      page.locator('#drawer canvas').evaluate((el: HTMLCanvasElement) => {
        const view = (el.parentElement as HTMLElement & { __graph: { view: () => { x: number; y: number } } }).__graph.view();
        const at = (v: number) => Math.round(v * devicePixelRatio);
        return Array.from(el.getContext('2d')!.getImageData(at(view.x), at(view.y), 1, 1).data);
      });
    expect(await projectPixel()).toEqual([11, 11, 13, 255]);
    await page.evaluate(() => document.documentElement.classList.add('dark'));
    await expect.poll(projectPixel).toEqual([237, 237, 240, 255]);
  });

  it("shows a hovered item's label and second line until the pointer leaves", async () => {
    await openMap(page);
    const tip = page.locator('#drawer [data-slot=brain-graph-tip]');
    const handoff = await onScreen(page, 'handoff:4');
    await page.mouse.move(handoff.x, handoff.y);
    await expect.poll(() => tip.textContent()).toBe('Lexer ready · alice → bob');
    await page.mouse.move(5, 5);
    await expect.poll(() => tip.count()).toBe(0);
  });
});

type Built = HTMLElement & { __graph: { settled: () => boolean; nodes: Shown['nodes'] } };
type Before = { __before?: unknown };

// Lets bob claim the open task in the preview (which moves it from the outer ring to his) and tells
// the page the brain changed, remembering the build before.
const claimTask = (p: Page) =>
  p.evaluate(() => {
    const el = document.querySelector('#drawer [data-slot=brain-graph]') as Built;
    (window as Before).__before = el.__graph;
    const task = (window as unknown as WithBrain).__VELLICOR_PREVIEW__.brain.tasks[1];
    Object.assign(task, { status: 'claimed', claimed_by: 'bob' });
    window.__vellicor!.emit('vellicor', { type: 'brain_changed', project_id: 'proj' });
  });

const rebuilt = (p: Page) =>
  p.evaluate(() => (document.querySelector('#drawer [data-slot=brain-graph]') as Built).__graph !== (window as Before).__before);

const atTargets = (p: Page) => shown(p).then(({ nodes }) => nodes.every((n) => n.x === n.tx && n.y === n.ty));

// The first look at the build after `claimTask`, taken as soon as it exists: whether it had
// settled and whether every dot sat at its target.
const firstLook = (p: Page) =>
  p.evaluate(async () => {
    const el = document.querySelector('#drawer [data-slot=brain-graph]') as Built;
    while (el.__graph === (window as Before).__before) await new Promise((resolve) => setTimeout(resolve, 0));
    const g = el.__graph;
    return { settled: g.settled(), atTargets: g.nodes.every((n) => n.x === n.tx && n.y === n.ty) };
  });

const settled = () => (document.querySelector('#drawer [data-slot=brain-graph]') as Built).__graph.settled();

describe('rebuilding', () => {
  it('with reduced motion places every dot at its target at once', async () => {
    await openMap(page);
    await claimTask(page);
    expect(await firstLook(page)).toEqual({ settled: true, atTargets: true });
  });

  it('otherwise moves the dots for 620 ms after mounting and for 200 ms after a rebuild (page clock)', async () => {
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
    await openMap(page, () => page.clock.pauseAt(new Date('2026-01-01T00:01:00Z')));
    const isSettled = () => page.evaluate(settled);
    expect(await atTargets(page)).toBe(false);
    await page.clock.runFor(600);
    expect(await isSettled()).toBe(false);
    await page.clock.runFor(40);
    expect(await isSettled()).toBe(true);
    expect(await atTargets(page)).toBe(true);

    await claimTask(page);
    await expect.poll(() => rebuilt(page)).toBe(true);
    expect(await atTargets(page)).toBe(false);
    await page.clock.runFor(180);
    expect(await isSettled()).toBe(false);
    await page.clock.runFor(40);
    expect(await isSettled()).toBe(true);
    expect(await atTargets(page)).toBe(true);
  });

  it('keeps the built map when only a summary changes', async () => {
    await openMap(page);
    const same = await page.evaluate(async () => {
      const el = document.querySelector('#drawer [data-slot=brain-graph]') as Built;
      const old = el.__graph;
      const version = window.__vellicor!.state.version;
      (window as unknown as WithBrain).__VELLICOR_PREVIEW__.brain.handoffs[0].summary = 'Other words';
      window.__vellicor!.emit('vellicor', { type: 'brain_changed', project_id: 'proj' });
      while (window.__vellicor!.state.version < version + 2) await new Promise((resolve) => setTimeout(resolve, 0));
      return el.__graph === old;
    });
    expect(same).toBe(true);
  });
});

describe('overlay', () => {
  it('has a picked dot of its own and closes on a press on the backdrop, not on one inside it', async () => {
    await openMap(page);
    await page.getByRole('button', { name: 'Open the map large' }).click();
    const dialog = page.getByRole('dialog', { name: 'parser graph' });
    await dialog.waitFor();
    await press(page, await onScreen(page, 'agent:bob', '[role=dialog]'), 0);
    await expect.poll(() => dialog.locator('[data-node-detail] span').nth(1).textContent()).toBe('bob');
    expect(await picked(page)).toBe(null);

    await page.mouse.click(400, 50);
    expect(await dialog.count()).toBe(1);
    await page.mouse.click(400, 10);
    expect(await dialog.count()).toBe(0);
    expect(await page.evaluate(() => window.__vellicor!.state.drawerOpen)).toBe(true);
  });
});
