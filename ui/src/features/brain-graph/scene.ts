// One build of the map on its canvas: the tween from the previous layout, the hover emphasis, the
// view (pan, wheel zoom, fit), the pointer, and frame scheduling. It lives until the graph is
// built again or unmounts; `dispose` hands back where every node was for the next build to start from.
import type { Graph, GraphLink, GraphNode } from './build';
import { drawFrame, readPalette, type Palette } from './draw';
import { easeOutCubic, fitView, hitTest, zoomAt, type View } from './view';

export type Layout = Map<string, { x: number; y: number }>;

export type GraphDebug = {
  nodes: GraphNode[];
  links: GraphLink[];
  // True once the tween has ended and no frame is pending.
  settled: () => boolean;
  view: () => View;
};

export type SceneOptions = {
  canvas: HTMLCanvasElement;
  container: HTMLElement & { __graph?: GraphDebug };
  graph: Graph;
  // Where the nodes were in the previous build; none for the first build of a mounted graph.
  previous: Layout | null;
  pickedId: string | null;
  reducedMotion: boolean;
  onPick: (node: GraphNode | null) => void;
  onHover: (node: GraphNode | null) => void;
};

const FIRST_TWEEN_MS = 620;
const LATER_TWEEN_MS = 200;
const EMPHASIS_STEP = 0.3;
const EMPHASIS_SNAP = 0.01;
// Pointer travel in CSS pixels that turns a press into a drag.
const DRAG_THRESHOLD = 3;

type Press = { id: number; x: number; y: number; node: GraphNode | null; origin: View; dragging: boolean };

export class GraphScene {
  private readonly nodes: GraphNode[];
  private readonly links: GraphLink[];
  private readonly starts: { x: number; y: number }[];
  private readonly startTime = performance.now();
  private readonly duration: number;
  private readonly ctx: CanvasRenderingContext2D | null;
  private palette: Palette = readPalette();
  private width = 0;
  private height = 0;
  private ratio = 1;
  private view: View = { x: 0, y: 0, k: 1 };
  private moved = false;
  private eased = 0;
  private tweenDone = false;
  private emphasis = 0;
  private hovered: GraphNode | null = null;
  // A fresh build reports its first hover even when nothing is under the pointer, so a tooltip
  // left from the previous build goes with the pointer's first move.
  private hoverReported = false;
  private pickedId: string | null;
  private press: Press | null = null;
  private frameId: number | null = null;
  private readonly cleanups: (() => void)[] = [];

  constructor(private readonly o: SceneOptions) {
    this.nodes = o.graph.nodes;
    this.links = o.graph.links;
    this.pickedId = o.pickedId;
    this.duration = o.previous ? LATER_TWEEN_MS : FIRST_TWEEN_MS;
    this.starts = this.nodes.map((node) => {
      const before = o.previous?.get(node.id) ?? (node.owner ? o.previous?.get(node.owner.id) : undefined);
      return before ? { ...before } : { x: 0, y: 0 };
    });
    this.ctx = o.canvas.getContext('2d');
    o.container.__graph = {
      nodes: this.nodes,
      links: this.links,
      settled: () => this.tweenDone && this.frameId === null,
      view: () => ({ ...this.view }),
    };
    this.measure(o.container.clientWidth, o.container.clientHeight);
    this.listen();
    this.frame();
  }

  // Stops everything of this build and returns where each node is now.
  dispose(): Layout {
    if (this.frameId !== null) cancelAnimationFrame(this.frameId);
    this.frameId = null;
    for (const fn of this.cleanups) fn();
    return new Map(this.nodes.map((n) => [n.id, { x: n.x, y: n.y }]));
  }

  setPicked(id: string | null): void {
    if (id === this.pickedId) return;
    this.pickedId = id;
    this.requestFrame();
  }

  private focus(): GraphNode | null {
    return this.hovered ?? (this.pickedId === null ? null : (this.nodes.find((n) => n.id === this.pickedId) ?? null));
  }

  private measure(width: number, height: number): void {
    this.width = width;
    this.height = height;
    this.ratio = window.devicePixelRatio || 1;
    this.o.canvas.width = Math.round(width * this.ratio);
    this.o.canvas.height = Math.round(height * this.ratio);
    if (!this.moved) this.view = fitView(width, height);
  }

  private fit(): void {
    this.moved = false;
    this.view = fitView(this.width, this.height);
    this.requestFrame();
  }

  private requestFrame(): void {
    if (this.frameId !== null) return;
    this.frameId = requestAnimationFrame(() => {
      this.frameId = null;
      this.frame();
    });
  }

  // Advances the tween and the emphasis, draws, and asks for another frame while either moves.
  private frame(): void {
    const p = this.o.reducedMotion ? 1 : (performance.now() - this.startTime) / this.duration;
    this.eased = easeOutCubic(p);
    this.tweenDone = p >= 1;
    this.nodes.forEach((node, i) => {
      const start = this.starts[i];
      // At the end exactly at the target, without the rounding of start + (target − start).
      node.x = this.tweenDone ? node.tx : start.x + (node.tx - start.x) * this.eased;
      node.y = this.tweenDone ? node.ty : start.y + (node.ty - start.y) * this.eased;
    });

    const target = this.hovered ? 1 : 0;
    this.emphasis += (target - this.emphasis) * EMPHASIS_STEP;
    if (this.o.reducedMotion || Math.abs(target - this.emphasis) < EMPHASIS_SNAP) this.emphasis = target;

    this.draw();
    if (!this.tweenDone || this.emphasis !== target) this.requestFrame();
  }

  private draw(): void {
    if (!this.ctx || this.width === 0 || this.height === 0) return;
    drawFrame(this.ctx, {
      nodes: this.nodes,
      links: this.links,
      view: this.view,
      width: this.width,
      height: this.height,
      ratio: this.ratio,
      palette: this.palette,
      focus: this.focus(),
      emphasis: this.emphasis,
      eased: this.eased,
    });
  }

  private point(e: MouseEvent): { x: number; y: number } {
    const rect = this.o.canvas.getBoundingClientRect();
    return { x: e.clientX - rect.left, y: e.clientY - rect.top };
  }

  private setHovered(node: GraphNode | null): void {
    if (node === this.hovered && this.hoverReported) return;
    this.hovered = node;
    this.hoverReported = true;
    this.o.canvas.style.cursor = node ? 'pointer' : 'grab';
    this.o.onHover(node);
    this.requestFrame();
  }

  private listen(): void {
    const { canvas, container } = this.o;
    const on = <K extends keyof HTMLElementEventMap>(
      type: K,
      fn: (e: HTMLElementEventMap[K]) => void,
      options?: AddEventListenerOptions,
    ) => {
      canvas.addEventListener(type, fn, options);
      this.cleanups.push(() => canvas.removeEventListener(type, fn, options));
    };

    on('pointerdown', (e) => {
      if (e.button !== 0) return;
      canvas.setPointerCapture(e.pointerId);
      const at = this.point(e);
      const node = hitTest(this.nodes, this.view, at.x, at.y);
      this.press = { id: e.pointerId, ...at, node, origin: this.view, dragging: false };
      canvas.style.cursor = 'grabbing';
    });

    on('pointermove', (e) => {
      const at = this.point(e);
      const press = this.press;
      if (press && press.id === e.pointerId) {
        if (!press.dragging && Math.hypot(at.x - press.x, at.y - press.y) > DRAG_THRESHOLD) press.dragging = true;
        if (press.dragging) {
          this.view = { ...press.origin, x: press.origin.x + at.x - press.x, y: press.origin.y + at.y - press.y };
          this.moved = true;
          this.requestFrame();
          return;
        }
      }
      this.setHovered(hitTest(this.nodes, this.view, at.x, at.y));
      if (this.press) canvas.style.cursor = 'grabbing';
    });

    const release = (e: PointerEvent, pick: boolean) => {
      const press = this.press;
      if (!press || press.id !== e.pointerId) return;
      this.press = null;
      canvas.style.cursor = this.hovered ? 'pointer' : 'grab';
      if (pick && !press.dragging) this.o.onPick(press.node);
    };
    on('pointerup', (e) => release(e, true));
    on('pointercancel', (e) => release(e, false));
    on('pointerleave', () => {
      if (!this.press) this.setHovered(null);
    });

    on(
      'wheel',
      (e) => {
        e.preventDefault();
        const at = this.point(e);
        this.view = zoomAt(this.view, at.x, at.y, e.deltaY);
        this.moved = true;
        this.requestFrame();
      },
      { passive: false },
    );

    on('dblclick', () => this.fit());

    const sizes = new ResizeObserver(() => {
      this.measure(container.clientWidth, container.clientHeight);
      this.draw();
    });
    sizes.observe(container);
    this.cleanups.push(() => sizes.disconnect());

    const theme = new MutationObserver(() => {
      this.palette = readPalette();
      this.requestFrame();
    });
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    this.cleanups.push(() => theme.disconnect());
  }
}
