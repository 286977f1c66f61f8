// Sign-in profiles: their status follows `profile` events and the results of check_profile and
// sign_out. A profile that comes without a status is kept as not checked, so every view can read
// its state.
import type { Profile, ProfileStatus } from '@/ipc/types';
import { state, type Store } from './store';

const notChecked: ProfileStatus = { state: 'unknown' };

const statusOrNotChecked = (status: ProfileStatus | undefined | null): ProfileStatus =>
  status && typeof status.state === 'string' ? status : notChecked;

export function keptProfiles(profiles: readonly Profile[]): Profile[] {
  return profiles.map((p) => (p.status === statusOrNotChecked(p.status) ? p : { ...p, status: notChecked }));
}

// Replaces the status of a known profile; an unknown id changes nothing. Does not notify.
export function setProfileStatus(id: string, status: ProfileStatus | undefined, store: Store = state): void {
  if (!store.profiles.some((p) => p.id === id)) return;
  store.profiles = store.profiles.map((p) => (p.id === id ? { ...p, status: statusOrNotChecked(status) } : p));
}
