// The page's two faces, asked for before the rest of the page's code is evaluated (main.tsx imports
// this module right after the snapshot's): they arrive while the page is still getting ready, so the
// first frame is laid out in them. Laid out while a face is still on its way, the text takes the
// fallback families of its font stack, and looking each of them up among the system's fonts is a
// good third of the desktop web view's work for that frame. Only the Latin subsets are fetched (the
// default sample text); the page's stylesheet is in place before any module runs.
for (const face of ['1em "Geist Variable"', '1em "Geist Mono Variable"']) {
  void document.fonts.load(face).catch(() => {});
}
