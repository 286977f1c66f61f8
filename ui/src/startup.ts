// The page's start-up order: the first snapshot, then the re-attachment of running terminals
// (started, not awaited, so its `term_list` goes out first), then `ui_ready`. When the snapshot
// fails the start-up stops there and `ui_ready` is never sent; a failing `ui_ready` is ignored.
export interface StartUpDeps {
  loadSnapshot: () => Promise<void>;
  reattach: () => Promise<void>;
  uiReady: () => Promise<number>;
}

export async function startUp({ loadSnapshot, reattach, uiReady }: StartUpDeps): Promise<void> {
  await loadSnapshot();
  performance.mark('snapshot loaded');
  reattach().catch(() => {});
  uiReady().catch(() => {});
}
