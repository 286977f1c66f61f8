// Injected before each probe script: the helpers the probe scripts share, as window.__vellicorProbe.
window.__vellicorProbe = (() => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // Polls `test` (which may be async) every 50 ms until it gives a true value or `ms` have passed;
  // gives the last value.
  const until = async (test, ms = 30000) => {
    const end = Date.now() + ms;
    for (;;) {
      const value = await test();
      if (value || Date.now() > end) return value;
      await sleep(50);
    }
  };
  // Starts recording every "vellicor" event's payload; gives that list and the test's scratch folder.
  const begin = async (api) => {
    const events = [];
    await api.event.listen('vellicor', (e) => events.push(e.payload));
    const dir = await api.core.invoke('probe_env', { name: 'VELLICOR_PROBE_DIR' });
    return { events, dir };
  };
  return { sleep, until, begin };
})();
