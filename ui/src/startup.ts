// The page's start-up order: the first snapshot, then the re-attachment of running terminals
// (started, not awaited, so its `term_list` goes out first), then `ui_ready`. When the snapshot
// fails the start-up stops there and `ui_ready` is never sent; a failing `ui_ready` is ignored.
export interface StartUpDeps {
  loadSnapshot: () => Promise<void>;
  reattach: () => Promise<void>;
  uiReady: () => Promise<number>;
}

let settle: () => void = () => {};
// Settles once the start-up has sent ui_ready or stopped. Work that would hold the page's one thread
// for long (the launch screen's sound starts the media engine) waits for it, so that the snapshot's
// answer is never kept waiting behind it.
export const startUpSettled = new Promise<void>((resolve) => {
  settle = resolve;
});

export async function startUp({ loadSnapshot, reattach, uiReady }: StartUpDeps): Promise<void> {
  try {
    await loadSnapshot();
    performance.mark('snapshot loaded');
    reattach().catch(() => {});
    uiReady().catch(() => {});
  } finally {
    settle();
  }
}
