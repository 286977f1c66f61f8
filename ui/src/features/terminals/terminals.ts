// The terminal manager: one emulator per pane of the workspace. Opens and closes the native
// terminals, streams each terminal's bytes from its output channel straight into its emulator (with
// flow control: the host sends more once the emulator has parsed what it has), forwards keystrokes
// (one write at a time per terminal), keeps the native size in step with the pane, re-attaches to
// the terminals still running when the page starts or whose output overflowed, and turns a
// terminal's end into a dead pane. It is split by concern into `emulators`, `theme`, `links`,
// `hosting`, `focus`, `panes`, `reattach` and `settle`; this module is their one entrance and wires the
// terminal views into the event handling.
import { terminalLinks } from '@/state/events';
import { workspace } from '@/state/workspace';
import { channelHooks, terminals } from './emulators';
import { focusDir, focusPane, resizeFocused, swapDir, toggleZoom } from './focus';
import { closePane, onExit, openAgent, openShell, openSignIn, showAgent } from './panes';
import { reattachAfterOverflow } from './reattach';
import { paneSettled } from './settle';

export { fitTerminal, loadEmulator, loadTerminalFace, terminals, type TerminalEntry } from './emulators';
export { terminalTheme } from './theme';
export { openLink, type ChannelMessage } from './links';
export { attachToSlot, detachFromSlot, registerTilingArea, type TilingArea } from './hosting';
export { focusDir, focusIndex, focusPane, resizeFocused, setLayout, swapDir, toggleZoom } from './focus';
export { closePane, lastLines, onExit, onTerminalInput, openAgent, openShell, openSignIn, showAgent } from './panes';
export { reattachTerminals } from './reattach';
export { paneSettled } from './settle';

channelHooks.onOverflow = (id, entry) => void reattachAfterOverflow(id, entry);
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
      openSignIn: typeof openSignIn;
      focusPane: typeof focusPane;
      settled: typeof paneSettled;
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
    openSignIn,
    focusPane,
    settled: paneSettled,
  };
}
