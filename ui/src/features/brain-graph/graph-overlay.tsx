// The enlarged map over everything, with a picked node of its own. Escape anywhere closes it and
// goes no further, so the drawer under it stays open.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { Button } from '@/components/ui/button';
import { X } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { BrainGraph } from './brain-graph';
import type { GraphAgent, GraphBrain, GraphNode } from './build';

export type GraphOverlayProps = {
  projectName: string;
  agents: readonly GraphAgent[];
  brain: GraphBrain;
  onClose: () => void;
  // The card describing the picked node, floated at the top right while one is picked.
  detail?: (node: GraphNode) => ReactNode;
};

export function GraphOverlay({ projectName, agents, brain, onClose, detail }: GraphOverlayProps) {
  const [picked, setPicked] = useState<GraphNode | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      close.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  return createPortal(
    <div
      data-slot="graph-overlay"
      className="fixed inset-0 z-50 flex justify-center bg-black/30 p-8 backdrop-blur-[2px]"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-label={`${projectName} graph`}
        className="flex size-full max-w-[1400px] flex-col gap-3 rounded-lg bg-popover p-4 text-popover-foreground shadow-[var(--shadow-float)]"
      >
        <div className="flex items-center gap-3">
          <h2 className="text-[18px] font-semibold">{projectName}</h2>
          <p className="text-[12.5px] text-muted-foreground">Drag to pan, scroll to zoom.</p>
          <div className="flex-1" />
          <Button variant="ghost" size="icon-sm" aria-label="Close graph" onClick={onClose}>
            <Icon icon={X} />
          </Button>
        </div>
        <div className="relative min-h-0 flex-1">
          <BrainGraph
            projectName={projectName}
            agents={agents}
            brain={brain}
            height="100%"
            pickedId={picked?.id ?? null}
            onPick={setPicked}
          />
          {picked && detail && <div className="absolute top-3 right-3 w-[300px]">{detail(picked)}</div>}
        </div>
      </div>
    </div>,
    document.body,
  );
}
