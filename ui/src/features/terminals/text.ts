// What the terminal views write and read as text: the exit line, the failure lines, the last lines
// of a buffer for the problem panel, program names, pane ids and the keys kept for the application.

import type { PaneKind } from '@/state/layout';

const ESC = '\x1b';
const dim = (text: string) => `${ESC}[2m${text}${ESC}[0m`;

// The dim line a pane shows when its program has ended.
export function exitLine(kind: PaneKind, code: number | null | undefined): string {
  const who = kind === 'signin' ? 'Sign-in' : 'Process';
  const how = code !== null && code !== undefined && code !== 0 ? `exited with code ${code}` : 'ended';
  const next = kind === 'agent' ? 'Press Enter to start it again' : 'Press Enter to close';
  return `\r\n${dim(`── ${who} ${how}. ${next}, or Ctrl+Shift+W. ──`)}\r\n`;
}

// Text of our own for a terminal: a bare line feed only moves the cursor down, so each line ends
// with a carriage return and a line feed, or a line of several would start under the end of the one
// before.
export function terminalText(text: string): string {
  return text.replace(/\r?\n/g, '\r\n');
}

// A failed open: the error in red, and for an agent pane the hint how to go on. The error may hold
// several lines (git's own reasons do).
export function openFailure(error: string, withHint: boolean): string {
  const hint = withHint ? dim('Press Enter to try again, or Ctrl+Shift+W to close.') + '\r\n' : '';
  return `${ESC}[31m${terminalText(error)}${ESC}[0m\r\n${hint}`;
}

// The part of the buffer that `lastLines` reads. A row with `isWrapped` continues the row above it:
// the terminal wrapped one long line there.
export type LineSource = {
  length: number;
  getLine(i: number): { isWrapped: boolean; translateToString(trimRight?: boolean): string } | undefined;
};

const isExitLine = (line: string) => {
  const t = line.trim();
  return t.startsWith('── ') && t.endsWith(' ──');
};

// The buffer's lines from the bottom up, each with its wrapped rows joined and trailing blanks
// removed. A row that the next one continues keeps its trailing blanks: they are part of the line.
function* linesUpwards(buffer: LineSource): Generator<string> {
  let text = '';
  let continued = false;
  for (let i = buffer.length - 1; i >= 0; i -= 1) {
    const row = buffer.getLine(i);
    text = (row?.translateToString(!continued) ?? '') + text;
    continued = row?.isWrapped ?? false;
    if (continued) continue;
    yield text.replace(/\s+$/, '');
    text = '';
  }
  // The start of the top line has left the buffer.
  if (continued) yield text.replace(/\s+$/, '');
}

// The last `n` lines above any blank lines at the bottom, top to bottom, without exit lines. A line
// that the terminal wrapped counts once, so a word cut by the wrap reads whole.
export function bufferLastLines(buffer: LineSource, n: number): string[] {
  const lines: string[] = [];
  for (const line of linesUpwards(buffer)) {
    if (lines.length >= n) break;
    if (lines.length === 0 && line === '') continue;
    lines.push(line);
  }
  return lines.reverse().filter((line) => !isExitLine(line));
}

// The file name of a program: what follows the last "/".
export function programName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

// "shell-", the time in ms in base 36, and 4 random base-36 characters.
export function newShellId(now = Date.now(), random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 4; i += 1) tail += BASE36[Math.floor(random() * 36) % 36];
  return `shell-${now.toString(36)}${tail}`;
}

export type KeyLike = { key: string; ctrlKey: boolean; shiftKey: boolean; altKey: boolean };

const SHIFT_KEYS = new Set(['enter', 'w', 'k', 'i', 'b', 'n', 'f', 't', 'j', 'p']);
const ARROWS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']);

// Keys the application handles itself, kept away from the terminal.
export function isAppShortcut(e: KeyLike): boolean {
  if (!e.ctrlKey) return false;
  if (e.shiftKey && !e.altKey) return SHIFT_KEYS.has(e.key.toLowerCase());
  if (e.altKey) return ARROWS.has(e.key);
  return e.key.length === 1 && e.key >= '1' && e.key <= '9';
}

// The size sent with the open commands: 100 × 30 stand in for a dimension still 0.
export function openSize(cols: number, rows: number): { cols: number; rows: number } {
  return { cols: cols || 100, rows: rows || 30 };
}

// Empties an emulator whose buffer keeps `lines` lines (scrollback and screen) without giving up
// its line storage: ends any sequence cut short (CAN), soft-resets the modes and colours (DECSTR),
// leaves the alternate screen, pushes every kept line out with blank ones and homes the cursor. A
// full reset builds a new buffer instead, thousands of lines for the collector each time.
export function clearInPlace(lines: number): string {
  return `\x18${ESC}[!p${ESC}[?1049l${ESC}[999;1H${'\n'.repeat(lines)}${ESC}[H`;
}

// The end of `bytes` from the start of its last `lines` lines (counted by line feeds): an emulator
// that keeps `lines` lines shows the same after it as after all of `bytes`, unless a mode or colour
// set before the cut still holds. All of `bytes` when it has no more lines than that.
export function lastLinesOf(bytes: Uint8Array, lines: number): Uint8Array {
  let at = bytes.length;
  for (let seen = 0; seen < lines; seen += 1) {
    if (at === 0) return bytes;
    at = bytes.lastIndexOf(0x0a, at - 1);
    if (at < 0) return bytes;
  }
  return bytes.subarray(at + 1);
}
