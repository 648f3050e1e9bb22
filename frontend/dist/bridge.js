// The page's bridge to the native core, injected before any script of the page runs.
// vesk.call(name, args) -> Promise of the result; vesk.on(event, callback) subscribes.
(() => {
  'use strict';
  if (window.vesk) return;

  const webkitHandler = window.webkit?.messageHandlers?.vesk;
  const webview = window.chrome?.webview;
  const post = webkitHandler
    ? (text) => webkitHandler.postMessage(text)
    : webview
      ? (text) => webview.postMessage(text)
      : null;

  const pending = new Map();
  const subscribers = new Map();
  let nextId = 1;

  // Lone surrogates cannot cross as UTF-8; they become U+FFFD like any other invalid text.
  const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
  const clean = (v) => (typeof v === 'string' ? v.replace(loneSurrogate, '\ufffd') : v);

  function call(method, args = []) {
    return new Promise((resolve, reject) => {
      if (!post) {
        reject(new Error('the native bridge is not available'));
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post(JSON.stringify({ id, method, args: Array.from(args, clean) }));
    });
  }

  function on(event, callback) {
    if (typeof callback !== 'function') throw new TypeError('callback must be a function');
    if (!subscribers.has(event)) subscribers.set(event, []);
    subscribers.get(event).push(callback);
  }

  // Messages from the native side: {id, result} | {id, error} | {event, data}.
  function receive(message) {
    if (typeof message === 'string') message = JSON.parse(message);
    if (message && 'event' in message) {
      for (const callback of subscribers.get(message.event) ?? []) {
        try {
          callback(message.data);
        } catch (err) {
          console.error(err);
        }
      }
      return;
    }
    const waiter = pending.get(message?.id);
    if (!waiter) return;
    pending.delete(message.id);
    if ('error' in message) waiter.reject(new Error(message.error));
    else waiter.resolve(message.result);
  }

  if (webview) webview.addEventListener('message', (e) => receive(e.data));

  Object.defineProperty(window, 'vesk', {
    value: Object.freeze({ call, on, receive }),
    writable: false,
    configurable: false,
  });
})();
