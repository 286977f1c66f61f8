import { describe, expect, it } from 'vitest';

import { handoff, note, task } from '@/state/test-support';
import { buildGraph, graphKey, type GraphAgent, type GraphBrain, type GraphNode } from './build';

const brain = (extra: Partial<GraphBrain> = {}): GraphBrain => ({ tasks: [], notes: [], handoffs: [], ...extra });
const agents = (...names: string[]): GraphAgent[] => names.map((name) => ({ name, provider: 'claude' }));

const byId = (nodes: GraphNode[], id: string) => {
  const node = nodes.find((n) => n.id === id);
  if (!node) throw new Error(`no node ${id} among ${nodes.map((n) => n.id).join(', ')}`);
  return node;
};
const at = (node: GraphNode) => [node.tx, node.ty].map((v) => Math.round(v * 1000) / 1000 + 0);
const linked = (g: ReturnType<typeof buildGraph>, a: string, b: string) =>
  g.links.filter((l) => l.a.id === a && l.b.id === b).map((l) => ({ arc: l.arc }));

describe('buildGraph', () => {
  it('draws an empty project alone, with its name', () => {
    const g = buildGraph('parser', [], brain());
    expect(g.nodes.map((n) => [n.id, n.kind, n.label, n.tx, n.ty])).toEqual([['project', 'project', 'parser', 0, 0]]);
    expect(g.links).toEqual([]);
  });

  it.each([
    { why: 'one agent sits straight above the centre', names: ['a'], places: [[0, -128]] },
    { why: 'two face each other', names: ['a', 'b'], places: [[0, -128], [0, 128]] },
    {
      why: 'four sit at the top, right, bottom and left',
      names: ['a', 'b', 'c', 'd'],
      places: [[0, -128], [128, 0], [0, 128], [-128, 0]],
    },
  ])('$why', ({ names, places }) => {
    const g = buildGraph('parser', agents(...names), brain());
    expect(g.nodes.filter((n) => n.kind === 'agent').map(at)).toEqual(places);
    expect(g.links.map((l) => [l.a.id, l.b.id])).toEqual(names.map((n) => ['project', `agent:${n}`]));
  });

  it('makes one agent of an author with a provider in parentheses and the session of that name', () => {
    const session = { name: 'Bob', provider: 'fake-codex' };
    const g = buildGraph('parser', [session], brain({ notes: [note(1, { author: 'bob (claude)' })] }));
    const bob = g.nodes.filter((n) => n.kind === 'agent');
    expect(bob.map((n) => [n.id, n.label, n.provider])).toEqual([['agent:bob', 'Bob', 'fake-codex']]);
    expect(byId(g.nodes, 'note:1').owner).toBe(bob[0]);
    expect(byId(g.nodes, 'note:1').sub).toBe('Note by bob');
  });

  it.each([
    { author: 'codex-helper', provider: 'codex' },
    { author: 'Claude Reviewer (x)', provider: 'claude' },
    { author: 'helper', provider: '' },
  ])('guesses the provider of $author, who is no session, from the name', ({ author, provider }) => {
    const g = buildGraph('parser', agents('alice'), brain({ notes: [note(1, { author })] }));
    const node = g.nodes.find((n) => n.kind === 'agent' && n.id !== 'agent:alice');
    expect(node?.provider).toBe(provider);
  });

  it('puts a task claimed by nobody and a note without author on the outer ring, linked to the project', () => {
    const g = buildGraph('parser', agents('alice'), brain({ tasks: [task(1)], notes: [note(2)] }));
    expect(g.nodes.map((n) => n.id)).toEqual(['project', 'agent:alice', 'task:1', 'note:2']);
    for (const id of ['task:1', 'note:2']) {
      const node = byId(g.nodes, id);
      expect(node.owner).toBeNull();
      expect(Math.hypot(node.tx, node.ty)).toBeCloseTo(236);
      expect(linked(g, 'project', id)).toEqual([{ arc: false }]);
    }
    // The first starts 0.26 rad after the top, the second half a turn on.
    const angle = (n: GraphNode) => Math.atan2(n.ty, n.tx);
    expect(angle(byId(g.nodes, 'task:1'))).toBeCloseTo(-Math.PI / 2 + 0.26);
    expect(angle(byId(g.nodes, 'note:2'))).toBeCloseTo(Math.PI / 2 + 0.26);
  });

  it('links a handoff to nobody that was picked up to the picker, and still names "anyone"', () => {
    const picked = handoff(7, { from_agent: 'alice (claude)', picked_up_by: 'carol', status: 'picked_up' });
    const g = buildGraph('parser', agents('alice'), brain({ handoffs: [picked] }));
    expect(g.nodes.map((n) => n.id)).toEqual(['project', 'agent:alice', 'agent:carol', 'handoff:7']);
    expect(linked(g, 'agent:alice', 'handoff:7')).toEqual([{ arc: false }]);
    expect(linked(g, 'handoff:7', 'agent:carol')).toEqual([{ arc: true }]);
    expect(byId(g.nodes, 'handoff:7').sub).toBe('alice → anyone');
  });

  it('prefers the receiver over the picker and links a handoff without sender to the project', () => {
    const unsent = handoff(1, { from_agent: '', to_agent: 'bob', picked_up_by: 'carol' });
    const g = buildGraph('parser', [], brain({ handoffs: [unsent] }));
    expect(g.nodes.map((n) => n.id)).toEqual(['project', 'agent:bob', 'handoff:1']);
    expect(linked(g, 'project', 'handoff:1')).toEqual([{ arc: false }]);
    expect(linked(g, 'handoff:1', 'agent:bob')).toEqual([{ arc: true }]);
    expect(byId(g.nodes, 'handoff:1').sub).toBe(' → bob');
  });

  it.each([
    { why: 'a 40-character summary', summary: 'x'.repeat(40), label: `${'x'.repeat(33)}…` },
    { why: 'a 34-character summary', summary: 'y'.repeat(34), label: 'y'.repeat(34) },
    { why: 'no summary', summary: null, label: 'Handoff' },
  ])('labels a handoff with $why', ({ summary, label }) => {
    const g = buildGraph('parser', [], brain({ handoffs: [handoff(1, { summary: summary as string })] }));
    expect(byId(g.nodes, 'handoff:1').label).toBe(label);
  });

  it.each([
    { why: 'done', t: task(3, { title: 'Parse', status: 'done' }), label: '#3 Parse', sub: 'Done' },
    {
      why: 'claimed',
      t: task(3, { title: 'Parse', status: 'claimed', claimed_by: 'Ann (codex)' }),
      label: '#3 Parse',
      sub: 'Claimed by Ann',
    },
    { why: 'open', t: task(12, { title: 'A'.repeat(40) }), label: `#12 ${'A'.repeat(29)}…`, sub: 'Open' },
  ])('labels a $why task', ({ t, label, sub }) => {
    const node = byId(buildGraph('parser', [], brain({ tasks: [t] })).nodes, `task:${t.id}`);
    expect([node.label, node.sub]).toEqual([label, sub]);
  });

  it.each([
    { kind: 'review', body: 'Looks good. Ship it.', label: 'Review: Looks good.' },
    { kind: 'decision', body: 'Use v2.0 here.\nBecause.', label: 'Decision: Use v2.0 here.' },
    { kind: 'idea', body: 'No full stop', label: 'Note: No full stop' },
  ])('labels a $kind note with its first sentence', ({ kind, body, label }) => {
    const g = buildGraph('parser', [], brain({ notes: [note(1, { kind, body, author: 'Ann' })] }));
    const node = byId(g.nodes, 'note:1');
    expect(node.label).toBe(label);
    expect(node.sub).toBe(`${label.split(':')[0]} by Ann`);
  });

  it('rings an agent with its own items, starting 0.4 rad after its direction', () => {
    const claimed = (id: number) => task(id, { status: 'claimed', claimed_by: 'bob' });
    const own = brain({ tasks: [claimed(1), claimed(2)], notes: [note(3, { author: 'bob' })] });
    const g = buildGraph('parser', agents('alice', 'bob'), own);
    const bob = byId(g.nodes, 'agent:bob');
    const radius = 30 + 6 * Math.sqrt(3);
    expect(bob.er).toBeCloseTo(radius);
    expect(byId(g.nodes, 'agent:alice').er).toBe(0);
    expect(bob.deg).toBe(4);
    // Bob sits at the bottom (direction π/2); his items follow at thirds of a turn.
    ['task:1', 'task:2', 'note:3'].forEach((id, k) => {
      const node = byId(g.nodes, id);
      expect(node.tx).toBeCloseTo(bob.tx + radius * Math.cos(Math.PI / 2 + (2 * Math.PI * k) / 3 + 0.4));
      expect(node.ty).toBeCloseTo(bob.ty + radius * Math.sin(Math.PI / 2 + (2 * Math.PI * k) / 3 + 0.4));
    });
  });
});

describe('graphKey', () => {
  const base = (): GraphBrain =>
    brain({
      tasks: [task(1), task(2, { status: 'claimed', claimed_by: 'bob' })],
      notes: Array.from({ length: 100 }, (_, i) => note(i + 1)),
      handoffs: [handoff(1), handoff(2, { status: 'picked_up', picked_up_by: 'bob' })],
    });
  const key = (b: GraphBrain, names = agents('alice', 'bob'), project = 'parser') => graphKey(project, names, b);

  it.each([
    { why: 'a summary edit', change: (b: GraphBrain) => (b.handoffs[0].summary = 'Other words'), same: true },
    { why: 'a note body edit', change: (b: GraphBrain) => (b.notes[5].body = 'Changed.'), same: true },
    { why: 'a task title edit', change: (b: GraphBrain) => (b.tasks[0].title = 'Renamed'), same: true },
    { why: 'a handoff status change', change: (b: GraphBrain) => (b.handoffs[0].status = 'in_review'), same: false },
    { why: 'a task status change', change: (b: GraphBrain) => (b.tasks[0].status = 'done'), same: false },
    { why: 'a new claim', change: (b: GraphBrain) => (b.tasks[1].claimed_by = 'alice'), same: false },
    {
      why: 'a 101st note with the newest 100 kept',
      change: (b: GraphBrain) => b.notes.push(note(101)) && b.notes.shift(),
      same: false,
    },
    { why: 'a new handoff', change: (b: GraphBrain) => b.handoffs.push(handoff(3)), same: false },
  ])('$why keeps the key: $same', ({ change, same }) => {
    const changed = base();
    change(changed);
    expect(key(changed) === key(base())).toBe(same);
  });

  it('changes with the project name and the agents', () => {
    const before = key(base());
    expect(key(base(), agents('alice', 'bob'), 'lexer')).not.toBe(before);
    expect(key(base(), agents('bob', 'alice'))).not.toBe(before);
    expect(key(base(), [{ name: 'alice', provider: 'codex' }, { name: 'bob', provider: 'claude' }])).not.toBe(before);
    expect(key(base(), agents('alice', 'bob'))).toBe(before);
  });
});
