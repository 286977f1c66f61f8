// The application's keyboard shortcuts, handled on the document before any element sees the key.
import { closePane, focusDir, focusIndex, openShell, swapDir, toggleZoom } from '@/features/terminals/terminals';
import { workspace } from '@/state/workspace';
import { isAppShortcut, type KeyLike } from '@/features/terminals/text';
import type { Direction } from '@/state/layout';
import { dialog, openDialog } from '@/state/dialog';
import { openPalette } from '@/state/palette';
import { currentProjectId } from '@/state/derive';
import { openTab, setDrawer } from '@/state/drawer';
import { openNextRequest } from '@/state/requests';
import { state, type Tab } from '@/state/store';

const arrows: Record<string, Direction> = { arrowleft: 'left', arrowright: 'right', arrowup: 'up', arrowdown: 'down' };

function toggleTab(tab: Tab): void {
  if (state.drawerOpen && state.tab === tab) setDrawer(false);
  else openTab(tab);
}

// Ctrl+Shift (without Alt) and the key in lower case. T and P are left unbound on purpose: in a
// terminal they reach neither the program nor the application.
const ctrlShift: Record<string, () => void> = {
  enter: () => void openShell(currentProjectId() ?? null),
  w: () => {
    if (workspace.focus) closePane(workspace.focus);
  },
  f: toggleZoom,
  k: openPalette,
  n: () => openDialog(state.profiles.length > 0 ? 'agent' : 'profile'),
  i: () => toggleTab('inbox'),
  b: () => toggleTab('brain'),
  j: openNextRequest,
};

export type AppKeyEvent = KeyLike & { target: EventTarget | null; preventDefault(): void };

function isTextField(target: Element | null): boolean {
  return !!target?.closest('input, textarea, select');
}

export function handleAppKey(e: AppKeyEvent): void {
  const key = e.key.toLowerCase();
  const target = e.target instanceof Element ? e.target : null;
  const inTerminal = !!target?.closest('.term-host');
  if (inTerminal && !isAppShortcut(e)) return;

  const arrow = Object.hasOwn(arrows, key) ? arrows[key] : undefined;
  if (e.ctrlKey && e.altKey && arrow) {
    e.preventDefault();
    (e.shiftKey ? swapDir : focusDir)(arrow);
    return;
  }
  if (e.ctrlKey && !e.shiftKey && !e.altKey && key.length === 1 && key >= '1' && key <= '9') {
    e.preventDefault();
    focusIndex(Number(key) - 1);
    return;
  }
  if (!(e.ctrlKey && e.shiftKey && !e.altKey)) {
    // An open dialog keeps its place (and its form): "?" does not replace it.
    if (e.key === '?' && !inTerminal && !isTextField(target) && dialog.kind === null) openDialog('help');
    return;
  }
  if (!Object.hasOwn(ctrlShift, key)) return;
  e.preventDefault();
  ctrlShift[key]();
}
