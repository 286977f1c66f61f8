import { describe, expect, it } from 'vitest';

import { buildGraph } from './build';
import { easeOutCubic, fitView, hitTest, zoomAt } from './view';

describe('fitView', () => {
  it.each([
    { w: 400, h: 300, view: { x: 200, y: 150, k: 300 / 540 } },
    { w: 2000, h: 1200, view: { x: 1000, y: 600, k: 1.5 } },
  ])('fits $w × $h', ({ w, h, view }) => {
    expect(fitView(w, h)).toEqual(view);
  });
});

describe('zoomAt', () => {
  it('keeps the graph point under the pointer in place', () => {
    const before = { x: 200, y: 150, k: 0.5 };
    const after = zoomAt(before, 260, 90, -120);
    expect(after.k).toBeCloseTo(0.5 * Math.exp(0.18));
    const graphPoint = (v: typeof before) => [(260 - v.x) / v.k, (90 - v.y) / v.k];
    expect(graphPoint(after)[0]).toBeCloseTo(graphPoint(before)[0]);
    expect(graphPoint(after)[1]).toBeCloseTo(graphPoint(before)[1]);
  });

  it.each([
    { deltaY: 100_000, k: 0.35 },
    { deltaY: -100_000, k: 5 },
  ])('stops at $k', ({ deltaY, k }) => {
    expect(zoomAt({ x: 0, y: 0, k: 1 }, 10, 10, deltaY).k).toBe(k);
  });
});

describe('hitTest', () => {
  const graph = buildGraph('parser', [{ name: 'a', provider: 'claude' }], { tasks: [], notes: [], handoffs: [] });
  const [project, agent] = graph.nodes;
  agent.x = 20;
  const view = { x: 100, y: 100, k: 2 };
  const screen = (gx: number) => 100 + 2 * gx;

  it.each([
    { why: 'on the project', gx: 0, hit: 'project' },
    // The project's dot is 8 units and the slack 6 px, 3 units at this scale.
    { why: 'just inside the slack', gx: -10.9, hit: 'project' },
    { why: 'just outside it', gx: -11.1, hit: null },
    { why: 'nearer the agent', gx: 12, hit: 'agent:a' },
    { why: 'as near to both', gx: 10, hit: 'project' },
  ])('$why → $hit', ({ gx, hit }) => {
    expect(hitTest([project, agent], view, screen(gx), 100)?.id ?? null).toBe(hit);
  });
});

describe('easeOutCubic', () => {
  it.each([
    { p: -1, e: 0 },
    { p: 0.5, e: 0.875 },
    { p: 2, e: 1 },
  ])('$p → $e', ({ p, e }) => {
    expect(easeOutCubic(p)).toBe(e);
  });
});
