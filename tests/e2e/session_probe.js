// Runs in the app's page: drives one session of the simulated Claude Code through the page's
// bridge, headless (its permission request approved on the inbox's card) and then in its agent
// terminal, and reports what it saw.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, begin } = window.__vellicorProbe;
  const r = {};
  try {
    const { events, dir } = await begin(api);

    const profile = await invoke('add_profile', { provider: 'fake-claude', label: ' Probe ' });
    r.profileLabel = profile.label;
    await invoke('probe_write_file', { path: profile.dir + '/claude/.credentials.json', text: '{}' });
    r.checked = await invoke('check_profile', { id: profile.id });
    const profileStates = () =>
      events.filter((e) => e.type === 'profile' && e.profile_id === profile.id).map((e) => e.status.state);
    await until(() => profileStates().length >= 2, 10000);
    r.profileEvents = profileStates();

    const project = await invoke('create_project', { name: 'Probe App', parent: ' ' + dir + ' ' });
    r.projectId = project.id;
    const spec = {
      id: '', name: 'Probe agent', provider: 'fake-claude', project_id: project.id, profile_id: profile.id,
      branch: '', use_worktree: false,
    };
    const session = await invoke('create_session', { spec });
    const id = session.id;
    r.created = session.status;

    r.launched = (await invoke('launch', { id })).status;
    r.ranHeadless = !!(await until(() =>
      events.some((e) => e.type === 'status' && e.session_id === id && ['running', 'idle'].includes(e.status))));
    r.sent = await invoke('send_input', { id, text: ' hello there ' });
    const texts = async () => (await invoke('output', { id, from: 0, count: 5000 })).rows.map((row) => row.text);
    r.sawTurn = !!(await until(async () => (await texts()).some((t) => t.includes('Working on: hello there'))));

    const pending = await until(async () =>
      (await invoke('snapshot')).approvals.find((a) => a.session_id === id && a.state === 'pending'));
    r.approval = pending ? { kind: pending.kind, title: pending.title } : null;
    if (pending) {
      // The page shows the request as a card in the inbox; Ctrl+Shift+J opens the inbox on it.
      const selector = `#drawer [data-aid="${pending.id}"]`;
      const card = await until(() => document.querySelector(selector));
      r.cardTitle = card ? card.querySelector('.req-title').textContent : null;
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'J', code: 'KeyJ', ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true }));
      // The heading takes the focus two drawn frames after the key, once the drawer is on screen. On a
      // busy machine the window may draw no frame for several seconds while the agent starts, so this
      // waits with the usual bound that only catches a hang.
      r.focused = !!(await until(() => document.activeElement && document.activeElement.id === `req-${pending.id}`));
      // While the request waits, the test reads the window's title from outside and hands it back.
      await invoke('probe_write_file', { path: dir + '/request-waiting', text: '' });
      r.windowTitle = await until(() => invoke('probe_read_file', { path: dir + '/window-title' }));
      const approve = card && [...card.querySelectorAll('button')].find((b) => b.textContent === 'Approve once');
      if (approve) approve.click();
      r.ranTool = !!(await until(async () => (await texts()).some((t) => t.includes('(simulated) ran: ls'))));
      r.cardGone = !!(await until(() => !document.querySelector(selector)));
      r.resolved = (await invoke('snapshot')).approvals.find((a) => a.id === pending.id).state;
      r.titleAfter = document.title;
    }
    r.stopped = await invoke('stop', { id });
    r.afterStop = (await invoke('snapshot')).sessions.find((s) => s.id === id).status;

    const channel = new api.core.Channel();
    let bytes = '';
    channel.onmessage = (m) => { bytes += new TextDecoder().decode(m); };
    r.terminal = (await invoke('term_open_agent', { id, cols: 80, rows: 24, onData: channel })).status;
    r.greeting = !!(await until(() => bytes.includes('fake-claude'), 20000));
    await invoke('term_write', { id, data: 'typed line\r' });
    r.echoed = !!(await until(() => bytes.includes('You said: typed line'), 20000));
    r.closed = await invoke('term_close', { id });
    r.afterClose = (await invoke('snapshot')).sessions.find((s) => s.id === id).status;
    const exit = await until(() => events.find((e) => e.type === 'term_exit' && e.id === id), 20000);
    r.termExit = exit ? Object.keys(exit) : null;

    r.deleted = await invoke('delete_session', { id, removeWorktree: false });
    r.sessionsLeft = (await invoke('snapshot')).sessions.length;
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
