// The page's start-up order: the first snapshot, then `ui_ready`. When the snapshot fails the
// start-up stops there and `ui_ready` is never sent; a failing `ui_ready` is ignored.
import type { Snapshot } from './store';

export interface StartUpDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<any>;
  applySnapshot: (snap: Snapshot) => void;
}

export async function startUp({ invoke, applySnapshot }: StartUpDeps): Promise<void> {
  const snap = (await invoke('snapshot')) as Snapshot;
  applySnapshot(snap);
  invoke('ui_ready').catch(() => {});
}
