// Links, the clipboard and channel bytes: web addresses are opened through the native address
// filter; a selection is copied to the clipboard.
import type { Terminal } from '@xterm/xterm';

import { commands } from '@/ipc/commands';
import { previewMode } from '@/ipc/transport';
import { showToast } from '@/state/store';
import { writeClipboard } from './clipboard';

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

// The pointer release that activated a link last: a middle click on a link pastes nothing.
let linkRelease: MouseEvent | undefined;
export const activatedLink = (release: MouseEvent) => release === linkRelease;

// A link activated in a terminal by `release`.
export function openTerminalLink(release: MouseEvent, address: string): void {
  linkRelease = release;
  openLink(address);
}

export type ChannelMessage = ArrayBuffer | Uint8Array | number[];

export function toBytes(message: ChannelMessage): Uint8Array {
  if (message instanceof Uint8Array) return message;
  if (message instanceof ArrayBuffer) return new Uint8Array(message);
  return Uint8Array.from(message);
}

// Without a selection the clipboard keeps what it holds.
export function copySelection(term: Terminal): void {
  const text = term.getSelection();
  term.clearSelection();
  if (text) writeClipboard(text).catch(() => {});
}
