// The stub bridge every browser test scripts: what a page sees of each way of answering.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite } from './harness.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });

// Calls the bridge from the page and keeps how each call settled, in order.
const startCalls = (page, calls) =>
  page.evaluate((list) => {
    window.__settled = [];
    for (const [cmd, args] of list) {
      window.studioBridge.invoke(cmd, args).then(
        (ok) => window.__settled.push({ cmd, ok }),
        (error) => window.__settled.push({ cmd, error: error.message }),
      );
    }
  }, calls);
const settled = (page) => page.evaluate(() => window.__settled);

describe('the stub bridge', () => {
  it('answers from a list, from the arguments, after a delay on the page clock, or when released', async () => {
    const ui = await suite.open({
      clock: {},
      commands: {
        listed: [{ ok: 1 }, { error: 'second fails' }, { ok: 3 }],
        echo: (args, index) => ({ ok: `${args.request.word} #${index}` }),
        slow: { ok: 'late', delayMs: 1_000 },
        held: { hold: true },
      },
    });
    const { page, stub, clock } = ui;
    await startCalls(page, [
      ['listed', {}],
      ['listed', {}],
      ['listed', {}],
      ['listed', {}],
      ['echo', { request: { word: 'hi' } }],
      ['slow', {}],
      ['held', {}],
      ['missing', {}],
    ]);
    await expect.poll(async () => (await settled(page)).length).toBe(6);
    expect(await settled(page)).toEqual([
      { cmd: 'listed', ok: 1 },
      { cmd: 'listed', error: 'second fails' },
      { cmd: 'listed', ok: 3 },
      { cmd: 'listed', ok: 3 },
      { cmd: 'echo', ok: 'hi #0' },
      { cmd: 'missing', error: 'Command missing not found' },
    ]);
    await clock.runFor(999);
    expect((await settled(page)).length).toBe(6);
    await clock.runFor(1);
    await expect.poll(async () => (await settled(page)).at(-1)).toEqual({ cmd: 'slow', ok: 'late' });
    expect(stub.heldCount('held')).toBe(1);
    await stub.release('held', { error: 'released with an error' });
    await expect.poll(async () => (await settled(page)).at(-1)).toEqual({ cmd: 'held', error: 'released with an error' });
    expect(stub.callsOf('echo')).toEqual([{ cmd: 'echo', args: { request: { word: 'hi' } }, at: expect.any(Number) }]);
  });

  it('delivers events as the real bridge does, and delays credential-store reads', async () => {
    const ui = await suite.open({ clock: {}, keyring: new Map([['r/connection.password', 'pw']]), keyringDelayMs: 500 });
    const { page, stub, clock } = ui;
    await page.evaluate(() => {
      window.__events = [];
      window.studioBridge.listen('install:log', (event) => window.__events.push(event));
      window.__secret = 'unread';
      window.studioBridge.secretGet('r/connection.password').then((secret) => {
        window.__secret = secret;
      });
    });
    await stub.emit('install:log', { runId: 'run-1', line: 'hello' });
    expect(await page.evaluate(() => window.__events)).toEqual([{ event: 'install:log', payload: { runId: 'run-1', line: 'hello' } }]);
    await clock.runFor(499);
    expect(await page.evaluate(() => window.__secret)).toBe('unread');
    await clock.runFor(1);
    await expect.poll(() => page.evaluate(() => window.__secret)).toBe('pw');
  });
});
