// Runs in the app's page inside the real web view (bench/terminal_cat.sh drives it). Shows a file
// of `cat` output in a shell pane, timed from the command to the end of its output on screen, and
// writes the same bytes straight into an emulator of the same size in the same page (no IPC),
// alternating, five times; reports the times through probe_report.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const waitFor = async (test, ms) => {
    const until = Date.now() + ms;
    while (!test() && Date.now() < until) await sleep(20);
    return test();
  };
  const report = (r) => api.core.invoke('probe_report', { results: r });
  // The file the driver wrote: `lines` lines of 100 bytes, "line %08d " and the filler.
  const lines = 209716;
  const filler = 'The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.';
  const rounds = 5;

  const ready = await waitFor(() => window.__vellicorTerms && window.__vellicor && window.__vellicor.state.loaded, 30000);
  if (!ready) return report({ error: 'the page did not load' });
  const { W, V, openShell } = window.__vellicorTerms;
  void openShell();
  // The first pane may wait for the emulator's code.
  await waitFor(() => W.panes.size > 0, 10000);
  const id = [...W.panes.keys()][0];
  if (!(await waitFor(() => W.panes.get(id).sub.includes(' · '), 20000))) return report({ error: 'no shell' });
  const entry = V.get(id);
  await waitFor(() => entry.cols > 0 && entry.t === undefined, 10000);
  await sleep(500);

  // What the pty delivers for the file: each "\n" as "\r\n".
  const encoder = new TextEncoder();
  const chunks = [];
  let bytes = 0;
  {
    let text = '';
    for (let i = 1; i <= lines; i++) {
      text += `line ${String(i).padStart(8, '0')} ${filler}\r\n`;
      if (text.length >= 32768) {
        chunks.push(encoder.encode(text));
        bytes += text.length;
        text = '';
      }
    }
    if (text) {
      chunks.push(encoder.encode(text));
      bytes += text.length;
    }
  }

  const expectedLast = `line ${String(lines).padStart(8, '0')} ${filler}`;
  const lastLine = (term) => {
    const b = term.buffer.active;
    for (let i = b.length - 1; i >= 0; i--) {
      const t = b.getLine(i).translateToString(true);
      if (t.trim() !== '') return t.trim();
    }
    return '';
  };

  let round = 0;
  const pane = async () => {
    round += 1;
    const marker = `DONE-${round}`;
    const done = new Promise((resolve) => {
      const sub = entry.term.onWriteParsed(() => {
        const b = entry.term.buffer.active;
        for (let i = Math.max(0, b.length - 4); i < b.length; i++) {
          if (b.getLine(i).translateToString(true).trim() === marker) {
            sub.dispose();
            resolve();
            return;
          }
        }
      });
    });
    const start = performance.now();
    entry.term.input(`clear; cat bench.txt; echo DONE-$((${round}))\r`);
    await done;
    await frame();
    const ms = performance.now() - start;
    const b = entry.term.buffer.active;
    let complete = false;
    for (let i = b.length - 1; i > 0; i--) {
      if (b.getLine(i).translateToString(true).trim() !== marker) continue;
      complete = b.getLine(i - 1).translateToString(true).trim() === expectedLast;
      break;
    }
    return { ms, complete };
  };

  const host = document.createElement('div');
  const slot = entry.el.parentElement.getBoundingClientRect();
  Object.assign(host.style, {
    position: 'fixed', left: `${slot.left}px`, top: `${slot.top}px`, width: `${slot.width}px`, height: `${slot.height}px`, zIndex: 50,
  });
  host.className = 'term-host';
  document.body.append(host);
  const Terminal = entry.term.constructor;
  const options = {};
  for (const key of ['fontFamily', 'fontSize', 'lineHeight', 'cursorBlink', 'scrollback', 'smoothScrollDuration', 'theme']) options[key] = entry.term.options[key];
  const direct = async () => {
    const term = new Terminal({ ...options, cols: entry.term.cols, rows: entry.term.rows });
    term.open(host);
    await frame();
    const start = performance.now();
    await new Promise((resolve) => {
      for (let i = 0; i < chunks.length - 1; i++) term.write(chunks[i]);
      term.write(chunks[chunks.length - 1], resolve);
    });
    await frame();
    const ms = performance.now() - start;
    const ok = lastLine(term) === expectedLast;
    term.dispose();
    return { ms, ok };
  };

  const r = { bytes, cols: entry.term.cols, rows: entry.term.rows, pane: [], direct: [] };
  for (let i = 0; i < rounds; i++) {
    const p = await pane();
    r.pane.push(Math.round(p.ms));
    r.paneComplete = p.complete;
    const d = await direct();
    r.direct.push(Math.round(d.ms));
    r.directComplete = d.ok;
  }
  host.remove();
  await report(r);
})();
