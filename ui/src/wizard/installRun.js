// The install run of the wizard's install step: its state, how the back end's
// five install events change it, and which events belong to the current run.

export const INSTALL_STEP_LABELS = [
  'Installation preparation',
  'Environment check',
  'Dependency installation',
  'Tarnwick core installation',
  'Status verification',
  'Tarnwick runtime preparation',
];

export const LOG_LIMIT = 500;
export const READY_LINE = '[installer] Ready to start installation.';
export const READY_ENTRY = Object.freeze({ text: READY_LINE, tone: 'muted', timestamp: null });
export const TICK_MS = 450;

// The local system a summary text names: "macos", "windows" or "linux".
export function classifySystem(text) {
  const lower = String(text ?? '').toLowerCase();
  if (lower.includes('mac') || lower.includes('darwin')) return 'macos';
  if (lower.includes('win')) return 'windows';
  return 'linux';
}

// eslint-disable-next-line no-control-regex
const COLOUR_SEQUENCE = /\u001b\[[0-9;]*[A-Za-z]/g;
const LEADING_STAMP = /^\[\d{1,2}:\d{2}:\d{2}(?:\.\d{1,3})?\]\s*/;

// A log line without colour sequences, one leading time stamp and leading blanks.
export function cleanLogLine(line) {
  return String(line ?? '')
    .replace(COLOUR_SEQUENCE, '')
    .replace(LEADING_STAMP, '')
    .replace(/^\s+/, '');
}

const EXISTING_PHRASES = ['tarnwick is already installed on this system', 'existing tarnwick installation detected'];

export const reportsExistingInstall = (text) => {
  const lower = String(text).toLowerCase();
  return EXISTING_PHRASES.some((phrase) => lower.includes(phrase));
};

const two = (number) => String(number).padStart(2, '0');
export const clockTime = (date) => `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;

export function idleRun() {
  return {
    status: 'idle',
    progress: 0,
    steps: INSTALL_STEP_LABELS.map(() => 'pending'),
    log: [],
    existingInstall: false,
    syncStatus: 'idle',
    syncMessage: '',
    synced: false,
    snapshotLoaded: false,
    tick: 0,
  };
}

const entry = (text, tone, at) => ({ text, tone, timestamp: clockTime(at) });
const appended = (log, item) => {
  const next = [...log, item];
  return next.length > LOG_LIMIT ? next.slice(next.length - LOG_LIMIT) : next;
};

function stepsAt(stepIndex, status) {
  const index = Math.min(5, Math.max(0, Math.trunc(Number(stepIndex)) || 0));
  return INSTALL_STEP_LABELS.map((_, i) => {
    if (i < index) return 'done';
    if (i > index) return 'pending';
    return status === 'success' ? 'done' : 'active';
  });
}

// One install event of the current run applied to the run state.
function applyEvent(state, name, payload, at) {
  switch (name) {
    case 'install:started':
      return { ...state, log: appended(state.log, entry('[installer] Installation is in progress...', 'info', at)) };
    case 'install:step': {
      const progress = Number(payload?.progress);
      return {
        ...state,
        progress: Number.isFinite(progress) ? progress : state.progress,
        steps: stepsAt(payload?.stepIndex, payload?.status),
      };
    }
    case 'install:log': {
      const text = cleanLogLine(payload?.line);
      if (text === '') return state;
      return {
        ...state,
        existingInstall: state.existingInstall || reportsExistingInstall(text),
        log: appended(state.log, entry(text, payload?.tone || 'muted', at)),
      };
    }
    case 'install:done': {
      const success = payload?.success === true;
      const code = payload?.exitCode === null || payload?.exitCode === undefined ? 'unknown' : payload.exitCode;
      return {
        ...state,
        status: success ? 'done' : 'error',
        progress: success ? 100 : 96,
        steps: success ? INSTALL_STEP_LABELS.map(() => 'done') : state.steps,
        log: appended(
          state.log,
          success
            ? entry('[installer] Install completed successfully.', 'success', at)
            : entry(`[installer] Install failed (exit code: ${code}).`, 'warn', at),
        ),
      };
    }
    case 'install:error':
      return {
        ...state,
        status: 'error',
        progress: Math.max(state.progress, 96),
        log: appended(state.log, entry(`[installer] ${payload?.message ?? ''}`, 'warn', at)),
      };
    default:
      return state;
  }
}

// The run state's reducer. Actions carry their time (`at`, a Date) so the
// log's time stamps are the moment the action happened. The tick counts only
// while the run runs.
export function runReducer(state, action) {
  const next = reduceRun(state, action);
  return next.status !== 'running' && next.tick !== 0 ? { ...next, tick: 0 } : next;
}

function reduceRun(state, action) {
  switch (action.type) {
    case 'open':
      return idleRun();
    case 'begin':
      return {
        ...idleRun(),
        snapshotLoaded: state.snapshotLoaded,
        status: 'running',
        steps: INSTALL_STEP_LABELS.map((_, i) => (i === 0 ? 'active' : 'pending')),
      };
    case 'started':
      return { ...state, log: [entry('[installer] Installation task started.', 'info', action.at)] };
    case 'startFailed':
      return {
        ...state,
        status: 'error',
        progress: 96,
        log: [entry('[installer] Unable to start installation. Please check your environment and retry.', 'warn', action.at)],
      };
    case 'event':
      return applyEvent(state, action.name, action.payload, action.at);
    case 'tick':
      return state.status === 'running' ? { ...state, tick: state.tick + 1 } : state;
    case 'syncing':
      return { ...state, syncStatus: 'loading', syncMessage: 'Syncing existing Tarnwick configuration...' };
    case 'synced':
      return {
        ...state,
        synced: true,
        snapshotLoaded: state.snapshotLoaded || action.answered,
        syncStatus: action.status,
        syncMessage: action.message,
      };
    case 'snapshotLoaded':
      return { ...state, snapshotLoaded: true };
    default:
      return state;
  }
}

// Decides which install events belong to the current run. While a start call
// is pending, events are kept in arrival order; its answer names the run, and
// the kept events of that run are handed back in order (the others dropped).
// A start that fails or is given up drops what was kept.
export class InstallEventGate {
  constructor() {
    this.runId = null;
    this.pending = null;
    this.starts = 0;
  }

  // A start call goes out: older runs are over; returns the call's token.
  begin() {
    this.runId = null;
    this.starts += 1;
    this.pending = { token: this.starts, kept: [] };
    return this.starts;
  }

  // The events to handle now for one arriving event.
  receive(name, payload) {
    if (this.pending) {
      this.pending.kept.push({ name, payload });
      return [];
    }
    return this.runId !== null && payload?.runId === this.runId ? [{ name, payload }] : [];
  }

  // The start call answered: null when it was given up, else the kept events of its run.
  answered(token, runId) {
    if (!this.pending || this.pending.token !== token) return null;
    const { kept } = this.pending;
    this.pending = null;
    this.runId = typeof runId === 'string' && runId !== '' ? runId : null;
    return this.runId === null ? [] : kept.filter((event) => event.payload?.runId === this.runId);
  }

  // The start call failed or its answer is no longer wanted.
  abandon(token) {
    if (this.pending && this.pending.token === token) this.pending = null;
  }
}

// The record's `install` member from the run at finish.
export function installRecord(run, currentStep) {
  return {
    currentStep,
    progress: run.status === 'idle' ? 0 : run.progress,
    tasks: INSTALL_STEP_LABELS.map((label, i) => ({ label, status: run.steps[i] })),
    logs: run.log.length > 0 ? run.log : [{ ...READY_ENTRY }],
  };
}
