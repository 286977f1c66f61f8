// The system's clipboard and its primary selection (the text selected last, which a middle click
// pastes). In the desktop app both go through the host: the web view refuses the page's own
// clipboard calls outside a key press or a left click (on a right click, say), and has no way to
// the primary selection at all. The browser preview uses the browser's clipboard.
import { commands } from '@/ipc/commands';
import { previewMode } from '@/ipc/transport';

export function writeClipboard(text: string): Promise<void> {
  if (previewMode) return navigator.clipboard ? navigator.clipboard.writeText(text) : Promise.resolve();
  return commands.clipboardWriteText('clipboard', text).then(() => undefined);
}

// '' when the clipboard holds no text.
export async function readClipboard(): Promise<string> {
  if (previewMode) return (await navigator.clipboard?.readText()) ?? '';
  return (await commands.clipboardReadText('clipboard')) ?? '';
}

// The desktop app only; '' when nothing is selected anywhere.
export async function readPrimarySelection(): Promise<string> {
  return (await commands.clipboardReadText('primary')) ?? '';
}
