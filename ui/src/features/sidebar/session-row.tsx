// One agent's row in the sidebar: its button, the flag of a waiting request or handoff, and its
// menu.
import type { KeyboardEvent, MouseEvent } from 'react';

import { Button } from '@/components/ui/button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '@/components/ui/dropdown-menu';
import { ArrowCounterClockwise, ArrowRight, DotsThree, TerminalWindow, Trash } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { ProviderLogo } from '@/components/ui/provider-logo';
import { StatusGlyph } from '@/components/ui/status-glyph';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { dialog, openDialog } from '@/state/dialog';
import { openAgent, showAgent } from '@/features/terminals/terminals';
import type { Handoff, SessionRecord } from '@/ipc/types';
import { sameRecords, useSelector } from '@/state/store';
import { cn } from '@/lib/utils';
import { view, type DisplayState } from '@/state/derive';
import { openApproval, openHandoff } from '@/state/requests';
import { agentHandoffs, handoffFlag, rowHint } from './groups';

// A menu that opened a dialog leaves the focus to the dialog instead of taking it back.
export function keepDialogFocus(e: Event): void {
  if (dialog.kind !== null) e.preventDefault();
}

// A right click, the context-menu key and Shift+F10 open a row's or a heading's menu. The key
// handler tells whether it took the key.
export function menuOpeners(setMenuOpen: (open: boolean) => void) {
  return {
    onContextMenu: (e: MouseEvent) => {
      e.preventDefault();
      setMenuOpen(true);
    },
    onMenuKey: (e: KeyboardEvent): boolean => {
      if (e.key !== 'ContextMenu' && !(e.key === 'F10' && e.shiftKey)) return false;
      e.preventDefault();
      setMenuOpen(true);
      return true;
    },
  };
}

// Up and Down walk the agent rows of the whole list; nothing happens at either end.
function moveAmongRows(e: KeyboardEvent<HTMLButtonElement>): void {
  const step = e.key === 'ArrowDown' ? 1 : e.key === 'ArrowUp' ? -1 : 0;
  if (step === 0) return;
  e.preventDefault();
  const rows = [...(e.currentTarget.closest('nav')?.querySelectorAll<HTMLButtonElement>('[data-agent-row]') ?? [])];
  rows[rows.indexOf(e.currentTarget) + step]?.focus();
}

function stateTone(display: DisplayState): string {
  if (display.key === 'failed') return 'text-destructive';
  if (display.key === 'working' || display.key === 'starting') return 'text-foreground/80';
  return 'text-muted-foreground';
}

const pill = 'inline-flex h-5 shrink-0 items-center gap-1 rounded-full px-2 text-[11px] font-medium';

function Flag({ session, display, handoffs }: { session: SessionRecord; display: DisplayState; handoffs: Handoff[] }) {
  if (display.requests.length > 0) {
    const open = (e: MouseEvent<HTMLButtonElement>) => openApproval(display.requests[0].id, e.currentTarget);
    return (
      <Tooltip>
        <TooltipTrigger asChild>
          <button
            data-flag="request"
            aria-label={`${display.label}: open ${session.name}'s request`}
            className={cn(pill, 'bg-attention text-attention-foreground')}
            onClick={open}
          >
            {display.label}
          </button>
        </TooltipTrigger>
        <TooltipContent>Open the request</TooltipContent>
      </Tooltip>
    );
  }
  const first = handoffs[0];
  if (!first) return null;
  const flag = handoffFlag(first, session.name);
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          data-flag="handoff"
          aria-label={flag.label}
          className={cn(pill, 'bg-brand text-primary-foreground')}
          onClick={(e) => void openHandoff(first.id, e.currentTarget, session.id)}
        >
          {flag.text}
          <Icon icon={ArrowRight} size={11} />
        </button>
      </TooltipTrigger>
      <TooltipContent>Read the handoff</TooltipContent>
    </Tooltip>
  );
}

export type SessionRowProps = {
  session: SessionRecord;
  current: boolean;
  // The row's place among the rows of open groups, counted from 1.
  n: number;
  menuOpen: boolean;
  setMenuOpen: (open: boolean) => void;
};

export function SessionRow({ session, current, n, menuOpen, setMenuOpen }: SessionRowProps) {
  const { display, handoffs, alive } = useSelector(
    (s) => ({
      display: view(session, s),
      handoffs: agentHandoffs(session, s),
      alive: s.workspace.panes.get(session.id)?.alive === true,
    }),
    sameRecords,
  );
  const flagged = display.requests.length > 0 || handoffs.length > 0;
  const { onContextMenu, onMenuKey } = menuOpeners(setMenuOpen);
  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (!onMenuKey(e)) moveAmongRows(e);
  };
  return (
    <li
      data-session={session.id}
      data-current={current ? 'agent' : undefined}
      className="group relative flex items-center gap-1"
      onContextMenu={onContextMenu}
    >
      <Tooltip>
        <TooltipTrigger asChild>
          <button
            data-agent-row
            className={cn(
              'sess flex h-[34px] min-w-0 flex-1 items-center gap-2 rounded-md px-2 text-left text-[13px] outline-none focus-visible:ring-2 focus-visible:ring-ring/50',
              // While the "More" button shows at the row's end, the row makes room for it: the name
              // gives way and the state stays whole.
              !flagged && 'group-hover:pr-8 group-has-[[data-state=open]]:pr-8',
            )}
            onClick={() => showAgent(session.id)}
            onKeyDown={onKeyDown}
          >
            <ProviderLogo provider={session.provider} size={15} />
            <span className={cn('min-w-0 flex-1 truncate', current && 'font-medium')}>{session.name}</span>
            <span data-row-state className={cn('inline-flex shrink-0 items-center gap-1 text-[12px]', stateTone(display), flagged && 'sr-only')}>
              <StatusGlyph state={display.key} size={12} />
              {display.label}
            </span>
          </button>
        </TooltipTrigger>
        <TooltipContent side="right">{rowHint(session.name, n)}</TooltipContent>
      </Tooltip>
      <Flag session={session} display={display} handoffs={handoffs} />
      <DropdownMenu open={menuOpen} onOpenChange={setMenuOpen}>
        <DropdownMenuTrigger asChild>
          <Button
            variant="ghost"
            size="icon-xs"
            tabIndex={-1}
            aria-label={`More for ${session.name}`}
            className={cn(
              'absolute right-1 bg-sidebar-accent opacity-0 focus-visible:opacity-100 data-[state=open]:opacity-100',
              !flagged && 'group-hover:opacity-100',
            )}
          >
            <Icon icon={DotsThree} />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent side="right" align="start" onCloseAutoFocus={keepDialogFocus}>
          <DropdownMenuItem onSelect={() => showAgent(session.id)}>
            <Icon icon={TerminalWindow} />
            Open terminal
          </DropdownMenuItem>
          <DropdownMenuItem disabled={alive} onSelect={() => void openAgent(session.id)}>
            <Icon icon={ArrowCounterClockwise} />
            Start again
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem variant="destructive" onSelect={() => openDialog('delete', { sessionId: session.id })}>
            <Icon icon={Trash} />
            Delete agent…
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </li>
  );
}
