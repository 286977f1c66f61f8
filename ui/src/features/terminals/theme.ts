// The emulators' look: colours from the page's design tokens, the face and its size.
import type { ITerminalOptions } from '@xterm/xterm';

import { terminalFontSize } from '@/state/theme';
import { openTerminalLink } from './links';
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

// A computed colour ("rgb(…)" or "rgba(…)") at the given opacity.
export function withAlpha(colour: string, alpha: number): string {
  const m = /^rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(colour);
  return m ? `rgba(${m[1]}, ${m[2]}, ${m[3]}, ${alpha})` : colour;
}

export function terminalTheme(): NonNullable<ITerminalOptions['theme']> {
  const dark = document.documentElement.classList.contains('dark');
  const panel = tokenColour('--panel');
  const foreground = tokenColour('--foreground');
  return {
    background: panel,
    cursorAccent: panel,
    foreground,
    cursor: tokenColour('--brand'),
    // The scroll bar's slider as the page's own scroll bars draw theirs; the line between the
    // terminal and the scroll bar in the border colour (the emulator's own is white).
    scrollbarSliderBackground: withAlpha(foreground, 0.14),
    scrollbarSliderHoverBackground: withAlpha(foreground, 0.24),
    scrollbarSliderActiveBackground: withAlpha(foreground, 0.24),
    overviewRulerBorder: tokenColour('--border'),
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
    linkHandler: { activate: openTerminalLink, allowNonHttpProtocols: false },
  };
}
