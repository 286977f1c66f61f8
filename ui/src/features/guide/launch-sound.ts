// The welcome screen's sound as a `blob:` address. The web view's media engine reads no source from
// the app's own scheme, and the page may fetch nothing (its policy allows only the IPC channel), so
// the sound's bytes come with this module's code: a chunk of its own, fetched only when the sound is
// wanted. The caller revokes the address once it is done with it.
import sound from '@/assets/launch.mp3?inline';

export function launchSoundUrl(): string {
  const text = atob(sound.slice(sound.indexOf(',') + 1));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return URL.createObjectURL(new Blob([bytes], { type: 'audio/mpeg' }));
}
