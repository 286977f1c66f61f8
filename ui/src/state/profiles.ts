// Sign-in profiles: their status follows `profile` events and the results of check_profile and
// sign_out.
import type { ProfileStatus } from '@/ipc/types';
import { state, type Store } from './store';

// Replaces the status of a known profile; an unknown id changes nothing. Does not notify.
export function setProfileStatus(id: string, status: ProfileStatus, store: Store = state): void {
  if (!store.profiles.some((p) => p.id === id)) return;
  store.profiles = store.profiles.map((p) => (p.id === id ? { ...p, status } : p));
}
