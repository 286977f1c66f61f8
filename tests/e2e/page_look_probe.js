// Runs in the app's page: tells the test what the page looks like to its user: its viewport in CSS
// pixels, whether it is dark (the root's class and its background) and what the web view answers
// for prefers-color-scheme. The look goes to page-look.json in the scratch folder whenever it
// changes. With VELLICOR_PROBE_APPEARANCE set, the page first stores that appearance and loads
// again, so that it starts with it as after a restart.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { sleep } = window.__vellicorProbe;
  const dir = await invoke('probe_env', { name: 'VELLICOR_PROBE_DIR' });
  const appearance = await invoke('probe_env', { name: 'VELLICOR_PROBE_APPEARANCE' });
  if (appearance && localStorage.getItem('brenmoor.theme') !== appearance) {
    localStorage.setItem('brenmoor.theme', appearance);
    location.reload();
    return;
  }
  const look = () =>
    JSON.stringify({
      appearance: localStorage.getItem('brenmoor.theme'),
      width: window.innerWidth,
      height: window.innerHeight,
      dark: document.documentElement.classList.contains('dark'),
      background: getComputedStyle(document.body).backgroundColor,
      prefersDark: matchMedia('(prefers-color-scheme: dark)').matches,
    });
  let told = '';
  for (;;) {
    const now = look();
    if (now !== told) {
      await invoke('probe_write_file', { path: `${dir}/page-look.json`, text: now });
      told = now;
    }
    await sleep(50);
  }
})();
