// Runs in the app's page inside the real web view and drives a shell pane through the page's own
// terminal views. Phase 1 opens a shell, asks it for its size and leaves a marker in its output,
// then reloads the page; phase 2 finds the shell re-attached with that output, types into it, ends
// it with `exit 3`, and reports everything through probe_report.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const waitFor = async (test, ms) => {
    const until = Date.now() + ms;
    while (!test() && Date.now() < until) await sleep(20);
    return test();
  };
  const lines = (entry) => {
    const buffer = entry.term.buffer.active;
    const out = [];
    for (let i = 0; i < buffer.length; i++) out.push(buffer.getLine(i).translateToString(true));
    return out;
  };
  const report = (r) => api.core.invoke('probe_report', { results: r });
  const { settled } = window.__vellicorProbe;

  const ready = await waitFor(() => window.__vellicorTerms && window.__vellicor && window.__vellicor.state.loaded, 30000);
  const r = JSON.parse(sessionStorage.getItem('probe.results') || '{}');
  if (!ready) return report({ ...r, error: 'the page did not load' });
  const { W, V, openShell } = window.__vellicorTerms;

  if (!sessionStorage.getItem('probe.shell')) {
    void openShell();
    // The first pane may wait for the emulator's code.
    await waitFor(() => W.panes.size > 0, 10000);
    const id = [...W.panes.keys()][0];
    const running = await settled(id);
    r.sub = W.panes.get(id).sub;
    if (!running) return report({ ...r, error: 'the shell did not open' });
    const entry = V.get(id);
    const sizeLines = () => lines(entry).filter((l) => /^\d+ \d+$/.test(l.trim()));
    entry.term.input('stty size\r');
    await waitFor(() => sizeLines().length > 0, 20000);
    const size = sizeLines().pop();
    r.stty = size ? size.trim() : null;
    r.pane = `${entry.term.rows} ${entry.term.cols}`;
    r.recorded = `${entry.rows} ${entry.cols}`;
    const slot = entry.el.parentElement.getBoundingClientRect();
    r.slot = { width: Math.round(slot.width), height: Math.round(slot.height) };
    entry.term.input('echo marker-$((6*7))\r');
    await waitFor(() => lines(entry).some((l) => l.trim() === 'marker-42'), 10000);
    sessionStorage.setItem('probe.shell', id);
    sessionStorage.setItem('probe.results', JSON.stringify(r));
    location.reload();
    return;
  }

  const id = sessionStorage.getItem('probe.shell');
  r.reattached = await waitFor(() => V.has(id) && lines(V.get(id)).some((l) => l.trim() === 'marker-42'), 20000);
  r.panes = [...W.panes.values()].map((p) => ({ id: p.id, kind: p.kind, title: p.title, alive: p.alive }));
  if (!r.reattached || !(await settled(id))) return report({ ...r, error: 'the shell did not come back' });
  const entry = V.get(id);
  entry.term.input('echo again-$((2+3))\r');
  r.echoed = await waitFor(() => lines(entry).some((l) => l.trim() === 'again-5'), 10000);
  entry.term.input('exit 3\r');
  // Settled: the exit is in and the emulator has shown its line.
  await waitFor(() => !W.panes.get(id).alive, 20000);
  await settled(id);
  r.alive = W.panes.get(id).alive;
  r.exit = W.panes.get(id).exit ?? null;
  r.lastLine = lines(entry).map((l) => l.trim()).filter((l) => l !== '').pop() ?? null;
  await report(r);
})();
