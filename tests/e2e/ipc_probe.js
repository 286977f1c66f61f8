// Runs in the app's page (top frame, after the document loaded) inside the real web view, through
// the same injected API as the page. Phase 1 checks calls, replies, events and channels, tries to
// leave the app origin, then reloads; phase 2 checks that a channel message meant for the earlier
// load does not reach the new one, and reports everything through probe_report.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  const settle = (promise) =>
    promise.then(
      (value) => ({ ok: value === undefined ? null : value }),
      (error) => ({ err: typeof error === 'string' ? error : String(error), type: typeof error }),
    );
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const waitFor = async (test, ms) => {
    const until = Date.now() + ms;
    while (!test() && Date.now() < until) await sleep(10);
    return test();
  };

  if (!api) {
    // Nothing else can report; leave the failure to the driver's time-out.
    return;
  }
  const phase = sessionStorage.getItem('probe.phase') || '1';
  if (phase === '1') {
    const r = { hasApi: true, origin: location.origin, href: location.href };
    r.message = await settle(api.core.invoke('plugin:dialog|message', { message: 'hi' }));
    r.ask = await settle(api.core.invoke('plugin:dialog|ask', { message: 'hi' }));
    r.save = await settle(api.core.invoke('plugin:dialog|save', {}));
    r.updaterCheck = await settle(api.core.invoke('plugin:updater|check', {}));
    r.updaterInstall = await settle(api.core.invoke('plugin:updater|download_and_install', {}));
    r.fail = await settle(api.core.invoke('probe_fail'));
    r.unknown = await settle(api.core.invoke('Snapshot'));
    r.argError = await settle(api.core.invoke('probe_output', { from: -1, count: 5 }));
    r.argType = await settle(api.core.invoke('probe_output', { from: 0, count: 2.5 }));
    r.snapshot = await settle(api.core.invoke('snapshot'));
    r.uiReady = await settle(api.core.invoke('ui_ready'));

    const bytes = await api.core.invoke('probe_bytes');
    r.bytes = {
      isArrayBuffer: bytes instanceof ArrayBuffer,
      values: bytes instanceof ArrayBuffer ? Array.from(new Uint8Array(bytes)) : null,
    };

    const seen = [];
    const unlisten = await api.event.listen('probe', (e) => seen.push(e.payload.n));
    const eventsAnswer = await settle(api.core.invoke('probe_events', { count: 1000 }));
    await waitFor(() => seen.length >= 1000, 20000);
    r.events = { answer: eventsAnswer, count: seen.length, inOrder: seen.every((n, i) => n === i) };
    unlisten();
    await settle(api.core.invoke('probe_events', { count: 5 }));
    await sleep(300);
    r.afterUnlisten = seen.length;

    const channel = new api.core.Channel();
    const got = [];
    channel.onmessage = (m) => got.push(m instanceof ArrayBuffer ? new TextDecoder().decode(m) : typeof m);
    r.channelAnswer = await settle(api.core.invoke('probe_channel', { onData: channel, count: 3, delayMs: 0 }));
    await waitFor(() => got.join('').length >= 'message 0message 1message 2'.length, 10000);
    // A channel carries a byte stream: messages that wait together reach the page as one.
    r.channel = got.join('');
    r.badChannel = await settle(api.core.invoke('probe_channel', { onData: 'nope', count: 1, delayMs: 0 }));

    r.alert = typeof window.alert('hello');
    r.confirm = await window.confirm('sure?');

    window.__inlineRan = false;
    const inline = document.createElement('script');
    inline.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(inline);
    await sleep(50);
    r.inlineScriptRan = window.__inlineRan;
    r.fetch = await settle(fetch('vellicor://localhost/index.html').then((res) => res.status));

    r.openedWindow = window.open('https://example.com/') !== null;
    location.href = 'https://example.com/';
    await sleep(500);
    r.afterNavigation = location.href;

    // A message for this load's channel, sent only after the page has reloaded.
    const stale = new api.core.Channel();
    r.staleChannelId = stale.id;
    api.core.invoke('probe_channel', { onData: stale, count: 3, delayMs: 400 });
    sessionStorage.setItem('probe.results', JSON.stringify(r));
    sessionStorage.setItem('probe.phase', '2');
    location.reload();
    return;
  }

  const r = JSON.parse(sessionStorage.getItem('probe.results') || '{}');
  const channels = [];
  let latest = null;
  while (!latest || latest.id < r.staleChannelId) {
    latest = new api.core.Channel();
    channels.push(latest);
  }
  let staleMessages = 0;
  for (const c of channels) c.onmessage = () => staleMessages++;
  await sleep(1500);
  r.sameIdInNewLoad = latest.id === r.staleChannelId;
  r.staleMessages = staleMessages;
  await api.core.invoke('probe_report', { results: r });
})();
