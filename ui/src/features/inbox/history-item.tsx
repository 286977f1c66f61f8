// A request that can no longer be decided, or was decided: one row that opens to the full record.

import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import { CaretRight } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import type { Approval } from '@/ipc/types';
import { cn } from '@/lib/utils';
import { clockTime, firstLine, historyLook, shortLabel } from './lists';

export function HistoryItem({ approval: a }: { approval: Approval }) {
  const look = historyLook(a.state);
  const line = firstLine(a.action) || a.title;
  return (
    <li data-hid={a.id}>
      <Collapsible>
        <CollapsibleTrigger className="group flex w-full items-center gap-2.5 rounded-md px-1.5 py-1 text-left text-[12.5px] text-muted-foreground outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50 data-[state=open]:bg-accent">
          <span className="flex size-6 shrink-0 items-center justify-center rounded-md bg-muted">
            <Icon icon={look.icon} size={14} className={cn(look.success && 'text-success')} />
          </span>
          <span className="min-w-0 flex-1 truncate">
            <span className="font-semibold text-foreground">{shortLabel(look.text)}</span>
            {' · '}
            {a.agent_name}
            {' · '}
            <span className="font-mono text-[11.5px]">{line}</span>
          </span>
          <span className="shrink-0 text-[11.5px] tabular-nums">{clockTime(a.resolved_at ?? a.created_at)}</span>
          <Icon icon={CaretRight} size={12} className="shrink-0 transition-transform group-data-[state=open]:rotate-90" />
        </CollapsibleTrigger>
        <CollapsibleContent>
          <div className="flex flex-col gap-1.5 pt-1.5 pb-2 pl-[42px] text-[12.5px]">
            <p>{look.text}.</p>
            <p className="text-muted-foreground">
              {a.agent_name} · profile {a.profile_label} · {a.project_name}
            </p>
            {a.cwd && <p className="font-mono text-[11.5px] wrap-anywhere">{a.cwd}</p>}
            <pre className="whitespace-pre-wrap wrap-anywhere rounded-md bg-code px-2.5 py-2 font-mono text-[11.5px]">{a.action}</pre>
          </div>
        </CollapsibleContent>
      </Collapsible>
    </li>
  );
}
