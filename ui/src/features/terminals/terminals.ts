// The terminal manager: one emulator per pane of the workspace. Opens and closes the native
// terminals, streams each terminal's bytes from its output channel straight into its emulator (with
// flow control: the host sends more once the emulator has parsed what it has), forwards keystrokes
// (one write at a time per terminal), keeps the native size in step with the pane, re-attaches to
// the terminals still running when the page starts or whose output overflowed, and turns a
// terminal's end into a dead pane.
import type { FitAddon } from '@xterm/addon-fit';
import type { ITerminalOptions, Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';

import { commands } from '@/ipc/commands';
import { createChannel, previewMode, type NativeChannel } from '@/ipc/transport';
import type { TerminalInfo } from '@/ipc/types';
import { loadOnce } from '@/lib/load-once';
import { previewBanner, previewEcho } from '@/preview/terminal';
import { profileById, providerInfo } from '@/state/derive';
import { terminalLinks } from '@/state/events';
import { markSelected } from '@/state/selection';
import { nextFrame, notify, showToast, state } from '@/state/store';
import { onCompactChanged, onThemeApplied, terminalFontSize } from '@/state/theme';
import { workspace, type Pane } from '@/state/workspace';
import {
  leafIds,
  leafRects,
  neighbour,
  nudgeRatio,
  swapLeaves,
  withoutPane,
  withPane,
  workspaceAspect,
  type Direction,
  type Layout,
} from '@/state/layout';
import { extendedPalette, darkAnsi, lightAnsi, selectionColours } from './palette';
import { bufferLastLines, exitLine, isAppShortcut, newShellId, openFailure, openSize, programName } from './text';

export type TerminalEntry = {
  term: Terminal;
  fit: FitAddon;
  el: HTMLDivElement;
  cols: number;
  rows: number;
  ro: ResizeObserver | null;
  t: ReturnType<typeof setTimeout> | undefined;
  opened: boolean;
  // The preview's typed line.
  line: string;
  // Bytes that came on a new channel before the scrollback of its attach was written.
  held: Uint8Array[] | null;
  // Bytes received (held or handed to the emulator) that the emulator has not parsed yet, and the
  // channels' readers waiting for that to fall to the low watermark.
  pending: number;
  drained: (() => void)[];
  // Input not sent yet, and whether a term_write is under way.
  input: string;
  writing: boolean;
  // A re-attach after an overflow is under way; another overflow meanwhile asks for one more.
  reattaching: boolean;
  again: boolean;
  // Every channel made for this pane; the bridge keeps them for the page's life, so a closed
  // pane's are emptied to let its emulator go.
  channels: NativeChannel[];
};

export const terminals = new Map<string, TerminalEntry>();

const RESIZE_DELAY_MS = 60;
const MIN_FIT_WIDTH = 20;
const SCROLLBAR_WIDTH = 8;
// Output flow: with more than HIGH_WATER bytes not yet parsed by its emulator, a pane holds the
// host's next batch back until they are down to LOW_WATER.
const HIGH_WATER = 128 * 1024;
const LOW_WATER = 32 * 1024;
// Input goes out in pieces of at most this many characters, the next once the last was written.
const INPUT_PIECE = 256 * 1024;
const FONT_FAMILY = '"Geist Mono Variable", "DejaVu Sans Mono", "Liberation Mono", monospace';

// Worked out for the first emulator, not while the page starts.
let palette: string[] | null = null;

// Cells are measured only once Geist Mono is there; an emulator opened on a fallback face would
// give the native terminal the wrong size. The face is fetched when a terminal first needs it or
// with the page's preloads after the first frame, not while the page starts.
let fontsLoaded = false;
const terminalFace = loadOnce(async () => {
  if (typeof document !== 'undefined' && document.fonts) {
    await document.fonts.load('13px "Geist Mono Variable"').catch(() => {});
  }
  fontsLoaded = true;
  for (const [id, entry] of terminals) {
    if (entry.el.isConnected) ensureOpen(entry);
    fitTerminal(id);
  }
});
export const loadTerminalFace = terminalFace.load;

const frame = () => new Promise<void>((resolve) => nextFrame(resolve));

// The emulator's code is loaded apart from the start-up chunk (the page preloads it after its
// first frame). Every way to a pane waits for it when it is not there yet, and goes on at once
// when it is, so emulators are made and used synchronously; a failed load is tried again.
const emulatorCode = loadOnce(() => import('./emulator'));
export const loadEmulator = emulatorCode.load;

// ---------------------------------------------------------------------------------------------
// Theme

let probe: HTMLSpanElement | null = null;

function tokenColour(token: string): string {
  if (!probe) {
    probe = document.createElement('span');
    probe.setAttribute('aria-hidden', 'true');
    probe.style.display = 'none';
    document.body.append(probe);
  }
  probe.style.color = `var(${token})`;
  return getComputedStyle(probe).color;
}

export function terminalTheme(): NonNullable<ITerminalOptions['theme']> {
  const dark = document.documentElement.classList.contains('dark');
  const panel = tokenColour('--panel');
  return {
    background: panel,
    cursorAccent: panel,
    foreground: tokenColour('--foreground'),
    cursor: tokenColour('--brand'),
    selectionBackground: dark ? selectionColours.dark : selectionColours.light,
    ...(dark ? darkAnsi : lightAnsi),
    extendedAnsi: (palette ??= extendedPalette()),
  };
}

function terminalOptions(): ITerminalOptions {
  return {
    fontFamily: FONT_FAMILY,
    fontSize: terminalFontSize(),
    lineHeight: 1.15,
    cursorBlink: false,
    scrollback: 5000,
    allowProposedApi: false,
    macOptionIsMeta: true,
    rightClickSelectsWord: false,
    smoothScrollDuration: 0,
    // xterm draws its own scroll bar, as wide as this.
    overviewRuler: { width: SCROLLBAR_WIDTH },
    theme: terminalTheme(),
    // OSC 8 hyperlinks take the same road as detected links.
    linkHandler: { activate: (_event, uri) => openLink(uri), allowNonHttpProtocols: false },
  };
}

if (typeof document !== 'undefined') {
  onThemeApplied(() => {
    if (terminals.size === 0) return;
    const theme = terminalTheme();
    for (const entry of terminals.values()) entry.term.options.theme = theme;
  });
  onCompactChanged(() => {
    for (const [id, entry] of terminals) {
      entry.term.options.fontSize = terminalFontSize();
      fitTerminal(id);
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Links, clipboard, bytes

// Only web addresses are opened, and in the desktop app only through the native address filter.
export function openLink(address: string): void {
  let scheme: string;
  try {
    scheme = new URL(address).protocol;
  } catch {
    return;
  }
  if (scheme !== 'http:' && scheme !== 'https:') return;
  if (previewMode) {
    window.open(address, '_blank', 'noopener');
    return;
  }
  // The host refuses new windows, so a failure is shown rather than tried elsewhere.
  commands.openUrl(address).catch((error: unknown) => showToast(String(error)));
}

export type ChannelMessage = ArrayBuffer | Uint8Array | number[];

function toBytes(message: ChannelMessage): Uint8Array {
  if (message instanceof Uint8Array) return message;
  if (message instanceof ArrayBuffer) return new Uint8Array(message);
  return Uint8Array.from(message);
}

// Without a selection the clipboard keeps what it holds.
function copySelection(term: Terminal): void {
  const text = term.getSelection();
  term.clearSelection();
  if (text) void navigator.clipboard?.writeText(text).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Emulators

function ensureOpen(entry: TerminalEntry): void {
  if (entry.opened || !fontsLoaded) return;
  entry.opened = true;
  entry.term.open(entry.el);
}

function createTerminal(id: string): TerminalEntry {
  const { Terminal, FitAddon, WebLinksAddon } = emulatorCode.current()!;
  void loadTerminalFace();
  const el = document.createElement('div');
  el.className = 'term-host';
  el.dataset.term = id;
  const term = new Terminal(terminalOptions());
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new WebLinksAddon((_event, uri) => openLink(uri)));
  const entry: TerminalEntry = {
    term,
    fit,
    el,
    cols: 0,
    rows: 0,
    ro: null,
    t: undefined,
    opened: false,
    line: '',
    held: null,
    pending: 0,
    drained: [],
    input: '',
    writing: false,
    reattaching: false,
    again: false,
    channels: [],
  };

  term.attachCustomKeyEventHandler((e) => {
    if (e.type !== 'keydown') return true;
    if (isAppShortcut(e)) return false;
    const key = e.key.toLowerCase();
    if (e.ctrlKey && !e.altKey && key === 'c' && (e.shiftKey || term.hasSelection())) {
      copySelection(term);
      e.preventDefault();
      return false;
    }
    // The web view's own paste delivers the clipboard's text as input.
    if (e.ctrlKey && !e.altKey && key === 'v') return false;
    return true;
  });
  el.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    if (term.hasSelection()) {
      copySelection(term);
      return;
    }
    void navigator.clipboard
      ?.readText()
      .then((text) => {
        if (text && terminals.get(id) === entry) term.paste(text);
      })
      .catch(() => {});
  });
  el.addEventListener('mousedown', () => focusPane(id, false));
  term.onData((data) => onTerminalInput(id, data));
  return entry;
}

// Hands bytes already counted in `pending` to the emulator; its write callback counts them off.
function writeCounted(entry: TerminalEntry, bytes: Uint8Array): void {
  entry.term.write(bytes, () => {
    entry.pending -= bytes.length;
    if (entry.pending <= LOW_WATER) releaseReaders(entry);
  });
}

function releaseReaders(entry: TerminalEntry): void {
  for (const go of entry.drained.splice(0)) go();
}

// What a channel's reader answers the host: nothing while the emulator keeps up, else a promise
// that settles once it has caught up to the low watermark.
function backPressure(entry: TerminalEntry): Promise<void> | undefined {
  if (entry.pending <= HIGH_WATER) return undefined;
  return new Promise((resolve) => entry.drained.push(resolve));
}

// Stops a channel: whatever still comes on it is dropped.
function silence(channel: NativeChannel): void {
  channel.onmessage = () => {};
  channel.onoverflow = () => {};
}

// A new output channel whose bytes go to this emulator for as long as it is the pane's. When the
// host reports that the channel overflowed, the pane re-attaches and shows the scrollback instead.
function outputChannel(id: string, entry: TerminalEntry): NativeChannel {
  const channel = createChannel()!;
  (channel as { onmessage: (message: ChannelMessage) => void | Promise<void> }).onmessage = (message) => {
    if (terminals.get(id) !== entry) return;
    const bytes = toBytes(message);
    entry.pending += bytes.length;
    // Held bytes wait for the attach's answer, which must not queue behind them: they never hold
    // the host back.
    if (entry.held) {
      entry.held.push(bytes);
      return undefined;
    }
    writeCounted(entry, bytes);
    return backPressure(entry);
  };
  channel.onoverflow = () => {
    if (terminals.get(id) !== entry) return;
    silence(channel);
    void reattachAfterOverflow(id, entry);
  };
  entry.channels.push(channel);
  return channel;
}

// Every byte handed to the emulator so far has been parsed.
const emulatorIdle = (entry: TerminalEntry) => new Promise<void>((resolve) => entry.term.write('', resolve));

// Sends a terminal's input one term_write at a time, in pieces: the next leaves once the last was
// written, so a large paste waits for the child instead of piling up.
async function sendInput(id: string, entry: TerminalEntry): Promise<void> {
  if (entry.writing) return;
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

export function fitTerminal(id: string): void {
  const entry = terminals.get(id);
  if (!entry || !entry.el.isConnected || entry.el.clientWidth < MIN_FIT_WIDTH || !entry.opened) return;
  try {
    const proposed = entry.fit.proposeDimensions();
    if (!proposed || !(proposed.cols > 0) || !(proposed.rows > 0)) return;
    entry.fit.fit();
  } catch {
    return;
  }
  const { cols, rows } = entry.term;
  if (cols === entry.cols && rows === entry.rows) return;
  entry.cols = cols;
  entry.rows = rows;
  clearTimeout(entry.t);
  entry.t = setTimeout(() => {
    entry.t = undefined;
    if (previewMode || terminals.get(id) !== entry || !workspace.panes.get(id)?.alive) return;
    commands.termResize(id, entry.cols, entry.rows).catch(() => {});
  }, RESIZE_DELAY_MS);
}

// ---------------------------------------------------------------------------------------------
// Hosting (the tiles call these)

export function attachToSlot(id: string, slot: HTMLElement): void {
  const entry = terminals.get(id);
  if (!entry) return;
  if (entry.el.parentElement !== slot) slot.append(entry.el);
  ensureOpen(entry);
  entry.ro?.disconnect();
  entry.ro = new ResizeObserver(() => fitTerminal(id));
  entry.ro.observe(slot);
  fitTerminal(id);
  if (workspace.focus === id) focusTerminalSoon(() => id);
}

export function detachFromSlot(id: string): void {
  const entry = terminals.get(id);
  if (!entry) return;
  entry.ro?.disconnect();
  entry.ro = null;
}

// ---------------------------------------------------------------------------------------------
// Focus and navigation

// Gives the keyboard to a pane on the next frame, unless a dialog or the palette took the focus in the
// meantime: a shortcut pressed before that frame (a starved machine may draw none for seconds) must not
// have its dialog's focus taken by the terminal.
function focusTerminalSoon(pane: () => string | null | undefined): void {
  const before = globalThis.document?.activeElement ?? null;
  nextFrame(() => {
    const now = globalThis.document?.activeElement ?? null;
    if (now !== before && now?.closest('[role="dialog"]')) return;
    const id = pane();
    if (id) terminals.get(id)?.term.focus();
  });
}

function focusKeyboard(): void {
  focusTerminalSoon(() => workspace.focus);
}

export function focusPane(id: string, moveKeyboard = true): void {
  if (workspace.focus !== id) {
    workspace.focus = id;
    notify();
  }
  if (state.sessions.has(id) && state.selected !== id) markSelected(id);
  if (moveKeyboard) focusTerminalSoon(() => id);
}

export function focusDir(direction: Direction): void {
  if (!workspace.focus) return;
  const next = neighbour(leafRects(workspace.layout), workspace.focus, direction);
  if (!next) return;
  workspace.zoom = false;
  focusPane(next, false);
  notify();
  focusKeyboard();
}

export function swapDir(direction: Direction): void {
  if (!workspace.focus) return;
  const other = neighbour(leafRects(workspace.layout), workspace.focus, direction);
  if (!other) return;
  workspace.layout = swapLeaves(workspace.layout, workspace.focus, other);
  notify();
  focusKeyboard();
}

export function focusIndex(n: number): void {
  const id = leafIds(workspace.layout)[n];
  if (id === undefined) return;
  focusPane(id, false);
  focusKeyboard();
}

export function toggleZoom(): void {
  if (!workspace.focus) return;
  workspace.zoom = !workspace.zoom;
  notify();
  focusKeyboard();
}

export function resizeFocused(direction: Direction): void {
  if (!workspace.focus || !workspace.layout) return;
  workspace.layout = nudgeRatio(workspace.layout, workspace.focus, direction);
  notify();
}

export function setLayout(tree: Layout): void {
  workspace.layout = tree;
  notify();
}

export function refreshPanes(): void {
  notify();
}

// ---------------------------------------------------------------------------------------------
// Panes

// Stores the pane (a new record drops an earlier one's error, exit and dismissal), gives it an
// emulator when it has none, places it and focuses it. Returns the stored record, by which later
// answers tell whether they still belong to this opening.
function showPane(pane: Pane): Pane {
  workspace.panes.set(pane.id, pane);
  if (!terminals.has(pane.id)) terminals.set(pane.id, createTerminal(pane.id));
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

// The size to open with; fonts first, so the cells were measured with the right face.
async function openingSize(id: string): Promise<{ cols: number; rows: number }> {
  await frame();
  await loadTerminalFace();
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
  const size = await openingSize(pane.id);
  if (!current(pane)) return null;
  if (previewMode) {
    previewStart(pane.id, previewTitle);
    return null;
  }
  try {
    const value = await open(size.cols, size.rows, outputChannel(pane.id, terminals.get(pane.id)!));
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
  // On success the session's status follows by events and its bytes by the channel.
  if (!opened || opened.ok) return;
  pane.alive = false;
  pane.error = opened.error;
  pane.dismissed = false;
  write(sessionId, openFailure(opened.error, true));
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
  write(id, exitLine(pane.kind, code));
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

// The last lines the pane's terminal shows, for the problem panel.
export function lastLines(id: string, n = 40): string[] {
  const entry = terminals.get(id);
  return entry ? bufferLastLines(entry.term.buffer.active, n) : [];
}

// Brings back the terminals the native side still runs, one at a time, each with its scrollback.
export async function reattachTerminals(): Promise<void> {
  if (previewMode) return;
  let list: TerminalInfo[];
  try {
    list = await commands.termList();
  } catch {
    list = [];
  }
  if (!Array.isArray(list) || list.length === 0) return;
  if (!emulatorCode.current()) await loadEmulator();
  for (const info of list) {
    const session = state.sessions.get(info.id);
    const profile = info.id.startsWith('signin-') ? profileById(info.id.slice('signin-'.length)) : undefined;
    let pane: Pane;
    if (session) {
      pane = { id: info.id, kind: 'agent', title: session.name, sub: providerInfo(session.provider).name, provider: session.provider, alive: true };
    } else if (profile) {
      pane = { id: info.id, kind: 'signin', title: `Sign in · ${profile.label}`, sub: providerInfo(profile.provider).name, provider: profile.provider, alive: true };
    } else {
      pane = { id: info.id, kind: 'shell', title: 'Terminal', sub: programName(info.program), alive: true };
    }
    showPane(pane);
    // A failure leaves the pane open, without its scrollback, and the rest are not attached.
    if (!(await attachScrollback(info.id, terminals.get(info.id)!, false))) return;
  }
}

// Attaches a new output channel to the pane's terminal and shows the terminal's scrollback, then
// what came on the channel meanwhile; with `clear`, the emulator first finishes what it was given
// and is cleared. Each byte the terminal read is in the scrollback or on the new channel, never in
// both. False when the attach failed.
async function attachScrollback(id: string, entry: TerminalEntry, clear: boolean): Promise<boolean> {
  entry.held = [];
  let scrollback: ArrayBuffer | null = null;
  try {
    scrollback = await commands.termAttach(id, outputChannel(id, entry));
  } catch {
    // Shown without it.
  }
  if (terminals.get(id) !== entry) return scrollback !== null;
  if (scrollback && clear) {
    await emulatorIdle(entry);
    if (terminals.get(id) !== entry) return true;
    entry.term.reset();
  }
  if (scrollback) {
    const bytes = toBytes(scrollback);
    entry.pending += bytes.length;
    writeCounted(entry, bytes);
  }
  for (const bytes of entry.held ?? []) writeCounted(entry, bytes);
  entry.held = null;
  return scrollback !== null;
}

// The host dropped output of the pane's channel because the emulator fell too far behind: the
// pane shows the terminal's scrollback instead, so it shows the end of the output and catches up.
async function reattachAfterOverflow(id: string, entry: TerminalEntry): Promise<void> {
  if (entry.reattaching) {
    entry.again = true;
    return;
  }
  entry.reattaching = true;
  do {
    entry.again = false;
    await attachScrollback(id, entry, true);
  } while (entry.again && terminals.get(id) === entry);
  entry.reattaching = false;
}

terminalLinks.onExit = onExit;
terminalLinks.showAgent = showAgent;
terminalLinks.focusedPane = () => workspace.focus;

declare global {
  interface Window {
    __vellicorTerms?: {
      W: typeof workspace;
      V: typeof terminals;
      closePane: typeof closePane;
      openShell: typeof openShell;
      focusDir: typeof focusDir;
      swapDir: typeof swapDir;
      toggleZoom: typeof toggleZoom;
      resizeFocused: typeof resizeFocused;
      onExit: typeof onExit;
      openAgent: typeof openAgent;
      focusPane: typeof focusPane;
    };
  }
}

if (typeof window !== 'undefined') {
  window.__vellicorTerms = {
    W: workspace,
    V: terminals,
    closePane,
    openShell,
    focusDir,
    swapDir,
    toggleZoom,
    resizeFocused,
    onExit,
    openAgent,
    focusPane,
  };
}
