// Four agents stream output while the sidebar, the brain panel and two terminal panes are shown.
// Prints the share of the page's main thread that was busy and the longest frame, for the
// goal of at most 25 % busy and no frame over 50 ms.
//
//   scripts/build-ui && (cd ui && npm run bench:page)
//
// Knobs: BENCH_SECONDS (10), BENCH_RATE (output events per agent per second, 50).
import type { Page } from 'playwright-core';
import { expect, test } from 'vitest';

import { pageSuite } from '../tests/page/harness';
import { load, preview, session } from '../tests/page/preview-data';
import { handoff, note, task } from '../src/state/test-support';

const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const RATE = Number(process.env.BENCH_RATE ?? 50);
const AGENTS = ['a1', 'a2', 'a3', 'a4'];

const suite = pageSuite({ viewport: { width: 1320, height: 840 } });

const brain = {
  tasks: Array.from({ length: 8 }, (_, i) => task(i + 1, { project_id: 'proj', status: i % 3 === 0 ? 'done' : 'open' })),
  notes: Array.from({ length: 6 }, (_, i) =>
    note(i + 1, { project_id: 'proj', kind: i % 2 ? 'decision' : 'review', author: 'Ada (claude)', body: `Keep plan ${i + 1}.` }),
  ),
  handoffs: Array.from({ length: 5 }, (_, i) => handoff(i + 1, { project_id: 'proj', from_agent: 'Agent a1', to_agent: 'Agent a2' })),
};

async function mainThreadTask(page: Page): Promise<() => Promise<{ busy: number; wall: number }>> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const read = async () => {
    const { metrics } = (await cdp.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] };
    const get = (name: string) => metrics.find((m) => m.name === name)?.value ?? 0;
    return { task: get('TaskDuration'), at: get('Timestamp') };
  };
  const start = await read();
  return async () => {
    const end = await read();
    return { busy: end.task - start.task, wall: end.at - start.at };
  };
}

test(`${AGENTS.length} agents, ${RATE} output events a second each, for ${SECONDS} s`, async () => {
  const { page } = suite;
  await preview(
    page,
    { profiles: [{ id: 'p1', provider: 'claude', label: 'Work', dir: '/d/p1', status: { state: 'signed_in', method: 'oauth', account: null } }], sessions: AGENTS.map((id) => session(id)) },
    { 'vellicor.drawer': 'open', 'vellicor.selected': 'a1' },
    { brain },
  );
  await load(page, suite.server.url);
  await page.getByRole('tab', { name: 'Project brain' }).click();
  await page.getByRole('textbox', { name: 'New task title' }).waitFor();
  await page.evaluate(async () => {
    const terms = window.__vellicorTerms!;
    await terms.openAgent('a1');
    await terms.openAgent('a2');
  });
  await expect.poll(() => page.locator('.term-host .xterm').count()).toBe(2);
  await page.waitForTimeout(1000);

  // Frames are timed in the page: the gap between animation frames while the stream runs.
  const stop = await mainThreadTask(page);
  const frames = await page.evaluate(
    ({ agents, rate, seconds }) =>
      new Promise<{ longest: number; count: number; events: number; longTask: number }>((resolve) => {
        const emit = window.__vellicor!.emit;
        // The longest task of the page's main thread over 50 ms, if any: tells a frame the page
        // itself held up from one the machine was too busy to draw.
        let longTask = 0;
        const tasks = new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) longTask = Math.max(longTask, entry.duration);
        });
        tasks.observe({ type: 'longtask' });
        let events = 0;
        const seq = new Map<string, number>();
        const timers = agents.map((id) =>
          setInterval(() => {
            const n = (seq.get(id) ?? 0) + 1;
            seq.set(id, n);
            events += 1;
            emit('vellicor', { type: 'output', session_id: id, rows: [{ seq: n, ts: Date.now(), kind: 'agent', text: `line ${n} of ${id}` }], total: n });
          }, 1000 / rate),
        );
        let longest = 0;
        let count = 0;
        let last = performance.now();
        const end = last + seconds * 1000;
        const tick = (now: number) => {
          longest = Math.max(longest, now - last);
          last = now;
          count += 1;
          if (now < end) requestAnimationFrame(tick);
          else {
            for (const t of timers) clearInterval(t);
            tasks.disconnect();
            resolve({ longest, count, events, longTask });
          }
        };
        requestAnimationFrame(tick);
      }),
    { agents: AGENTS, rate: RATE, seconds: SECONDS },
  );
  const { busy, wall } = await stop();
  const share = (100 * busy) / wall;
  console.log(
    `page stream: ${frames.events} output events in ${wall.toFixed(1)} s; main thread busy ${share.toFixed(1)} % ` +
      `(${(busy * 1000).toFixed(0)} ms); longest frame ${frames.longest.toFixed(1)} ms over ${frames.count} frames; ` +
      `longest task ${frames.longTask > 0 ? `${frames.longTask.toFixed(1)} ms` : 'none over 50 ms'}`,
  );
  expect(suite.problems).toEqual([]);
});
