// A window with local storage and a bridge whose credential store is a Map,
// for the store's tests in node.
export class MemoryStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
    this.refuse = false;
    this.writes = 0;
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    if (this.refuse) throw new Error('QuotaExceededError: the quota has been exceeded');
    this.writes += 1;
    this.map.set(key, String(value));
  }
  removeItem(key) {
    this.map.delete(key);
  }
}

class Events {
  constructor() {
    this.handlers = new Map();
  }
  addEventListener(type, handler) {
    if (!this.handlers.has(type)) this.handlers.set(type, new Set());
    this.handlers.get(type).add(handler);
  }
  removeEventListener(type, handler) {
    this.handlers.get(type)?.delete(handler);
  }
  dispatch(type) {
    for (const handler of [...(this.handlers.get(type) ?? [])]) handler({ type });
  }
}

// `keyring` (account -> secret) survives a simulated restart when passed again.
export function installWindow({ storage = new MemoryStorage(), keyring = new Map(), keyringDown = false } = {}) {
  const calls = [];
  const unavailable = () => Promise.reject(new Error('the system credential store is unavailable: no session bus'));
  const studioBridge = {
    secretGet(account) {
      calls.push(['get', account]);
      if (keyringDown) return unavailable();
      return Promise.resolve(keyring.has(account) ? keyring.get(account) : null);
    },
    secretSet(account, secret) {
      calls.push(['set', account]);
      if (keyringDown) return unavailable();
      keyring.set(account, secret);
      return Promise.resolve(null);
    },
    secretDelete(account) {
      calls.push(['delete', account]);
      if (keyringDown) return unavailable();
      keyring.delete(account);
      return Promise.resolve(null);
    },
  };
  const win = new Events();
  const doc = new Events();
  doc.visibilityState = 'visible';
  win.localStorage = storage;
  win.studioBridge = studioBridge;
  win.document = doc;
  globalThis.window = win;
  return { window: win, document: doc, storage, keyring, calls };
}

export function removeWindow() {
  delete globalThis.window;
}

// Lets the bridge's promise callbacks run.
export const settle = () => new Promise((resolve) => setImmediate(resolve));
