// The brain panel on the built page: in the browser preview, and against a stand-in for the
// injected desktop API where it adds a task.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';

import { pageSuite } from './harness';
import type { Handoff, Note } from '@/ipc/types';
import { handoff as brainHandoff, note as brainNote, task } from '../../src/state/test-support';
import { dialogKind, load as loadPage, preview, session } from './preview-data';

const suite = pageSuite({ viewport: { width: 1320, height: 840 }, reducedMotion: 'reduce' });
let page: Page;
let problems: string[];
let server: { url: string };
beforeEach(() => {
  ({ page, problems, server } = suite);
});

const load = (p: Page) => loadPage(p, server.url);
const onBrainTab = { 'vellicor.drawer': 'open' };

// Handoffs from Ada to Bo; notes by Alice.
const handoff = (id: number, over: Partial<Handoff> = {}) => brainHandoff(id, { from_agent: 'Ada', to_agent: 'Bo', ...over });
const note = (id: number, kind: string, over: Partial<Note> = {}) =>
  brainNote(id, { kind, author: 'Alice (claude)', body: `Use plan ${id}. It keeps the API.`, ...over });

async function openBrain(p: Page) {
  await p.getByRole('tab', { name: 'Project brain' }).click();
}

const handoffIds = (p: Page) => p.locator('#drawer article.handoff').evaluateAll((els) => els.map((el) => el.id));

describe('brain panel', () => {
  it('reads "No project yet." without a project', async () => {
    await preview(page, { projects: [] }, onBrainTab);
    await load(page);
    await openBrain(page);
    await expect.poll(() => page.getByRole('tabpanel', { name: 'Project brain' }).textContent()).toBe('No project yet.');
    expect(problems).toEqual([]);
  });

  it('shows the 12 newest of 15 handoffs, newest first', async () => {
    await preview(page, {}, onBrainTab, { brain: { tasks: [], notes: [], handoffs: Array.from({ length: 15 }, (_, i) => handoff(i + 1)) } });
    await load(page);
    await openBrain(page);
    await expect.poll(() => handoffIds(page)).toEqual([15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4].map((id) => `handoff-${id}`));
    const article = page.locator('#handoff-15');
    expect(await article.getAttribute('data-handoff')).toBe('15');
    expect(await article.getAttribute('tabindex')).toBe('-1');
    expect(await page.getByRole('article', { name: 'Ada handed off to Bo' }).count()).toBe(12);
  });

  it('lists the 10 newest decisions and reviews, never a plain note, with bare authors', async () => {
    const notes = [
      ...Array.from({ length: 11 }, (_, i) => note(i + 1, i % 3 ? 'decision' : 'review')),
      note(12, 'note', { body: 'Just a note.' }),
    ];
    await preview(page, {}, onBrainTab, { brain: { tasks: [], notes, handoffs: [] } });
    await load(page);
    await openBrain(page);
    const rows = page.getByRole('region', { name: 'Decisions and reviews' }).locator('[data-note]');
    await expect.poll(() => rows.count()).toBe(10);
    expect(await rows.first().textContent()).toBe('Decision · Alice · Use plan 11.');
    expect(await rows.evaluateAll((els) => els.map((el) => el.getAttribute('data-note')))).toEqual(['11', '10', '9', '8', '7', '6', '5', '4', '3', '2']);
    await rows.nth(1).getByRole('button').click();
    expect(await rows.nth(1).textContent()).toBe('Review · Alice · Use plan 10.Use plan 10. It keeps the API.');
  });

  it('tells where each handoff stands, what comes next, and its evidence', async () => {
    const handoffs = [
      handoff(1, { to_agent: null, branch: 'feat', test: { command: 'npm test', passed: true, summary: '12 passed' } }),
      handoff(2, { branch: 'feat' }),
      handoff(3, { status: 'in_review', to_agent: null, reviewer: 'Rev' }),
      handoff(4, { status: 'picked_up', picked_up_by: 'Bo', open_question: 'Keep it?', commit: '0123456789abcdef', review_verdict: 'approved', reviewer: 'Rev' }),
    ];
    await preview(page, {}, onBrainTab, { brain: { tasks: [], notes: [], handoffs } });
    await load(page);
    await openBrain(page);
    const first = page.locator('#handoff-1');
    await expect.poll(() => first.locator('h4').textContent()).toBe('Adaany agent');
    expect(await first.getByRole('img', { name: 'handed off to' }).count()).toBe(1);
    expect(await first.locator('[data-next]').textContent()).toBe('Waiting for any agent to pick it up.');
    const evidence = first.getByRole('button', { name: 'Evidence · test passed' });
    await evidence.click();
    expect(await first.locator('dl').last().textContent()).toBe('Commitfeat @ no commitTestnpm testPassed · 12 passed');
    expect(await first.getByRole('button', { name: 'Copy commit' }).count()).toBe(0);

    expect(await page.locator('#handoff-2').getByRole('button', { name: /Evidence/ }).count()).toBe(0);
    expect(await page.locator('#handoff-3 [data-review-state="in_review"]').textContent()).toBe('In review by Rev');
    expect(await page.locator('#handoff-3 [data-next]').textContent()).toBe("Rev reviews it first. Other agents see it once it's approved.");
    const fourth = page.locator('#handoff-4');
    expect(await fourth.locator('[data-review-verdict]').textContent()).toBe('Approved by Rev.');
    expect(await fourth.textContent()).toContain('Picked up by Bo');
    expect(await fourth.locator('[data-next]').textContent()).toBe('Open question for you or Bo: Keep it?');
    await fourth.getByRole('button', { name: 'Evidence · commit' }).click();
    expect(await fourth.getByRole('button', { name: 'Copy commit' }).count()).toBe(1);
    expect(await fourth.locator('dl').last().textContent()).toContain('— @ 0123456789');
  });

  it('is where a handoff focus request lands', async () => {
    await preview(page, {}, onBrainTab, { brain: { tasks: [], notes: [], handoffs: Array.from({ length: 3 }, (_, i) => handoff(i + 1)) } });
    await load(page);
    await openBrain(page);
    await expect.poll(() => handoffIds(page)).toEqual(['handoff-3', 'handoff-2', 'handoff-1']);
    // A request as the sidebar's handoff flag raises it; any event then renders the page.
    await page.evaluate(() => {
      const v = window.__vellicor!;
      v.state.focusRequest = { kind: 'handoff', id: '2', n: 1000, origin: null, opened: false };
      v.emit('vellicor', { type: 'status', session_id: 'none', status: 'idle', detail: null });
    });
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('handoff-2');
    expect(await page.locator('#handoff-2').evaluate((el) => el.classList.contains('landed'))).toBe(true);
  });

  it.each([
    { motion: 'no-preference', drawn: true },
    { motion: 'reduce', drawn: false },
  ] as const)('draws the check of a handoff just picked up ($motion)', async ({ motion, drawn }) => {
    await page.emulateMedia({ reducedMotion: motion });
    await preview(page, {}, onBrainTab, { brain: { tasks: [], notes: [], handoffs: [handoff(1), handoff(2, { status: 'picked_up', picked_up_by: 'Bo' })] } });
    await load(page);
    await openBrain(page);
    const justDone = () => page.locator('#drawer article.just-done').evaluateAll((els) => els.map((el) => el.id));
    // A handoff first seen picked up was not just picked up.
    await expect.poll(() => handoffIds(page)).toEqual(['handoff-2', 'handoff-1']);
    expect(await justDone()).toEqual([]);
    await page.evaluate(() => {
      const data = (window as unknown as { __VELLICOR_PREVIEW__: { brain: { handoffs: { status: string; picked_up_by: string | null }[] } } }).__VELLICOR_PREVIEW__;
      Object.assign(data.brain.handoffs[0], { status: 'picked_up', picked_up_by: 'Bo' });
      window.__vellicor!.emit('vellicor', { type: 'brain_changed', project_id: '*' });
    });
    await expect.poll(() => page.locator('#handoff-1').textContent()).toContain('Picked up by Bo');
    expect(await justDone()).toEqual(drawn ? ['handoff-1'] : []);
  });

  it('lists the tasks, and "Turn on" opens the review mode dialog for the project', async () => {
    const tasks = [
      task(1, { title: 'Write docs', status: 'done' }),
      task(2, { title: 'Fix CI', status: 'claimed', claimed_by: 'Ada (claude)' }),
      task(3, { title: 'Ship' }),
    ];
    await preview(page, { sessions: [session('a')] }, onBrainTab, { brain: { tasks, notes: [], handoffs: [] } });
    await load(page);
    await openBrain(page);
    const rows = page.locator('#drawer [data-task]');
    await expect.poll(() => rows.allTextContents()).toEqual(['#1Write docsDone', '#2Fix CIClaimed by Ada (claude)', '#3ShipOpen']);
    expect(await page.locator('#drawer [data-review-mode]').textContent()).toBe('Review mode is offTurn on');
    await page.getByRole('button', { name: 'Turn on' }).click();
    await expect.poll(() => page.evaluate(() => document.querySelector('[role=dialog]')?.getAttribute('data-dialog'))).toBe('reviewer');
  });
});

describe('map', () => {
  // Where a node of the panel's map sits on the screen, once the map has settled.
  const nodeOnScreen = (p: Page, id: string) =>
    p.evaluate((nodeId) => {
      type Debug = { nodes: { id: string; x: number; y: number }[]; settled: () => boolean; view: () => { x: number; y: number; k: number } };
      const box = document.querySelector('#drawer [data-slot="brain-graph"]') as HTMLElement & { __graph?: Debug };
      const graph = box.__graph;
      if (!graph?.settled()) return null;
      const node = graph.nodes.find((n) => n.id === nodeId)!;
      const view = graph.view();
      const r = box.getBoundingClientRect();
      return { x: r.left + view.x + view.k * node.x, y: r.top + view.y + view.k * node.y };
    }, id);

  beforeEach(async () => {
    await preview(page, { sessions: [session('a', { name: 'Ada' })] }, onBrainTab, {
      brain: { tasks: [], notes: [note(1, 'decision', { author: 'Ada (claude)' })], handoffs: [handoff(1, { from_agent: 'Ada', to_agent: null })] },
    });
    await load(page);
    await openBrain(page);
  });

  it('shows the card of a picked dot, and the hint again after a click on empty space', async () => {
    const map = page.getByRole('region', { name: 'Map' });
    await expect.poll(() => map.getByRole('img').getAttribute('aria-label')).toBe('Chart of parser: 4 items');
    const hint = 'Agents sit on the inner ring with their own work around them. Click a dot to see what it is.';
    expect(await map.locator('p').last().textContent()).toBe(hint);
    expect(await map.locator('[data-legend]').textContent()).toBe('HandoffOpen handoffTaskNote');

    await expect.poll(() => nodeOnScreen(page, 'agent:ada')).not.toBe(null);
    const agent = (await nodeOnScreen(page, 'agent:ada'))!;
    const project = (await nodeOnScreen(page, 'project'))!;
    await page.mouse.click(agent.x, agent.y);
    // Linked to the project, its handoff and its note.
    await expect.poll(() => map.locator('[data-node-detail]').textContent()).toBe('AgentAda2 connected items');

    await page.mouse.click(project.x + 60, project.y + 10);
    await expect.poll(() => map.locator('p').last().textContent()).toBe(hint);
  });

  it('opens the map large; Escape closes the overlay alone', async () => {
    await page.getByRole('button', { name: 'Open the map large' }).click();
    const overlay = page.getByRole('dialog', { name: 'parser graph' });
    await expect.poll(() => overlay.count()).toBe(1);
    expect(await overlay.textContent()).toContain('Drag to pan, scroll to zoom.');
    expect(await overlay.getByRole('img').getAttribute('aria-label')).toBe('Chart of parser: 4 items');
    await page.keyboard.press('Escape');
    await expect.poll(() => overlay.count()).toBe(0);
    expect(await page.evaluate(() => [window.__vellicor!.state.drawerOpen, window.__vellicor!.state.tab])).toEqual([true, 'brain']);
    // Now Escape in the drawer closes the drawer.
    await page.getByRole('button', { name: 'Open the map large' }).focus();
    await page.keyboard.press('Escape');
    await expect.poll(() => page.evaluate(() => window.__vellicor!.state.drawerOpen)).toBe(false);
    expect(problems).toEqual([]);
  });
});

// A stand-in for the injected desktop API: a project and its brain, add_task answered (refused for
// the title "boom"), every call recorded.
function installNative(p: Page) {
  return p.addInitScript(() => {
    const calls: { cmd: string; args: unknown }[] = [];
    const project = { id: 'proj', name: 'parser', repo_path: '/src/parser', reviewer: 'Rev', created_at: 1 };
    const answers: Record<string, unknown> = {
      snapshot: { providers: [], missing_providers: [], profiles: [], projects: [project], sessions: [], approvals: [] },
      brain: { project, tasks: [], notes: [], handoffs: [] },
      add_task: { id: 1, project_id: 'proj', title: 'x', detail: '', status: 'open', claimed_by: null, claimed_session: null, created_by: 'you', updated_at: 1 },
      term_list: [],
    };
    const w = window as unknown as Record<string, unknown>;
    w.__calls = calls;
    w.__VELLICOR_NATIVE__ = {
      core: {
        invoke(cmd: string, args: Record<string, unknown> = {}) {
          calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
          if (cmd === 'add_task' && args.title === 'boom') return Promise.reject('project proj not found');
          return Promise.resolve(answers[cmd] ?? null);
        },
        Channel: class {},
      },
      event: { listen: () => Promise.resolve(() => {}) },
    };
    localStorage.setItem('vellicor.drawer', 'open');
  });
}

describe('adding a task', () => {
  const calls = (p: Page) =>
    p.evaluate(() => (window as unknown as { __calls: { cmd: string; args: unknown }[] }).__calls.filter((c) => ['add_task', 'brain'].includes(c.cmd)));

  it('sends the trimmed title with an empty detail and reloads the brain; blanks send nothing', async () => {
    await installNative(page);
    await page.goto(server.url);
    await openBrain(page);
    const field = page.getByRole('textbox', { name: 'New task title' });
    await field.waitFor();
    expect(await page.locator('#drawer [data-review-mode]').textContent()).toBe('Review mode: Rev reviews every handoff firstChange');
    const before = await calls(page);
    expect(before).toEqual([{ cmd: 'brain', args: { projectId: 'proj' } }]);

    await field.fill('   ');
    await field.press('Enter');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    expect(await calls(page)).toEqual(before);

    await field.fill('  x  ');
    await field.press('Enter');
    await expect.poll(() => calls(page)).toEqual([
      ...before,
      { cmd: 'add_task', args: { projectId: 'proj', title: 'x', detail: '' } },
      { cmd: 'brain', args: { projectId: 'proj' } },
    ]);
    expect(await field.inputValue()).toBe('');
    expect(problems).toEqual([]);
  });

  it('toasts a refused task, and still empties the field and reloads the brain', async () => {
    await installNative(page);
    await page.goto(server.url);
    await openBrain(page);
    const field = page.getByRole('textbox', { name: 'New task title' });
    await field.fill('boom');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await expect.poll(() => page.locator('#toast').textContent()).toBe('project proj not found');
    await expect.poll(async () => (await calls(page)).map((c) => c.cmd)).toEqual(['brain', 'add_task', 'brain']);
    expect(await field.inputValue()).toBe('');
  });
});

// A stand-in for the injected desktop API: every call recorded; the answers of the commands in
// `__hold` wait until `__release` gives them what `__answers` then holds; `__fire` delivers an
// event "vellicor".
function installScripted(p: Page, brain: object) {
  return p.addInitScript((view) => {
    type Held = { cmd: string; resolve: (value: unknown) => void };
    const project = { id: 'proj', name: 'parser', repo_path: '/src/parser', reviewer: null, created_at: 1 };
    const answers: Record<string, unknown> = {
      snapshot: { providers: [], missing_providers: [], profiles: [], projects: [project], sessions: [], approvals: [] },
      brain: { project, ...view },
      add_task: { id: 1, project_id: 'proj', title: 'x', detail: '', status: 'open', claimed_by: null, claimed_session: null, created_by: 'you', updated_at: 1 },
      term_list: [],
    };
    const calls: { cmd: string; args: unknown }[] = [];
    // Each answer is a fresh copy, as the bridge's JSON is.
    const answer = (cmd: string) => JSON.parse(JSON.stringify(answers[cmd] ?? null)) as unknown;
    const hold = new Set<string>();
    const held: Held[] = [];
    const handlers: ((e: { payload: unknown }) => void)[] = [];
    Object.assign(window, {
      __calls: calls,
      __hold: hold,
      __answers: answers,
      __release: (cmd: string) => {
        for (const h of held.filter((x) => x.cmd === cmd)) {
          held.splice(held.indexOf(h), 1);
          h.resolve(answer(cmd));
        }
      },
      __fire: (payload: unknown) => {
        for (const h of handlers) h({ payload });
      },
      __VELLICOR_NATIVE__: {
        core: {
          invoke(cmd: string, args: Record<string, unknown> = {}) {
            calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
            if (hold.has(cmd)) return new Promise((resolve) => held.push({ cmd, resolve }));
            return Promise.resolve(answer(cmd));
          },
          Channel: class {},
        },
        event: {
          listen(name: string, handler: (e: { payload: unknown }) => void) {
            if (name === 'vellicor') handlers.push(handler);
            return Promise.resolve(() => {});
          },
        },
      },
    });
    localStorage.setItem('vellicor.drawer', 'open');
  }, brain);
}

type Scripted = {
  __calls: { cmd: string; args: unknown }[];
  __hold: Set<string>;
  __answers: Record<string, unknown>;
  __release: (cmd: string) => void;
  __fire: (payload: unknown) => void;
};
const hold = (p: Page, cmd: string) => p.evaluate((c) => (window as unknown as Scripted).__hold.add(c), cmd);
const release = (p: Page, cmd: string) => p.evaluate((c) => (window as unknown as Scripted).__release(c), cmd);
const callsOf = (p: Page, cmd: string) =>
  p.evaluate((c) => (window as unknown as Scripted).__calls.filter((x) => x.cmd === c).length, cmd);
const twoFrames = (p: Page) => p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

describe('while the agents write to the brain', () => {
  it('keeps the panel, an open decision, the typed task and its focus until the new view arrives', async () => {
    await installScripted(page, { tasks: [task(1, { project_id: 'proj', title: 'First' })], notes: [note(1, 'decision')], handoffs: [] });
    await page.goto(server.url);
    await openBrain(page);
    const decision = page.locator('#drawer [data-note="1"]');
    await decision.getByRole('button').click();
    await expect.poll(() => decision.getAttribute('data-state')).toBe('open');
    const field = page.getByRole('textbox', { name: 'New task title' });
    await field.fill('half');

    // The agents change the brain; the answer of the reload is held back.
    await page.evaluate(() => {
      const w = window as unknown as Scripted;
      w.__hold.add('brain');
      w.__fire({ type: 'brain_changed', project_id: '*' });
    });
    await expect.poll(() => callsOf(page, 'brain')).toBe(2);
    await twoFrames(page);
    expect(await page.getByRole('tabpanel', { name: 'Project brain' }).textContent()).not.toContain('Loading…');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('New task title');
    await page.keyboard.type('?');
    expect(await field.inputValue()).toBe('half?');
    expect(await dialogKind(page)).toBe(null);
    expect(await decision.getAttribute('data-state')).toBe('open');

    await page.evaluate(() => {
      const w = window as unknown as Scripted;
      const view = w.__answers.brain as { tasks: unknown[] };
      view.tasks = [...view.tasks, { ...(view.tasks[0] as object), id: 2, title: 'Second' }];
      w.__release('brain');
    });
    await expect.poll(() => page.locator('#drawer [data-task="2"]').count()).toBe(1);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('New task title');
    expect(await field.inputValue()).toBe('half?');
    expect(problems).toEqual([]);
  });

  it('adds a task once on Enter twice, and keeps what is typed while it is added', async () => {
    await installScripted(page, { tasks: [], notes: [], handoffs: [] });
    await page.goto(server.url);
    await openBrain(page);
    const field = page.getByRole('textbox', { name: 'New task title' });
    await field.fill('one');
    await hold(page, 'add_task');
    await field.press('Enter');
    await field.press('Enter');
    await field.pressSequentially('two');
    await expect.poll(() => callsOf(page, 'add_task')).toBe(1);
    await release(page, 'add_task');
    await expect.poll(() => callsOf(page, 'brain')).toBe(2);
    await twoFrames(page);
    expect(await callsOf(page, 'add_task')).toBe(1);
    expect(await field.inputValue()).toBe('two');
  });
});

describe('two projects', () => {
  const projects = [
    { id: 'proj', name: 'parser', repo_path: '/home/me/src/parser', reviewer: null, created_at: 1 },
    { id: 'lex', name: 'lexer', repo_path: '/home/me/src/lexer', reviewer: null, created_at: 2 },
  ];
  const sessions = [session('a', { name: 'Ada' }), session('b', { name: 'Bob', project_id: 'lex' })];
  const heading = (p: Page) => p.locator('#drawer h2').first().textContent();

  it("opens a handoff flag's own project in the drawer", async () => {
    // The preview answers the same brain for every project: a handoff waiting for Bob.
    await preview(page, { projects, sessions }, { 'vellicor.drawer': 'open', 'vellicor.selected': 'b' }, {
      brain: { tasks: [], notes: [], handoffs: [handoff(7, { from_agent: 'Ada', to_agent: 'Bob' })] },
    });
    await load(page);
    await openBrain(page);
    await expect.poll(() => heading(page)).toBe('lexer');
    // Ada's project becomes the current one; Bob's brain stays cached, so his flag stays.
    await page.evaluate(() => window.__vellicorTerms!.focusPane('a', false));
    await expect.poll(() => heading(page)).toBe('parser');
    const flag = page.locator('li[data-session="b"] [data-flag="handoff"]');
    await flag.click();
    await expect.poll(() => heading(page)).toBe('lexer');
    expect(await page.evaluate(() => window.__vellicor!.state.selected)).toBe('b');
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe('handoff-7');
  });

  it('drops the picked node and closes the large map when another project becomes current', async () => {
    await preview(page, { projects, sessions }, { 'vellicor.drawer': 'open', 'vellicor.selected': 'a' }, {
      brain: { tasks: [], notes: [], handoffs: [handoff(1, { from_agent: 'Ada', to_agent: null })] },
    });
    await load(page);
    await openBrain(page);
    const map = page.getByRole('region', { name: 'Map' });
    const box = map.locator('[data-slot="brain-graph"]');
    await expect.poll(() => box.evaluate((el) => (el as HTMLElement & { __graph?: { settled: () => boolean } }).__graph?.settled() ?? false)).toBe(true);
    const at = await box.evaluate((el) => {
      const g = (el as unknown as { __graph: { nodes: { id: string; x: number; y: number }[]; view: () => { x: number; y: number; k: number } } }).__graph;
      const n = g.nodes.find((x) => x.id === 'project')!;
      const v = g.view();
      const r = el.getBoundingClientRect();
      return { x: r.left + v.x + v.k * n.x, y: r.top + v.y + v.k * n.y };
    });
    await page.mouse.click(at.x, at.y);
    await expect.poll(() => map.locator('[data-node-detail]').count()).toBe(1);
    await page.getByRole('button', { name: 'Open the map large' }).click();
    await expect.poll(() => page.getByRole('dialog', { name: 'parser graph' }).count()).toBe(1);

    await page.evaluate(() => window.__vellicorTerms!.focusPane('b', false));
    await expect.poll(() => heading(page)).toBe('lexer');
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await map.locator('[data-node-detail]').count()).toBe(0);
  });
});
