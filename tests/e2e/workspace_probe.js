// Runs in the app's page: stores a signed-in profile of the simulated Claude Code, a project and two
// sessions, created in the reverse order of their names, and reports the session ids by name.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const { storeSessions } = window.__vellicorProbe;
  const r = {};
  try {
    const dir = await api.core.invoke('probe_env', { name: 'VELLICOR_PROBE_DIR' });
    const names = ['b second', 'a first'];
    const ids = await storeSessions(api, dir, 'Stored', names);
    r.ids = Object.fromEntries(names.map((name, i) => [name, ids[i]]));
  } catch (error) {
    r.error = String(error);
  }
  await api.core.invoke('probe_report', { results: r });
})();
