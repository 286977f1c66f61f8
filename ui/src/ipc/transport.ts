// The page's only way to the native side: `invoke` calls a command, `listen` subscribes to an
// application event. In the desktop window the host injects its API object before this script
// runs; in an ordinary browser there is none and the page runs as a browser preview, answered by
// the stand-in that the page installs (`installStandIn`) before it calls anything.
import type { EventName, EventPayloads } from './events';
import type { Args, Json, NativeChannel, Wire } from './types';

export type { ArgValue, Args, NativeChannel, Wire } from './types';

export interface NativeApi {
  core: {
    invoke(cmd: string, args: Args): Promise<Wire>;
    Channel: new () => NativeChannel;
  };
  event: {
    listen(event: string, handler: (event: { event: string; payload: Json }) => void): Promise<() => void>;
  };
}

declare global {
  interface Window {
    __VELLICOR_NATIVE__?: NativeApi;
  }
}

export function nativeApi(): NativeApi | undefined {
  return (globalThis as { __VELLICOR_NATIVE__?: NativeApi }).__VELLICOR_NATIVE__;
}

// Fixed once, when the script loads.
export const previewMode: boolean = nativeApi() === undefined;

// The `count` of every output request and the number of rows a session keeps in the page.
export const OUTPUT_CAP = 5000;

export type Unlisten = () => void;

// What answers the commands and keeps the event handlers when there is no desktop host.
export type StandIn = {
  command(cmd: string, args: Args): Wire | Promise<Wire>;
  listen(event: string, handler: (payload: Json) => void): Unlisten;
};

let standIn: StandIn | null = null;

export function installStandIn(next: StandIn): void {
  standIn = next;
}

export function invoke(cmd: string, args: Args = {}): Promise<Wire> {
  const api = nativeApi();
  if (!previewMode && api) return api.core.invoke(cmd, args);
  // A throw inside the executor rejects the promise with the stand-in's Error.
  return new Promise<Wire>((resolve) => {
    if (!standIn) throw new Error(`${cmd} needs the desktop app`);
    resolve(standIn.command(cmd, args));
  });
}

export function listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): Unlisten {
  const api = nativeApi();
  if (!previewMode && api) {
    let stopped = false;
    let stop: Unlisten | undefined;
    void api.event
      .listen(event, (e) => {
        if (!stopped) handler(e.payload as EventPayloads[E]);
      })
      .then((unlisten) => {
        stop = unlisten;
        if (stopped) unlisten();
      });
    return () => {
      stopped = true;
      stop?.();
    };
  }
  return standIn ? standIn.listen(event, handler as (payload: Json) => void) : () => {};
}

// An output channel for terminal bytes; none in the browser preview.
export function createChannel(): NativeChannel | undefined {
  const api = nativeApi();
  return !previewMode && api ? new api.core.Channel() : undefined;
}

// The native folder picker. A failure, an answer that is not a path, and the browser preview all
// give no folder.
export async function pickFolder(title: string): Promise<string | null> {
  const api = nativeApi();
  if (!api) return null;
  try {
    const picked = await api.core.invoke('plugin:dialog|open', { options: { directory: true, multiple: false, title } });
    return typeof picked === 'string' ? picked : null;
  } catch {
    return null;
  }
}
