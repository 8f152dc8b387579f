// Serves the built interface over http on 127.0.0.1 and opens it in Debian's
// chromium (playwright-core, no browser download) with a fresh profile and a
// stand-in bridge of the real one's shape, installed before the page's scripts.
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

export function distFolder() {
  const dist = process.env.STUDIO_UI_DIST;
  if (!dist || !existsSync(join(dist, 'index.html')))
    throw new Error('STUDIO_UI_DIST must name the built interface (CTest sets it to <build>/ui-dist)');
  return dist;
}

export async function serve(dist) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    if (!file.startsWith(dist) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

// Runs in the page before any of its scripts. `options.version` is {ok} or
// {error}; `options.commands` maps a command to {ok} or {error}.
function installStubBridge(options) {
  const calls = [];
  const listeners = new Map();
  const answer = (entry, fallback) =>
    entry && 'ok' in entry ? Promise.resolve(entry.ok) : Promise.reject(new Error(entry?.error ?? fallback));
  const keyring = (...args) => window.__stubKeyring(...args);
  const bridge = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return answer(options.commands?.[cmd], `command ${cmd} is not available yet`);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
    version() {
      calls.push({ cmd: 'version' });
      return answer(options.version, 'no version');
    },
    openUrl(url) {
      calls.push({ cmd: 'openUrl', url });
      return Promise.resolve(null);
    },
    secretGet: (account) => keyring('get', account),
    secretSet: (account, secret) => keyring('set', account, secret),
    secretDelete: (account) => keyring('delete', account),
  };
  Object.defineProperty(window, 'studioBridge', { value: Object.freeze(bridge) });
  Object.defineProperty(window, '__stub', {
    value: {
      calls,
      listening: () => [...listeners].filter(([, handlers]) => handlers.size > 0).map(([event]) => event),
    },
  });
}

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Opens a fresh profile on the served interface. `keyring` (account -> secret)
// stands for the system credential store and outlives reloads.
export async function openInterface(origin, { version = { ok: '1.0.1' }, commands = {}, keyring = new Map() } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'studio-ui-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
    headless: true,
    viewport: { width: 1152, height: 736 },
  });
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  await context.exposeFunction('__stubKeyring', (op, account, secret) => {
    if (op === 'get') return keyring.has(account) ? keyring.get(account) : null;
    if (op === 'set') keyring.set(account, secret);
    if (op === 'delete') keyring.delete(account);
    return null;
  });
  await context.addInitScript(installStubBridge, { version, commands });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(origin);
  await page.locator('header.topbar').waitFor();
  return {
    page,
    keyring,
    requests,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function screenshotPath(name) {
  const folder = process.env.STUDIO_SCREENSHOT_DIR;
  return folder ? join(folder, name) : undefined;
}
