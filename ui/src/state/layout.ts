// How the workspace tiles its panes: a binary tree of splits, kept as an immutable value. Every
// function here is pure; operations return a new tree and never change their argument.

export type SplitDir = 'row' | 'col';

export type LayoutNode =
  | { t: 'leaf'; id: string }
  // "row": `a` left, `b` right; "col": `a` above, `b` below. `r` is the part of the split's extent
  // along `dir` that `a` takes.
  | { t: 'split'; dir: SplitDir; r: number; a: LayoutNode; b: LayoutNode };

export type Layout = LayoutNode | null;

// A rectangle in fractions of the workspace (the workspace itself is 0, 0, 1, 1).
export type UnitRect = { x: number; y: number; w: number; h: number };

export type Direction = 'left' | 'right' | 'up' | 'down';

export type SplitterEntry = { path: string; dir: SplitDir; rect: UnitRect; r: number };

export const MIN_RATIO = 0.12;
export const MAX_RATIO = 0.88;
export const NUDGE_STEP = 0.05;
export const DEFAULT_ASPECT = 16 / 9;
// Space between neighbouring panes and the width of a splitter strip, in px.
export const GUTTER = 6;
export const STRIP = 10;

const EPSILON = 0.000001;
const UNIT: UnitRect = { x: 0, y: 0, w: 1, h: 1 };

export function leafIds(tree: Layout): string[] {
  const ids: string[] = [];
  const walk = (node: LayoutNode) => {
    if (node.t === 'leaf') ids.push(node.id);
    else {
      walk(node.a);
      walk(node.b);
    }
  };
  if (tree) walk(tree);
  return ids;
}

function childRects(node: Extract<LayoutNode, { t: 'split' }>, rect: UnitRect): [UnitRect, UnitRect] {
  const { x, y, w, h } = rect;
  const r = node.r;
  if (node.dir === 'row') return [{ x, y, w: w * r, h }, { x: x + w * r, y, w: w * (1 - r), h }];
  return [{ x, y, w, h: h * r }, { x, y: y + h * r, w, h: h * (1 - r) }];
}

export function leafRects(tree: Layout): Map<string, UnitRect> {
  const rects = new Map<string, UnitRect>();
  const walk = (node: LayoutNode, rect: UnitRect) => {
    if (node.t === 'leaf') {
      rects.set(node.id, rect);
      return;
    }
    const [a, b] = childRects(node, rect);
    walk(node.a, a);
    walk(node.b, b);
  };
  if (tree) walk(tree, UNIT);
  return rects;
}

export function splitters(tree: Layout): SplitterEntry[] {
  const out: SplitterEntry[] = [];
  const walk = (node: LayoutNode, rect: UnitRect, path: string) => {
    if (node.t === 'leaf') return;
    out.push({ path, dir: node.dir, rect, r: node.r });
    const [a, b] = childRects(node, rect);
    walk(node.a, a, path + 'a');
    walk(node.b, b, path + 'b');
  };
  if (tree) walk(tree, UNIT, '');
  return out;
}

export function clampRatio(value: number): number {
  return Math.min(MAX_RATIO, Math.max(MIN_RATIO, value));
}

// Places a new pane to the right of, or below, the focused pane (else the last one): side by side
// when the target is at least as wide as it is tall on screen.
export function insertLeaf(tree: Layout, id: string, focused: string | null, aspect = DEFAULT_ASPECT): LayoutNode {
  const leaf: LayoutNode = { t: 'leaf', id };
  if (!tree) return leaf;
  const ids = leafIds(tree);
  const target = focused !== null && ids.includes(focused) ? focused : ids[ids.length - 1];
  const p = leafRects(tree).get(target)!;
  const dir: SplitDir = p.w * aspect >= p.h ? 'row' : 'col';
  const replace = (node: LayoutNode): LayoutNode => {
    if (node.t === 'leaf') return node.id === target ? { t: 'split', dir, r: 0.5, a: node, b: leaf } : node;
    return { ...node, a: replace(node.a), b: replace(node.b) };
  };
  return replace(tree);
}

// Drops the pane; a split left with one child is replaced by that child, which takes its place.
export function removeLeaf(tree: Layout, id: string): Layout {
  if (!tree) return null;
  if (tree.t === 'leaf') return tree.id === id ? null : tree;
  const a = removeLeaf(tree.a, id);
  const b = removeLeaf(tree.b, id);
  if (a && b) return { ...tree, a, b };
  return a ?? b;
}

export function swapLeaves(tree: Layout, first: string, second: string): Layout {
  if (!tree) return null;
  if (tree.t === 'leaf') {
    if (tree.id === first) return { t: 'leaf', id: second };
    if (tree.id === second) return { t: 'leaf', id: first };
    return tree;
  }
  return { ...tree, a: swapLeaves(tree.a, first, second)!, b: swapLeaves(tree.b, first, second)! };
}

export function setRatio(tree: Layout, path: string, value: number): Layout {
  if (!tree) return null;
  const walk = (node: LayoutNode, rest: string): LayoutNode => {
    if (node.t === 'leaf') return node;
    if (rest === '') return { ...node, r: clampRatio(value) };
    const step = rest[0];
    if (step === 'a') {
      const a = walk(node.a, rest.slice(1));
      return a === node.a ? node : { ...node, a };
    }
    if (step === 'b') {
      const b = walk(node.b, rest.slice(1));
      return b === node.b ? node : { ...node, b };
    }
    return node;
  };
  return walk(tree, path);
}

// Moves the divider of the innermost split along the direction's axis that holds the pane: "right"
// and "down" enlarge the pane within that split, "left" and "up" shrink it.
export function nudgeRatio(tree: Layout, id: string, direction: Direction, step = NUDGE_STEP): Layout {
  if (!tree) return null;
  const axis: SplitDir = direction === 'left' || direction === 'right' ? 'row' : 'col';
  let found: { path: string; side: 'a' | 'b'; r: number } | null = null;
  const walk = (node: LayoutNode, path: string): boolean => {
    if (node.t === 'leaf') return node.id === id;
    for (const side of ['a', 'b'] as const) {
      if (walk(node[side], path + side)) {
        if (!found && node.dir === axis) found = { path, side, r: node.r };
        return true;
      }
    }
    return false;
  };
  walk(tree, '');
  if (!found) return tree;
  const { path, side, r } = found as { path: string; side: 'a' | 'b'; r: number };
  const grows = direction === 'right' || direction === 'down';
  const change = (side === 'a') === grows ? step : -step;
  return setRatio(tree, path, r + change);
}

// The pane beside `id` in a direction: the nearest one on that side that shares some edge length
// with it (a corner is not enough); on equal scores the first in leaf order.
export function neighbour(rects: Map<string, UnitRect>, id: string, direction: Direction): string | null {
  const a = rects.get(id);
  if (!a) return null;
  let best: string | null = null;
  let bestScore = Infinity;
  for (const [other, q] of rects) {
    if (other === id) continue;
    let gap: number;
    let overlap: number;
    if (direction === 'left' || direction === 'right') {
      gap = direction === 'left' ? a.x - (q.x + q.w) : q.x - (a.x + a.w);
      overlap = Math.min(a.y + a.h, q.y + q.h) - Math.max(a.y, q.y);
    } else {
      gap = direction === 'up' ? a.y - (q.y + q.h) : q.y - (a.y + a.h);
      overlap = Math.min(a.x + a.w, q.x + q.w) - Math.max(a.x, q.x);
    }
    if (gap < -EPSILON || overlap <= EPSILON) continue;
    const score = gap * 10 - overlap;
    if (score < bestScore) {
      bestScore = score;
      best = other;
    }
  }
  return best;
}

export type Box = { left: number; top: number; width: number; height: number };

// A pane's pixel box in a workspace of W × H: inset by half the gutter on every side.
export function paneBox(rect: UnitRect, W: number, H: number): Box {
  const half = GUTTER / 2;
  return { left: rect.x * W + half, top: rect.y * H + half, width: rect.w * W - GUTTER, height: rect.h * H - GUTTER };
}

// A splitter strip's pixel box, centred on the split line.
export function stripBox(s: SplitterEntry, W: number, H: number): Box {
  const half = GUTTER / 2;
  if (s.dir === 'row') {
    const X = (s.rect.x + s.rect.w * s.r) * W;
    return { left: X - STRIP / 2, top: s.rect.y * H + half, width: STRIP, height: s.rect.h * H - GUTTER };
  }
  const Y = (s.rect.y + s.rect.h * s.r) * H;
  return { left: s.rect.x * W + half, top: Y - STRIP / 2, width: s.rect.w * W - GUTTER, height: STRIP };
}

// The ratio a pointer at fractions fx, fy of the workspace asks of a split (not yet clamped).
export function dragRatio(s: Pick<SplitterEntry, 'dir' | 'rect'>, fx: number, fy: number): number {
  return s.dir === 'row' ? (fx - s.rect.x) / s.rect.w : (fy - s.rect.y) / s.rect.h;
}

// The aspect a new pane is placed by: the workspace's width over its height (a height of 0 counts
// as 1), or 16/9 while there is no workspace on the page.
export function workspaceAspect(el: { clientWidth: number; clientHeight: number } | null): number {
  if (!el) return DEFAULT_ASPECT;
  return el.clientWidth / (el.clientHeight || 1);
}

// The layout part of the workspace: the tree, the focused pane and fill mode.
export type LayoutState = { layout: Layout; focus: string | null; zoom: boolean };

export type PaneKind = 'agent' | 'shell' | 'signin';

// One open terminal pane. The terminal manager changes a pane's fields in place and notifies.
export type Pane = {
  id: string;
  kind: PaneKind;
  title: string;
  sub: string;
  provider?: string;
  alive: boolean;
  error?: string;
  exit?: number;
  dismissed?: boolean;
  // The terminal has drawn everything up to the pane's ending (the exit line or the failure text):
  // its last lines are the ones the program printed. False from the ending until then.
  settled?: boolean;
};

// The workspace: the open panes by id, with their layout state.
export type Workspace = LayoutState & { panes: Map<string, Pane> };

// Opening a pane: a new id is placed by `insertLeaf`, a known one keeps its place; it takes the
// focus and fill mode ends.
export function withPane(s: LayoutState, id: string, aspect: number): LayoutState {
  const layout = leafIds(s.layout).includes(id) ? s.layout : insertLeaf(s.layout, id, s.focus, aspect);
  return { layout, focus: id, zoom: false };
}

// Closing a pane: a focused pane hands the focus to the pane before its old place (the first one
// when it was first); fill mode ends whichever pane closed.
export function withoutPane(s: LayoutState, id: string): LayoutState {
  const before = leafIds(s.layout);
  const i = before.indexOf(id);
  const layout = removeLeaf(s.layout, id);
  let focus = s.focus;
  if (focus === id) {
    const after = leafIds(layout);
    focus = after.length === 0 ? null : (after[Math.max(i - 1, 0)] ?? after[0]);
  }
  return { layout, focus, zoom: false };
}
