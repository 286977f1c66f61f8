import { describe, expect, it } from 'vitest';

import { extendedPalette } from './palette';
import { exitLine, isAppShortcut, bufferLastLines, lastLinesOf, newShellId, openFailure, programName, type LineSource } from './text';
import { previewBanner, previewEcho } from '@/preview/terminal';

describe('extendedPalette', () => {
  const palette = extendedPalette();
  const colour = (k: number) => palette[k - 16];

  it.each([
    [16, '#000000'],
    [93, '#0077ff'],
    [96, '#5f7287'],
    [196, '#ff0000'],
    [201, '#0077ff'],
    [225, '#d7eaff'],
    [231, '#ffffff'],
    [232, '#080808'],
    [255, '#eeeeee'],
  ])('colour %i is %s', (k, expected) => {
    expect(colour(k)).toBe(expected);
  });

  it('holds colours 16 to 255 and rebuilds 54 cube colours', () => {
    expect(palette).toHaveLength(240);
    const levels = [0, 95, 135, 175, 215, 255];
    let rebuilt = 0;
    for (let i = 0; i < 216; i += 1) {
      const plain = '#' + [levels[Math.floor(i / 36)], levels[Math.floor(i / 6) % 6], levels[i % 6]].map((v) => v.toString(16).padStart(2, '0')).join('');
      if (palette[i] !== plain) rebuilt += 1;
    }
    expect(rebuilt).toBe(54);
  });
});

describe('exit line', () => {
  const d = (s: string) => `\r\n\x1b[2m${s}\x1b[0m\r\n`;
  it.each([
    { kind: 'agent' as const, code: 1, text: '── Process exited with code 1. Press Enter to start it again, or Ctrl+Shift+W. ──' },
    { kind: 'agent' as const, code: 0, text: '── Process ended. Press Enter to start it again, or Ctrl+Shift+W. ──' },
    { kind: 'shell' as const, code: null, text: '── Process ended. Press Enter to close, or Ctrl+Shift+W. ──' },
    { kind: 'shell' as const, code: 130, text: '── Process exited with code 130. Press Enter to close, or Ctrl+Shift+W. ──' },
    { kind: 'signin' as const, code: 3, text: '── Sign-in exited with code 3. Press Enter to close, or Ctrl+Shift+W. ──' },
    { kind: 'signin' as const, code: undefined, text: '── Sign-in ended. Press Enter to close, or Ctrl+Shift+W. ──' },
  ])('$kind, code $code', ({ kind, code, text }) => {
    expect(exitLine(kind, code)).toBe(d(text));
  });

  it('shows a failed open in red, with the hint for agents only', () => {
    expect(openFailure('boom', true)).toBe('\x1b[31mboom\x1b[0m\r\n\x1b[2mPress Enter to try again, or Ctrl+Shift+W to close.\x1b[0m\r\n');
    expect(openFailure('boom', false)).toBe('\x1b[31mboom\x1b[0m\r\n');
  });

  it.each([
    { name: 'line feeds', error: 'one\ntwo\n\nfour', shown: 'one\r\ntwo\r\n\r\nfour' },
    { name: 'line ends already whole', error: 'one\r\ntwo', shown: 'one\r\ntwo' },
    { name: 'a carriage return alone', error: 'one\rtwo', shown: 'one\rtwo' },
  ])('ends every line of a failed open with CR LF: $name', ({ error, shown }) => {
    expect(openFailure(error, false)).toBe(`\x1b[31m${shown}\x1b[0m\r\n`);
  });
});

describe('lastLines', () => {
  // Rows as the emulator holds them; a row that begins with "\u21aa" continues the row above (the
  // terminal wrapped it there), without that mark.
  const buffer = (lines: string[]): LineSource => ({
    length: lines.length,
    getLine: (i) => {
      if (i >= lines.length) return undefined;
      const isWrapped = lines[i].startsWith('\u21aa');
      const row = isWrapped ? lines[i].slice(1) : lines[i];
      return { isWrapped, translateToString: (trim) => (trim ? row.replace(/ +$/, '') : row) };
    },
  });

  it.each([
    { name: 'skips blank lines at the bottom', lines: ['a', 'b', '', '   ', ''], n: 40, expected: ['a', 'b'] },
    { name: 'keeps blank lines inside, trims the ends', lines: ['a  ', '', 'b\t '], n: 40, expected: ['a', '', 'b'] },
    { name: 'stops after n', lines: ['1', '2', '3', '4'], n: 2, expected: ['3', '4'] },
    {
      name: 'drops exit lines after counting them',
      lines: ['out', '', '  ── Process exited with code 1. Press Enter to close, or Ctrl+Shift+W. ──', ''],
      n: 2,
      expected: [''],
    },
    { name: 'an empty buffer', lines: ['', ''], n: 40, expected: [] },
    // Rows of 12 columns.
    {
      name: 'joins the rows of a wrapped line, keeping the blank at the wrap',
      lines: ['Error: not ', '\u21aalogged in  ', 'next', ''],
      n: 40,
      expected: ['Error: not logged in', 'next'],
    },
    { name: 'counts a wrapped line once', lines: ['one', 'two 45678901', '\u21aa2345', 'three'], n: 2, expected: ['two 456789012345', 'three'] },
    {
      name: 'drops an exit line that was wrapped',
      lines: ['out', '── Process e', '\u21aaxited. Pres', '\u21aas Enter. ──', ''],
      n: 40,
      expected: ['out'],
    },
    { name: 'keeps a line whose start has left the buffer', lines: ['\u21aatail end', 'last'], n: 40, expected: ['tail end', 'last'] },
  ])('$name', ({ lines, n, expected }) => {
    expect(bufferLastLines(buffer(lines), n)).toEqual(expected);
  });
});

describe('names and ids', () => {
  it.each([
    ['/usr/bin/bash', 'bash'],
    ['bash', 'bash'],
    ['/opt/odd\\name', 'odd\\name'],
    ['/bin/', ''],
  ])('programName(%s) = %s', (path, name) => {
    expect(programName(path)).toBe(name);
  });

  it('makes shell ids from the time in base 36 and four random base-36 characters', () => {
    expect(newShellId(1_700_000_000_000, () => 0.999)).toBe(`shell-${(1_700_000_000_000).toString(36)}zzzz`);
    expect(newShellId(35, () => 0)).toBe('shell-z0000');
    expect(newShellId()).toMatch(/^shell-[0-9a-z]{12}$/);
  });
});

describe('isAppShortcut', () => {
  const key = (key: string, mods: string) => ({ key, ctrlKey: mods.includes('c'), shiftKey: mods.includes('s'), altKey: mods.includes('a') });
  it.each<[string, string, boolean]>([
    ...['Enter', 'W', 'k', 'I', 'b', 'N', 'f', 'T', 'j', 'P'].map((k): [string, string, boolean] => [k, 'cs', true]),
    ['ArrowLeft', 'ca', true],
    ['ArrowDown', 'cas', true],
    ['1', 'c', true],
    ['9', 'c', true],
    ['0', 'c', false],
    ['1', 'cs', false],
    ['W', 'csa', false],
    ['C', 'cs', false],
    ['V', 'cs', false],
    ['w', 'c', false],
    ['ArrowLeft', 'c', false],
    ['ArrowLeft', 'a', false],
    ['Enter', 's', false],
  ])('%s with %s → %s', (k, mods, expected) => {
    expect(isAppShortcut(key(k, mods))).toBe(expected);
  });
});

describe('preview terminal', () => {
  it('writes the banner with the bold blue title, the dim line and a prompt', () => {
    expect(previewBanner('shell (preview)')).toBe(
      '\x1b[1;38;5;33mshell (preview)\x1b[0m\r\n\x1b[2mNo desktop backend in the browser preview. Type to see input echo.\x1b[0m\r\n\r\n$ ',
    );
  });

  it.each([
    { name: 'two letters, DEL, CR', line: '', input: 'ab\x7f\r', out: 'ab\b \b\r\necho: a\r\n$ ', rest: '' },
    { name: 'CR on an empty line writes no echo', line: '', input: '\r', out: '\r\n$ ', rest: '' },
    { name: 'DEL on an empty line does nothing', line: '', input: '\x7f', out: '', rest: '' },
    { name: 'other control characters are ignored', line: 'x', input: '\x1b\x03y', out: 'y', rest: 'xy' },
    { name: 'the buffer carries over between inputs', line: 'ls', input: ' -l\r', out: ' -l\r\necho: ls -l\r\n$ ', rest: '' },
  ])('$name', ({ line, input, out, rest }) => {
    expect(previewEcho(line, input)).toEqual({ line: rest, out });
  });
});

describe('lastLinesOf', () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  const text = (b: Uint8Array) => new TextDecoder().decode(b);
  it.each([
    ['a\nb\nc\nd', 2, 'c\nd'],
    ['a\nb\nc\nd\n', 2, 'd\n'],
    ['a\nb\nc', 3, 'a\nb\nc'],
    ['a\nb\nc', 2, 'b\nc'],
    ['\n\n\n', 2, '\n'],
    ['no line feed', 4, 'no line feed'],
    ['', 3, ''],
  ])('keeps the last lines of %j (%i)', (input, lines, expected) => {
    expect(text(lastLinesOf(bytes(input), lines))).toBe(expected);
  });
});
