// Runs in the app's page inside the real web view. Stores a signed-in profile of the simulated Claude
// Code, a project in the scratch folder and two worktree agents: "Refused", whose branch name git
// refuses, and "Made". After a reload (so the page's first snapshot lists them) it starts both in
// their panes through the page's terminal views, ends the one that started, and reports:
//   refusedLines: the refused agent's pane, line by line (wrapped rows joined), and its log as the
//     problem panel's "Show log" shows it;
//   refusedDialog / madeDialog: each agent's Delete dialog: its description and its checkbox rows.
// With VELLICOR_PROBE_KEEP set it leaves the window open with the refused agent's pane focused and
// its problem panel's log open, and prints the findings without closing it.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, settled } = window.__vellicorProbe;
  const results = JSON.parse(sessionStorage.getItem('probe.results') || '{}');
  const finish = async (r) => {
    const keep = await invoke('probe_env', { name: 'VELLICOR_PROBE_KEEP' });
    await invoke(keep ? 'probe_ready' : 'probe_report', { results: r });
  };
  try {
    if (!sessionStorage.getItem('probe.stored')) {
      const dir = await invoke('probe_env', { name: 'VELLICOR_PROBE_DIR' });
      const profile = await invoke('add_profile', { provider: 'fake-claude', label: 'Probe' });
      await invoke('probe_write_file', { path: profile.dir + '/claude/.credentials.json', text: '{}' });
      const project = await invoke('create_project', { name: 'Probe App', parent: dir });
      const ids = {};
      for (const [name, branch] of [['Refused', 'bad branch..name'], ['Made', '']]) {
        const spec = { id: '', name, provider: 'fake-claude', project_id: project.id, profile_id: profile.id, branch, use_worktree: true };
        ids[name] = (await invoke('create_session', { spec })).id;
      }
      sessionStorage.setItem('probe.stored', JSON.stringify(ids));
      location.reload();
      return;
    }
    const ids = JSON.parse(sessionStorage.getItem('probe.stored'));
    const r = { ...results };
    const ready = await until(() => window.__vellicorTerms && window.__vellicor && window.__vellicor.state.loaded && !document.querySelector('#launch'));
    if (!ready) throw new Error('the page did not load');
    const { W, V, openAgent, closePane } = window.__vellicorTerms;

    // The pane's lines: rows that the terminal wrapped are joined to the row before.
    const paneLines = (id) => {
      const buffer = V.get(id).term.buffer.active;
      const out = [];
      for (let i = 0; i < buffer.length; i++) {
        const row = buffer.getLine(i);
        const text = row.translateToString(true);
        if (row.isWrapped && out.length) out[out.length - 1] += text;
        else out.push(text);
      }
      while (out.length && out[out.length - 1] === '') out.pop();
      return out;
    };

    void openAgent(ids.Made);
    const live = (id) => ['starting', 'running', 'idle'].includes(window.__vellicor.state.sessions.get(id).status);
    if (!(await until(() => W.panes.get(ids.Made) && ['running', 'idle'].includes(window.__vellicor.state.sessions.get(ids.Made).status)))) {
      throw new Error('the agent with a worktree did not start');
    }
    closePane(ids.Made);
    await until(() => !live(ids.Made));

    void openAgent(ids.Refused);
    if (!(await until(() => W.panes.get(ids.Refused))) || !(await settled(ids.Refused)) || W.panes.get(ids.Refused).alive) {
      throw new Error('the refused agent did not end');
    }
    r.refusedError = W.panes.get(ids.Refused).error ?? null;
    r.refusedLines = paneLines(ids.Refused);
    const panel = await until(() => document.querySelector(`.tile-problem[data-problem="${ids.Refused}"]`));
    if (!panel) throw new Error('no problem panel');
    [...panel.querySelectorAll('button')].find((b) => b.textContent === 'Show log').click();
    const log = await until(() => panel.querySelector('pre'));
    r.refusedLog = log ? log.textContent.split('\n') : null;

    const deleteDialog = async (id) => {
      const row = document.querySelector(`li[data-session="${id}"] [data-agent-row]`);
      const box = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: box.left + 10, clientY: box.top + 5 }));
      const item = await until(() => [...document.querySelectorAll('[role=menuitem]')].find((el) => el.textContent === 'Delete agent…'));
      if (!item) throw new Error('no Delete agent… entry');
      item.click();
      const dialog = await until(() => document.querySelector('[data-dialog="delete"]'));
      if (!dialog) throw new Error('no Delete dialog');
      const rows = () => [...dialog.querySelectorAll('label')].filter((l) => l.querySelector('input[type=checkbox]'));
      // The dialog asks whether the worktree is there when it opens: read it once the page's record
      // agrees with the host's answer, and the dialog shows what the record says.
      const there = (await invoke('snapshot')).sessions.find((s) => s.id === id).worktree !== null;
      const shown = await until(() => {
        const session = window.__vellicor.state.sessions.get(id);
        return (session.worktree !== null) === there && (rows().length > 0) === (session.use_worktree && there);
      }, 10000);
      if (!shown) throw new Error('the Delete dialog never showed whether the worktree is there');
      const found = {
        description: dialog.querySelector('[data-slot=dialog-description]').textContent,
        rows: rows().map((l) => l.textContent),
      };
      [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Cancel').click();
      await until(() => !document.querySelector('[data-dialog]'));
      return found;
    };
    r.madeDialog = await deleteDialog(ids.Made);
    r.refusedDialog = await deleteDialog(ids.Refused);
    r.snapshotWorktrees = Object.fromEntries(
      (await invoke('snapshot')).sessions.map((s) => [s.name, s.worktree === null ? null : s.worktree.split('/').slice(-3).join('/')]),
    );
    const keep = await invoke('probe_env', { name: 'VELLICOR_PROBE_KEEP' });
    if (keep) {
      window.__vellicorTerms.focusPane(ids.Refused);
      [...panel.querySelectorAll('button')].find((b) => b.textContent === 'Show log')?.click();
    }
    await finish(r);
  } catch (error) {
    await finish({ ...results, error: String(error) });
  }
})();
