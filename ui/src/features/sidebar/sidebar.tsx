// The left column: the application menu, the shortcut rows, every project with its agents, the
// open shells and sign-ins, the sign-in warning and the update notice.
import { useCallback, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';

import { BrandMark } from '@/components/ui/brand-mark';
import { Button } from '@/components/ui/button';
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuShortcut,
  DropdownMenuTrigger,
} from '@/components/ui/dropdown-menu';
import {
  CaretDown,
  CaretRight,
  Compass,
  DotsThree,
  FolderPlus,
  Key,
  Keyboard,
  MagnifyingGlass,
  Monitor,
  Moon,
  Planet,
  Plus,
  ShieldCheck,
  Sparkle,
  Sun,
  TerminalWindow,
  Trash,
  Tray,
  X,
} from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { useScrollEdges } from '@/lib/scroll-edges';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { openDialog } from '@/state/dialog';
import { replayLaunch } from '@/state/launch';
import { guideInWorkspace, guideProgress, openGuide } from '@/state/guide';
import { openPalette } from '@/state/palette';
import { closePane, focusPane, openShell } from '@/features/terminals/terminals';
import { sidePanes, type Pane } from '@/state/workspace';
import { checkForUpdates } from '@/state/update';
import { UpdateNotice } from '@/features/update/update-notice';
import type { Project, SessionRecord } from '@/ipc/types';
import { currentProjectId, pendingRequests } from '@/state/derive';
import { openTab } from '@/state/drawer';
import { openApproval } from '@/state/requests';
import { sameRecords, useSelector } from '@/state/store';
import { isCompact, setCompact, setTheme, themeSetting, type ThemeSetting } from '@/state/theme';
import { attentionText, byName, loadClosedGroups, profileSummary, profilesNeedingAttention, toggleGroup } from './groups';
import { keepDialogFocus, menuOpeners, SessionRow } from './session-row';

function AppMenu() {
  const { profiles, attention, theme, compact } = useSelector((s) => ({
    profiles: s.profiles.length,
    attention: profilesNeedingAttention(s),
    theme: themeSetting(),
    compact: isCompact(),
  }));
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          aria-label="Brenmoor menu: sign-ins and settings"
          className="flex h-8 min-w-0 items-center gap-2 rounded-md px-1.5 text-[14px] font-semibold outline-none hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-ring/50"
        >
          <BrandMark size={20} />
          Brenmoor
          <Icon icon={CaretDown} size={12} className="text-muted-foreground" />
          <span data-menu-summary className="sr-only">
            {profileSummary(profiles, attention)}
          </span>
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="w-56" onCloseAutoFocus={keepDialogFocus}>
        <DropdownMenuLabel>AI sign-ins</DropdownMenuLabel>
        <DropdownMenuItem onSelect={() => openDialog('signins')}>
          <Icon icon={Key} />
          Sign-ins…
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={() => openDialog('project')}>
          <Icon icon={FolderPlus} />
          New project…
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Appearance</DropdownMenuLabel>
        <DropdownMenuRadioGroup value={theme} onValueChange={(v) => setTheme(v as ThemeSetting)}>
          <DropdownMenuRadioItem value="light" icon={Sun}>
            Light
          </DropdownMenuRadioItem>
          <DropdownMenuRadioItem value="dark" icon={Moon}>
            Dark
          </DropdownMenuRadioItem>
          <DropdownMenuRadioItem value="system" icon={Monitor}>
            Match system
          </DropdownMenuRadioItem>
        </DropdownMenuRadioGroup>
        <DropdownMenuCheckboxItem inset checked={compact} onCheckedChange={(on) => setCompact(on === true)}>
          Compact
        </DropdownMenuCheckboxItem>
        <DropdownMenuItem onSelect={() => replayLaunch()}>
          <Icon icon={Sparkle} />
          Play the welcome again
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={() => openGuide()}>
          <Icon icon={Compass} />
          Getting started
        </DropdownMenuItem>
        <DropdownMenuItem inset onSelect={() => void checkForUpdates(true)}>
          Check for updates
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={() => openDialog('help')}>
          <Icon icon={Keyboard} />
          Keyboard shortcuts
          <DropdownMenuShortcut>?</DropdownMenuShortcut>
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function ShortcutRow({
  label,
  tip,
  onClick,
  icon,
  children,
}: {
  label: string;
  tip?: string;
  onClick: (e: MouseEvent<HTMLButtonElement>) => void;
  icon: typeof Plus;
  children?: ReactNode;
}) {
  const row = (
    <button
      className="flex h-8 w-full items-center gap-2 rounded-md px-2 text-left text-[13px] outline-none hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-ring/50"
      onClick={onClick}
    >
      <Icon icon={icon} size={16} className="text-muted-foreground" />
      <span className="flex-1">{label}</span>
      {children}
    </button>
  );
  if (!tip) return row;
  return (
    <Tooltip>
      <TooltipTrigger asChild>{row}</TooltipTrigger>
      <TooltipContent side="right">{tip}</TooltipContent>
    </Tooltip>
  );
}

function Shortcuts() {
  const { waiting, progress } = useSelector((s) => ({
    waiting: pendingRequests(undefined, s),
    progress: guideInWorkspace(s) ? guideProgress(s) : null,
  }), sameRecords);
  return (
    <div className="flex shrink-0 flex-col gap-0.5 px-2 pb-2">
      <ShortcutRow label="Search" icon={MagnifyingGlass} onClick={() => openPalette()}>
        <span className="inline-flex gap-0.5">
          <kbd className="kbd">Ctrl</kbd>
          <kbd className="kbd">Shift</kbd>
          <kbd className="kbd">K</kbd>
        </span>
      </ShortcutRow>
      <ShortcutRow
        label="Inbox"
        tip="Inbox (Ctrl+Shift+I)"
        icon={Tray}
        onClick={(e) => (waiting[0] ? openApproval(waiting[0].id, e.currentTarget) : openTab('inbox'))}
      >
        {waiting.length > 0 && (
          <span
            key={waiting.length}
            aria-label={`${waiting.length} waiting`}
            className="count-pop rounded-full bg-attention px-1.5 text-[11px] leading-[18px] text-attention-foreground"
          >
            {waiting.length}
          </span>
        )}
      </ShortcutRow>
      <ShortcutRow label="Project brain" tip="Project brain (Ctrl+Shift+B)" icon={Planet} onClick={() => openTab('brain')} />
      {progress && (
        <ShortcutRow label="Getting started" icon={Compass} onClick={() => openDialog('guide')}>
          <span aria-label={`${progress.total - progress.done} steps left`} className="text-[12px] text-muted-foreground">
            {progress.done}/{progress.total}
          </span>
        </ShortcutRow>
      )}
    </div>
  );
}

type GroupProps = {
  project: Project;
  agents: SessionRecord[];
  open: boolean;
  toggle: () => void;
  menuOpen: boolean;
  setMenuOpen: (open: boolean) => void;
  children: ReactNode;
};

function ProjectGroup({ project, agents, open, toggle, menuOpen, setMenuOpen, children }: GroupProps) {
  const { onContextMenu, onMenuKey } = menuOpeners(setMenuOpen);
  return (
    <li data-project={project.id} className="mt-1">
      <div className="group relative flex items-center" onContextMenu={onContextMenu}>
        <Tooltip>
          <TooltipTrigger asChild>
            <button
              data-group-heading
              aria-expanded={open}
              className="flex h-7 min-w-0 flex-1 items-center gap-1.5 rounded-md px-1.5 text-left text-[12px] font-medium text-muted-foreground outline-none hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring/50"
              onClick={toggle}
              onKeyDown={onMenuKey}
            >
              <Icon icon={open ? CaretDown : CaretRight} size={12} />
              <span className="min-w-0 truncate">{project.name}</span>
              <span data-group-count className="text-faint">
                {agents.length}
              </span>
              {project.reviewer && (
                <Icon icon={ShieldCheck} size={12} label={`Review mode: ${project.reviewer} reviews handoffs`} />
              )}
            </button>
          </TooltipTrigger>
          <TooltipContent side="right">{project.repo_path}</TooltipContent>
        </Tooltip>
        <DropdownMenu open={menuOpen} onOpenChange={setMenuOpen}>
          <DropdownMenuTrigger asChild>
            <Button
              variant="ghost"
              size="icon-xs"
              aria-label={`More for project ${project.name}`}
              className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100"
            >
              <Icon icon={DotsThree} />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent side="right" align="start" onCloseAutoFocus={keepDialogFocus}>
            <DropdownMenuItem onSelect={() => openDialog('agent', { projectId: project.id })}>
              <Icon icon={Plus} />
              New agent here…
            </DropdownMenuItem>
            <DropdownMenuItem onSelect={() => openDialog('reviewer', { projectId: project.id })}>
              <Icon icon={ShieldCheck} />
              {project.reviewer ? `Review mode: ${project.reviewer}` : 'Review mode…'}
            </DropdownMenuItem>
            <DropdownMenuSeparator />
            <DropdownMenuItem variant="destructive" onSelect={() => openDialog('deleteProject', { projectId: project.id })}>
              <Icon icon={Trash} />
              Delete project…
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
      {open &&
        (agents.length > 0 ? (
          <ul>{children}</ul>
        ) : (
          <p className="px-2 py-1 text-[12px] text-muted-foreground">
            No agents yet.{' '}
            <button className="text-brand hover:underline" onClick={() => openDialog('agent', { projectId: project.id })}>
              Add one
            </button>
          </p>
        ))}
    </li>
  );
}

function TerminalRow({ pane, focused }: { pane: Pane; focused: boolean }) {
  return (
    <li data-pane={pane.id} data-current={focused ? 'terminal' : undefined} className="group relative flex items-center">
      <button
        className="term-row flex h-[34px] min-w-0 flex-1 items-center gap-2 rounded-md px-2 text-left text-[13px] outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
        onClick={() => focusPane(pane.id)}
      >
        <Icon icon={pane.kind === 'signin' ? Key : TerminalWindow} size={15} className="text-muted-foreground" />
        <span className="min-w-0 flex-1 truncate">{pane.title}</span>
        {!pane.alive && <span className="text-[12px] text-muted-foreground">Ended</span>}
      </button>
      <Button
        variant="ghost"
        size="icon-xs"
        aria-label={`Close ${pane.title}`}
        className="absolute right-1 bg-sidebar-accent opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
        onClick={() => closePane(pane.id)}
      >
        <Icon icon={X} />
      </Button>
    </li>
  );
}

function TerminalsGroup() {
  const { sides, focus } = useSelector(
    (s) => ({
      sides: sidePanes(s),
      focus: s.workspace.focus,
    }),
    sameRecords,
  );
  return (
    <li className="mt-3">
      <div className="flex h-7 items-center gap-1.5 px-1.5 text-[12px] font-medium text-muted-foreground">
        <span className="flex-1">Terminals</span>
        <Tooltip>
          <TooltipTrigger asChild>
            <Button
              variant="ghost"
              size="icon-xs"
              aria-label="New shell (Ctrl+Shift+Enter)"
              onClick={() => void openShell(currentProjectId() ?? null)}
            >
              <Icon icon={Plus} />
            </Button>
          </TooltipTrigger>
          <TooltipContent side="right">New shell (Ctrl+Shift+Enter)</TooltipContent>
        </Tooltip>
      </div>
      {sides.length > 0 ? (
        <ul>
          {sides.map((pane) => (
            <TerminalRow key={pane.id} pane={pane} focused={focus === pane.id} />
          ))}
        </ul>
      ) : (
        <p className="px-2 py-1 text-[12px] text-muted-foreground">Shells and sign-ins you open appear here.</p>
      )}
    </li>
  );
}

// Keeps the one highlight under the current row: it jumps there from nowhere and glides between
// rows. It is placed after every render and again whenever the layout alone changes the row's box
// (a narrower window, compact mode, a row above it changing height).
function useRowHighlight(list: React.RefObject<HTMLElement | null>, highlight: React.RefObject<HTMLDivElement | null>) {
  useLayoutEffect(() => {
    const nav = list.current;
    const hl = highlight.current;
    if (!nav || !hl) return;
    const row = nav.querySelector('li[data-current="agent"]') ?? nav.querySelector('li[data-current="terminal"]');
    if (!row) {
      hl.style.opacity = '0';
      return;
    }
    const place = () => {
      const box = row.getBoundingClientRect();
      const frame = nav.getBoundingClientRect();
      const jump = hl.style.opacity !== '1';
      if (jump) hl.style.transition = 'none';
      hl.style.transform = `translate(${box.left - frame.left + nav.scrollLeft}px, ${box.top - frame.top + nav.scrollTop}px)`;
      hl.style.width = `${box.width}px`;
      hl.style.height = `${box.height}px`;
      hl.style.opacity = '1';
      if (jump) {
        void hl.offsetWidth;
        hl.style.transition = '';
      }
    };
    place();
    const sizes = new ResizeObserver(place);
    for (const el of [row, nav, nav.querySelector(':scope > ul')]) if (el) sizes.observe(el);
    return () => sizes.disconnect();
  });
}

export function Sidebar() {
  const [closed, setClosed] = useState(loadClosedGroups);
  const [rowMenu, setRowMenu] = useState<string | null>(null);
  const [projectMenu, setProjectMenu] = useState<string | null>(null);
  const list = useRef<HTMLElement>(null);
  const highlight = useRef<HTMLDivElement>(null);
  useRowHighlight(list, highlight);
  const edges = useScrollEdges<HTMLElement>();
  const listRef = useCallback(
    (el: HTMLElement | null) => {
      list.current = el;
      edges(el);
    },
    [edges],
  );

  const { attention, current, sessions, projects } = useSelector((s) => ({
    attention: profilesNeedingAttention(s),
    current: s.workspace.focus ?? s.selected,
    sessions: s.sessions,
    projects: s.projects,
  }));
  let counter = 0;
  return (
    <aside
      aria-label="Projects and agents"
      className="sidebar-col row-start-2 flex min-h-0 flex-col overflow-hidden bg-sidebar text-sidebar-foreground"
    >
      <header className="flex h-12 shrink-0 items-center justify-between gap-1 px-2">
        <AppMenu />
        <Tooltip>
          <TooltipTrigger asChild>
            <Button variant="ghost" size="icon-sm" aria-label="New agent (Ctrl+Shift+N)" onClick={() => openDialog('agent')}>
              <Icon icon={Plus} />
            </Button>
          </TooltipTrigger>
          <TooltipContent side="right">
            New agent <span className="ml-1 opacity-70">Ctrl+Shift+N</span>
          </TooltipContent>
        </Tooltip>
      </header>
      <Shortcuts />
      <nav ref={listRef} aria-label="Agent sessions" className="scroll-fade relative min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        <div
          ref={highlight}
          aria-hidden="true"
          className="row-hl pointer-events-none absolute top-0 left-0 rounded-md bg-sidebar-accent"
          style={{ opacity: 0 }}
        />
        <ul className="relative">
          {projects.length === 0 && <li className="px-2 py-1 text-[12px] text-muted-foreground">No projects yet.</li>}
          {projects.map((project) => {
            const agents = [...sessions.values()].filter((s) => s.project_id === project.id).sort(byName);
            const open = !closed.has(project.id);
            return (
              <ProjectGroup
                key={project.id}
                project={project}
                agents={agents}
                open={open}
                toggle={() => setClosed((c) => toggleGroup(c, project.id))}
                menuOpen={projectMenu === project.id}
                setMenuOpen={(o) => setProjectMenu(o ? project.id : null)}
              >
                {open &&
                  agents.map((session) => (
                    <SessionRow
                      key={session.id}
                      session={session}
                      current={session.id === current}
                      n={++counter}
                      menuOpen={rowMenu === session.id}
                      setMenuOpen={(o) => setRowMenu(o ? session.id : null)}
                    />
                  ))}
              </ProjectGroup>
            );
          })}
          <TerminalsGroup />
        </ul>
      </nav>
      {attention > 0 && (
        <div className="shrink-0 px-2 pb-1">
          <button
            className="flex h-8 w-full items-center gap-2 rounded-md px-2 text-left text-[12.5px] font-medium text-attention hover:bg-attention-soft"
            onClick={() => openDialog('signins')}
          >
            <Icon icon={Key} size={15} />
            {attentionText(attention)}
          </button>
        </div>
      )}
      <UpdateNotice />
    </aside>
  );
}
