import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLIENT_TIME_LIMITS_MS, errorText, invokeWithTimeLimit, paintYield, withTimeLimit } from '../../src/lib/calls.js';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete globalThis.window;
  vi.unstubAllGlobals();
});

const TIMED_OUT = 'Dashboard request timed out.';

describe('the time-limited call', () => {
  it('answers as the call when it settles first, and clears its timer', async () => {
    await expect(withTimeLimit(Promise.resolve({ ok: 1 }), 1000, TIMED_OUT)).resolves.toEqual({ ok: 1 });
    await expect(withTimeLimit(Promise.reject(new Error('failed to connect')), 1000, TIMED_OUT)).rejects.toThrow(
      'failed to connect',
    );
    expect(vi.getTimerCount()).toBe(0);
  });

  it('fails with the given text when the limit passes first; the late answer is ignored', async () => {
    let answer;
    const late = new Promise((resolve) => {
      answer = resolve;
    });
    const limited = withTimeLimit(late, 20_000, TIMED_OUT);
    const outcome = limited.then(
      () => 'resolved',
      (error) => error.message,
    );
    await vi.advanceTimersByTimeAsync(19_999);
    answer('too late');
    expect(await outcome).toBe('resolved');

    const never = withTimeLimit(new Promise(() => {}), 20_000, TIMED_OUT).catch((error) => error.message);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await never).toBe(TIMED_OUT);
  });

  it('applies each command its limit and leaves other commands unlimited', async () => {
    const calls = [];
    globalThis.window = {
      studioBridge: {
        invoke: (command) => {
          calls.push(command);
          return new Promise(() => {});
        },
      },
    };
    const hub = invokeWithTimeLimit('search_morvane_skills_for_instance', {}, TIMED_OUT).catch((e) => e.message);
    const plain = invokeWithTimeLimit('load_tarnwick_dashboard_overview', {}, TIMED_OUT).then(
      () => 'settled',
      () => 'settled',
    );
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await hub).toBe(TIMED_OUT);
    expect(vi.getTimerCount()).toBe(0);
    expect(calls).toEqual(['search_morvane_skills_for_instance', 'load_tarnwick_dashboard_overview']);
    const unsettled = await Promise.race([plain, Promise.resolve('pending')]);
    expect(unsettled).toBe('pending');
    expect(CLIENT_TIME_LIMITS_MS.load_tarnwick_remote_system_health).toBe(12_000);
    expect(CLIENT_TIME_LIMITS_MS.upgrade_tarnwick_runtime).toBe(600_000);
  });
});

describe('the paint yield', () => {
  it('resolves after two animation frames', async () => {
    const frames = [];
    vi.stubGlobal('requestAnimationFrame', (callback) => frames.push(callback));
    let done = false;
    const yielded = paintYield().then(() => {
      done = true;
    });
    expect(frames).toHaveLength(1);
    frames.shift()();
    await Promise.resolve();
    expect(done).toBe(false);
    frames.shift()();
    await yielded;
    expect(done).toBe(true);
  });
});

describe('error text', () => {
  const cases = [
    [new Error('failed to open SSH session: timed out'), 'failed to open SSH session: timed out'],
    ['command x not found', 'command x not found'],
    [{ message: 'from another realm' }, 'from another realm'],
    [42, '42'],
    [null, 'null'],
  ];
  it.each(cases)('%s shows as %s', (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
