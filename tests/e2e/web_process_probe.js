// Runs in the app's page on every load and reports through probe_ready, leaving the window open. A
// load that finds no terminal running opens a shell through the page and leaves a marker in its
// output; a later load (the page drawn again after its web process ended) finds that shell in its
// pane again with the marker, types into it, and reports what it saw.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const { until, settled } = window.__vellicorProbe;
  const report = (r) => api.core.invoke('probe_ready', { results: r });
  const lines = (entry) => {
    const buffer = entry.term.buffer.active;
    const out = [];
    for (let i = 0; i < buffer.length; i++) out.push(buffer.getLine(i).translateToString(true).trim());
    return out;
  };

  const ready = await until(() => window.__vellicorTerms && window.__vellicor && window.__vellicor.state.loaded);
  if (!ready) return report({ error: 'the page did not load' });
  const { W, V, openShell } = window.__vellicorTerms;
  const running = await api.core.invoke('term_list');
  const r = { running: running.map((t) => t.id) };

  if (running.length === 0) {
    r.load = 'first';
    void openShell();
    await until(() => W.panes.size > 0, 20000);
    const id = [...W.panes.keys()][0];
    if (!(await settled(id))) {
      return report({ ...r, error: 'the shell did not open' });
    }
    V.get(id).term.input('echo marker-$((6*7))\r');
    r.marker = !!(await until(() => lines(V.get(id)).includes('marker-42'), 30000));
    r.shell = id;
    return report(r);
  }

  r.load = 'again';
  const id = r.running[0];
  r.reattached = !!(await until(() => V.has(id) && lines(V.get(id)).includes('marker-42'), 30000));
  r.panes = [...W.panes.values()].map((p) => ({ id: p.id, kind: p.kind, alive: p.alive }));
  // The first frame's effects ran: the keys are bound again.
  r.keysBound = performance.getEntriesByName('keys bound').length;
  if (!r.reattached && V.has(id)) r.lines = lines(V.get(id)).filter((l) => l !== '');
  if (r.reattached && (await settled(id))) {
    V.get(id).term.input('echo again-$((2+3))\r');
    r.echoed = !!(await until(() => lines(V.get(id)).includes('again-5'), 30000));
  }
  return report(r);
})();
