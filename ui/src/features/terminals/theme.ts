// The emulators' look: colours from the page's design tokens, the face and its size.
import type { ITerminalOptions } from '@xterm/xterm';

import { terminalFontSize } from '@/state/theme';
import { openLink } from './links';
import { extendedPalette, darkAnsi, lightAnsi, selectionColours } from './palette';

const FONT_FAMILY = '"Geist Mono Variable", "DejaVu Sans Mono", "Liberation Mono", monospace';
const SCROLLBAR_WIDTH = 8;

// Worked out for the first emulator, not while the page starts.
let palette: string[] | null = null;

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

export function terminalOptions(): ITerminalOptions {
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
