// Runs in the app's page inside the real web view while the test clicks into a shell pane with the
// real pointer and holds the system's clipboard and primary selection itself. The probe and the
// test take turns through files in the scratch folder: the probe writes step n ("step-<n>": what to
// do and where, in window coordinates), the test does it and writes "done-<n>" (for "read", the
// text that selection then holds, or null), and the probe looks at what the shell got.
//   "hold": the test makes `selection` ("CLIPBOARD" or "PRIMARY") hold `text`;
//   "read": the test reads `selection`;
//   "double", "right", "middle": a double left click, a right click or a middle click;
//   "move": the pointer moved there.
// The steps: a word of the shell's output selected by a double click is the primary selection; a
// right click copies it to the clipboard and clears it; a right click without a selection pastes the
// clipboard; a middle click pastes the primary selection (the word selected, then a text another
// program holds), never the clipboard; a middle click on a link opens it and pastes nothing.
// Reports what each step showed; the test checks it.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, begin, steps, settled } = window.__vellicorProbe;
  const r = {};
  try {
    const { dir } = await begin(api);
    const ready = await until(
      () => window.__vellicorTerms && window.__vellicor && window.__vellicor.state.loaded && document.querySelector('#app') && !document.querySelector('#launch'),
      30000,
    );
    if (!ready) throw new Error('the page did not load');
    const { W, V, openShell } = window.__vellicorTerms;
    void openShell();
    const id = await until(() => [...W.panes.keys()][0], 20000);
    if (!id || !(await settled(id))) throw new Error('the shell did not open');
    const entry = V.get(id);
    const term = entry.term;
    // Every piece of input the emulator handed on (typed, pasted), in order.
    const input = [];
    term.onData((data) => input.push(data));
    const buffer = () => term.buffer.active;
    const lineText = (y) => buffer().getLine(y)?.translateToString(true) ?? '';
    const findLine = (test) => {
      for (let y = buffer().length - 1; y >= 0; y--) if (test(lineText(y).trim())) return y;
      return -1;
    };
    const cursorLine = () => lineText(buffer().baseY + buffer().cursorY);
    // The window point at the middle of cell (x, y) of the buffer; the line must be in view.
    const cell = (x, y) => {
      const screen = term.element.querySelector('.xterm-screen').getBoundingClientRect();
      const width = screen.width / term.cols;
      const height = screen.height / term.rows;
      return [Math.round(screen.left + (x + 0.5) * width), Math.round(screen.top + (y - buffer().viewportY + 0.5) * height)];
    };

    const handOver = steps(api, dir);
    const act = async (step) => JSON.parse(await handOver(step));
    // Sends a line to the shell and waits for its output line `expect`.
    const run = async (line, expect) => {
      term.input(line + '\r');
      return !!(await until(() => findLine((l) => l === expect) >= 0, 20000));
    };
    // Waits until the shell's command line ends with `text`, then empties it (Ctrl+U).
    const typedLine = async (text) => {
      const typed = !!(await until(() => cursorLine().trimEnd().endsWith(text), 10000));
      r.lines.push(cursorLine().trimEnd());
      term.input('\x15');
      await until(() => !cursorLine().trimEnd().endsWith(text), 10000);
      return typed;
    };
    r.lines = [];

    if (!(await run("printf 'pick-%s\\nhttps://example.org/terminal-link\\n' 42", 'pick-42'))) {
      r.screen = [];
      for (let y = 0; y < buffer().length; y++) r.screen.push(lineText(y).trimEnd());
      r.pane = { ...W.panes.get(id) };
      throw new Error('no output');
    }
    await until(() => findLine((l) => l === 'https://example.org/terminal-link') >= 0, 10000);
    await act({ do: 'hold', selection: 'CLIPBOARD', text: 'clipboard before' });
    // A blank cell below the prompt: no text, no link.
    const blank = () => cell(term.cols - 5, buffer().viewportY + term.rows - 1);

    // A double click on the word selects it, and the selection is the primary selection, which a
    // middle click pastes.
    const word = findLine((l) => l === 'pick-42');
    const inputBefore = input.length;
    await act({ do: 'double', at: cell(2, word) });
    r.selected = (await until(() => term.getSelection(), 10000)) || null;
    r.primaryAfterSelect = await act({ do: 'read', selection: 'PRIMARY' });
    await act({ do: 'middle', at: blank() });
    r.middlePastedSelection = await typedLine('pick-42');

    // A right click with a selection copies it and clears it.
    await act({ do: 'double', at: cell(2, word) });
    await until(() => term.hasSelection(), 10000);
    await act({ do: 'right', at: cell(2, word) });
    r.clearedByRight = !!(await until(() => !term.hasSelection(), 10000));
    r.clipboardAfterRight = await act({ do: 'read', selection: 'CLIPBOARD' });

    // A right click without a selection pastes the clipboard.
    await act({ do: 'hold', selection: 'CLIPBOARD', text: 'echo pasted-$((2*4))' });
    await act({ do: 'right', at: blank() });
    r.rightPasted = await typedLine('echo pasted-$((2*4))');

    // A middle click pastes what another program holds as the primary selection, not the clipboard.
    await act({ do: 'hold', selection: 'PRIMARY', text: 'echo primary-$((3*3))' });
    await act({ do: 'middle', at: blank() });
    r.middlePastedPrimary = await typedLine('echo primary-$((3*3))');

    // A middle click on a link opens it and pastes nothing; one beside it then pastes once.
    const link = findLine((l) => l === 'https://example.org/terminal-link');
    await act({ do: 'move', at: cell(4, link) });
    const pointer = () => term.element.matches('.xterm-cursor-pointer') || term.element.querySelector('.xterm-cursor-pointer');
    r.linkHovered = !!(await until(pointer, 10000));
    await act({ do: 'middle', at: cell(4, link) });
    r.opened = await until(() => invoke('probe_read_file', { path: `${dir}/opened` }), 20000);
    await act({ do: 'middle', at: blank() });
    r.afterLink = await typedLine('echo primary-$((3*3))');
    // Everything the emulator handed on since the first double click but the Ctrl+U that emptied
    // the line after each paste, without the shell's bracketed-paste marks.
    r.input = input
      .slice(inputBefore)
      .filter((data) => data !== '\x15')
      .map((data) => data.replace(/\x1b\[20[01]~/g, ''));
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
