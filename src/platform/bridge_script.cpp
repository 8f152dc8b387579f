/*
 * Holds the page's half of a message bridge as JavaScript text. Each call takes the next id, keeps
 * its promise's resolve and reject under that id in `pending`, and posts the message with the id.
 * The native side answers through __studioBridgeNative.settle, which removes the entry first, so a
 * second answer for the same id is ignored. Events arrive through deliver, which runs the handlers
 * listed under the event's name.
 */
#include "platform/bridge_script.hpp"

namespace studio {

// The view points into a string literal, so it stays valid for the whole run.
std::string_view bridge_script() {
  // The first check makes a repeated run in one window do nothing, which keeps its pending calls
  // and listeners. deliver walks a copy of the handlers, so one of them may unlisten while it
  // runs, and a handler that throws doesn't stop the others.
  return R"JS((() => {
  if (window.studioBridge) return;
  const post = (message) => window.webkit.messageHandlers.studio.postMessage(message);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const call = (message) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post({ ...message, id });
    });

  // Called by the native side with the answer to one call.
  const settle = (id, ok, value) => {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (ok) entry.resolve(value);
    else entry.reject(new Error(typeof value === 'string' ? value : JSON.stringify(value)));
  };

  // Called by the native side for every event of the back end.
  const deliver = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  let nextListener = 1;
  const listen = (event, handler) => {
    const key = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(key, handler);
    return Promise.resolve(() => {
      const handlers = listeners.get(event);
      if (handlers) handlers.delete(key);
    });
  };

  const invoke = (cmd, args) => {
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return call({ kind: 'invoke', cmd, bytes: true });
    return call({ kind: 'invoke', cmd, args: args ?? {} });
  };

  Object.defineProperty(window, '__studioBridgeNative', { value: Object.freeze({ settle, deliver }) });
  Object.defineProperty(window, 'studioBridge', {
    value: Object.freeze({
      invoke,
      listen,
      version: () => call({ kind: 'version' }),
      openUrl: (url) => call({ kind: 'openUrl', url: String(url) }),
      // The system credential store, one secret per account ("<record id>/<member path>").
      // secretGet answers the secret text, or null when the account has none.
      secretGet: (account) => call({ kind: 'secretGet', account: String(account) }),
      secretSet: (account, secret) => call({ kind: 'secretSet', account: String(account), secret: String(secret) }),
      secretDelete: (account) => call({ kind: 'secretDelete', account: String(account) }),
    }),
  });
})();
)JS";
}

}  // namespace studio
