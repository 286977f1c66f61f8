// Runs in the app's page inside the real web view and creates a project through the page's own
// controls: the palette's "New project", the form filled with a name and a temporary parent, and
// its submit button. Phase 1 reports the form's preview, the toast, the sidebar's groups and the
// stored location, then reloads the page; phase 2 opens the form again and reports the location
// it offers.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const { sleep, until } = window.__vellicorProbe;
  const report = (r) => api.core.invoke('probe_report', { results: r });
  // Types into a field the way an input event of the user does.
  const type = (el, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const key = (target, init) => target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  const dialog = () => document.querySelector('[role=dialog][data-dialog="project"]');

  // Ctrl+Shift+K, then "New project" chosen in the palette.
  const openForm = async () => {
    key(document.body, { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true });
    const input = await until(() => document.querySelector('[cmdk-input]'), 10000);
    if (!input) return null;
    type(input, 'New project');
    await until(() => document.querySelector('[cmdk-item][data-selected=true][data-value="action:project"]'), 10000);
    key(input, { key: 'Enter', code: 'Enter' });
    return until(dialog, 10000);
  };

  // The page has its first snapshot and its first frame (whose commit binds the shortcuts), and a
  // first start's welcome screen (which takes Enter for itself while it shows) has gone.
  const ready = await until(
    () =>
      window.__vellicor && window.__vellicor.state.loaded && document.getElementById('app') && !document.getElementById('launch'),
    30000,
  );
  const r = JSON.parse(sessionStorage.getItem('probe.results') || '{}');
  if (!ready) return report({ ...r, error: 'the page did not load' });

  if (!sessionStorage.getItem('probe.created')) {
    const dir = await api.core.invoke('probe_env', { name: 'VELLICOR_PROBE_DIR' });
    const form = await openForm();
    if (!form) return report({ ...r, error: 'the form did not open' });
    r.firstLocation = form.querySelector('#parent').value;
    type(form.querySelector('#name'), 'Probe App');
    type(form.querySelector('#parent'), ` ${dir}/ `);
    await sleep(50);
    r.hint = form.querySelector('[data-target-hint]').textContent;
    form.querySelector('button[type=submit]').click();
    const closed = await until(() => !dialog(), 30000);
    if (!closed) return report({ ...r, error: form.querySelector('[role=alert]')?.textContent ?? 'the form stayed open' });
    r.toast = window.__vellicor.state.toast?.text ?? null;
    await until(() => document.querySelector('aside[aria-label="Projects and agents"] li[data-project]'), 10000);
    r.groups = [...document.querySelectorAll('aside[aria-label="Projects and agents"] [data-group-heading] span.truncate')].map(
      (el) => el.textContent,
    );
    r.stored = localStorage.getItem('vellicor.projectParent');
    sessionStorage.setItem('probe.created', '1');
    sessionStorage.setItem('probe.results', JSON.stringify(r));
    location.reload();
    return;
  }

  const form = await openForm();
  if (!form) return report({ ...r, error: 'the form did not open again' });
  r.offered = form.querySelector('#parent').value;
  await report(r);
})();
