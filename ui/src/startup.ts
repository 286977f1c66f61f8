// The page's start-up order: the first snapshot, then `ui_ready`. When the snapshot fails the
// start-up stops there and `ui_ready` is never sent; a failing `ui_ready` is ignored.
export interface StartUpDeps {
  loadSnapshot: () => Promise<void>;
  uiReady: () => Promise<number>;
}

export async function startUp({ loadSnapshot, uiReady }: StartUpDeps): Promise<void> {
  await loadSnapshot();
  uiReady().catch(() => {});
}
