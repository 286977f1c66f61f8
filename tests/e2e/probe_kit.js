// Injected before each probe script: the helpers the probe scripts share, as window.__vellicorProbe.
window.__vellicorProbe = (() => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // Polls `test` (which may be async) every `every` ms until it gives a true value or `ms` have
  // passed; gives the last value.
  const until = async (test, ms = 30000, every = 50) => {
    const end = Date.now() + ms;
    for (;;) {
      const value = await test();
      if (value || Date.now() > end) return value;
      await sleep(every);
    }
  };
  // Starts recording every "vellicor" event's payload; gives that list and the test's scratch folder.
  const begin = async (api) => {
    const events = [];
    await api.event.listen('vellicor', (e) => events.push(e.payload));
    const dir = await api.core.invoke('probe_env', { name: 'VELLICOR_PROBE_DIR' });
    return { events, dir };
  };
  // Stores a signed-in profile of the simulated Claude Code, a project `projectName` in `dir` and one
  // session of it per name, in the order of `names`, none started; gives the session ids in that order.
  const storeSessions = async (api, dir, projectName, names) => {
    const invoke = api.core.invoke;
    const profile = await invoke('add_profile', { provider: 'fake-claude', label: 'Probe' });
    await invoke('probe_write_file', { path: profile.dir + '/claude/.credentials.json', text: '{}' });
    const project = await invoke('create_project', { name: projectName, parent: dir });
    const ids = [];
    for (const name of names) {
      const spec = {
        id: '', name, provider: 'fake-claude', project_id: project.id, profile_id: profile.id, branch: '',
        use_worktree: false,
      };
      ids.push((await invoke('create_session', { spec })).id);
    }
    return ids;
  };
  return { sleep, until, begin, storeSessions };
})();
