// A terminal pane drawn as a tile: its head, the band with the agent's oldest request, the terminal
// and, after a bad ending, the problem panel.
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';

import { Button } from '@/components/ui/button';
import {
  ArrowCounterClockwise,
  ArrowRight,
  ArrowsIn,
  ArrowsOut,
  CaretRight,
  Check,
  Key,
  Prohibit,
  TerminalWindow,
  WarningCircle,
  X,
} from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { PanelBoundary } from '@/components/ui/panel-boundary';
import { ProviderLogo } from '@/components/ui/provider-logo';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import type { Approval } from '@/ipc/types';
import { cn } from '@/lib/utils';
import { attachToSlot, closePane, detachFromSlot, focusPane, lastLines, openAgent, toggleZoom } from '@/features/terminals/terminals';
import { dismissProblem, type Pane } from '@/state/workspace';
import { pendingRequests, providerInfo, view } from '@/state/derive';
import { kindName } from '@/state/labels';
import { openApproval, resolveRequest } from '@/state/requests';
import { sameRecords, useSelector } from '@/state/store';
import { classifyProblem, hiddenLines, requestSummary, type Problem } from './problem';

const PROBLEM_LINES = 60;

function ended(pane: Pane): string {
  return pane.exit !== undefined && pane.exit !== 0 ? `Exited (code ${pane.exit})` : 'Ended';
}

function HeadButton({ label, tip, onClick, children }: { label: string; tip: string; onClick: () => void; children: ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon-xs" aria-label={label} className="text-muted-foreground" onClick={onClick}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{tip}</TooltipContent>
    </Tooltip>
  );
}

export function TileHead({ pane, focused }: { pane: Pane; focused: boolean }) {
  const display = useSelector((s) => {
    const session = pane.kind === 'agent' ? s.sessions.get(pane.id) : undefined;
    return pane.alive && session ? view(session, s) : null;
  }, sameRecords);
  const fill = useSelector((s) => s.workspace.zoom);
  const fillLabel = fill ? 'Restore tiling' : 'Fill the workspace';
  return (
    <div className="tile-head flex h-8 shrink-0 items-center gap-2 border-b border-border px-2.5 text-[12px]">
      {pane.kind === 'agent' ? (
        <ProviderLogo provider={pane.provider ?? ''} size={14} />
      ) : (
        <Icon icon={pane.kind === 'signin' ? Key : TerminalWindow} size={14} className="shrink-0" />
      )}
      <span className={cn('min-w-0 truncate font-semibold', !focused && 'text-foreground/75')}>{pane.title}</span>
      {display && (
        <span
          data-tile-state
          className={cn('shrink-0 text-[11.5px]', display.attention ? 'font-semibold text-attention' : 'text-muted-foreground')}
        >
          {display.label}
        </span>
      )}
      {pane.kind !== 'agent' && <span className="min-w-0 truncate text-muted-foreground">{pane.sub}</span>}
      {!pane.alive && <span className="shrink-0 text-muted-foreground">{ended(pane)}</span>}
      <span className="flex-1" />
      {pane.kind === 'agent' && !pane.alive && (
        <HeadButton label="Start again" tip="Start again (Enter)" onClick={() => void openAgent(pane.id)}>
          <Icon icon={ArrowCounterClockwise} />
        </HeadButton>
      )}
      <HeadButton
        label={fillLabel}
        tip={`${fillLabel} (Ctrl+Shift+F)`}
        onClick={() => {
          focusPane(pane.id);
          toggleZoom();
        }}
      >
        <Icon icon={fill && focused ? ArrowsIn : ArrowsOut} />
      </HeadButton>
      <HeadButton label={pane.alive ? 'Close and end the process' : 'Close'} tip="Close (Ctrl+Shift+W)" onClick={() => closePane(pane.id)}>
        <Icon icon={X} />
      </HeadButton>
    </div>
  );
}

export function ApprovalBand({ approval, more }: { approval: Approval; more: number }) {
  const [busy, setBusy] = useState(false);
  const question = approval.kind === 'question';
  const mono = approval.kind === 'command' || approval.kind === 'tool';
  const hidden = hiddenLines(approval);
  const decide = (decision: 'approve_once' | 'deny') => {
    setBusy(true);
    void resolveRequest(approval, decision).finally(() => setBusy(false));
  };
  return (
    <div
      role="group"
      aria-label={`${approval.agent_name} ${question ? 'asks a question' : 'needs approval'}`}
      data-band={approval.id}
      className="approval-band flex shrink-0 flex-wrap items-center gap-x-3 gap-y-1.5 border-b border-border bg-attention-soft px-2.5 py-1.5"
    >
      <div className="flex min-w-[160px] flex-1 items-baseline gap-2 overflow-hidden">
        <span className="shrink-0 text-[12px] font-semibold text-attention">
          {question ? 'Needs an answer' : `Needs approval · ${kindName(approval.kind)}`}
        </span>
        <Tooltip>
          <TooltipTrigger asChild>
            <span data-band-summary className={cn('min-w-0 truncate', mono ? 'font-mono text-[11.5px]' : 'text-[12px]')}>
              {requestSummary(approval)}
            </span>
          </TooltipTrigger>
          <TooltipContent className="font-mono whitespace-pre-wrap">{approval.action}</TooltipContent>
        </Tooltip>
        {hidden > 0 && (
          <span data-band-lines className="shrink-0 text-[11.5px] text-attention">
            +{hidden} {hidden === 1 ? 'line' : 'lines'}
          </span>
        )}
        {more > 0 && <span className="shrink-0 text-[11.5px] text-muted-foreground">+{more} more</span>}
      </div>
      <div className="flex shrink-0 items-center gap-1.5">
        <Button variant="ghost" size="xs" onClick={(e) => openApproval(approval.id, e.currentTarget.closest('[data-band]'))}>
          {question ? 'Answer' : 'Review'}
          <Icon icon={ArrowRight} />
        </Button>
        {!question && (
          <>
            <Button variant="outline" size="xs" disabled={busy} onClick={() => decide('deny')}>
              <Icon icon={Prohibit} />
              Deny
            </Button>
            <Button variant="outline" size="xs" disabled={busy} onClick={() => decide('approve_once')}>
              <Icon icon={Check} />
              Approve once
            </Button>
          </>
        )}
      </div>
    </div>
  );
}

export function ProblemPanel({ pane }: { pane: Pane }) {
  const providerName = useSelector((s) => providerInfo(pane.provider ?? '', s).name);
  // A live pane has no problem; its buffer is read only once the ending has been drawn, so that it
  // holds what the program printed last (this runs on every render).
  if (pane.kind !== 'agent' || pane.dismissed || pane.alive || !pane.settled) return null;
  const lines = lastLines(pane.id, PROBLEM_LINES);
  const problem = classifyProblem(pane, lines.join('\n'), providerName);
  if (!problem) return null;
  return <ProblemCard pane={pane} problem={problem} lines={lines} />;
}

// Mounted for one ending only, so its log toggle starts closed at each bad ending.
function ProblemCard({ pane, problem, lines }: { pane: Pane; problem: Problem; lines: string[] }) {
  const [showLog, setShowLog] = useState(false);
  return (
    <div
      role="alert"
      data-problem={pane.id}
      className="tile-problem float absolute right-2 bottom-2 left-2 z-10 flex max-h-[70%] flex-col gap-2 overflow-hidden rounded-lg bg-card p-3"
    >
      <div className="flex items-start gap-2.5">
        <Icon icon={WarningCircle} size={18} className="mt-px shrink-0 text-destructive" />
        <div className="min-w-0 flex-1">
          <p className="text-[13px] font-semibold">{problem.title}</p>
          <p className="text-[12.5px] text-muted-foreground">{problem.body}</p>
        </div>
        <Button
          variant="ghost"
          size="icon-xs"
          aria-label="Dismiss"
          onClick={() => dismissProblem(pane.id)}
        >
          <Icon icon={X} />
        </Button>
      </div>
      <div className="flex items-center gap-2 pl-[28px]">
        <Button variant="outline" size="xs" onClick={() => void openAgent(pane.id)}>
          <Icon icon={ArrowCounterClockwise} />
          Start again
        </Button>
        {lines.length > 0 && (
          <Button variant="ghost" size="xs" aria-expanded={showLog} onClick={() => setShowLog(!showLog)}>
            {showLog ? 'Hide log' : 'Show log'}
            <Icon icon={CaretRight} className={cn('transition-transform', showLog && 'rotate-90')} />
          </Button>
        )}
      </div>
      {showLog && (
        <pre className="min-h-0 overflow-auto rounded-md bg-code p-2 font-mono text-[11.5px] whitespace-pre-wrap shadow-[inset_0_0_0_1px_var(--border)]">
          {lines.join('\n')}
        </pre>
      )}
    </div>
  );
}

export function TerminalTile({ pane, style, focused }: { pane: Pane; style: CSSProperties; focused: boolean }) {
  const slot = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    attachToSlot(pane.id, slot.current!);
    return () => detachFromSlot(pane.id);
  }, [pane.id]);
  const requests = useSelector((s) => (pane.kind === 'agent' ? pendingRequests(pane.id, s) : []));
  const oldest = requests[0];
  return (
    <section
      data-tile={pane.id}
      aria-label={`${pane.title} terminal`}
      onMouseDown={() => {
        if (!focused) focusPane(pane.id);
      }}
      className={cn(
        'tile absolute flex flex-col overflow-hidden rounded-lg bg-panel',
        focused ? 'is-focused ring-1 ring-bronze-line' : 'ring-1 ring-border',
      )}
      style={style}
    >
      {/* The terminal's slot stays outside the boundaries: it keeps working when the rest fails. */}
      <PanelBoundary name="tile-head" label="This terminal's header" className="shrink-0 p-2">
        <TileHead pane={pane} focused={focused} />
        {oldest && <ApprovalBand key={oldest.id} approval={oldest} more={requests.length - 1} />}
      </PanelBoundary>
      <div className="relative flex min-h-0 flex-1 flex-col">
        <div ref={slot} className="term-slot min-h-0 flex-1 px-2 pt-2 pb-1" />
        <PanelBoundary name="tile-problem" label="The problem panel" className="absolute right-2 bottom-2 left-2 z-10 rounded-lg bg-card">
          <ProblemPanel pane={pane} />
        </PanelBoundary>
      </div>
    </section>
  );
}
