// The middle column: the session header, the tiling area (or, with no pane, the empty screen) and
// the footer.

import { BrandMark } from '@/components/ui/brand-mark';
import { Button } from '@/components/ui/button';
import { ArrowRight, CaretRight, FolderSimple, GitBranch, Key, Plus, Robot, TerminalWindow } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { ProviderLogo } from '@/components/ui/provider-logo';
import { StatusGlyph } from '@/components/ui/status-glyph';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { openDialog } from '@/state/dialog';
import { GettingStartedGuide } from '@/features/guide/guide';
import { guideInWorkspace } from '@/state/guide';
import { openShell } from '@/features/terminals/terminals';
import type { Pane } from '@/state/workspace';
import { cn } from '@/lib/utils';
import { currentProjectId, profileById, providerInfo, view, type DisplayState } from '@/state/derive';
import { profileLabel } from '@/state/labels';
import { openApproval } from '@/state/requests';
import { sameRecords, useSelector, type Store } from '@/state/store';
import { leafRects } from '@/state/layout';
import { TilingArea } from './tiling-area';

function Chip({ tip, className, children }: { tip: string; className?: string; children: React.ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span className={cn('inline-flex h-6 min-w-0 items-center gap-1.5 rounded-md border border-border px-2 text-[12px]', className)}>
          {children}
        </span>
      </TooltipTrigger>
      <TooltipContent>{tip}</TooltipContent>
    </Tooltip>
  );
}

// The pane the header describes: the focused one, else the selected session's open pane.
function displayedPane(s: Store): Pane | undefined {
  const ws = s.workspace;
  if (ws.focus) return ws.panes.get(ws.focus);
  return s.selected ? ws.panes.get(s.selected) : undefined;
}

// What the header shows: the pane's fields and, for an agent, its session with what it is shown
// with.
function headerFacts(s: Store) {
  const pane = displayedPane(s);
  if (!pane) return null;
  const session = pane.kind === 'agent' ? s.sessions.get(pane.id) : undefined;
  if (!session) return { pane: { ...pane }, session: undefined };
  return {
    pane: { ...pane },
    session,
    display: view(session, s),
    project: s.projects.find((p) => p.id === session.project_id),
    provider: providerInfo(session.provider, s),
    profile: profileById(session.profile_id, s),
  };
}

function stateTone(display: DisplayState): string {
  if (display.attention) return 'border border-attention-line/40 bg-attention-soft text-attention';
  if (display.key === 'failed') return 'text-destructive';
  if (display.key === 'working' || display.key === 'starting') return 'text-foreground/80';
  return 'text-muted-foreground';
}

function reviewText(requests: DisplayState['requests']): string {
  if (requests.length > 1) return `Review ${requests.length} requests`;
  return requests[0].kind === 'question' ? 'Answer the question' : 'Review the request';
}

export function SessionHeader() {
  const facts = useSelector(headerFacts, sameRecords);
  if (!facts) return null;
  const { pane, session } = facts;
  if (!session) {
    return (
      <header id="session-head" className="session-head flex min-h-11 shrink-0 items-center gap-2 px-1">
        <Icon icon={TerminalWindow} size={16} />
        <h1 className="truncate text-[14px] font-semibold">{pane.title}</h1>
        {pane.sub && (
          <Chip tip={pane.sub} className="font-mono">
            <span className="truncate">{pane.sub}</span>
          </Chip>
        )}
      </header>
    );
  }
  const { display, project, provider, profile } = facts as Required<NonNullable<typeof facts>>;
  const simulated = session.fake || provider.fake;
  let profileText = `${provider.name} · ${profile ? profile.label : 'No profile'}`;
  if (profile && !simulated) profileText += ` · ${profileLabel(profile.status.state)}`;
  // A worktree agent never works in the repository itself: until its folder is known (its terminal
  // has opened) it shows none.
  const folder = session.cwd ?? (session.use_worktree ? '' : (project?.repo_path ?? ''));
  return (
    <header
      id="session-head"
      aria-label={`${session.name}, selected session`}
      className="session-head @container flex min-h-11 shrink-0 flex-wrap items-center gap-x-3 gap-y-1 px-1 py-1"
    >
      <nav aria-label="Breadcrumb" className="flex min-w-0 items-center gap-1.5 text-[13px]">
        <span className="truncate text-muted-foreground">{project?.name ?? 'Project'}</span>
        <Icon icon={CaretRight} size={12} className="text-muted-foreground" />
        <ProviderLogo provider={session.provider} size={14} />
        <h1 className="truncate text-[14px] font-semibold">{session.name}</h1>
      </nav>
      <span data-head-state-wrap className={cn('inline-flex h-6 items-center gap-1.5 rounded-md px-2 text-[12px]', stateTone(display))}>
        <StatusGlyph state={display.key} />
        <span data-head-state>{display.label}</span>
      </span>
      <div className="head-facts flex min-w-0 flex-1 items-center gap-2">
        <Chip tip="The sign-in profile this agent runs on">
          <Icon icon={Key} size={12} />
          <span data-head-profile className="truncate">
            {profileText}
          </span>
        </Chip>
        {simulated && (
          <span className="inline-flex h-6 items-center rounded-md border border-dashed border-border-strong px-2 text-[12px] text-muted-foreground">
            Simulated
          </span>
        )}
        {/* Without a worktree the agent works on whatever the repository has checked out: the
            branch of its record is never made. */}
        {session.use_worktree && session.branch && (
          <Chip tip={session.branch} className="max-w-[40%] min-w-[110px] font-mono">
            <Icon icon={GitBranch} size={12} />
            <span className="truncate">{session.branch}</span>
          </Chip>
        )}
        {folder && (
          <Chip tip={folder} className="flex-1 font-mono">
            <Icon icon={FolderSimple} size={12} />
            <span data-head-folder className="truncate" dir="rtl">
              <bdi>{folder}</bdi>
            </span>
          </Chip>
        )}
      </div>
      {display.requests.length > 0 && (
        <Button
          size="sm"
          data-head-review
          className="ml-auto bg-attention text-attention-foreground hover:bg-attention/90"
          onClick={(e) => openApproval(display.requests[0].id, e.currentTarget)}
        >
          {reviewText(display.requests)}
          <Icon icon={ArrowRight} />
        </Button>
      )}
    </header>
  );
}

function newShell(): void {
  void openShell(currentProjectId() ?? null);
}

const emptyKeys: [string[], string][] = [
  [['Ctrl', 'Shift', 'Enter'], 'New shell'],
  [['Ctrl', 'Shift', 'N'], 'New agent'],
  [['Ctrl', 'Alt', '←↑→↓'], 'Move between terminals'],
  [['Ctrl', 'Shift', 'K'], 'Search everything'],
];

function Keys({ keys }: { keys: string[] }) {
  return (
    <span className="inline-flex gap-1">
      {keys.map((k) => (
        <kbd key={k} className="kbd">
          {k}
        </kbd>
      ))}
    </span>
  );
}

export function EmptyWorkspace() {
  const { hasProfiles, count } = useSelector((s) => ({ hasProfiles: s.profiles.length > 0, count: s.sessions.size }));
  return (
    <div className="mx-auto flex max-w-[440px] flex-col items-center gap-4 text-center">
      <BrandMark size={44} className="empty-logo" />
      <h2 className="text-[17px] font-semibold">No terminals open</h2>
      <p className="text-[13px] text-muted-foreground">
        Open an agent from the sidebar or start a new one. Terminals tile into this space side by side.
      </p>
      <div className="flex gap-2">
        <Button onClick={() => openDialog(hasProfiles ? 'agent' : 'profile')}>
          <Icon icon={Robot} />
          {hasProfiles ? 'New agent' : 'Add sign-in profile'}
        </Button>
        <Button variant="outline" onClick={newShell}>
          <Icon icon={TerminalWindow} />
          New shell
        </Button>
      </div>
      <dl className="grid grid-cols-2 gap-x-4 gap-y-1.5 text-[12px]">
        {emptyKeys.map(([keys, meaning]) => (
          <div key={meaning} className="contents">
            <dt className="text-right">
              <Keys keys={keys} />
            </dt>
            <dd className="text-left text-muted-foreground">{meaning}</dd>
          </div>
        ))}
      </dl>
      {count > 0 && (
        <p className="text-[12px] text-muted-foreground">
          {count} agent{count > 1 ? 's' : ''} in the sidebar. Click one to open its terminal.
        </p>
      )}
    </div>
  );
}

export function footerText(panes: number, filling: boolean): string {
  return `${panes} terminal${panes > 1 ? 's' : ''}${filling ? ' · one filling the workspace' : ''}`;
}

function Footer({ panes }: { panes: number }) {
  const zoom = useSelector((s) => s.workspace.zoom);
  return (
    <footer className="flex h-7 shrink-0 items-center gap-3 px-1 text-[11.5px] text-muted-foreground">
      <span data-footer-count>{footerText(panes, zoom)}</span>
      <span className="wide-hints hidden items-center gap-3">
        <span>
          <Keys keys={['Ctrl', 'Shift', 'Enter']} /> shell
        </span>
        <span>
          <Keys keys={['Ctrl', 'Alt', '←→']} /> focus
        </span>
        <span>
          <Keys keys={['Ctrl', 'Alt', 'Shift', '←→']} /> swap
        </span>
        <span>
          <Keys keys={['Ctrl', 'Shift', 'F']} /> fill
        </span>
      </span>
      <span className="flex-1" />
      <Button variant="ghost" size="xs" onClick={newShell}>
        <Icon icon={Plus} />
        Shell
      </Button>
    </footer>
  );
}

export function Workspace() {
  const { shown, guide } = useSelector((s) => {
    const rects = leafRects(s.workspace.layout);
    return { shown: [...s.workspace.panes.keys()].filter((id) => rects.has(id)).length, guide: guideInWorkspace(s) };
  });
  return (
    <main id="main" aria-label="Terminals" className="flex min-h-0 flex-1 flex-col">
      <SessionHeader />
      <TilingArea empty={guide ? <GettingStartedGuide className="mx-auto max-h-full max-w-[520px]" /> : <EmptyWorkspace />} />
      {shown > 0 && <Footer panes={shown} />}
    </main>
  );
}
