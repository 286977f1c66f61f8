// Runs in the app's page inside the real web view and asks for an update check the way a user
// does: once the welcome screen has gone, the Brenmoor menu opened from the keyboard and its
// "Check for updates" chosen. Reports the toast that answers and whether the update card shows.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const { until } = window.__vellicorProbe;
  const report = (r) => api.core.invoke('probe_report', { results: r });

  const ready = await until(
    () => window.__vellicor && window.__vellicor.state.loaded && document.querySelector('#app') && !document.querySelector('#launch'),
    30000,
  );
  if (!ready) return report({ error: 'the page did not load' });
  const trigger = document.querySelector('button[aria-label="Brenmoor menu: sign-ins and settings"]');
  if (!trigger) return report({ error: 'no Brenmoor menu' });
  trigger.focus();
  trigger.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', code: 'ArrowDown', bubbles: true, cancelable: true }));
  const item = await until(
    () => [...document.querySelectorAll('[role=menuitem]')].find((el) => el.textContent.trim() === 'Check for updates'),
    10000,
  );
  if (!item) return report({ error: 'no "Check for updates" in the menu' });
  item.click();
  const toast = await until(() => window.__vellicor.state.toast?.text, 30000);
  await report({
    toast: toast ?? null,
    shown: document.querySelector('#toast')?.textContent ?? null,
    card: !!document.querySelector('[data-update-notice]'),
  });
})();
