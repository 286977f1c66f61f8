// The getting-started guide: six steps, each ticking itself off from the store, one expanded at a
// time with what it means and the action that does it. It fills the empty workspace while steps
// are open and also opens as the "guide" dialog.
import { useState, type ReactNode } from 'react';

import { Button } from '@/components/ui/button';
import { CopyButton } from '@/components/ui/copy-button';
import { ArrowRight, CaretRight, CheckBold, Compass, TerminalWindow, X } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { ProviderLogo } from '@/components/ui/provider-logo';
import { openDialog } from '@/state/dialog';
import { openShell } from '@/features/terminals/terminals';
import { useScrollEdges } from '@/lib/scroll-edges';
import { cn } from '@/lib/utils';
import { openTab } from '@/state/drawer';
import { sameRecords, showToast, useSelector } from '@/state/store';
import { currentStep, doneSteps, hideGuide, steps, type StepId } from '@/state/guide';
import { agentPrograms, programMissing } from './steps';

type Act = (action: () => void) => () => void;

function ActionButton({
  act,
  action,
  outline = false,
  arrow = true,
  disabled = false,
  children,
}: {
  act: Act;
  action: () => void;
  outline?: boolean;
  arrow?: boolean;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <Button size="sm" variant={outline ? 'outline' : 'default'} disabled={disabled} onClick={act(action)}>
      {children}
      {arrow && <Icon icon={ArrowRight} />}
    </Button>
  );
}

function InstallBody({ act }: { act: Act }) {
  const missing = useSelector((s) => agentPrograms.filter((program) => programMissing(program.id, s)));
  return (
    <>
      <p>
        {missing.length === 0
          ? 'Brenmoor runs the official command-line tools for you, and found them on this computer.'
          : 'Brenmoor runs the official command-line tools for you. Install at least one: open a terminal, paste the command, and press Enter.'}
      </p>
      <ul className="flex flex-col gap-2">
        {agentPrograms.map((program) => {
          const notFound = missing.includes(program);
          return (
            <li key={program.id} data-program={program.id} className="rounded-md border border-border bg-card px-3 py-2">
              <div className="flex items-center gap-2">
                <ProviderLogo provider={program.id} size={14} />
                <span className="font-medium text-foreground">{program.name}</span>
                <span data-program-state className={cn('ml-auto text-[12px]', notFound ? 'text-muted-foreground' : 'text-success')}>
                  {notFound ? 'Not found' : 'Installed'}
                </span>
              </div>
              {notFound && (
                <>
                  <div className="mt-1.5 flex items-center gap-1 rounded bg-code px-2 py-1">
                    <code title={program.command} className="min-w-0 flex-1 truncate font-mono text-[12px] text-foreground">
                      {program.command}
                    </code>
                    <CopyButton text={program.command} label={`Copy the ${program.name} install command`} />
                  </div>
                  <p className="mt-1 text-[12px]">{program.note}</p>
                </>
              )}
            </li>
          );
        })}
      </ul>
      {missing.length > 0 && (
        <>
          <p>When it finishes, close and reopen Brenmoor so it finds the new tool.</p>
          <div>
            <ActionButton act={act} action={() => void openShell(null)} outline arrow={false}>
              <Icon icon={TerminalWindow} />
              Open a terminal
            </ActionButton>
          </div>
        </>
      )}
    </>
  );
}

function StepBody({ id, act }: { id: StepId; act: Act }) {
  const { hasProfiles, hasProviders, hasProjects } = useSelector((s) => ({
    hasProfiles: s.profiles.length > 0,
    hasProviders: s.providers.length > 0,
    hasProjects: s.projects.length > 0,
  }));
  switch (id) {
    case 'install':
      return <InstallBody act={act} />;
    case 'signin':
      return (
        <>
          <p>
            A sign-in profile is one Claude or Codex account. You sign in on the provider's own page, and Brenmoor never
            sees your password. Profiles never share a sign-in, so you can keep work and personal accounts apart.
          </p>
          <div>
            {hasProfiles ? (
              <ActionButton act={act} action={() => openDialog('signins')}>
                Sign in
              </ActionButton>
            ) : (
              <ActionButton act={act} action={() => openDialog('profile')} disabled={!hasProviders}>
                Add a sign-in
              </ActionButton>
            )}
          </div>
        </>
      );
    case 'project':
      return (
        <>
          <p>
            A project is a folder with a Git repository. Create a new one or pick a repository you already have. Each agent
            works on its own branch, so agents don't overwrite each other.
          </p>
          <div>
            <ActionButton act={act} action={() => openDialog('project')}>
              Add a project
            </ActionButton>
          </div>
        </>
      );
    case 'agent':
      return (
        <>
          <p>
            Pick Claude or Codex, name the agent, and it opens in a terminal. Type what you want done, the same way you'd
            use the tool on its own. Start a second one to work side by side.
          </p>
          <div>
            <ActionButton
              act={act}
              action={() => openDialog(hasProfiles ? 'agent' : 'profile')}
              disabled={!hasProjects || !hasProviders}
            >
              Start an agent
            </ActionButton>
          </div>
        </>
      );
    case 'inbox':
      return (
        <>
          <p>
            When an agent wants to run a command or change files, it pauses and shows{' '}
            <span className="font-medium text-attention">Needs approval</span> in amber. Open it, read exactly what it will
            do, then choose Approve once or Deny. Nothing runs without you.
          </p>
          <div>
            <ActionButton act={act} action={() => openTab('inbox')} outline>
              Open the inbox
            </ActionButton>
          </div>
        </>
      );
    case 'brain':
      return (
        <>
          <p>
            Agents in a project share a project brain. When one finishes, it leaves a handoff note saying what changed and
            what's next, and another agent picks it up. You can read every note.
          </p>
          <div>
            <ActionButton act={act} action={() => openTab('brain')} outline>
              Open the project brain
            </ActionButton>
          </div>
        </>
      );
  }
}

function Marker({ n, done, current }: { n: number; done: boolean; current: boolean }) {
  if (done) {
    return (
      <span className="flex size-5 shrink-0 items-center justify-center rounded-full bg-brand text-white">
        <Icon icon={CheckBold} size={12} />
      </span>
    );
  }
  return (
    <span
      className={cn(
        'flex size-5 shrink-0 items-center justify-center rounded-full border text-[11px] font-medium',
        current ? 'border-brand text-brand' : 'border-border-strong text-muted-foreground',
      )}
    >
      {n}
    </span>
  );
}

export function GettingStartedGuide({ onClose, className }: { onClose?: () => void; className?: string }) {
  // Which step is expanded: until the first click, the current one; afterwards the user's choice,
  // which may be none.
  const [chosen, setChosen] = useState<{ id: StepId | null } | null>(null);
  const { doneList, current } = useSelector((s) => ({ doneList: [...doneSteps(s)], current: currentStep(s) }), sameRecords);
  const done = new Set(doneList);
  const total = steps.length;
  const expanded = chosen ? chosen.id : current;
  const allDone = done.size === total;

  const stepList = useScrollEdges<HTMLOListElement>();

  const act: Act = (action) => () => {
    onClose?.();
    action();
  };
  const hide = () => {
    hideGuide();
    onClose?.();
    showToast('Guide hidden. Reopen it from the Brenmoor menu.');
  };

  return (
    // The head and the progress stay in view; a body taller than the room scrolls the steps.
    <section id="guide" aria-labelledby="guide-title" className={cn('flex min-h-0 w-full flex-col gap-3', className)}>
      <header className={cn('flex shrink-0 items-center gap-3', onClose && 'pr-8')}>
        <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-brand-soft text-brand">
          <Icon icon={Compass} size={18} />
        </span>
        <div className="min-w-0 flex-1">
          <h2 id="guide-title" className="text-[15px] font-semibold">
            {allDone ? "You're all set" : 'Get started with Brenmoor'}
          </h2>
          <p data-guide-progress className="text-[12.5px] text-muted-foreground">
            {done.size} of {total} done
          </p>
        </div>
        {!allDone && (
          <Button variant="ghost" size="xs" onClick={hide}>
            <Icon icon={X} />
            Hide
          </Button>
        )}
      </header>
      <div className="h-1 shrink-0 overflow-hidden rounded-full bg-muted">
        <div
          className="h-full rounded-full bg-brand transition-[width] duration-200 ease-[cubic-bezier(0.2,0.8,0.2,1)]"
          style={{ width: `${(done.size / total) * 100}%` }}
        />
      </div>
      {/* Positioned, so that what its steps place absolutely (a done step's hidden "Done") lies and
          scrolls inside it instead of stretching the scroller around the guide. */}
      <ol
        ref={stepList}
        className="scroll-fade relative min-h-0 overflow-y-auto overscroll-contain rounded-lg border border-border bg-card"
      >
        {steps.map((step, i) => {
          const isDone = done.has(step.id);
          const open = expanded === step.id;
          return (
            <li key={step.id} data-step={step.id} data-done={isDone ? '' : undefined} className="border-b border-border last:border-b-0">
              <button
                type="button"
                aria-expanded={open}
                onClick={() => setChosen({ id: open ? null : step.id })}
                className="flex h-10 w-full items-center gap-3 px-3 text-left outline-none hover:bg-accent/50 focus-visible:ring-[3px] focus-visible:ring-ring/50"
              >
                <Marker n={i + 1} done={isDone} current={step.id === current} />
                <span
                  className={cn('min-w-0 flex-1 truncate text-[13px]', isDone ? 'text-muted-foreground line-through' : 'font-medium')}
                >
                  {step.title}
                  {isDone && <span className="sr-only"> Done</span>}
                </span>
                <Icon
                  icon={CaretRight}
                  size={14}
                  className={cn('text-muted-foreground transition-transform duration-150', open && 'rotate-90')}
                />
              </button>
              {open && (
                <div
                  data-step-body
                  className="flex flex-col gap-2.5 pr-3 pb-3 pl-11 text-[12.5px] leading-relaxed text-muted-foreground"
                >
                  <StepBody id={step.id} act={act} />
                </div>
              )}
            </li>
          );
        })}
      </ol>
      {allDone && (
        <p className="shrink-0 text-[12.5px] text-muted-foreground">
          That's the whole tour. Reopen this guide any time from the Brenmoor menu.
        </p>
      )}
    </section>
  );
}
