// Runs in the app's page inside the real web view while the test clicks with the real pointer. The
// test and this script take turns through files in the scratch folder: the script writes where to
// click (window coordinates) and the test clicks there.
//   "points": a right click on the sidebar's empty space (where the web view shows no menu), then a
//     left click on the Brenmoor menu button;
//   "field": with the palette open, a right click in its text field (the web view shows its editing
//     menu), the menu closed with Escape, then a left click in the field.
// Reports whether the first left click opened the menu and the pointer events the page saw after
// each right click.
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
    let seen = [];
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
    const center = (el) => {
      const rect = el.getBoundingClientRect();
      return [Math.round(rect.left + rect.width / 2), Math.round(rect.top + rect.height / 2)];
    };
    const hand = (name, points) => invoke('probe_write_file', { path: `${dir}/${name}`, text: JSON.stringify(points) });

    // Below the sidebar's last entry: nothing of the page's own there.
    const [x] = center(trigger);
    await hand('points', { empty: [x, window.innerHeight - 40], button: center(trigger) });
    r.clicked = !!(await until(() => clicked, 60000));
    // Opened on the press: by the time the click is here the menu has had its chance.
    r.opened = !!(await until(() => trigger.getAttribute('aria-expanded') === 'true', 2000));
    r.seen = seen;

    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    if (!(await until(() => trigger.getAttribute('aria-expanded') !== 'true', 10000))) throw new Error('the menu stayed open');
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Search')).click();
    const field = await until(() => document.querySelector('input[placeholder^="Jump to an agent"]'), 10000);
    if (!field) throw new Error('no palette');
    seen = [];
    clicked = false;
    await hand('field', { field: center(field) });
    await until(() => clicked, 60000);
    r.seenInField = seen;
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
