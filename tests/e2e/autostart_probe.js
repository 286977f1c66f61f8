// Runs in the app's page of a start with stored sessions: waits up to VELLICOR_PROBE_WAIT_MS for
// every session to have a process (an automatic start), then opens a shell terminal and reports the
// sessions (status and process id by name) and the resource figures while the terminal runs.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until } = window.__vellicorProbe;
  const r = {};
  try {
    const wait = Number(await invoke('probe_env', { name: 'VELLICOR_PROBE_WAIT_MS' }));
    let sessions = [];
    await until(async () => {
      sessions = (await invoke('snapshot')).sessions;
      return sessions.every((s) => s.pid !== null);
    }, wait);
    r.sessions = Object.fromEntries(sessions.map((s) => [s.name, { status: s.status, pid: s.pid }]));

    const channel = new api.core.Channel();
    const id = 'shell-resources';
    r.terminal = (await invoke('term_open_shell', { id, projectId: null, cols: 80, rows: 24, onData: channel })).id;
    r.resources = await invoke('resources');
    r.closed = await invoke('term_close', { id });
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
