// The welcome screen: shown at the first start, and again on request. `state.launch` is 0 while it
// is hidden; each showing has its own number, so a replay starts the screen afresh.
import { notify, state } from './store';

let showings = state.launch;

// Shows the welcome screen again, whatever is stored.
export function replayLaunch(): void {
  showings += 1;
  state.launch = showings;
  notify();
}

export function endLaunch(): void {
  if (state.launch === 0) return;
  state.launch = 0;
  notify();
}
