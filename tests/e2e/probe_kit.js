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
  // session of it per name, in the order of `names`, none started (each with a worktree of its own
  // when `worktree` is set); gives the session ids in that order.
  const storeSessions = async (api, dir, projectName, names, { worktree = false } = {}) => {
    const invoke = api.core.invoke;
    const profile = await invoke('add_profile', { provider: 'fake-claude', label: 'Probe' });
    await invoke('probe_write_file', { path: profile.dir + '/claude/.credentials.json', text: '{}' });
    const project = await invoke('create_project', { name: projectName, parent: dir });
    const ids = [];
    for (const name of names) {
      const spec = {
        id: '', name, provider: 'fake-claude', project_id: project.id, profile_id: profile.id, branch: '',
        use_worktree: worktree,
      };
      ids.push((await invoke('create_session', { spec })).id);
    }
    return ids;
  };
  // Stores the sessions as storeSessions does, once, then loads the page again so that its first
  // snapshot lists them: gives null then (the probe stops; it runs anew in the reloaded page), and
  // the session ids, in the order of `names`, in the reloaded page.
  const storeAndReload = async (api, dir, projectName, names, options) => {
    const stored = sessionStorage.getItem('probe.stored');
    if (stored) return JSON.parse(stored);
    sessionStorage.setItem('probe.stored', JSON.stringify(await storeSessions(api, dir, projectName, names, options)));
    location.reload();
    return null;
  };
  // Whether the page has loaded its snapshot and shows an agent row, with the launch screen gone,
  // within 30 s.
  const agentRowShown = () =>
    until(() => window.__vellicor && window.__vellicor.state.loaded && !document.querySelector('#launch') && document.querySelector('[data-agent-row]'), 30000);
  // The turns a probe takes with its test through files in the scratch folder `dir`: each call of the
  // function it gives writes step n ("step-<n>": what to do and where, in window coordinates) and
  // waits until the test has done it and written "done-<n>"; gives what the test wrote there.
  const steps = (api, dir) => {
    let n = 0;
    return async (step) => {
      n += 1;
      await api.core.invoke('probe_write_file', { path: `${dir}/step-${n}`, text: JSON.stringify(step) });
      const done = await until(() => api.core.invoke('probe_read_file', { path: `${dir}/done-${n}` }), 120000, 20);
      if (done === null || done === undefined) throw new Error(`the test did not do step ${n} (${step.do})`);
      return done;
    };
  };
  // Whether pane `id` is open and settled within `ms`: its open or attach has answered, its tile
  // placed it at the workspace's current size, its terminal has the size its pane shows with no
  // resize waiting, and every byte handed to it is parsed (the page's own judgement). Every probe
  // that acts on a pane's cells, size or selection waits through this first.
  const settled = (id, ms = 60000) =>
    Promise.race([window.__vellicorTerms.settled(id), sleep(ms).then(() => false)]);
  // The window point at the middle of `el`'s box.
  const center = (el) => {
    const rect = el.getBoundingClientRect();
    return [Math.round(rect.left + rect.width / 2), Math.round(rect.top + rect.height / 2)];
  };
  return { sleep, until, begin, storeSessions, storeAndReload, agentRowShown, steps, settled, center };
})();
