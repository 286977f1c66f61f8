// Injected into the app's top frame at document start, before the page's own scripts. Defines the
// page's only way to the native side, window.__VELLICOR_NATIVE__:
//   core.invoke(cmd, args)  -> promise of the command's result; rejects with its error text
//   core.Channel            -> an output channel; pass it in args, receive bytes in onmessage, which
//                              may return a promise: the host sends nothing more until it settles.
//                              onoverflow: bytes meant for it were dropped (its reader fell behind)
//   event.listen(name, fn)  -> fn({event, id, payload}) for each event; promise of an unlisten function
// The host hands events and channel messages over in ordered batches through __VELLICOR_DELIVER__,
// one batch at a time: the next comes once the promise it returns has settled.
(() => {
  'use strict';
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.vellicor;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);

  // This page load's own number: channel messages meant for an earlier load are dropped.
  const load = (() => {
    const words = new Uint32Array(2);
    crypto.getRandomValues(words);
    return (words[0] & 0x1fffff) * 0x100000000 + words[1];
  })();

  // The longest a reader may hold the next batch back: a reader that never settles must not stop
  // the page's events for good.
  const READER_WAIT_LIMIT_MS = 1000;

  const channels = new Map();
  const listeners = new Map();
  let nextChannel = 1;
  let nextListener = 1;

  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const fromBase64 = (text) => {
    // Straight into bytes where the engine can, without a text of them in between.
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text).buffer;
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out.buffer;
  };
  const report = (error) => {
    if (typeof reportError === 'function') reportError(error);
    else console.error(error);
  };

  function invoke(cmd, args = {}) {
    let message;
    try {
      if (args instanceof ArrayBuffer) {
        message = { cmd: String(cmd), load, bytes: toBase64(new Uint8Array(args)) };
      } else if (ArrayBuffer.isView(args)) {
        message = { cmd: String(cmd), load, bytes: toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
      } else {
        message = { cmd: String(cmd), load, args };
      }
      message = JSON.stringify(message);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((text) => {
      const reply = JSON.parse(text);
      if ('err' in reply) throw reply.err;
      if ('bytes' in reply) return fromBase64(reply.bytes);
      return reply.ok;
    });
  }

  class Channel {
    #id = nextChannel++;
    #onmessage = () => {};
    #onoverflow = () => {};
    constructor() {
      channels.set(this.#id, this);
    }
    get id() {
      return this.#id;
    }
    get onmessage() {
      return this.#onmessage;
    }
    set onmessage(fn) {
      this.#onmessage = fn;
    }
    get onoverflow() {
      return this.#onoverflow;
    }
    set onoverflow(fn) {
      this.#onoverflow = fn;
    }
    toJSON() {
      return '__CHANNEL__:' + this.#id;
    }
  }

  function listen(event, fn) {
    const id = nextListener++;
    let forEvent = listeners.get(event);
    if (!forEvent) {
      forEvent = new Map();
      listeners.set(event, forEvent);
    }
    forEvent.set(id, fn);
    return Promise.resolve(() => {
      forEvent.delete(id);
    });
  }

  // [["e", name, payloadJson] | ["c", load, channel, base64] | ["o", load, channel], ...] in the
  // order the host queued them. Returns a promise when a reader wants the next batch held back.
  function deliver(batch) {
    const waits = [];
    for (const item of batch) {
      if (item[0] === 'e') {
        const forEvent = listeners.get(item[1]);
        if (!forEvent || forEvent.size === 0) continue;
        let payload;
        try {
          payload = JSON.parse(item[2]);
        } catch (error) {
          report(error);
          continue;
        }
        for (const [id, fn] of [...forEvent]) {
          try {
            fn({ event: item[1], id, payload });
          } catch (error) {
            report(error);
          }
        }
      } else if (item[0] === 'c' || item[0] === 'o') {
        // Channel messages of an earlier page load are dropped.
        const channel = item[1] === load ? channels.get(item[2]) : undefined;
        if (!channel) continue;
        try {
          if (item[0] === 'o') {
            channel.onoverflow();
            continue;
          }
          const wait = channel.onmessage(fromBase64(item[3]));
          if (wait && typeof wait.then === 'function') waits.push(wait);
        } catch (error) {
          report(error);
        }
      }
    }
    if (waits.length === 0) return undefined;
    let timer;
    const limit = new Promise((resolve) => {
      timer = setTimeout(resolve, READER_WAIT_LIMIT_MS);
    });
    return Promise.race([Promise.allSettled(waits), limit]).then(() => clearTimeout(timer));
  }

  // A right click where the web view's menu would have nothing to offer (no text field, no selection)
  // is settled here, so the view builds no menu of browser entries for it. Asking the host about a
  // menu costs the view the pointer events it took meanwhile, a quick click's release among them. It
  // asks nothing for a click settled here until it has shown a menu once; after that it asks with a
  // menu of nothing, and the host hands it that release again.
  const NON_TEXT_INPUTS = new Set(['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit']);
  const offersEditing = (target) => {
    if (!(target instanceof Element)) return false;
    if (target instanceof HTMLElement && target.isContentEditable) return true;
    if (target instanceof HTMLTextAreaElement) return true;
    if (target instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(target.type);
    const selection = window.getSelection();
    return selection !== null && !selection.isCollapsed;
  };
  window.addEventListener(
    'contextmenu',
    (e) => {
      if (!offersEditing(e.target)) e.preventDefault();
    },
    true,
  );

  // The page's alert and confirm go through the native dialog plugin (the page itself never uses them).
  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: message === undefined ? '' : String(message) }).catch(() => {});
  };
  window.confirm = (message) =>
    invoke('plugin:dialog|message', { message: message === undefined ? '' : String(message), buttons: 'OkCancel' }).then(
      (result) => result === 'Ok',
      () => false,
    );

  const api = Object.freeze({
    core: Object.freeze({ invoke, Channel }),
    event: Object.freeze({ listen }),
  });
  Object.defineProperty(window, '__VELLICOR_NATIVE__', { value: api });
  Object.defineProperty(window, '__VELLICOR_DELIVER__', { value: deliver });
})();
