// The light and dark themes and compact mode: settings in local storage, classes on the root.
import { readKey, writeKey } from './storage';
import { notify } from './store';

export type ThemeSetting = 'light' | 'dark' | 'system';

const FADE_MS = 320;
const darkQuery = '(prefers-color-scheme: dark)';

let themeApplied = false;
let fadeTimer: ReturnType<typeof setTimeout> | undefined;

// Called after every real theme change and compact switch; the terminal views hook in here.
const themeListeners = new Set<() => void>();
const compactListeners = new Set<(compact: boolean) => void>();

export function onThemeApplied(fn: () => void): () => void {
  themeListeners.add(fn);
  return () => themeListeners.delete(fn);
}

export function onCompactChanged(fn: (compact: boolean) => void): () => void {
  compactListeners.add(fn);
  return () => compactListeners.delete(fn);
}

function matches(query: string): boolean {
  return typeof matchMedia === 'function' && matchMedia(query).matches;
}

export function reducedMotion(): boolean {
  return matches('(prefers-reduced-motion: reduce)');
}

export function themeSetting(): ThemeSetting {
  return (readKey('brenmoor.theme') as ThemeSetting | null) ?? 'light';
}

export function applyTheme(): void {
  const setting = themeSetting();
  const dark = setting === 'dark' || (setting === 'system' && matches(darkQuery));
  const root = document.documentElement;
  if (themeApplied && root.classList.contains('dark') === dark) return;
  const first = !themeApplied;
  themeApplied = true;
  root.dataset.themeSet = 'true';
  if (!first && !reducedMotion()) {
    root.classList.add('theme-fading');
    clearTimeout(fadeTimer);
    fadeTimer = setTimeout(() => root.classList.remove('theme-fading'), FADE_MS);
  }
  root.classList.toggle('dark', dark);
  for (const fn of [...themeListeners]) fn();
}

// Re-applies the theme whenever the system's colour-scheme preference changes.
export function followSystemTheme(): void {
  if (typeof matchMedia === 'function') matchMedia(darkQuery).addEventListener('change', applyTheme);
}

export function setTheme(value: ThemeSetting): void {
  writeKey('brenmoor.theme', value);
  applyTheme();
  notify();
}

export function isCompact(): boolean {
  return readKey('brenmoor.compact') === '1';
}

// The terminals' font size in px.
export function terminalFontSize(): number {
  return isCompact() ? 12 : 13;
}

export function applyCompact(): void {
  document.documentElement.classList.toggle('compact', isCompact());
}

export function setCompact(on: boolean): void {
  writeKey('brenmoor.compact', on ? '1' : '0');
  applyCompact();
  for (const fn of [...compactListeners]) fn(on);
  notify();
}
