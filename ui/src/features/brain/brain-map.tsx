// The panel's map of the project: the graph with its legend and the picked dot's card, and the
// enlarged map in an overlay.

import { Button } from '@/components/ui/button';
import { ArrowsOut } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { BrainGraph } from '@/features/brain-graph/brain-graph';
import type { GraphAgent, GraphNode } from '@/features/brain-graph/build';
import { GraphOverlay } from '@/features/brain-graph/graph-overlay';
import type { BrainView } from '@/ipc/types';
import { NodeDetail } from './node-detail';

const MAP_HEIGHT = 300;

export type MapState = {
  picked: GraphNode | null;
  pick: (node: GraphNode | null) => void;
  enlarged: boolean;
  enlarge: (open: boolean) => void;
};

function Swatch({ className, text }: { className: string; text: string }) {
  return (
    <span className="flex items-center gap-1.5">
      <span aria-hidden="true" className={className} />
      {text}
    </span>
  );
}

export function BrainMap({ projectName, agents, view, map }: { projectName: string; agents: GraphAgent[]; view: BrainView; map: MapState }) {
  return (
    <section aria-label="Map" className="flex flex-col gap-2">
      <div className="flex items-center">
        <h3 className="text-[12px] font-semibold text-muted-foreground">Map</h3>
        <span className="flex-1" />
        <Button variant="ghost" size="xs" aria-label="Open the map large" onClick={() => map.enlarge(true)}>
          <Icon icon={ArrowsOut} />
          Enlarge
        </Button>
      </div>
      <BrainGraph projectName={projectName} agents={agents} brain={view} height={MAP_HEIGHT} pickedId={map.picked?.id ?? null} onPick={map.pick} />
      <div data-legend className="flex flex-wrap gap-x-3 gap-y-1 text-[11.5px] text-muted-foreground">
        <Swatch className="size-2 rounded-full bg-brand" text="Handoff" />
        <Swatch className="size-2 rounded-full border border-brand" text="Open handoff" />
        <Swatch className="size-2 rounded-full border border-foreground" text="Task" />
        <Swatch className="size-[7px] rotate-45 bg-muted-foreground/60" text="Note" />
      </div>
      {map.picked ? (
        <NodeDetail node={map.picked} />
      ) : (
        <p className="text-[12px] text-muted-foreground">
          Agents sit on the inner ring with their own work around them. Click a dot to see what it is.
        </p>
      )}
      {map.enlarged && (
        <GraphOverlay
          projectName={projectName}
          agents={agents}
          brain={view}
          onClose={() => map.enlarge(false)}
          detail={(node) => <NodeDetail node={node} />}
        />
      )}
    </section>
  );
}
