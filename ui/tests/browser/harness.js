// Serves the built interface over http on 127.0.0.1 and opens it in Debian's
// chromium (playwright-core, no browser download) in a fresh context with a
// stand-in bridge of the real one's shape (stubBridge.js), installed before the
// page's scripts.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';
import { expect } from 'vitest';
import { StubBackend } from './stubBridge.js';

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

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, headless: true });
}

// Seeds local storage once per tab (a reload keeps what the page wrote since).
function seedStorage(entries) {
  if (sessionStorage.getItem('studio-test-seeded')) return;
  sessionStorage.setItem('studio-test-seeded', '1');
  for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
}

// Opens the served interface in a fresh context of `browser` with a stub
// bridge (stubBridge.js) made from the options: `commands`, `version`,
// `keyring` (account -> secret), `keyringDelayMs`, `keyringDown`; `records`
// (the stored instance list) and `language` seed local storage; `viewport`
// ({ width, height }) sizes the window (1152 x 736 unless given); `clock`
// installs the page clock before the page's scripts, at `clock.time` (ms),
// paused there unless `clock.running`. Without `browser` a browser of its own
// is launched and closed with the context.
export async function openInterface(origin, options = {}) {
  const { browser: shared, records, language, clock, viewport = { width: 1152, height: 736 } } = options;
  const browser = shared ?? (await launchBrowser());
  const context = await browser.newContext({ viewport });
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  const stub = new StubBackend(options);
  await stub.attach(context);
  const seeded = {};
  if (records !== undefined) seeded['tarnwick.instanceRecords.v1'] = JSON.stringify(records);
  if (language !== undefined) seeded['tarnwick.uiLanguage'] = language;
  await context.addInitScript(seedStorage, seeded);
  if (clock) {
    const start = clock.time ?? Date.UTC(2026, 0, 15, 9, 0, 0);
    await context.clock.install({ time: start });
    if (!clock.running) await context.clock.pauseAt(start + 1);
  }
  const page = await context.newPage();
  await page.goto(origin);
  await page.locator('header.topbar').waitFor();
  // The start-up work has run (it asks the system summary last), so timers it
  // sets count from here.
  await expect.poll(() => stub.commandsCalled()).toContain('get_local_system_info');
  return {
    page,
    stub,
    keyring: stub.keyring,
    requests,
    clock: context.clock,
    // Local storage's instance list, parsed.
    storedRecords: async () => JSON.parse((await page.evaluate(() => localStorage.getItem('tarnwick.instanceRecords.v1'))) ?? 'null'),
    async close() {
      await context.close();
      if (!shared) await browser.close();
    },
  };
}

// For a test file: one server and one browser for all its tests, a fresh
// context per test (closed after it).
export function browserSuite({ beforeAll, afterAll, afterEach }) {
  const suite = { server: null, browser: null, opened: [] };
  beforeAll(async () => {
    suite.server = await serve(distFolder());
    suite.browser = await launchBrowser();
  });
  afterAll(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  afterEach(async () => {
    for (const ui of suite.opened.splice(0)) await ui.close();
  });
  suite.open = async (options = {}) => {
    const ui = await openInterface(suite.server.origin, { ...options, browser: suite.browser });
    suite.opened.push(ui);
    return ui;
  };
  return suite;
}

export function screenshotPath(name) {
  const folder = process.env.STUDIO_SCREENSHOT_DIR;
  return folder ? join(folder, name) : undefined;
}

// Runs the paused page clock on in small steps until `check()` holds: for
// flows that wait for the page to paint (animation frames) before a call.
export async function runClockUntil(clock, check) {
  await expect
    .poll(async () => {
      if (await check()) return true;
      await clock.runFor(20);
      return false;
    })
    .toBe(true);
}

// The page clock's time now (ms), as the page reads it.
export const pageNow = (page) => page.evaluate(() => Date.now());
