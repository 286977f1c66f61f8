// Runs in the app's page inside the real web view: opens new panes into an empty workspace one after
// another (a shell as the first pane, then an agent and another shell, each after the last pane was
// closed) and reports, for each, the size its program was started at (written by the program
// itself), the size the pane shows once settled and every size its emulator took.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, begin, storeAndReload, settled } = window.__vellicorProbe;
  const r = {};
  try {
    const { dir } = await begin(api);
    const ids = await storeAndReload(api, dir, 'probe-sizes', ['Sized agent']);
    if (!ids) return;
    const ready = await until(
      () => window.__vellicorTerms && window.__vellicor && window.__vellicor.state.loaded && window.__vellicor.state.sessions.has(ids[0]) && !document.querySelector('#launch'),
      30000,
    );
    if (!ready) throw new Error('the page did not load');
    const { W, V, openShell, openAgent, closePane } = window.__vellicorTerms;
    // Every size each pane's emulator takes, from its creation on.
    const taken = {};
    const set = V.set.bind(V);
    V.set = (id, entry) => {
      const sizes = (taken[id] = []);
      entry.term.onResize(({ cols, rows }) => sizes.push(`${rows} ${cols}`));
      return set(id, entry);
    };
    // The lines the programs wrote of their terminal's size at their start.
    const started = async (file, n) => {
      const text = await until(async () => {
        const t = await invoke('probe_read_file', { path: `${dir}/${file}` });
        return t && t.split('\n').filter(Boolean).length >= n ? t : null;
      }, 20000);
      return text ? text.split('\n').filter(Boolean)[n - 1] : null;
    };
    const round = async (open, file, n) => {
      const before = new Set(W.panes.keys());
      open();
      const id = await until(() => [...W.panes.keys()].find((k) => !before.has(k)), 20000);
      if (!id) throw new Error('no pane opened');
      if (!(await settled(id))) throw new Error(`pane ${id} did not settle`);
      const term = V.get(id).term;
      const result = { started: await started(file, n), shows: `${term.rows} ${term.cols}`, taken: taken[id] };
      closePane(id);
      if (!(await until(() => W.panes.size === 0 && document.querySelector('#workspace.empty-grid'), 20000))) {
        throw new Error('the workspace did not empty');
      }
      return result;
    };
    r.firstShell = await round(() => void openShell(), 'shell-sizes', 1);
    r.firstAgent = await round(() => void openAgent(ids[0]), 'agent-sizes', 1);
    r.shellAfterClose = await round(() => void openShell(), 'shell-sizes', 2);
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
