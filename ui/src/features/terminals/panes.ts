// The panes: opening the native terminals of agents, shells and sign-ins into them, closing them,
// the input they forward, and a terminal's end as a dead pane.
import { commands } from '@/ipc/commands';
import { previewMode, type NativeChannel } from '@/ipc/transport';
import { previewBanner, previewEcho } from '@/preview/terminal';
import { profileById, providerInfo } from '@/state/derive';
import { withoutPane, withPane, workspaceAspect } from '@/state/layout';
import { setWorkingFolder } from '@/state/selection';
import { notify, showToast, state } from '@/state/store';
import { workspace, type Pane } from '@/state/workspace';
import {
  createTerminal,
  emulatorCode,
  fitTerminal,
  loadEmulator,
  loadTerminalFace,
  outputChannel,
  releaseReaders,
  silence,
  terminals,
  type EmulatorHooks,
  type TerminalEntry,
} from './emulators';
import { focusKeyboard, focusPane } from './focus';
import { whenPlaced } from './hosting';
import { bufferLastLines, exitLine, newShellId, openFailure, openSize, programName } from './text';

// Input goes out in pieces of at most this many characters, the next once the last was written.
const INPUT_PIECE = 256 * 1024;

const paneHooks: EmulatorHooks = { onPress: (id) => focusPane(id, false), onInput: (id, data) => onTerminalInput(id, data) };

// Stores the pane (a new record drops an earlier one's error, exit and dismissal), gives it an
// emulator when it has none, places it and focuses it. Returns the stored record, by which later
// answers tell whether they still belong to this opening.
export function showPane(pane: Pane): Pane {
  workspace.panes.set(pane.id, pane);
  if (!terminals.has(pane.id)) terminals.set(pane.id, createTerminal(pane.id, paneHooks));
  const placed = withPane(workspace, pane.id, workspaceAspect(document.getElementById('workspace')));
  workspace.layout = placed.layout;
  workspace.zoom = false;
  focusPane(pane.id);
  notify();
  return pane;
}

const current = (pane: Pane) => workspace.panes.get(pane.id) === pane;

function write(id: string, text: string): void {
  terminals.get(id)?.term.write(text);
}

// Shows the ending of a dead pane (its exit line or failure text) and marks the pane settled once
// the emulator has parsed it, and so every byte the program printed before it. The emulator parses
// later than it is handed bytes, so the last lines read at the ending itself could still miss what
// the program printed last.
function showEnding(pane: Pane, text: string): void {
  pane.settled = false;
  const settle = () => {
    if (workspace.panes.get(pane.id) !== pane || pane.alive || pane.settled) return;
    pane.settled = true;
    notify();
  };
  const entry = terminals.get(pane.id);
  if (entry) entry.term.write(text, settle);
  else settle();
}

function resetTerminal(id: string): void {
  const entry = terminals.get(id);
  if (!entry) return;
  entry.term.reset();
  entry.line = '';
}

function previewStart(id: string, title: string): void {
  const entry = terminals.get(id);
  if (!entry) return;
  entry.line = '';
  entry.term.write(previewBanner(title));
}

// The size to open with: the one the pane shows once its tile has placed it, with the cells
// measured in the terminal face. A tile that was placed before (a pane opened again in place) may
// have moved since; it is fitted to where it stands now.
async function openingSize(id: string): Promise<{ cols: number; rows: number }> {
  await whenPlaced(id);
  await loadTerminalFace();
  fitTerminal(id);
  const entry = terminals.get(id);
  return openSize(entry?.cols ?? 0, entry?.rows ?? 0);
}

// An open command answered after its pane was closed: the terminal it started has no view, so it
// is closed again.
function closeOrphan(id: string): void {
  if (!workspace.panes.has(id)) commands.termClose(id).catch(() => {});
}

type Opened<T> = { ok: true; value: T } | { ok: false; error: string };

// A resize sent while the open was under way found no terminal and is not sent again: once the
// terminal runs, it gets the size the pane shows when that is not the size it was opened with.
function sizeAfterOpen(id: string, asked: { cols: number; rows: number }): void {
  const entry = terminals.get(id);
  if (!entry || entry.t !== undefined || entry.cols === 0 || entry.rows === 0) return;
  if (entry.cols === asked.cols && entry.rows === asked.rows) return;
  commands.termResize(id, entry.cols, entry.rows).catch(() => {});
}

// Waits for the pane to be placed, then starts its terminal with `open` (or the preview banner).
// Answers nothing when the pane was closed or opened again meanwhile, and in the preview.
async function startInPane<T>(
  pane: Pane,
  previewTitle: string,
  open: (cols: number, rows: number, onData: NativeChannel) => Promise<T>,
): Promise<Opened<T> | null> {
  const entry = terminals.get(pane.id);
  if (!entry) return null;
  entry.opening += 1;
  entry.starting += 1;
  let opened: Opened<T> | null = null;
  try {
    opened = await openInPane(pane, entry, previewTitle, open);
    return opened;
  } finally {
    entry.opening -= 1;
    entry.starting -= 1;
    // What was typed while the terminal was being started goes to it now that it runs; with no
    // terminal to take it (the open failed), it is dropped.
    if (entry.starting === 0 && terminals.get(pane.id) === entry) {
      if (opened?.ok) void sendInput(pane.id, entry);
      else if (opened) entry.input = '';
    }
  }
}

async function openInPane<T>(
  pane: Pane,
  entry: TerminalEntry,
  previewTitle: string,
  open: (cols: number, rows: number, onData: NativeChannel) => Promise<T>,
): Promise<Opened<T> | null> {
  const size = await openingSize(pane.id);
  if (!current(pane)) return null;
  if (previewMode) {
    previewStart(pane.id, previewTitle);
    return null;
  }
  try {
    const value = await open(size.cols, size.rows, outputChannel(pane.id, entry));
    if (current(pane)) {
      sizeAfterOpen(pane.id, size);
      return { ok: true, value };
    }
    closeOrphan(pane.id);
  } catch (error) {
    if (current(pane)) return { ok: false, error: String(error) };
  }
  return null;
}

export async function openAgent(sessionId: string): Promise<void> {
  if (!emulatorCode.current()) await loadEmulator();
  const session = state.sessions.get(sessionId);
  if (!session) return;
  const profile = profileById(session.profile_id);
  const project = state.projects.find((p) => p.id === session.project_id);
  const providerName = providerInfo(session.provider).name;
  const pane = showPane({
    id: sessionId,
    kind: 'agent',
    title: session.name,
    sub: [providerName, profile?.label, project?.name].filter((part) => part).join(' · '),
    provider: session.provider,
    alive: true,
  });
  resetTerminal(sessionId);
  const opened = await startInPane(pane, `${providerName} (simulated preview)`, (cols, rows, onData) =>
    commands.termOpenAgent(sessionId, cols, rows, onData),
  );
  if (!opened) return;
  // On success the session's status follows by events and its bytes by the channel.
  if (opened.ok) {
    setWorkingFolder(sessionId, opened.value.cwd);
    return;
  }
  pane.alive = false;
  pane.error = opened.error;
  pane.dismissed = false;
  showEnding(pane, openFailure(opened.error, true));
  notify();
}

export async function openShell(projectId?: string | null): Promise<void> {
  if (!emulatorCode.current()) await loadEmulator();
  const id = newShellId();
  const project = projectId ? state.projects.find((p) => p.id === projectId) : undefined;
  const where = project?.name ?? 'Home folder';
  const pane = showPane({ id, kind: 'shell', title: 'Terminal', sub: where, alive: true });
  const opened = await startInPane(pane, 'shell (preview)', (cols, rows, onData) =>
    commands.termOpenShell(id, projectId ?? null, cols, rows, onData),
  );
  if (!opened) return;
  if (opened.ok) {
    pane.sub = `${programName(opened.value.program)} · ${where}`;
    notify();
    return;
  }
  showToast(opened.error);
  // Nothing runs under this id, so closing sends no term_close.
  pane.alive = false;
  closePane(id);
}

export async function openSignIn(profileId: string): Promise<void> {
  if (!emulatorCode.current()) await loadEmulator();
  const profile = profileById(profileId);
  if (!profile) return;
  const id = `signin-${profileId}`;
  // A second open of a running sign-in would fail and cut the running one off from its view.
  if (workspace.panes.get(id)?.alive) {
    revealPane(id);
    return;
  }
  const providerName = providerInfo(profile.provider).name;
  const pane = showPane({
    id,
    kind: 'signin',
    title: `Sign in · ${profile.label}`,
    sub: `${providerName} · the provider's own sign-in`,
    provider: profile.provider,
    alive: true,
  });
  resetTerminal(id);
  const opened = await startInPane(pane, 'sign-in (preview)', (cols, rows, onData) =>
    commands.termOpenSignIn(profileId, cols, rows, onData),
  );
  if (!opened || opened.ok) return;
  pane.alive = false;
  write(id, openFailure(opened.error, false));
  notify();
}

export function closePane(id: string): void {
  const pane = workspace.panes.get(id);
  if (!pane) return;
  if (pane.alive && !previewMode) commands.termClose(id).catch(() => {});
  const next = withoutPane(workspace, id);
  workspace.layout = next.layout;
  workspace.focus = next.focus;
  workspace.panes.delete(id);
  const entry = terminals.get(id);
  if (entry) {
    entry.ro?.disconnect();
    clearTimeout(entry.t);
    for (const channel of entry.channels) silence(channel);
    entry.input = '';
    // A disposed emulator calls back no more; its readers must not hold the host's output back.
    releaseReaders(entry);
    entry.term.dispose();
    entry.el.remove();
    terminals.delete(id);
  }
  workspace.zoom = false;
  notify();
  focusKeyboard();
}

// Focuses an open pane; a pane filling the workspace that is not this one gives way.
function revealPane(id: string): void {
  if (workspace.zoom && workspace.focus !== id) {
    workspace.zoom = false;
    notify();
  }
  focusPane(id);
}

export function showAgent(sessionId: string): void {
  if (workspace.panes.has(sessionId)) revealPane(sessionId);
  else void openAgent(sessionId);
}

export function onExit(id: string, code: number | null | undefined): void {
  const pane = workspace.panes.get(id);
  if (!pane) return;
  pane.alive = false;
  if (code === null || code === undefined) delete pane.exit;
  else pane.exit = code;
  pane.dismissed = false;
  showEnding(pane, exitLine(pane.kind, code));
  notify();
}

export function onTerminalInput(id: string, data: string): void {
  const pane = workspace.panes.get(id);
  if (!pane) return;
  if (!pane.alive) {
    if (data !== '\r') return;
    if (pane.kind === 'agent') void openAgent(id);
    else closePane(id);
    return;
  }
  if (previewMode) {
    const entry = terminals.get(id);
    if (!entry) return;
    const echo = previewEcho(entry.line, data);
    entry.line = echo.line;
    if (echo.out) entry.term.write(echo.out);
    return;
  }
  const entry = terminals.get(id);
  if (!entry) return;
  entry.input += data;
  void sendInput(id, entry);
}

// Sends a terminal's input one term_write at a time, in pieces: the next leaves once the last was
// written, so a large paste waits for the child instead of piling up. Input typed while the terminal
// is being started waits until it runs.
async function sendInput(id: string, entry: TerminalEntry): Promise<void> {
  if (entry.writing || entry.starting > 0) return;
  entry.writing = true;
  while (entry.input && terminals.get(id) === entry) {
    let end = Math.min(entry.input.length, INPUT_PIECE);
    // A character outside the basic plane is never cut in two.
    const last = entry.input.charCodeAt(end - 1);
    if (end < entry.input.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    const piece = entry.input.slice(0, end);
    entry.input = entry.input.slice(end);
    await commands.termWrite(id, piece).catch(() => {});
  }
  entry.writing = false;
}

// The last lines the pane's terminal shows, for the problem panel.
export function lastLines(id: string, n = 40): string[] {
  const entry = terminals.get(id);
  return entry ? bufferLastLines(entry.term.buffer.active, n) : [];
}
