// The page's start-up order: the first snapshot, then the re-attachment of running terminals
// (started, not awaited, so its `term_list` goes out first), then `ui_ready` once the first frame is
// up as well. When the snapshot fails the start-up stops there and `ui_ready` is never sent; a
// failing `ui_ready` is ignored.
export interface StartUpDeps {
  loadSnapshot: () => Promise<void>;
  reattach: () => Promise<void>;
  uiReady: () => Promise<number>;
  // Resolves once the first frame is committed and its effects have run.
  firstFrame: Promise<void>;
}

let frameDone: () => void = () => {};
// The first frame's effects bind the keyboard: the shortcuts and the welcome screen take keys from
// then on. `ui_ready` says the interface is ready, so it waits for this too: the answer to the
// snapshot can come before the first frame on a busy machine.
export const firstFrame = new Promise<void>((resolve) => {
  frameDone = resolve;
});

// Called by the root's effect of its first frame, after the effects of everything inside it.
export function firstFrameDone(): void {
  performance.mark('keys bound');
  frameDone();
}

let settle: () => void = () => {};
// Settles once the start-up has sent ui_ready or stopped. Work that would hold the page's one thread
// for long (the launch screen's sound starts the media engine) waits for it, so that the snapshot's
// answer is never kept waiting behind it.
export const startUpSettled = new Promise<void>((resolve) => {
  settle = resolve;
});

// Settles once the start-up has settled and the frame after it has been drawn (an animation frame,
// then a task). What the first frame does not show (parts loaded ahead of need, a closed drawer's
// tabs) waits for it: in the first frame it would only keep the page's one thread from drawing and
// from taking the snapshot's answer.
export const afterStartUp: Promise<void> = startUpSettled.then(
  () =>
    new Promise<void>((resolve) => {
      const task = () => setTimeout(resolve);
      if (typeof requestAnimationFrame === 'function') requestAnimationFrame(task);
      else task();
    }),
);

export async function startUp({ loadSnapshot, reattach, uiReady, firstFrame }: StartUpDeps): Promise<void> {
  try {
    await loadSnapshot();
    performance.mark('snapshot loaded');
    reattach().catch(() => {});
    await firstFrame;
    uiReady().catch(() => {});
  } finally {
    settle();
  }
}
