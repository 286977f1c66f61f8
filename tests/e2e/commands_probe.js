// Runs in the app's page: invokes the commands named in `probeCommands` (set by the probe program
// ahead of this script) one after another through the page's bridge and reports each one's result
// under its name. A command that ends the program (a successful update_install) reports nothing.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const settle = (promise) =>
    promise.then(
      (value) => ({ ok: value === undefined ? null : value }),
      (error) => ({ err: typeof error === 'string' ? error : String(error) }),
    );
  const results = {};
  for (const command of probeCommands) results[command] = await settle(api.core.invoke(command));
  await api.core.invoke('probe_report', { results });
})();
