// The card that says what a picked dot of the map stands for.
import type { Handoff, Note, Task } from '@/ipc/types';
import { handoffStateText } from './handoff-text';

// The parts of a map node the card reads.
export type DetailNode = { kind: string; label: string; sub: string; deg: number; data?: Handoff | Task | Note };

const kindLabels: Record<string, string> = { agent: 'Agent', project: 'Project' };

function recordText(node: DetailNode): string | undefined {
  const data = node.data;
  if (!data) return undefined;
  if (node.kind === 'handoff') return (data as Handoff).summary;
  if (node.kind === 'task') return (data as Task).title;
  if (node.kind === 'note') return (data as Note).body;
  return undefined;
}

export function connectedItems(node: DetailNode): string {
  const n = node.deg - 1;
  return `${n} connected item${n === 1 ? '' : 's'}`;
}

export function NodeDetail({ node }: { node: DetailNode }) {
  const handoff = node.kind === 'handoff' ? (node.data as Handoff | undefined) : undefined;
  const text = recordText(node);
  return (
    <div data-node-detail className="flex flex-col gap-1 rounded-lg border border-border bg-card p-3 text-[12.5px] text-card-foreground">
      <span className="text-[11px] font-semibold tracking-wider text-muted-foreground uppercase">
        {kindLabels[node.kind] ?? node.kind}
      </span>
      <span className="font-medium">{node.kind === 'handoff' ? node.sub : node.label}</span>
      {node.kind !== 'handoff' && node.sub && <span className="text-muted-foreground">{node.sub}</span>}
      {text && <p className="text-[13px] whitespace-pre-wrap">{text}</p>}
      {handoff && (
        <span className="text-muted-foreground">
          {handoffStateText(handoff)}
          {handoff.branch && ` · ${handoff.branch}`}
        </span>
      )}
      {node.kind === 'agent' && <span className="text-muted-foreground">{connectedItems(node)}</span>}
    </div>
  );
}
