// A stand-in for the window's bridge, scriptable per command from the test.
//
// In the page it has the real bridge's shape (window.studioBridge: invoke,
// listen, version, openUrl, secretGet/Set/Delete). Every call goes to the test
// (node) through an exposed function, which records it and says how to answer:
//
//   stub.answer('cmd', { ok: value })             every call answers value
//   stub.answer('cmd', { error: 'text' })         every call fails with that text
//   stub.answer('cmd', [spec, spec, ...])         one spec per call, the last repeats
//   stub.answer('cmd', (args, index) => spec)     a spec from the call's arguments
//   { ok, delayMs: 1000 }                         answered 1,000 ms later on the page clock
//   { hold: true }                                waits until stub.release('cmd', spec)
//
// A command without an answer fails as a back end would that lacks it. Events
// reach the page's listeners as the real bridge delivers them: { event, payload }.
// The credential store is a Map (account -> secret) that outlives reloads; its
// reads may be delayed on the page clock, or the store may be missing entirely.

export class StubBackend {
  constructor({ commands = {}, version = { ok: '1.0.1' }, keyring = new Map(), keyringDelayMs = 0, keyringDown = false } = {}) {
    this.specs = new Map(Object.entries(commands));
    this.version = version;
    this.keyring = keyring;
    this.keyringDelayMs = keyringDelayMs;
    this.keyringDown = keyringDown;
    // Every call in the order the page made it: { cmd, args, at } (at: page clock ms).
    this.calls = [];
    this.held = [];
    this.nextHold = 1;
    this.pages = new Set();
  }

  answer(cmd, spec) {
    this.specs.set(cmd, spec);
    return this;
  }

  // The calls of one command (or of several), in order.
  callsOf(...cmds) {
    return this.calls.filter((call) => cmds.includes(call.cmd));
  }

  commandsCalled() {
    return this.calls.map((call) => call.cmd);
  }

  // Settles the oldest held call of `cmd` with `spec` ({ ok } or { error }).
  async release(cmd, spec) {
    const index = this.held.findIndex((entry) => entry.cmd === cmd);
    if (index < 0) throw new Error(`no held call of ${cmd}`);
    const [entry] = this.held.splice(index, 1);
    await entry.page.evaluate(({ id, answer }) => window.__stub.settle(id, answer), { id: entry.id, answer: spec });
  }

  heldCount(cmd) {
    return this.held.filter((entry) => entry.cmd === cmd).length;
  }

  // Delivers an event to every listener of every open page.
  async emit(event, payload) {
    for (const page of this.pages) {
      await page.evaluate(({ name, value }) => window.__stub.deliver(name, value), { name: event, value: payload });
    }
  }

  // The spec for one call, resolved to what the page needs: { ok } | { error },
  // plus delayMs, or { holdId }.
  resolve(page, cmd, args) {
    let spec;
    if (cmd === 'version') spec = this.version;
    else {
      const index = this.calls.filter((call) => call.cmd === cmd).length - 1;
      const entry = this.specs.get(cmd);
      if (typeof entry === 'function') spec = entry(args, index);
      else if (Array.isArray(entry)) spec = entry[Math.min(index, entry.length - 1)];
      else spec = entry;
    }
    if (!spec) return { error: `Command ${cmd} not found` };
    if (spec.hold) {
      const id = this.nextHold++;
      this.held.push({ id, cmd, page });
      return { holdId: id };
    }
    return spec;
  }

  // Wires the stub into a browser context, before any page script runs.
  async attach(context) {
    await context.exposeBinding('__stubCall', ({ page }, cmd, args, at) => {
      this.pages.add(page);
      if (cmd !== 'version') this.calls.push({ cmd, args, at });
      else this.calls.push({ cmd, at });
      return this.resolve(page, cmd, args);
    });
    await context.exposeBinding('__stubKeyring', ({ page }, op, account, secret) => {
      this.pages.add(page);
      if (this.keyringDown) return { error: 'the system credential store is unavailable: no session bus' };
      if (op === 'get') return { ok: this.keyring.has(account) ? this.keyring.get(account) : null };
      if (op === 'set') this.keyring.set(account, secret);
      if (op === 'delete') this.keyring.delete(account);
      return { ok: null };
    });
    await context.addInitScript(installStubBridge, { keyringDelayMs: this.keyringDelayMs });
  }
}

// Runs in the page before any of its scripts.
function installStubBridge({ keyringDelayMs }) {
  const listeners = new Map();
  const held = new Map();
  const opened = [];
  const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const settleWith = (answer) =>
    answer && 'ok' in answer ? answer.ok : Promise.reject(new Error(answer?.error ?? 'no answer'));

  const call = async (cmd, args) => {
    const answer = await window.__stubCall(cmd, args, Date.now());
    if (answer.holdId) return new Promise((resolve, reject) => held.set(answer.holdId, { resolve, reject }));
    if (answer.delayMs) await later(answer.delayMs);
    return settleWith(answer);
  };

  const keyring = async (op, account, secret) => {
    if (op === 'get' && keyringDelayMs) await later(keyringDelayMs);
    return settleWith(await window.__stubKeyring(op, String(account), secret === undefined ? undefined : String(secret)));
  };

  const bridge = {
    invoke: (cmd, args) => call(cmd, args ?? {}),
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
    version: () => call('version'),
    openUrl(url) {
      opened.push(String(url));
      return Promise.resolve(null);
    },
    secretGet: (account) => keyring('get', account),
    secretSet: (account, secret) => keyring('set', account, secret),
    secretDelete: (account) => keyring('delete', account),
  };
  Object.defineProperty(window, 'studioBridge', { value: Object.freeze(bridge) });
  Object.defineProperty(window, '__stub', {
    value: {
      opened,
      listening: () => [...listeners].filter(([, handlers]) => handlers.size > 0).map(([event]) => event),
      settle(id, answer) {
        const entry = held.get(id);
        held.delete(id);
        if (!entry) return;
        if (answer && 'ok' in answer) entry.resolve(answer.ok);
        else entry.reject(new Error(answer?.error ?? 'no answer'));
      },
      deliver(event, payload) {
        for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
      },
    },
  });
}
