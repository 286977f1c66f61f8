// The command palette: one search field over every agent, the open shells and sign-ins, and the
// eight actions. Filtering, ranking and keyboard movement are cmdk's own.
import * as DialogPrimitive from '@radix-ui/react-dialog';
import { Command, defaultFilter } from 'cmdk';
import type { ReactNode } from 'react';

import { Dialog, DialogOverlay, DialogPortal, DialogTitle } from '@/components/ui/dialog';
import { FolderPlus, Key, Keyboard, MagnifyingGlass, Planet, Plus, Robot, TerminalWindow, Tray } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { ProviderAvatar } from '@/components/ui/provider-logo';
import { openDialog } from '@/state/dialog';
import { focusPane, openShell, showAgent } from '@/features/terminals/terminals';
import { cn } from '@/lib/utils';
import { currentProjectId, pendingRequests, providerInfo, view } from '@/state/derive';
import { openTab } from '@/state/drawer';
import { nextFrame, sameRecords, useSelector, type Store } from '@/state/store';
import { sidePanes } from '@/state/workspace';

// Entries are told apart by `value` (so two agents alike stay two entries) and matched by their
// search text alone, passed as the only keyword.
function match(_value: string, search: string, keywords?: string[]): number {
  return defaultFilter(keywords?.[0] ?? '', search);
}

function Keys({ keys }: { keys: string }) {
  return (
    <span className="ml-auto inline-flex gap-1">
      {keys.split(' ').map((k) => (
        <kbd key={k} className="kbd">
          {k}
        </kbd>
      ))}
    </span>
  );
}

const itemClass =
  'flex h-9 cursor-pointer items-center gap-2.5 rounded-md px-2 text-[13px] outline-none select-none data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground dark:data-[selected=true]:bg-foreground/10 [&_svg]:shrink-0';

type Action = { id: string; label: ReactNode; text: string; icon: typeof Plus; keys?: string; run: () => void };

function actions(waiting: number): Action[] {
  return [
    { id: 'shell', label: 'New shell', text: 'New shell', icon: TerminalWindow, keys: 'Ctrl Shift Enter', run: () => void openShell(currentProjectId() ?? null) },
    {
      id: 'inbox',
      label: (
        <>
          Open inbox
          {waiting > 0 && <span className="font-medium text-attention">{waiting} waiting</span>}
        </>
      ),
      text: waiting > 0 ? `Open inbox ${waiting} waiting` : 'Open inbox',
      icon: Tray,
      keys: 'Ctrl Shift I',
      run: () => openTab('inbox'),
    },
    { id: 'brain', label: 'Open project brain', text: 'Open project brain', icon: Planet, keys: 'Ctrl Shift B', run: () => openTab('brain') },
    { id: 'agent', label: 'New agent', text: 'New agent', icon: Plus, keys: 'Ctrl Shift N', run: () => openDialog('agent') },
    { id: 'project', label: 'New project', text: 'New project', icon: FolderPlus, run: () => openDialog('project') },
    { id: 'profile', label: 'Add sign-in profile', text: 'Add sign-in profile', icon: Robot, run: () => openDialog('profile') },
    { id: 'signins', label: 'Manage sign-ins', text: 'Manage sign-ins', icon: Key, run: () => openDialog('signins') },
    { id: 'help', label: 'Keyboard shortcuts', text: 'Keyboard shortcuts', icon: Keyboard, keys: '?', run: () => openDialog('help') },
  ];
}

const headingClass =
  '[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:pt-2 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:text-[11px] [&_[cmdk-group-heading]]:font-semibold [&_[cmdk-group-heading]]:tracking-[0.06em] [&_[cmdk-group-heading]]:text-muted-foreground [&_[cmdk-group-heading]]:uppercase';

// What the list shows: each agent with its project, provider and state, the other panes, and the
// number of waiting requests.
function paletteRows(s: Store) {
  return {
    agents: [...s.sessions.values()].map((session) => {
      const display = view(session, s);
      return {
        session,
        project: s.projects.find((p) => p.id === session.project_id),
        provider: providerInfo(session.provider, s).name,
        display: { label: display.label, attention: display.attention },
      };
    }),
    sides: sidePanes(s),
    waiting: pendingRequests(undefined, s).length,
  };
}

// The search and the list; built only while the palette is open.
function PaletteBody({ close }: { close: () => void }) {
  // The palette closes first; the effect runs on the next frame, once the dialog is gone.
  const choose = (run: () => void) => () => {
    close();
    nextFrame(run);
  };
  const { agents, sides, waiting } = useSelector(paletteRows, sameRecords);
  return (
    <Command label="Command menu" loop filter={match}>
      <div className="flex h-12 items-center gap-2 border-b border-border px-3">
        <Icon icon={MagnifyingGlass} size={16} className="text-muted-foreground" />
        <Command.Input
          autoFocus
          placeholder="Jump to an agent or run a command…"
          className="h-full flex-1 bg-transparent text-[14px] outline-none placeholder:text-muted-foreground"
        />
        <kbd className="kbd">Esc</kbd>
      </div>
      <Command.List className={cn('max-h-[min(420px,60vh)] overflow-y-auto p-1.5', headingClass)}>
        <Command.Empty className="py-6 text-center text-[13px] text-muted-foreground">Nothing matches.</Command.Empty>
        <Command.Group heading="Agents">
          {agents.map(({ session, project, provider, display }) => {
            return (
              <Command.Item
                key={session.id}
                value={`agent:${session.id}`}
                keywords={[`${session.name} ${project?.name ?? ''} ${provider}`]}
                onSelect={choose(() => showAgent(session.id))}
                className={itemClass}
              >
                <ProviderAvatar provider={session.provider} size={22} />
                <span className="min-w-0 truncate">
                  {session.name}
                  {project && <span className="text-muted-foreground"> · {project.name}</span>}
                </span>
                <span className={cn('ml-auto text-[12px]', display.attention ? 'font-medium text-attention' : 'text-muted-foreground')}>
                  {display.label}
                </span>
              </Command.Item>
            );
          })}
        </Command.Group>
        {sides.length > 0 && (
          <Command.Group heading="Terminals">
            {sides.map((pane) => (
              <Command.Item
                key={pane.id}
                value={`pane:${pane.id}`}
                keywords={[`${pane.title} ${pane.sub} ${pane.id}`]}
                onSelect={choose(() => focusPane(pane.id))}
                className={itemClass}
              >
                <Icon icon={TerminalWindow} size={16} className="text-muted-foreground" />
                <span className="truncate">{pane.title}</span>
                <span className="truncate text-[12px] text-muted-foreground">{pane.sub}</span>
              </Command.Item>
            ))}
          </Command.Group>
        )}
        <Command.Group heading="Actions">
          {actions(waiting).map((action) => (
            <Command.Item
              key={action.id}
              value={`action:${action.id}`}
              keywords={[action.keys ? `${action.text} ${action.keys}` : action.text]}
              onSelect={choose(action.run)}
              className={itemClass}
            >
              <Icon icon={action.icon} size={16} className="text-muted-foreground" />
              <span className="inline-flex gap-2">{action.label}</span>
              {action.keys && <Keys keys={action.keys} />}
            </Command.Item>
          ))}
        </Command.Group>
      </Command.List>
    </Command>
  );
}

export function CommandPalette({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogPortal>
        <DialogOverlay className="bg-black/35 backdrop-blur-[2px]" />
        <DialogPrimitive.Content
          data-palette
          aria-describedby={undefined}
          className="palette-in fixed top-[16vh] left-1/2 z-50 w-[min(600px,calc(100vw-2rem))] -translate-x-1/2 overflow-hidden rounded-xl border bg-popover text-popover-foreground shadow-[var(--shadow-float)]"
        >
          <DialogTitle className="sr-only">Command menu</DialogTitle>
          <PaletteBody close={() => onOpenChange(false)} />
        </DialogPrimitive.Content>
      </DialogPortal>
    </Dialog>
  );
}
