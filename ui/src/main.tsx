// First: without the desktop host, the browser preview answers in its place.
import './preview/install';
// Then: asks for the snapshot while the other modules are evaluated.
import { earlySnapshot } from './state/early-snapshot';
// And for the faces the first frame is laid out in.
import './state/early-faces';

import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './index.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { AppRoot } from './App';
import { guardPresses } from './components/ui/press-guard';
import { reattachTerminals } from './features/terminals/terminals';
import { commands } from './ipc/commands';
import { listen } from './ipc/transport';
import { emit } from './preview/listeners';
import { view } from './state/derive';
import { handleEvent, handleOpenAgent, handleOpenApproval } from './state/events';
import { openApproval } from './state/requests';
import { loadFirstSnapshot } from './state/snapshot';
import { state } from './state/store';
import { applyCompact, applyTheme, followSystemTheme } from './state/theme';
import { firstFrame, startUp } from './startup';

declare global {
  interface Window {
    __vellicor?: { emit: typeof emit; openApproval: typeof openApproval; state: typeof state; view: typeof view };
  }
}

// Marks for the start-up timeline (read by the host only when it records one).
performance.mark('modules evaluated');
guardPresses();
followSystemTheme();
applyTheme();
applyCompact();

window.__vellicor = { emit, openApproval, state, view };

listen('vellicor', handleEvent);
listen('vellicor://open-approval', handleOpenApproval);
listen('vellicor://open-agent', handleOpenAgent);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
requestAnimationFrame(() => performance.mark('first frame'));

void startUp({
  loadSnapshot: () => loadFirstSnapshot(earlySnapshot),
  reattach: reattachTerminals,
  uiReady: commands.uiReady,
  firstFrame,
}).catch(() => {});
