// Runs in the app's page: raises an approval's desktop notification for the test's recording
// daemon and records what a click on it does. The test and this script take turns through files in
// the scratch folder: the script writes a step's file when it has got there and waits for the
// test's file before going on.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, begin } = window.__vellicorProbe;
  const r = {};
  const opened = [];
  try {
    const { events, dir } = await begin(api);
    await api.event.listen('vellicor://open-approval', (e) => opened.push(`approval ${e.payload.id}`));
    await api.event.listen('vellicor://open-agent', (e) => opened.push(`agent ${e.payload.id}`));
    const reached = (name) => invoke('probe_write_file', { path: `${dir}/${name}`, text: '' });
    const given = (name) => until(async () => (await invoke('probe_read_file', { path: `${dir}/${name}` })) !== null);

    const profile = await invoke('add_profile', { provider: 'fake-claude', label: 'Probe' });
    await invoke('probe_write_file', { path: profile.dir + '/claude/.credentials.json', text: '{}' });
    const project = await invoke('create_project', { name: 'Probe App', parent: dir });
    const spec = {
      id: '', name: 'Probe agent', provider: 'fake-claude', project_id: project.id, profile_id: profile.id, branch: '',
      use_worktree: false,
    };
    const { id } = await invoke('create_session', { spec });
    await invoke('launch', { id });
    await until(() =>
      events.some((e) => e.type === 'status' && e.session_id === id && ['running', 'idle'].includes(e.status)));
    await invoke('send_input', { id, text: 'hello' });
    // The notification is with the daemon before the page hears of the approval: the test looks
    // at the daemon only once the event is here.
    const added = await until(() => events.find((e) => e.type === 'approval_added' && e.session_id === id));
    r.approvalId = added ? added.id : null;

    // The test takes the keyboard focus from the window, then clicks the notification.
    await reached('approval-waiting');
    await given('unfocused');
    r.focusedBeforeClick = !(await until(() => !document.hasFocus(), 10000));
    await reached('ready-for-click');
    r.openedApproval = !!(await until(() => opened.length > 0));
    r.focusedAfterClick = !!(await until(() => document.hasFocus(), 10000));
    r.opened = opened;
    await invoke('stop', { id });
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
