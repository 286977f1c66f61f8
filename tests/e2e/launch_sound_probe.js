// Runs in the app's page on a first start, where the welcome screen plays with motion: follows every
// sound the page plays from its play() to its end (or its error or refusal) and reports them through
// probe_report once one of them is over.
(() => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const plays = [];
  let over;
  const settled = new Promise((resolve) => (over = resolve));
  const held = [];
  const revoke = URL.revokeObjectURL;
  URL.revokeObjectURL = (url) => held.push(url);
  settled.then(() => {
    URL.revokeObjectURL = revoke;
    for (const url of held) revoke(url);
  });
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const element = this;
    const seen = {
      scheme: new URL(element.src, location.href).protocol,
      volume: element.volume,
      from: element.currentTime,
      onScreen: document.getElementById('launch') !== null,
    };
    plays.push(seen);
    elements.push(element);
    for (const name of ['loadedmetadata', 'canplay', 'stalled', 'suspend', 'waiting', 'emptied', 'abort', 'timeupdate']) {
      element.addEventListener(name, () => (seen.events = [...(seen.events || []), name + '@' + element.currentTime.toFixed(2)]));
    }
    element.addEventListener('playing', () => {
      seen.playing = true;
      // Where the sound starts against the screen's timeline (seconds since the screen showed).
      if (!('playingFrom' in seen)) seen.playingFrom = element.currentTime;
    });
    element.addEventListener('ended', () => {
      seen.ended = true;
      seen.at = element.currentTime;
      seen.duration = element.duration;
      over();
    });
    element.addEventListener('error', () => {
      seen.error = element.error ? element.error.code : 0;
      over();
    });
    // The screen pauses its sound and lets its address go when it goes. On a loaded machine the
    // media engine's start can put the sound's end after that: the probe notes the pause and lets
    // the sound run to its end (the address is let go once it is over).
    element.pause = () => {
      seen.pausedAt = element.currentTime;
    };
    const started = play.call(element);
    started.then(
      () => (seen.started = true),
      (error) => {
        seen.refused = String(error);
        over();
      },
    );
    return started;
  };
  // A sound that neither ends nor fails in this long is reported as it stands.
  const elements = [];
  setTimeout(over, 60000);
  settled.then(() => {
    elements.forEach((element, i) => {
      plays[i].state = { currentTime: element.currentTime, paused: element.paused, readyState: element.readyState, networkState: element.networkState };
    });
    api.core.invoke('probe_report', { results: { plays } });
  });
})();
