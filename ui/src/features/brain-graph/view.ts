// The map's view transform: a graph point (gx, gy) is drawn at (x + k·gx, y + k·gy) in the canvas's
// CSS pixels. Fitting, zooming about the pointer, and finding the dot under the pointer.
import { nodeRadius, OUTER_RING, type GraphNode } from './build';

export type View = { x: number; y: number; k: number };

const FIT_RADIUS = OUTER_RING + 34;
const FIT_LARGEST_SCALE = 1.5;
export const MIN_SCALE = 0.35;
export const MAX_SCALE = 5;
const WHEEL_FACTOR = 0.0015;
// Screen pixels of slack around a dot when hit-testing.
const HIT_SLACK = 6;

export function fitView(width: number, height: number): View {
  return { x: width / 2, y: height / 2, k: Math.min(FIT_LARGEST_SCALE, Math.min(width, height) / (2 * FIT_RADIUS)) };
}

// The scale changes by e^(−0.0015·deltaY) within its range, keeping the point under the pointer in place.
export function zoomAt(view: View, px: number, py: number, deltaY: number): View {
  const k = Math.min(MAX_SCALE, Math.max(MIN_SCALE, view.k * Math.exp(-WHEEL_FACTOR * deltaY)));
  const ratio = k / view.k;
  return { x: px - (px - view.x) * ratio, y: py - (py - view.y) * ratio, k };
}

// The nearest node within its radius plus the slack; of equally near nodes the first wins.
export function hitTest(nodes: readonly GraphNode[], view: View, px: number, py: number): GraphNode | null {
  const gx = (px - view.x) / view.k;
  const gy = (py - view.y) / view.k;
  let best: GraphNode | null = null;
  let bestDistance = Infinity;
  for (const node of nodes) {
    const d = Math.hypot(node.x - gx, node.y - gy);
    if (d < nodeRadius(node.kind) + HIT_SLACK / view.k && d < bestDistance) {
      best = node;
      bestDistance = d;
    }
  }
  return best;
}

export function easeOutCubic(p: number): number {
  const t = Math.min(1, Math.max(0, p));
  return 1 - (1 - t) ** 3;
}
