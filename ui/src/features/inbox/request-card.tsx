// One waiting request: who asks, what for, the action in full, and the decision controls.
import { useState, type KeyboardEvent, type ReactNode } from 'react';

import { Button } from '@/components/ui/button';
import { CopyButton } from '@/components/ui/copy-button';
import { ArrowRight, Check, X } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { ProviderLogo } from '@/components/ui/provider-logo';
import type { Approval, Decision } from '@/ipc/types';
import { cn } from '@/lib/utils';
import { providerInfo } from '@/state/derive';
import { kindName, requestVerb } from '@/state/labels';
import { resolveRequest } from '@/state/requests';
import { selectSession } from '@/state/selection';
import { useSelector, type Store } from '@/state/store';
import { clockTime, isLongAction } from './lists';

export function requestTitle(a: Approval): string {
  return a.kind === 'question' ? `${a.agent_name} is asking you a question` : `${a.agent_name} wants to ${requestVerb(a.kind)}`;
}

function isSimulatedRequest(a: Approval, s: Store): boolean {
  const session = s.sessions.get(a.session_id);
  return session ? session.fake : providerInfo(a.provider, s).fake;
}

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <>
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="flex min-w-0 items-center gap-1.5">{children}</dd>
    </>
  );
}

function Facts({ approval: a }: { approval: Approval }) {
  const { provider, simulated } = useSelector((s) => ({ provider: providerInfo(a.provider, s).name, simulated: isSimulatedRequest(a, s) }));
  return (
    <dl className="grid grid-cols-[auto_minmax(0,1fr)] gap-x-4 gap-y-1 text-[12.5px]">
      <Fact label="Asked by">
        <ProviderLogo provider={a.provider} size={13} />
        <span className="truncate">{a.agent_name}</span>
        {a.agent_name !== provider && <span className="text-muted-foreground">({provider})</span>}
      </Fact>
      <Fact label="Profile">
        <span className="truncate">{a.profile_label}</span>
        {simulated && (
          <span data-simulated className="rounded border border-dashed border-border-strong px-1 text-[10.5px] text-muted-foreground">
            Simulated
          </span>
        )}
      </Fact>
      <Fact label="Project">
        <span className="truncate">{a.project_name}</span>
      </Fact>
      {a.cwd && (
        <Fact label="Where">
          {/* Right to left, so a long path loses its start and keeps its end in view. */}
          <span data-where dir="rtl" title={a.cwd} className="min-w-0 truncate text-left font-mono text-[11.5px]">
            <bdi dir="ltr">{a.cwd}</bdi>
          </span>
        </Fact>
      )}
    </dl>
  );
}

function ActionBlock({ approval: a }: { approval: Approval }) {
  const [expanded, setExpanded] = useState(false);
  const kind = kindName(a.kind);
  if (a.kind === 'question') {
    return (
      <blockquote className="whitespace-pre-wrap border-l-2 border-border-strong pl-3 text-[13.5px]">{a.action}</blockquote>
    );
  }
  if (!a.action) return null;
  const long = isLongAction(a.action);
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center gap-1 text-[12px] text-muted-foreground">
        <span data-kind-line className="flex-1 truncate">
          {a.kind === 'tool' && a.title ? `${kind} · ${a.title}` : kind}
        </span>
        {long && (
          <Button variant="ghost" size="xs" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
            {expanded ? 'Collapse' : 'Show all'}
          </Button>
        )}
        <CopyButton text={a.action} label={`Copy ${kind.toLowerCase()}`} withText />
      </div>
      <pre
        tabIndex={0}
        aria-label={`${kind}, full text`}
        data-kind={a.kind}
        className={cn(
          'cmd-pre overflow-auto whitespace-pre-wrap wrap-anywhere rounded-lg border border-border bg-code px-3 py-2 font-mono text-[12px] leading-relaxed',
          expanded ? 'max-h-[60vh]' : 'max-h-[160px]',
        )}
      >
        {a.action}
      </pre>
    </div>
  );
}

function OpenSession({ approval: a, arrow }: { approval: Approval; arrow?: boolean }) {
  const selected = useSelector((s) => s.selected === a.session_id);
  if (selected) return null;
  return (
    <Button
      variant="link"
      size="xs"
      className="px-0 text-muted-foreground"
      onClick={() => selectSession(a.session_id)}
    >
      Open session
      {arrow && <Icon icon={ArrowRight} />}
    </Button>
  );
}

function Decisions({ approval: a }: { approval: Approval }) {
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState('');
  const decide = async (decision: Decision) => {
    setBusy(true);
    try {
      await resolveRequest(a, decision);
    } finally {
      setBusy(false);
    }
  };

  if (a.kind === 'question') {
    // Keys typed here stay here: Escape must not close the drawer around the answer.
    const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
      e.stopPropagation();
      if (e.key === 'Enter' && e.ctrlKey && !busy) {
        e.preventDefault();
        void decide({ answer });
      }
    };
    return (
      <div className="flex flex-col gap-2">
        <textarea
          rows={2}
          value={answer}
          placeholder="Your answer"
          aria-label={`Answer for ${a.agent_name}`}
          onChange={(e) => setAnswer(e.target.value)}
          onKeyDown={onKeyDown}
          className="w-full resize-y rounded-md border border-input bg-transparent px-3 py-2 text-[13px] outline-none placeholder:text-muted-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50 dark:bg-input/30"
        />
        <div className="flex items-center gap-2">
          <Button variant="outline" size="sm" disabled={busy} onClick={() => void decide({ answer })}>
            Send answer
          </Button>
          <Button variant="outline" size="sm" disabled={busy} onClick={() => void decide('deny')}>
            Decline
          </Button>
          <span className="flex-1" />
          <OpenSession approval={a} />
        </div>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-2">
      <div className="flex gap-2">
        <Button variant="outline" className="h-9 min-w-32 flex-1" disabled={busy} onClick={() => void decide('approve_once')}>
          <Icon icon={Check} />
          Approve once
        </Button>
        <Button variant="outline" className="h-9 min-w-32 flex-1" disabled={busy} onClick={() => void decide('deny')}>
          <Icon icon={X} />
          Deny
        </Button>
      </div>
      <p className="text-[11.5px] text-muted-foreground">
        Approve once allows this request only. It doesn't change the agent's sandbox or permissions.
      </p>
      <OpenSession approval={a} arrow />
    </div>
  );
}

export function RequestCard({ approval: a }: { approval: Approval }) {
  const headingId = `req-${a.id}`;
  return (
    <article
      data-aid={a.id}
      aria-labelledby={headingId}
      className="req flex scroll-mt-3 flex-col gap-3 rounded-lg border border-border bg-card p-4 text-card-foreground"
    >
      <div className="flex items-center gap-2 text-[12px]">
        <span className="rounded-sm bg-attention-soft px-1.5 py-0.5 font-medium text-attention">
          {a.kind === 'question' ? 'Needs an answer' : `Needs approval · ${kindName(a.kind)}`}
        </span>
        <span className="flex-1" />
        <span className="text-muted-foreground tabular-nums">{clockTime(a.created_at)}</span>
      </div>
      <h3 id={headingId} tabIndex={-1} className="req-title text-[15px] font-semibold outline-none">
        {requestTitle(a)}
      </h3>
      <Facts approval={a} />
      <ActionBlock approval={a} />
      {a.reason && (
        <p className="text-[12.5px] text-muted-foreground">
          <span className="font-medium">Reason given:</span> {a.reason}
        </p>
      )}
      <Decisions approval={a} />
    </article>
  );
}
