import { describe, expect, it } from 'vitest';

import {
  clampRatio,
  dragRatio,
  insertLeaf,
  leafIds,
  leafRects,
  neighbour,
  nudgeRatio,
  paneBox,
  removeLeaf,
  setRatio,
  splitters,
  stripBox,
  swapLeaves,
  withoutPane,
  withPane,
  workspaceAspect,
  type Layout,
  type LayoutNode,
  type LayoutState,
} from './layout';

const leaf = (id: string): LayoutNode => ({ t: 'leaf', id });
const row = (a: LayoutNode, b: LayoutNode, r = 0.5): LayoutNode => ({ t: 'split', dir: 'row', r, a, b });
const col = (a: LayoutNode, b: LayoutNode, r = 0.5): LayoutNode => ({ t: 'split', dir: 'col', r, a, b });

// Opens panes one after another, each while the one before has the focus.
function openAll(ids: string[], aspect: number): LayoutState {
  let s: LayoutState = { layout: null, focus: null, zoom: false };
  for (const id of ids) s = withPane(s, id, aspect);
  return s;
}

describe('placing a new pane', () => {
  it.each([
    { name: 'first pane is the whole tree', tree: null, focused: null, aspect: 16 / 9, expected: leaf('n') },
    { name: 'wide: to the right at 0.5', tree: leaf('a'), focused: 'a', aspect: 16 / 9, expected: row(leaf('a'), leaf('n')) },
    { name: 'tall: below', tree: leaf('a'), focused: 'a', aspect: 9 / 16, expected: col(leaf('a'), leaf('n')) },
    { name: 'square counts as wide', tree: leaf('a'), focused: 'a', aspect: 1, expected: row(leaf('a'), leaf('n')) },
    {
      name: 'right pane focused (0.5 × 1 at 16/9) is split top/bottom',
      tree: row(leaf('a'), leaf('b')),
      focused: 'b',
      aspect: 16 / 9,
      expected: row(leaf('a'), col(leaf('b'), leaf('n'))),
    },
    {
      name: 'unknown focus splits the last leaf',
      tree: row(leaf('a'), leaf('b')),
      focused: 'gone',
      aspect: 16 / 9,
      expected: row(leaf('a'), col(leaf('b'), leaf('n'))),
    },
    {
      name: 'no focus splits the last leaf',
      tree: col(leaf('a'), leaf('b')),
      focused: null,
      aspect: 16 / 9,
      expected: col(leaf('a'), row(leaf('b'), leaf('n'))),
    },
  ])('$name', ({ tree, focused, aspect, expected }) => {
    const before = structuredClone(tree);
    expect(insertLeaf(tree, 'n', focused, aspect)).toEqual(expected);
    expect(tree).toEqual(before);
  });

  it('defaults to a 16/9 workspace', () => {
    expect(insertLeaf(leaf('a'), 'n', 'a')).toEqual(row(leaf('a'), leaf('n')));
    expect(workspaceAspect(null)).toBeCloseTo(16 / 9);
    expect(workspaceAspect({ clientWidth: 300, clientHeight: 0 })).toBe(300);
  });

  it('re-attached panes split one another in turn', () => {
    expect(openAll(['a', 'b', 'c'], 1320 / 840).layout).toEqual(row(leaf('a'), col(leaf('b'), leaf('c'))));
  });

  it('opening a pane already in the tree keeps its place, focuses it and ends fill mode', () => {
    const s: LayoutState = { layout: row(leaf('a'), leaf('b')), focus: 'b', zoom: true };
    expect(withPane(s, 'a', 1)).toEqual({ layout: s.layout, focus: 'a', zoom: false });
  });
});

describe('closing a pane', () => {
  it.each([
    {
      name: 'the only pane: no layout, no focus',
      s: { layout: leaf('a'), focus: 'a', zoom: true },
      id: 'a',
      expected: { layout: null, focus: null, zoom: false },
    },
    {
      name: 'the focused first pane: focus to the new first pane',
      s: { layout: row(leaf('a'), col(leaf('b'), leaf('c'))), focus: 'a', zoom: false },
      id: 'a',
      expected: { layout: col(leaf('b'), leaf('c')), focus: 'b', zoom: false },
    },
    {
      name: 'the focused third pane: focus to the one before it',
      s: { layout: row(leaf('a'), col(leaf('b'), leaf('c'))), focus: 'c', zoom: false },
      id: 'c',
      expected: { layout: row(leaf('a'), leaf('b')), focus: 'b', zoom: false },
    },
    {
      name: 'an unfocused pane: focus stays, fill mode ends',
      s: { layout: row(leaf('a'), col(leaf('b'), leaf('c'), 0.3), 0.7), focus: 'c', zoom: true },
      id: 'a',
      expected: { layout: col(leaf('b'), leaf('c'), 0.3), focus: 'c', zoom: false },
    },
  ])('$name', ({ s, id, expected }) => {
    expect(withoutPane(s as LayoutState, id)).toEqual(expected);
  });

  it('a split that lost a child is replaced by the other, which takes its whole rectangle', () => {
    const tree = col(row(leaf('a'), leaf('b'), 0.3), leaf('c'), 0.6);
    const after = removeLeaf(tree, 'c');
    expect(after).toEqual(row(leaf('a'), leaf('b'), 0.3));
    expect(leafRects(after).get('a')).toEqual({ x: 0, y: 0, w: 0.3, h: 1 });
    expect(removeLeaf(tree, 'nope')).toEqual(tree);
  });
});

describe('geometry', () => {
  const tree = row(leaf('a'), col(leaf('b'), leaf('c'), 0.25), 0.6);

  it('gives leaf rectangles in leaf order and splitters node before children', () => {
    expect(leafIds(tree)).toEqual(['a', 'b', 'c']);
    expect([...leafRects(tree)]).toEqual([
      ['a', { x: 0, y: 0, w: 0.6, h: 1 }],
      ['b', { x: 0.6, y: 0, w: 0.4, h: 0.25 }],
      ['c', { x: 0.6, y: 0.25, w: 0.4, h: 0.75 }],
    ]);
    expect(splitters(tree)).toEqual([
      { path: '', dir: 'row', rect: { x: 0, y: 0, w: 1, h: 1 }, r: 0.6 },
      { path: 'b', dir: 'col', rect: { x: 0.6, y: 0, w: 0.4, h: 1 }, r: 0.25 },
    ]);
    expect(leafIds(null)).toEqual([]);
    expect(splitters(null)).toEqual([]);
  });

  it('insets panes by 3 px and centres 10 px strips on the split lines', () => {
    const [root, inner] = splitters(tree);
    expect(paneBox(leafRects(tree).get('b')!, 1000, 800)).toEqual({ left: 603, top: 3, width: 394, height: 194 });
    expect(stripBox(root, 1000, 800)).toEqual({ left: 595, top: 3, width: 10, height: 794 });
    expect(stripBox(inner, 1000, 800)).toEqual({ left: 603, top: 195, width: 394, height: 10 });
  });

  it('measures a drag against the split’s own rectangle', () => {
    const inner = splitters(tree)[1];
    expect(dragRatio(inner, 0.9, 0.5)).toBe(0.5);
    expect(dragRatio(splitters(tree)[0], 0.3, 0.9)).toBe(0.3);
  });
});

describe('ratios', () => {
  it.each([
    [0.05, 0.12],
    [0.12, 0.12],
    [0.5, 0.5],
    [0.88, 0.88],
    [1.7, 0.88],
    [-3, 0.12],
  ])('clampRatio(%s) = %s', (value, expected) => {
    expect(clampRatio(value)).toBe(expected);
  });

  const tree = row(leaf('a'), col(leaf('b'), leaf('c')));

  it.each([
    { path: '', value: 0.3, expected: row(leaf('a'), col(leaf('b'), leaf('c')), 0.3) },
    { path: 'b', value: 0.95, expected: row(leaf('a'), col(leaf('b'), leaf('c'), 0.88)) },
    { path: 'a', value: 0.3, expected: tree },
    { path: 'bb', value: 0.3, expected: tree },
    { path: 'abab', value: 0.3, expected: tree },
  ])('setRatio at "$path" to $value', ({ path, value, expected }) => {
    const result = setRatio(tree, path, value);
    expect(result).toEqual(expected);
    if (expected === tree) expect(result).toBe(tree);
  });

  it.each([
    { name: '`b` side of a row, "right": r − 0.05 widens it', tree: row(leaf('a'), leaf('b')), id: 'b', dir: 'right' as const, r: 0.45 },
    { name: '`b` side of a row, "left"', tree: row(leaf('a'), leaf('b')), id: 'b', dir: 'left' as const, r: 0.55 },
    { name: '`a` side of a row, "right"', tree: row(leaf('a'), leaf('b')), id: 'a', dir: 'right' as const, r: 0.55 },
    { name: '`a` side of a col, "up"', tree: col(leaf('a'), leaf('b')), id: 'a', dir: 'up' as const, r: 0.45 },
    { name: 'clamped at the end', tree: row(leaf('a'), leaf('b'), 0.86), id: 'a', dir: 'right' as const, r: 0.88 },
  ])('nudgeRatio: $name', ({ tree, id, dir, r }) => {
    const result = nudgeRatio(tree, id, dir) as Extract<LayoutNode, { t: 'split' }>;
    expect(result.r).toBeCloseTo(r, 10);
  });

  it('nudgeRatio moves the innermost split of the axis and leaves a tree without one alone', () => {
    const nested = row(leaf('a'), col(leaf('b'), row(leaf('c'), leaf('d'))));
    const result = nudgeRatio(nested, 'c', 'right') as Layout;
    expect(splitters(result).map((s) => s.r)).toEqual([0.5, 0.5, 0.55]);
    const columns = col(leaf('a'), leaf('b'));
    expect(nudgeRatio(columns, 'a', 'left')).toBe(columns);
    expect(nudgeRatio(leaf('a'), 'a', 'down')).toEqual(leaf('a'));
  });

  it('swapLeaves trades places and keeps every ratio', () => {
    const tree2 = row(leaf('a'), col(leaf('b'), leaf('c'), 0.3), 0.7);
    expect(swapLeaves(tree2, 'a', 'c')).toEqual(row(leaf('c'), col(leaf('b'), leaf('a'), 0.3), 0.7));
  });
});

describe('neighbour', () => {
  // One pane on the left, two stacked on the right.
  const three = leafRects(row(leaf('L'), col(leaf('U'), leaf('D'))));
  // A 2 × 2 grid: TL meets BR only at the centre point.
  const grid = leafRects(row(col(leaf('TL'), leaf('BL')), col(leaf('TR'), leaf('BR'))));

  it.each([
    { rects: three, id: 'L', dir: 'right' as const, expected: 'U' },
    { rects: three, id: 'U', dir: 'left' as const, expected: 'L' },
    { rects: three, id: 'D', dir: 'left' as const, expected: 'L' },
    { rects: three, id: 'U', dir: 'down' as const, expected: 'D' },
    { rects: three, id: 'D', dir: 'up' as const, expected: 'U' },
    { rects: three, id: 'L', dir: 'left' as const, expected: null },
    { rects: three, id: 'L', dir: 'up' as const, expected: null },
    { rects: three, id: 'gone', dir: 'right' as const, expected: null },
    { rects: grid, id: 'TL', dir: 'right' as const, expected: 'TR' },
    { rects: grid, id: 'TL', dir: 'down' as const, expected: 'BL' },
  ])('$dir from $id → $expected', ({ rects, id, dir, expected }) => {
    expect(neighbour(rects, id, dir)).toBe(expected);
  });

  it('a pane touching only at a corner is no neighbour', () => {
    const rects = new Map([
      ['a', { x: 0, y: 0, w: 0.5, h: 0.5 }],
      ['b', { x: 0.5, y: 0.5, w: 0.5, h: 0.5 }],
    ]);
    for (const dir of ['left', 'right', 'up', 'down'] as const) expect(neighbour(rects, 'a', dir)).toBeNull();
  });

  it('prefers the nearer pane, then the longer shared edge', () => {
    const rects = new Map([
      ['a', { x: 0, y: 0, w: 0.2, h: 1 }],
      ['far', { x: 0.6, y: 0, w: 0.4, h: 1 }],
      ['short', { x: 0.2, y: 0, w: 0.4, h: 0.3 }],
      ['long', { x: 0.2, y: 0.3, w: 0.4, h: 0.7 }],
    ]);
    expect(neighbour(rects, 'a', 'right')).toBe('long');
  });
});
