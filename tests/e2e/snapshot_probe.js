// Runs in the app's page: takes one snapshot through the page's bridge and reports it.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const settle = (promise) =>
    promise.then(
      (value) => ({ ok: value === undefined ? null : value }),
      (error) => ({ err: typeof error === 'string' ? error : String(error) }),
    );
  const snapshot = await settle(api.core.invoke('snapshot'));
  await api.core.invoke('probe_report', { results: { snapshot } });
})();
