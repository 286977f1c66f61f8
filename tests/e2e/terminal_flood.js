// Runs in the app's page inside the real web view (bench/terminal_flood.sh drives it). Runs `yes` in
// a shell pane for `floodMs`, interrupts it with Ctrl+C, types a command and waits until its output
// shows. Prints one line per phase through probe_ready (the driver samples the web process between
// them); the times are wall-clock milliseconds, the clock the driver reads too.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const { sleep, until } = window.__vellicorProbe;
  const floodMs = 20000;
  const phase = (name, extra = {}) => api.core.invoke('probe_ready', { results: { phase: name, at: Date.now(), ...extra } });
  const shows = (entry, text) => {
    const b = entry.term.buffer.active;
    for (let i = b.length - 1; i >= Math.max(0, b.length - 200); i--) {
      if (b.getLine(i).translateToString(true).trim() === text) return true;
    }
    return false;
  };

  const ready = await until(() => window.__vellicorTerms && window.__vellicor && window.__vellicor.state.loaded);
  if (!ready) return phase('error', { error: 'the page did not load' });
  const { W, V, openShell } = window.__vellicorTerms;
  void openShell();
  await until(() => W.panes.size > 0, 10000);
  const id = [...W.panes.keys()][0];
  if (!(await until(() => W.panes.get(id).sub.includes(' · '), 20000))) return phase('error', { error: 'no shell' });
  const entry = V.get(id);
  await until(() => entry.cols > 0 && entry.t === undefined, 10000);
  await sleep(1000);

  // What the emulator is handed from here on (the delivery's volume, beside the memory it costs).
  let parsed = 0;
  const write = entry.term.write.bind(entry.term);
  entry.term.write = (data, done) => {
    parsed += data.length;
    return write(data, done);
  };
  await phase('flood');
  entry.term.input('yes\r');
  await sleep(floodMs);
  const interruptAt = Date.now();
  entry.term.input('\x03');
  void phase('interrupt', { at: interruptAt });
  // Typed as soon as the page gets to it after the interrupt; the shell shows it once `yes` has gone.
  const typedAt = Date.now();
  entry.term.input('echo FLOOD-$((40+2))\r');
  const shown = await until(() => shows(entry, 'FLOOD-42'), 300000);
  const shownAt = Date.now();
  await phase('echo', { shown: Boolean(shown), typedAt, at: shownAt, echoMs: shownAt - interruptAt, attaches: entry.channels.length, parsed });
})();
