// The browser preview's event listeners: `listen` keeps its handlers here, in registration order,
// and `emit` calls them. In the desktop app the list stays empty and `emit` does nothing.
import type { Json } from '../ipc/types';

type Handler = (payload: Json) => void;
const listeners: Array<[string, Handler]> = [];

export function addPreviewListener(event: string, handler: Handler): () => void {
  const entry: [string, Handler] = [event, handler];
  listeners.push(entry);
  return () => {
    const at = listeners.indexOf(entry);
    if (at >= 0) listeners.splice(at, 1);
  };
}

export function emit(event: string, payload: Json): void {
  for (const [name, handler] of [...listeners]) {
    if (name === event) handler(payload);
  }
}
