// Runs in the app's page inside the real web view while the test clicks with the real pointer: a
// right click on the sidebar's empty space, then a left click on the Brenmoor menu button. Writes
// "points" (where to click, in window coordinates) into the scratch folder for the test, then reports
// whether the left click opened the menu and the pointer events the page saw.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, begin } = window.__vellicorProbe;
  const r = {};
  try {
    const { dir } = await begin(api);
    const ready = await until(
      () => window.__vellicor && window.__vellicor.state.loaded && document.querySelector('#app') && !document.querySelector('#launch'),
      30000,
    );
    if (!ready) throw new Error('the page did not load');
    const trigger = document.querySelector('button[aria-label="Brenmoor menu: sign-ins and settings"]');
    if (!trigger) throw new Error('no Brenmoor menu');
    const seen = [];
    let clicked = false;
    for (const type of ['pointerdown', 'pointerup', 'pointermove', 'contextmenu', 'click']) {
      addEventListener(
        type,
        (e) => {
          if (type === 'pointermove' && e.buttons === 0) return;
          seen.push(`${type} ${e.button}/${e.buttons}`);
          if (type === 'click' && e.button === 0) clicked = true;
        },
        true,
      );
    }
    const button = trigger.getBoundingClientRect();
    const center = (rect) => [Math.round(rect.left + rect.width / 2), Math.round(rect.top + rect.height / 2)];
    // Below the sidebar's last entry: nothing of the page's own there.
    const empty = [Math.round(button.left + button.width / 2), window.innerHeight - 40];
    await invoke('probe_write_file', { path: `${dir}/points`, text: JSON.stringify({ empty, button: center(button) }) });
    r.clicked = !!(await until(() => clicked, 60000));
    // Opened on the press: by the time the click is here the menu has had its chance.
    r.opened = !!(await until(() => trigger.getAttribute('aria-expanded') === 'true', 2000));
    r.seen = seen;
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
