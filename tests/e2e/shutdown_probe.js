// Runs in the app's page: starts two simulated Claude Code sessions headless and a shell terminal,
// waits until all three run, then reports the session ids and leaves the window open, for the test
// to close it or to kill the program.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, begin, storeSessions } = window.__vellicorProbe;
  const r = {};
  try {
    const { events, dir } = await begin(api);
    r.sessions = await storeSessions(api, dir, 'Probe App', ['First agent', 'Second agent']);
    for (const id of r.sessions) await invoke('launch', { id });
    const running = (id) =>
      events.some((e) => e.type === 'status' && e.session_id === id && ['running', 'idle'].includes(e.status));
    r.running = !!(await until(() => r.sessions.every(running)));

    const channel = new api.core.Channel();
    let bytes = '';
    channel.onmessage = (m) => { bytes += new TextDecoder().decode(m); };
    await invoke('term_open_shell', { id: 'shell-probe', projectId: null, cols: 80, rows: 24, onData: channel });
    // A program that leaves the shell's session and process group still belongs to the terminal.
    await invoke('term_write', { id: 'shell-probe', data: 'setsid sleep 600 & echo shell-$((6*7))\r' });
    r.shell = !!(await until(() => bytes.includes('shell-42'), 20000));
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_ready', { results: r });
})();
