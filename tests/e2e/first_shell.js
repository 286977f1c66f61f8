// Runs in the app's page inside the real web view (bench/first_shell.sh drives it): opens a shell
// pane the moment the page has loaded its snapshot, as the user's first command, and reports when
// the snapshot was loaded, when the pane showed and when the shell's open was answered (the pane
// shows the shell's program), in milliseconds from the page's time origin. A usual start: the
// welcome of the very first one (which covers the app until it ends) is marked as seen before the
// page's code runs.
try {
  localStorage.setItem('brenmoor.launched', '1');
} catch {
  // No storage: the welcome shows, and the times include it.
}
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const report = (results) => api.core.invoke('probe_ready', { results });
  // Looked at every 2 ms: the times are of the moments the page gets there.
  const poll = (test) => window.__vellicorProbe.until(test, 30000, 2);
  if (!(await poll(() => window.__vellicorTerms && window.__vellicor && window.__vellicor.state.loaded))) {
    return report({ error: 'the page did not load' });
  }
  const loaded = performance.now();
  const { W, openShell } = window.__vellicorTerms;
  void openShell();
  if (!(await poll(() => W.panes.size > 0))) return report({ error: 'no pane' });
  const pane = performance.now();
  const id = [...W.panes.keys()][0];
  if (!(await poll(() => W.panes.get(id).sub.includes(' · ')))) return report({ error: 'no shell' });
  const answered = performance.now();
  const ms = Math.round;
  await report({ loaded: ms(loaded), pane: ms(pane), shell: ms(answered) });
})();
