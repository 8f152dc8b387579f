import { describe, expect, it } from 'vitest';
import {
  classifySystem,
  cleanLogLine,
  idleRun,
  InstallEventGate,
  installRecord,
  reportsExistingInstall,
  runReducer,
} from '../../../src/wizard/installRun.js';

const AT = new Date(2026, 0, 15, 9, 5, 7);
const event = (name, payload) => ({ type: 'event', name, payload, at: AT });
const running = () => runReducer(idleRun(), { type: 'begin' });
const apply = (state, ...actions) => actions.reduce(runReducer, state);

describe('log lines', () => {
  const cases = [
    ['colour, time stamp with milliseconds, two blanks', '\u001b[32m[14:22:05.123]  Done', 'Done'],
    ['colour sequences inside the line', 'npm \u001b[1;31mERR\u001b[0m! code', 'npm ERR! code'],
    ['one-digit hour, no fraction', '[9:05:07] step two', 'step two'],
    ['only the first time stamp goes', '[10:00:00] [10:00:01] twice', '[10:00:01] twice'],
    ['a stamp not at the start stays', 'at [10:00:00] noon', 'at [10:00:00] noon'],
    ['four fraction digits are no stamp', '[10:00:00.1234] x', '[10:00:00.1234] x'],
    ['a leading count stays', '1/3 Installing plugin', '1/3 Installing plugin'],
    ['a clock time in the text stays', '\u001b[32m[12:00:01.123]\u001b[0m 12:30 meeting starts', '12:30 meeting starts'],
    ['a bare leading time stays', '12:30 meeting', '12:30 meeting'],
    ['a leading date stays', '[2026-01-15 09:00:01] Scan now', '[2026-01-15 09:00:01] Scan now'],
    ['leading blanks', '   indented', 'indented'],
    ['blanks only', '   \t ', ''],
    ['a colour sequence only', '\u001b[0m', ''],
    ['a stamp only', '[14:22:05]   ', ''],
    ['no line', undefined, ''],
  ];
  it.each(cases)('%s', (_, line, cleaned) => {
    expect(cleanLogLine(line)).toBe(cleaned);
  });

  const phrases = [
    ['[installer] Existing Tarnwick installation detected. Remaining steps were skipped.', true],
    ['TARNWICK IS ALREADY INSTALLED ON THIS SYSTEM (2026.3.1)', true],
    ['Tarnwick is installed', false],
    ['existing installation detected', false],
  ];
  it.each(phrases)('%s reports an existing installation: %s', (line, expected) => {
    expect(reportsExistingInstall(line)).toBe(expected);
    const state = apply(running(), event('install:log', { line }));
    expect(state.existingInstall).toBe(expected);
  });

  it('a log event keeps its tone or reads muted, with the local time stamp; an empty line adds nothing', () => {
    const state = apply(
      running(),
      event('install:log', { line: 'plain' }),
      event('install:log', { line: 'loud', tone: 'warn' }),
      event('install:log', { line: '\u001b[0m  ' }),
    );
    expect(state.log).toEqual([
      { text: 'plain', tone: 'muted', timestamp: '09:05:07' },
      { text: 'loud', tone: 'warn', timestamp: '09:05:07' },
    ]);
  });

  it('after 600 lines the log holds the last 500, then the status lines after them', () => {
    let state = running();
    for (let i = 1; i <= 600; i += 1) state = runReducer(state, event('install:log', { line: `line ${i}` }));
    expect(state.log).toHaveLength(500);
    expect(state.log[0].text).toBe('line 101');
    state = apply(state, event('install:done', { success: true, exitCode: 0 }));
    expect(state.log).toHaveLength(500);
    expect(state.log.at(-2).text).toBe('line 600');
    expect(state.log.at(-1).text).toBe('[installer] Install completed successfully.');
  });
});

describe('run state', () => {
  const stepCases = [
    [{ stepIndex: 0, status: 'running', progress: 4 }, ['active', 'pending', 'pending', 'pending', 'pending', 'pending'], 4],
    [{ stepIndex: 2, status: 'success', progress: 50 }, ['done', 'done', 'done', 'pending', 'pending', 'pending'], 50],
    [{ stepIndex: 3, status: 'error', progress: 61 }, ['done', 'done', 'done', 'active', 'pending', 'pending'], 61],
    [{ stepIndex: 9, status: 'running', progress: 90 }, ['done', 'done', 'done', 'done', 'done', 'active'], 90],
    [{ stepIndex: -2, status: 'success', progress: 10 }, ['done', 'pending', 'pending', 'pending', 'pending', 'pending'], 10],
  ];
  it.each(stepCases)('install:step %j', (payload, steps, progress) => {
    const state = apply(running(), event('install:step', payload));
    expect(state.steps).toEqual(steps);
    expect(state.progress).toBe(progress);
  });

  it('a failed run shows the error line before the failure line, at least 96%', () => {
    const state = apply(
      running(),
      { type: 'started', at: AT },
      event('install:step', { stepIndex: 1, status: 'running', progress: 20 }),
      event('install:error', { message: 'boom' }),
      event('install:done', { success: false, exitCode: 4 }),
    );
    expect(state.status).toBe('error');
    expect(state.progress).toBe(96);
    expect(state.steps.slice(0, 2)).toEqual(['done', 'active']);
    expect(state.log.map((e) => [e.text, e.tone])).toEqual([
      ['[installer] Installation task started.', 'info'],
      ['[installer] boom', 'warn'],
      ['[installer] Install failed (exit code: 4).', 'warn'],
    ]);
  });

  it('a failure without an exit code reads "unknown"; an error keeps a higher progress', () => {
    const state = apply(running(), event('install:step', { stepIndex: 5, progress: 98 }), event('install:error', { message: 'x' }));
    expect(state.progress).toBe(98);
    const done = runReducer(state, event('install:done', { success: false, exitCode: null }));
    expect(done.log.at(-1).text).toBe('[installer] Install failed (exit code: unknown).');
  });

  it('a successful run marks every step done at 100%', () => {
    const state = apply(running(), event('install:done', { success: true, exitCode: 0 }));
    expect(state).toMatchObject({ status: 'done', progress: 100, steps: Array(6).fill('done') });
  });

  it('a start that fails shows the unable-to-start line', () => {
    const state = apply(running(), { type: 'startFailed', at: AT });
    expect(state).toMatchObject({ status: 'error', progress: 96 });
    expect(state.log).toEqual([
      {
        text: '[installer] Unable to start installation. Please check your environment and retry.',
        tone: 'warn',
        timestamp: '09:05:07',
      },
    ]);
  });

  it('ticks count only while running and drop to 0 when the run ends', () => {
    let state = apply(running(), { type: 'tick' }, { type: 'tick' });
    expect(state.tick).toBe(2);
    state = apply(state, event('install:done', { success: true }));
    expect(state.tick).toBe(0);
    expect(runReducer(state, { type: 'tick' }).tick).toBe(0);
  });

  it('the record keeps the run, or the ready line when the log is empty', () => {
    expect(installRecord(idleRun(), 2)).toEqual({
      currentStep: 2,
      progress: 0,
      tasks: [
        { label: 'Installation preparation', status: 'pending' },
        { label: 'Environment check', status: 'pending' },
        { label: 'Dependency installation', status: 'pending' },
        { label: 'Tarnwick core installation', status: 'pending' },
        { label: 'Status verification', status: 'pending' },
        { label: 'Tarnwick runtime preparation', status: 'pending' },
      ],
      logs: [{ text: '[installer] Ready to start installation.', tone: 'muted', timestamp: null }],
    });
    const state = apply(running(), { type: 'started', at: AT }, event('install:done', { success: true }));
    expect(installRecord(state, 7)).toMatchObject({ currentStep: 7, progress: 100, logs: state.log });
  });
});

describe('system classification', () => {
  const cases = [
    ['Darwin', 'macos'],
    ['macOS 15.1', 'macos'],
    ['Windows 11', 'windows'],
    ['Ubuntu 24.04', 'linux'],
    ['Debian GNU/Linux 12 (bookworm)', 'linux'],
    ['Unknown', 'linux'],
  ];
  it.each(cases)('%s -> %s', (text, os) => {
    expect(classifySystem(text)).toBe(os);
  });
});

describe('events around the start call', () => {
  const ev = (name, runId) => [name, { runId }];

  it('keeps events while the start is pending and hands back those of the answered run, in order', () => {
    const gate = new InstallEventGate();
    const token = gate.begin();
    for (const e of [ev('install:started', 'run-5'), ev('install:log', 'run-4'), ev('install:step', 'run-5')]) {
      expect(gate.receive(...e)).toEqual([]);
    }
    expect(gate.answered(token, 'run-5').map((e) => e.name)).toEqual(['install:started', 'install:step']);
    // After the answer: the run's events at once, others dropped.
    expect(gate.receive(...ev('install:log', 'run-5'))).toHaveLength(1);
    expect(gate.receive(...ev('install:log', 'run-4'))).toEqual([]);
  });

  it('with nothing before the answer, events after it are handled', () => {
    const gate = new InstallEventGate();
    const token = gate.begin();
    expect(gate.answered(token, 'run-1')).toEqual([]);
    expect(gate.receive(...ev('install:started', 'run-1'))).toEqual([{ name: 'install:started', payload: { runId: 'run-1' } }]);
  });

  it('a failed or abandoned start drops what was kept; its late answer is dropped too', () => {
    const gate = new InstallEventGate();
    const first = gate.begin();
    gate.receive(...ev('install:started', 'run-1'));
    gate.abandon(first);
    expect(gate.answered(first, 'run-1')).toBeNull();
    expect(gate.receive(...ev('install:log', 'run-1'))).toEqual([]);
    // A newer start makes the older one's answer stale.
    const second = gate.begin();
    const third = gate.begin();
    expect(gate.answered(second, 'run-2')).toBeNull();
    expect(gate.answered(third, 'run-3')).toEqual([]);
    expect(gate.receive(...ev('install:log', 'run-2'))).toEqual([]);
  });

  it('events of an older run are ignored once a new start goes out', () => {
    const gate = new InstallEventGate();
    gate.answered(gate.begin(), 'run-1');
    gate.begin();
    expect(gate.receive(...ev('install:log', 'run-1'))).toEqual([]);
  });

  it('no event is handled before any run is known', () => {
    expect(new InstallEventGate().receive('install:started', { runId: undefined })).toEqual([]);
  });
});
