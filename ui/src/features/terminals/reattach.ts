// Re-attaching: at start-up the terminals the native side still runs come back into panes, and a
// pane whose output overflowed is attached afresh.
import { commands } from '@/ipc/commands';
import { previewMode } from '@/ipc/transport';
import type { TerminalInfo } from '@/ipc/types';
import { profileById, providerInfo } from '@/state/derive';
import { state } from '@/state/store';
import type { Pane } from '@/state/workspace';
import { emulatorCode, emulatorIdle, loadEmulator, outputChannel, terminals, writeCounted, type TerminalEntry } from './emulators';
import { toBytes } from './links';
import { showPane } from './panes';
import { clearInPlace, lastLinesOf, programName } from './text';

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
  entry.opening += 1;
  try {
    return await attachAndShow(id, entry, clear);
  } finally {
    entry.opening -= 1;
  }
}

async function attachAndShow(id: string, entry: TerminalEntry, clear: boolean): Promise<boolean> {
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
  }
  if (scrollback) {
    // After an overflow the scrollback is mostly what the flood pushed out of the emulator's
    // reach: only the lines it can keep are parsed.
    const all = toBytes(scrollback);
    const kept = (entry.term.options.scrollback ?? 0) + entry.term.rows;
    const bytes = clear ? lastLinesOf(all, kept) : all;
    if (clear) {
      // A flood re-attaches every half second: when the scrollback fills the emulator, its lines
      // are reused; a shorter one is shown in a fresh buffer, with no blank lines above it.
      if (bytes.length < all.length) entry.term.write(clearInPlace(kept));
      else entry.term.reset();
    }
    entry.pending += bytes.length;
    writeCounted(entry, bytes);
  }
  for (const bytes of entry.held ?? []) writeCounted(entry, bytes);
  entry.held = null;
  return scrollback !== null;
}

// While output floods in faster than the emulator can take it, the channel overflows again soon
// after each re-attach; the pane then shows the end of the output this often, and drops the rest
// without parsing it.
export const REATTACH_GAP_MS = 500;

// The host dropped output of the pane's channel because the emulator fell too far behind: the
// pane shows the terminal's scrollback instead, so it shows the end of the output and catches up.
export async function reattachAfterOverflow(id: string, entry: TerminalEntry, gapMs = REATTACH_GAP_MS): Promise<void> {
  if (entry.reattaching) {
    entry.again = true;
    return;
  }
  entry.reattaching = true;
  do {
    entry.again = false;
    const wait = entry.reattached + gapMs - Date.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    if (terminals.get(id) !== entry) break;
    await attachScrollback(id, entry, true);
    await emulatorIdle(entry);
    entry.reattached = Date.now();
  } while (entry.again && terminals.get(id) === entry);
  entry.reattaching = false;
}
