// The emulators: one xterm.js terminal per pane, its code and face loaded on demand, its output
// channels, and its fit to the pane's size (the native terminal follows 60 ms after the last change).
import type { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';

import { commands } from '@/ipc/commands';
import { createChannel, previewMode, type NativeChannel } from '@/ipc/transport';
import { loadOnce } from '@/lib/load-once';
import { onCompactChanged, onThemeApplied, terminalFontSize } from '@/state/theme';
import { workspace } from '@/state/workspace';
import { readClipboard, readPrimarySelection } from './clipboard';
import { activatedLink, copySelection, openTerminalLink, toBytes, type ChannelMessage } from './links';
import { isAppShortcut } from './text';
import { terminalOptions, terminalTheme } from './theme';

export type TerminalEntry = {
  term: Terminal;
  fit: FitAddon;
  el: HTMLDivElement;
  cols: number;
  rows: number;
  ro: ResizeObserver | null;
  t: ReturnType<typeof setTimeout> | undefined;
  opened: boolean;
  // Its tile has taken it in and fitted it (hosting), and who waits for that.
  placed: boolean;
  onPlaced: (() => void)[];
  // Opens and attaches of the pane under way: until they have answered, the pane is not settled.
  opening: number;
  // The preview's typed line.
  line: string;
  // Bytes that came on a new channel before the scrollback of its attach was written.
  held: Uint8Array[] | null;
  // Bytes received (held or handed to the emulator) that the emulator has not parsed yet, and the
  // channels' readers waiting for that to fall to the low watermark.
  pending: number;
  drained: (() => void)[];
  // Input not sent yet, and whether a term_write is under way. While the pane's terminal is being
  // started (`starting` opens under way) its input waits for it.
  input: string;
  writing: boolean;
  starting: number;
  // A re-attach after an overflow is under way; another overflow meanwhile asks for one more.
  // When the last one had been drawn (Date.now()).
  reattaching: boolean;
  again: boolean;
  reattached: number;
  // Every channel made for this pane; the bridge keeps them for the page's life, so a closed
  // pane's are emptied to let its emulator go.
  channels: NativeChannel[];
};

export const terminals = new Map<string, TerminalEntry>();

const RESIZE_DELAY_MS = 60;
const MIN_FIT_WIDTH = 20;
// Output flow: with more than HIGH_WATER bytes not yet parsed by its emulator, a pane holds the
// host's next batch back until they are down to LOW_WATER.
const HIGH_WATER = 128 * 1024;
const LOW_WATER = 32 * 1024;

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

// The emulator's code is loaded apart from the start-up chunk (the page preloads it after its
// first frame). Every way to a pane waits for it when it is not there yet, and goes on at once
// when it is, so emulators are made and used synchronously; a failed load is tried again.
export const emulatorCode = loadOnce(() => import('./emulator'));
export const loadEmulator = emulatorCode.load;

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

// A middle button press on a terminal is under way. The web view's own paste for it carries the
// clipboard rather than the primary selection; no emulator (the focused one may be another pane's)
// gets it. The view pastes while it handles the press or the release; after that, or once a key is
// pressed (a button released outside the window is never seen), a paste is the user's own again.
let middlePress: AbortController | null = null;
function holdViewPaste(): void {
  middlePress?.abort();
  const press = new AbortController();
  middlePress = press;
  const end = () => {
    press.abort();
    if (middlePress === press) middlePress = null;
  };
  addEventListener('mouseup', () => setTimeout(end), { capture: true, signal: press.signal });
  addEventListener('keydown', end, { capture: true, signal: press.signal });
}

// What a pane does with a press on its emulator and with what is typed into it.
export type EmulatorHooks = { onPress: (id: string) => void; onInput: (id: string, data: string) => void };

export function ensureOpen(entry: TerminalEntry): void {
  if (entry.opened || !fontsLoaded) return;
  entry.opened = true;
  entry.term.open(entry.el);
}

export function createTerminal(id: string, hooks: EmulatorHooks): TerminalEntry {
  const { Terminal, FitAddon, WebLinksAddon } = emulatorCode.current()!;
  void loadTerminalFace();
  const el = document.createElement('div');
  el.className = 'term-host';
  el.dataset.term = id;
  const term = new Terminal(terminalOptions());
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new WebLinksAddon(openTerminalLink));
  const entry: TerminalEntry = {
    term,
    fit,
    el,
    cols: 0,
    rows: 0,
    ro: null,
    t: undefined,
    opened: false,
    placed: false,
    onPlaced: [],
    opening: 0,
    line: '',
    held: null,
    pending: 0,
    drained: [],
    input: '',
    writing: false,
    starting: 0,
    reattaching: false,
    again: false,
    reattached: 0,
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
  // Pastes the text that `read` gives, when there is some and the pane is still this emulator's.
  const pasteFrom = (read: () => Promise<string>) =>
    void read()
      .then((text) => {
        if (text && terminals.get(id) === entry) term.paste(text);
      })
      .catch(() => {});
  el.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    if (term.hasSelection()) copySelection(term);
    else pasteFrom(readClipboard);
  });
  // A middle click pastes the primary selection, as in any terminal on Linux; on a link it only
  // opens the link, and a program that takes the mouse gets the press instead (without Shift). The
  // preview leaves middle clicks to the browser.
  if (!previewMode) {
    el.addEventListener(
      'mousedown',
      (e) => {
        if (e.button === 1) holdViewPaste();
      },
      true,
    );
    el.addEventListener(
      'paste',
      (e) => {
        if (middlePress === null) return;
        e.preventDefault();
        e.stopImmediatePropagation();
      },
      true,
    );
    el.addEventListener('mouseup', (e) => {
      if (e.button !== 1 || middlePress === null || activatedLink(e)) return;
      if (term.modes.mouseTrackingMode !== 'none' && !e.shiftKey) return;
      pasteFrom(readPrimarySelection);
    });
  }
  el.addEventListener('mousedown', () => hooks.onPress(id));
  term.onData((data) => hooks.onInput(id, data));
  return entry;
}

// Hands bytes already counted in `pending` to the emulator; its write callback counts them off.
export function writeCounted(entry: TerminalEntry, bytes: Uint8Array): void {
  entry.term.write(bytes, () => {
    entry.pending -= bytes.length;
    if (entry.pending <= LOW_WATER) releaseReaders(entry);
  });
}

export function releaseReaders(entry: TerminalEntry): void {
  for (const go of entry.drained.splice(0)) go();
}

// What a channel's reader answers the host: nothing while the emulator keeps up, else a promise
// that settles once it has caught up to the low watermark.
function backPressure(entry: TerminalEntry): Promise<void> | undefined {
  if (entry.pending <= HIGH_WATER) return undefined;
  return new Promise((resolve) => entry.drained.push(resolve));
}

// Stops a channel: whatever still comes on it is dropped.
export function silence(channel: NativeChannel): void {
  channel.onmessage = () => {};
  channel.onoverflow = () => {};
}

// What a pane does when the host reports that its channel overflowed (the entrance wires the
// re-attach in).
export const channelHooks: { onOverflow: (id: string, entry: TerminalEntry) => void } = { onOverflow: () => {} };

// A new output channel whose bytes go to this emulator for as long as it is the pane's. When the
// host reports that the channel overflowed, the pane re-attaches and shows the scrollback instead.
export function outputChannel(id: string, entry: TerminalEntry): NativeChannel {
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
    channelHooks.onOverflow(id, entry);
  };
  entry.channels.push(channel);
  return channel;
}

// Every byte handed to the emulator so far has been parsed.
export const emulatorIdle = (entry: TerminalEntry) => new Promise<void>((resolve) => entry.term.write('', resolve));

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
