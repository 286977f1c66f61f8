// One frame of the map on its canvas: links, dots and labels under the view transform, with the
// focus node and its neighbours lit and the rest dimmed.
import { CLAUDE_COLOUR, claudePath, codexPath, providerTone } from '@/components/ui/provider-logo';
import { nodeRadius, type GraphLink, type GraphNode } from './build';
import type { View } from './view';

export type Palette = { foreground: string; muted: string; faint: string; brand: string; card: string; link: string };

export type Frame = {
  nodes: readonly GraphNode[];
  links: readonly GraphLink[];
  view: View;
  // CSS size of the canvas and its device pixel ratio.
  width: number;
  height: number;
  ratio: number;
  palette: Palette;
  focus: GraphNode | null;
  // Hover emphasis and tween progress after easing, both 0 to 1.
  emphasis: number;
  eased: number;
};

const DIMMING = 0.78;
const LABEL_ZOOM = 1.4;
const AGENT_DISC = 15;
const LOGO_UNITS = 13;
const FONT = '"Geist Variable", system-ui, sans-serif';

// The root element's tokens; the link colour depends on the theme.
export function readPalette(): Palette {
  const root = document.documentElement;
  const style = getComputedStyle(root);
  const token = (name: string) => style.getPropertyValue(name).trim();
  return {
    foreground: token('--foreground'),
    muted: token('--muted-foreground'),
    faint: token('--faint'),
    brand: token('--brand'),
    card: token('--card'),
    link: root.classList.contains('dark') ? 'rgba(255,255,255,0.14)' : 'rgba(15,15,25,0.16)',
  };
}

let marks: { claude: Path2D; codex: Path2D } | undefined;

function providerMarks(): { claude: Path2D; codex: Path2D } {
  marks ??= { claude: new Path2D(claudePath), codex: new Path2D(codexPath) };
  return marks;
}

// The nodes lit around the focus: everything without a focus, else the focus and its neighbours.
function litNodes(links: readonly GraphLink[], focus: GraphNode | null): Set<GraphNode> | null {
  if (!focus) return null;
  const lit = new Set<GraphNode>([focus]);
  for (const { a, b } of links) {
    if (a === focus) lit.add(b);
    if (b === focus) lit.add(a);
  }
  return lit;
}

// A disc filled and, given a colour, outlined at a screen width.
function disc(
  ctx: CanvasRenderingContext2D,
  x: number,
  y: number,
  r: number,
  k: number,
  fill: string | null,
  line?: [string, number],
): void {
  ctx.beginPath();
  ctx.arc(x, y, r, 0, 2 * Math.PI);
  if (fill !== null) {
    ctx.fillStyle = fill;
    ctx.fill();
  }
  if (line) {
    ctx.strokeStyle = line[0];
    ctx.lineWidth = line[1] / k;
    ctx.stroke();
  }
}

const recordStatus = (node: GraphNode) => (node.data as { status?: string } | undefined)?.status;

function drawDot(ctx: CanvasRenderingContext2D, node: GraphNode, f: Frame): void {
  const { palette: c } = f;
  const { x, y } = node;
  const k = f.view.k;
  switch (node.kind) {
    case 'project':
      ctx.beginPath();
      ctx.roundRect(x - 10, y - 10, 20, 20, 4);
      ctx.fillStyle = c.foreground;
      ctx.fill();
      return;
    case 'agent': {
      disc(ctx, x, y, AGENT_DISC, k, c.card, node === f.focus ? [c.brand, 1.6] : [c.link, 1]);
      const tone = providerTone(node.provider);
      if (tone === 'other') {
        disc(ctx, x, y, 0.4 * LOGO_UNITS, k, c.brand);
        return;
      }
      ctx.save();
      ctx.translate(x - 0.62 * LOGO_UNITS, y - 0.62 * LOGO_UNITS);
      ctx.scale((1.24 * LOGO_UNITS) / 24, (1.24 * LOGO_UNITS) / 24);
      ctx.fillStyle = tone === 'claude' ? CLAUDE_COLOUR : c.foreground;
      ctx.fill(providerMarks()[tone], 'evenodd');
      ctx.restore();
      return;
    }
    case 'handoff':
      if (recordStatus(node) === 'open') disc(ctx, x, y, nodeRadius('handoff'), k, c.card, [c.brand, 1.1]);
      else disc(ctx, x, y, nodeRadius('handoff'), k, c.brand);
      return;
    case 'task': {
      const done = recordStatus(node) === 'done';
      disc(ctx, x, y, nodeRadius('task'), k, done ? c.faint : c.card, [done ? c.faint : c.foreground, 1.1]);
      return;
    }
    case 'note':
      ctx.beginPath();
      ctx.moveTo(x - 4.6, y);
      ctx.lineTo(x, y - 5.2);
      ctx.lineTo(x + 4.6, y);
      ctx.lineTo(x, y + 5.2);
      ctx.closePath();
      ctx.fillStyle = c.muted;
      ctx.fill();
      return;
  }
}

function drawLabel(ctx: CanvasRenderingContext2D, node: GraphNode, f: Frame, lit: boolean, dim: number): void {
  const { view, focus, emphasis, eased, palette: c } = f;
  const major = node.kind === 'project' || node.kind === 'agent';
  const zoomed = view.k > LABEL_ZOOM;
  if (!major && !zoomed && !(focus && lit)) return;
  const size = node.kind === 'project' ? 12.5 : node.kind === 'agent' ? 12 : 11;
  ctx.font = `${major ? 550 : 400} ${size / view.k}px ${FONT}`;
  ctx.fillStyle = node === focus || major ? c.foreground : c.muted;
  const alpha = lit ? (major || zoomed ? 1 : emphasis) : 0.7 * dim;
  ctx.globalAlpha = alpha * eased;
  ctx.textAlign = 'center';
  if (node.kind === 'agent') {
    const offset = Math.max(18, node.er * eased + 6);
    const above = node.y < -1;
    ctx.textBaseline = above ? 'bottom' : 'top';
    ctx.fillText(node.label, node.x, above ? node.y - offset : node.y + offset);
    return;
  }
  ctx.textBaseline = 'top';
  const offset = node.kind === 'project' ? 20 : nodeRadius(node.kind) + 5;
  ctx.fillText(node.label, node.x, node.y + offset);
}

export function drawFrame(ctx: CanvasRenderingContext2D, f: Frame): void {
  const { view, focus, palette: c, eased } = f;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.setTransform(f.ratio * view.k, 0, 0, f.ratio * view.k, f.ratio * view.x, f.ratio * view.y);

  const lit = litNodes(f.links, focus);
  const dim = 1 - DIMMING * f.emphasis;
  const isLit = (n: GraphNode) => !lit || lit.has(n);

  for (const link of f.links) {
    const touches = focus !== null && (link.a === focus || link.b === focus);
    ctx.beginPath();
    ctx.moveTo(link.a.x, link.a.y);
    ctx.lineTo(link.b.x, link.b.y);
    ctx.strokeStyle = touches ? c.brand : c.link;
    ctx.lineWidth = (touches ? 1.4 : 1) / view.k;
    ctx.globalAlpha = (touches ? 1 : focus ? dim : link.arc ? 0.9 : 0.55) * eased;
    ctx.stroke();
  }

  for (const node of f.nodes) {
    ctx.globalAlpha = isLit(node) ? 1 : dim;
    drawDot(ctx, node, f);
  }
  if (focus) {
    ctx.globalAlpha = 1;
    disc(ctx, focus.x, focus.y, nodeRadius(focus.kind) + 3.5, view.k, null, [c.brand, 1.4]);
  }

  for (const node of f.nodes) drawLabel(ctx, node, f, isLit(node), dim);
  ctx.globalAlpha = 1;
}
