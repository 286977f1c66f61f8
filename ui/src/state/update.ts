// Checking for a new version, putting one off and installing it; what the page knows about new
// versions is the store's `update` for the life of the page.
import { commands } from '@/ipc/commands';
import type { UpdateStatus } from '@/ipc/types';
import { notify, showToast, state, type Store } from './store';

const updateState = state.update;

function checkedText(status: UpdateStatus): string {
  if (status.state === 'available') return `Brenmoor ${status.version} is ready to install.`;
  if (status.state === 'up_to_date') return `Brenmoor ${status.version} is up to date.`;
  return "Updates aren't set up in this build.";
}

// Asks the native side for a newer version. A check the user asked for says what it found (or why
// it failed) and offers a put-off version again; the silent one only updates the card.
export async function checkForUpdates(asked: boolean): Promise<void> {
  try {
    const status = await commands.updateCheck();
    updateState.status = status;
    if (asked) {
      showToast(checkedText(status));
      updateState.dismissed = '';
    }
  } catch (error) {
    if (asked) showToast(String(error));
  }
  notify();
}

export type Offer = Extract<UpdateStatus, { state: 'available' }>;

// The version the card offers, or none.
export function offeredUpdate(s: Store): Offer | null {
  const status = s.update.status;
  if (status?.state !== 'available' || status.version === s.update.dismissed) return null;
  return status;
}

export function putOff(version: string): void {
  updateState.dismissed = version;
  notify();
}

// Installs the found update. On success the program ends and the page with it, so this returns
// only after a failure (shown as a toast), with the install no longer busy.
export async function installUpdate(): Promise<boolean> {
  updateState.busy = true;
  notify();
  try {
    await commands.updateInstall();
    return true;
  } catch (error) {
    showToast(String(error));
    updateState.busy = false;
    notify();
    return false;
  }
}
