// One handoff between agents: who handed what to whom, where it stands, what comes next, and the
// evidence it carries.
import type { ReactNode } from 'react';

import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import { CopyButton } from '@/components/ui/copy-button';
import { ArrowRight, CaretRight, CircleDashed, GitCommit, WarningCircle } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import type { Handoff } from '@/ipc/types';
import { cn } from '@/lib/utils';
import { recentlyPickedUp } from '@/state/brain';
import { reducedMotion } from '@/state/theme';
import { evidenceSummary, handoffNext, handoffStateText } from './handoff-text';

function HandoffState({ handoff: h }: { handoff: Handoff }) {
  if (h.status === 'in_review' || h.status === 'changes_requested') {
    const review = h.status === 'in_review';
    return (
      <span data-review-state={h.status} className={cn('flex items-center gap-1', review ? 'text-brand' : 'text-foreground')}>
        <Icon icon={review ? CircleDashed : WarningCircle} className={cn(!review && 'text-muted-foreground')} />
        {handoffStateText(h)}
      </span>
    );
  }
  if (h.status === 'picked_up') {
    return (
      <span className="flex items-center gap-1 text-success">
        <svg viewBox="0 0 16 16" width={16} height={16} aria-hidden="true" className="done-check" fill="none" stroke="currentColor" strokeWidth={1.6}>
          <path d="M3 8.5l3 3 7-7" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
        Picked up by {h.picked_up_by}
      </span>
    );
  }
  return (
    <span className="flex items-center gap-1 text-brand">
      <Icon icon={CircleDashed} />
      Not picked up yet
    </span>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <>
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="min-w-0 break-words">{children}</dd>
    </>
  );
}

function Evidence({ handoff: h, summary }: { handoff: Handoff; summary: string }) {
  return (
    <Collapsible>
      <CollapsibleTrigger className="group flex items-center gap-1 text-[12px] text-muted-foreground outline-none hover:text-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50">
        <Icon icon={CaretRight} size={12} className="transition-transform group-data-[state=open]:rotate-90" />
        Evidence · {summary}
      </CollapsibleTrigger>
      <CollapsibleContent>
        <dl className="mt-1.5 grid grid-cols-[auto_minmax(0,1fr)] gap-x-3 gap-y-1 rounded-md bg-code px-3 py-2 text-[12px]">
          {(h.commit || h.branch) && (
            <Row label="Commit">
              <span className="flex items-center gap-1">
                <Icon icon={GitCommit} className="shrink-0" />
                <span className="min-w-0 truncate font-mono">
                  {h.branch || '—'} @ {h.commit ? h.commit.slice(0, 10) : 'no commit'}
                </span>
                {h.commit && <CopyButton text={h.commit} label="Copy commit" />}
              </span>
            </Row>
          )}
          {h.test && (
            <Row label="Test">
              <span className="font-mono">{h.test.command}</span>
              <br />
              {h.test.passed ? 'Passed' : 'Failed'}
              {h.test.summary && ` · ${h.test.summary}`}
            </Row>
          )}
          {h.worktree && (
            <Row label="Worktree">
              <span className="font-mono break-all">{h.worktree}</span>
            </Row>
          )}
        </dl>
      </CollapsibleContent>
    </Collapsible>
  );
}

export function HandoffEntry({ handoff: h }: { handoff: Handoff }) {
  const headingId = `handoff-${h.id}-title`;
  const summary = evidenceSummary(h);
  const justDone = recentlyPickedUp(h.id) && !reducedMotion();
  const questionWaits = h.status === 'picked_up' && !!h.open_question;
  return (
    <article
      id={`handoff-${h.id}`}
      tabIndex={-1}
      aria-labelledby={headingId}
      data-handoff={h.id}
      className={cn('handoff flex scroll-mt-3 flex-col gap-2 py-3 outline-none', justDone && 'just-done')}
    >
      <div className="flex flex-wrap items-center justify-between gap-x-3 gap-y-1 text-[12px]">
        <h4 id={headingId} className="flex items-center gap-1.5 text-[13.5px] font-semibold">
          {h.from_agent}
          <Icon icon={ArrowRight} label="handed off to" />
          {h.to_agent ?? 'any agent'}
        </h4>
        <HandoffState handoff={h} />
      </div>
      <dl className="grid grid-cols-[auto_minmax(0,1fr)] gap-x-4 gap-y-1 text-[13px]">
        <Row label="Changed">{h.summary}</Row>
        {h.review_verdict && (
          <Row label="Review">
            <span data-review-verdict={h.review_verdict}>
              {h.review_verdict === 'approved' ? 'Approved' : 'Changes requested'} by {h.reviewer}
              {h.review_notes ? `: ${h.review_notes}` : '.'}
            </span>
          </Row>
        )}
        <Row label="Next">
          <span data-next className={questionWaits ? 'text-foreground' : 'text-muted-foreground'}>
            {handoffNext(h)}
          </span>
        </Row>
      </dl>
      {summary && <Evidence handoff={h} summary={summary} />}
    </article>
  );
}
