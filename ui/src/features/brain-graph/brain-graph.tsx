// The map of a project's brain on a canvas. Built again only when its key changes; every build
// animates from where the previous one left the dots.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { reducedMotion } from '@/state/theme';
import { buildGraph, graphKey, type GraphAgent, type GraphBrain, type GraphNode } from './build';
import { GraphScene, type Layout } from './scene';

export type BrainGraphProps = {
  projectName: string;
  agents: readonly GraphAgent[];
  brain: GraphBrain;
  // CSS height of the drawing: pixels, or any length such as "100%".
  height: number | string;
  pickedId: string | null;
  onPick: (node: GraphNode | null) => void;
};

export function BrainGraph({ projectName, agents, brain, height, pickedId, onPick }: BrainGraphProps) {
  const key = graphKey(projectName, agents, brain);
  // The key stands for every input the map draws; other changes of the brain keep the built map.
  const graph = useMemo(() => buildGraph(projectName, agents, brain), [key]);

  const container = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const scene = useRef<GraphScene | null>(null);
  const layout = useRef<Layout | null>(null);
  const picked = useRef(pickedId);
  const pick = useRef(onPick);
  picked.current = pickedId;
  pick.current = onPick;
  const [tip, setTip] = useState<GraphNode | null>(null);

  useLayoutEffect(() => {
    const built = new GraphScene({
      canvas: canvas.current!,
      container: container.current!,
      graph,
      previous: layout.current,
      pickedId: picked.current,
      reducedMotion: reducedMotion(),
      onPick: (node) => pick.current(node),
      onHover: setTip,
    });
    scene.current = built;
    return () => {
      layout.current = built.dispose();
      scene.current = null;
    };
  }, [graph]);

  useEffect(() => {
    scene.current?.setPicked(pickedId);
  }, [pickedId]);

  return (
    <div
      ref={container}
      data-slot="brain-graph"
      className="relative overflow-hidden rounded-lg bg-panel shadow-[inset_0_0_0_1px_var(--border)]"
      style={{ height }}
    >
      <canvas
        ref={canvas}
        role="img"
        aria-label={`Chart of ${projectName}: ${graph.nodes.length} items`}
        className="absolute inset-0 block size-full touch-none"
        style={{ cursor: 'grab' }}
      />
      {tip?.sub && (
        <div
          data-slot="brain-graph-tip"
          className="pointer-events-none absolute bottom-2 left-2 max-w-[80%] rounded-md bg-popover px-2 py-1 text-[11.5px] text-muted-foreground shadow-[var(--shadow-float)]"
        >
          <span className="font-medium text-foreground">{tip.label}</span> · {tip.sub}
        </div>
      )}
    </div>
  );
}
