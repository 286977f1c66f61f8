// The map of a project's brain as nodes and links: the project in the centre, its agents on an
// inner ring with their own handoffs, tasks and notes around them, and the items that belong to
// no agent on an outer ring.
import type { BrainView, Handoff, Note, Task } from '@/ipc/types';
import { bareName, clip, firstSentence } from './text';

export type NodeKind = 'project' | 'agent' | 'handoff' | 'task' | 'note';

export type GraphNode = {
  id: string;
  kind: NodeKind;
  label: string;
  // Current and target positions in graph units, y growing downwards.
  x: number;
  y: number;
  tx: number;
  ty: number;
  deg: number;
  // Agents: a provider id, or "".
  provider: string;
  // Handoffs, tasks and notes: the record, the agent it belongs to and a second line of text.
  data?: Handoff | Task | Note;
  owner: GraphNode | null;
  sub: string;
  // Agents: the radius of their own ring of items, 0 without items.
  er: number;
};

export type GraphLink = { a: GraphNode; b: GraphNode; arc: boolean };

export type GraphAgent = { name: string; provider: string };
export type GraphBrain = Pick<BrainView, 'tasks' | 'notes' | 'handoffs'>;
export type Graph = { nodes: GraphNode[]; links: GraphLink[] };

export const INNER_RING = 128;
export const OUTER_RING = 236;
const OWN_RING_START = 0.4;
const OUTER_RING_START = 0.26;

const radii: Record<NodeKind, number> = { project: 8, agent: 13, handoff: 5, task: 4.6, note: 4.6 };

export function nodeRadius(kind: NodeKind): number {
  return radii[kind];
}

export function ownRingRadius(count: number): number {
  return 30 + 6 * Math.sqrt(count);
}

function noteWord(kind: string): string {
  if (kind === 'review') return 'Review';
  if (kind === 'decision') return 'Decision';
  return 'Note';
}

function taskSub(task: Task): string {
  if (task.status === 'done') return 'Done';
  if (task.status === 'claimed') return `Claimed by ${bareName(task.claimed_by)}`;
  return 'Open';
}

function guessedProvider(name: string): string {
  const lower = name.toLowerCase();
  if (lower.includes('codex')) return 'codex';
  if (lower.includes('claude')) return 'claude';
  return '';
}

class Registry {
  readonly nodes: GraphNode[] = [];
  readonly links: GraphLink[] = [];
  private readonly byId = new Map<string, GraphNode>();

  has(id: string): boolean {
    return this.byId.has(id);
  }

  // The node with this id; an existing one is returned unchanged.
  node(id: string, kind: NodeKind, fill: Partial<GraphNode> = {}): GraphNode {
    const existing = this.byId.get(id);
    if (existing) return existing;
    const node: GraphNode = {
      ...{ id, kind, label: '', x: 0, y: 0, tx: 0, ty: 0, deg: 0, provider: '', owner: null, sub: '', er: 0 },
      ...fill,
    };
    this.byId.set(id, node);
    this.nodes.push(node);
    return node;
  }

  link(a: GraphNode, b: GraphNode, arc = false): void {
    if (a === b) return;
    this.links.push({ a, b, arc });
    a.deg += 1;
    b.deg += 1;
  }
}

function place(node: GraphNode, cx: number, cy: number, radius: number, angle: number): void {
  node.tx = cx + radius * Math.cos(angle);
  node.ty = cy + radius * Math.sin(angle);
}

function layout(nodes: GraphNode[]): void {
  const agents = nodes.filter((n) => n.kind === 'agent');
  const m = Math.max(agents.length, 1);
  agents.forEach((agent, i) => place(agent, 0, 0, INNER_RING, -Math.PI / 2 + (2 * Math.PI * i) / m));
  for (const agent of agents) {
    const items = nodes.filter((n) => n.owner === agent);
    const c = Math.max(items.length, 1);
    const radius = ownRingRadius(items.length);
    const theta = Math.atan2(agent.ty, agent.tx);
    items.forEach((item, k) => place(item, agent.tx, agent.ty, radius, theta + (2 * Math.PI * k) / c + OWN_RING_START));
    agent.er = items.length > 0 ? radius : 0;
  }
  const loose = nodes.filter((n) => n.kind !== 'project' && n.kind !== 'agent' && n.owner === null);
  const u = Math.max(loose.length, 1);
  loose.forEach((item, j) => place(item, 0, 0, OUTER_RING, -Math.PI / 2 + OUTER_RING_START + (2 * Math.PI * j) / u));
}

export function buildGraph(projectName: string, agents: readonly GraphAgent[], brain: GraphBrain): Graph {
  const g = new Registry();
  const project = g.node('project', 'project', { label: projectName });

  const agentNode = (raw: string | null | undefined): GraphNode | null => {
    const bare = bareName(raw);
    if (bare === '') return null;
    const id = `agent:${bare.toLowerCase()}`;
    if (g.has(id)) return g.node(id, 'agent');
    const session = agents.find((a) => a.name.toLowerCase() === bare.toLowerCase());
    const node = g.node(id, 'agent', {
      label: session ? session.name : bare,
      provider: session ? session.provider : guessedProvider(bare),
    });
    g.link(project, node);
    return node;
  };

  for (const agent of agents) agentNode(agent.name);

  for (const handoff of brain.handoffs) {
    const sender = agentNode(handoff.from_agent);
    const receiver = agentNode(handoff.to_agent) ?? agentNode(handoff.picked_up_by);
    const summary = handoff.summary as string | null;
    const node = g.node(`handoff:${handoff.id}`, 'handoff', {
      label: clip(summary ?? 'Handoff'),
      data: handoff,
      owner: sender,
      sub: `${bareName(handoff.from_agent)} → ${bareName(handoff.to_agent) || 'anyone'}`,
    });
    g.link(sender ?? project, node);
    if (receiver) g.link(node, receiver, true);
  }

  for (const task of brain.tasks) {
    const owner = agentNode(task.claimed_by);
    const label = clip(`#${task.id} ${task.title}`);
    const node = g.node(`task:${task.id}`, 'task', { label, data: task, owner, sub: taskSub(task) });
    g.link(owner ?? project, node);
  }

  for (const note of brain.notes) {
    const word = noteWord(note.kind);
    const owner = agentNode(note.author);
    const node = g.node(`note:${note.id}`, 'note', {
      label: clip(`${word}: ${firstSentence(note.body)}`),
      data: note,
      owner,
      sub: `${word} by ${bareName(note.author)}`,
    });
    g.link(owner ?? project, node);
  }

  layout(g.nodes);
  return { nodes: g.nodes, links: g.links };
}

// Changes exactly when the drawn map would: the project name, the agents, the handoffs' ids and
// statuses, the tasks' ids, statuses and claims, and the notes' ids. The notes are compared by id
// rather than by count, since only the newest notes are kept and a new one leaves the count as it was.
export function graphKey(projectName: string, agents: readonly GraphAgent[], brain: GraphBrain): string {
  return JSON.stringify([
    projectName,
    agents.map((a) => [a.name, a.provider]),
    brain.handoffs.map((h) => [h.id, h.status]),
    brain.tasks.map((t) => [t.id, t.status, t.claimed_by]),
    brain.notes.map((n) => n.id),
  ]);
}
