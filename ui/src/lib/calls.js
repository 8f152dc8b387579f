// Helpers around back-end calls that several screens share.
import { invoke } from '../backend.js';

// Client-side time limits of the calls that must not wait for ever; the local
// and remote variants of a command share a limit. Every other call waits for
// the back end. The skills status is limited only where the overview loads the
// installed skills: the Skills section's own load calls invoke() directly.
export const CLIENT_TIME_LIMITS_MS = {
  load_tarnwick_dashboard_service_status: 25_000,
  load_tarnwick_remote_dashboard_service_status: 25_000,
  load_tarnwick_local_setup_snapshot: 8_000,
  load_tarnwick_remote_setup_snapshot: 8_000,
  load_tarnwick_dashboard_token_stats: 45_000,
  load_tarnwick_remote_dashboard_token_stats: 45_000,
  load_tarnwick_dashboard_security_alerts: 45_000,
  load_tarnwick_remote_dashboard_security_alerts: 45_000,
  load_tarnwick_skills_status: 45_000,
  load_tarnwick_remote_skills_status: 45_000,
  load_tarnwick_system_health: 12_000,
  load_tarnwick_remote_system_health: 12_000,
  upgrade_tarnwick_runtime: 600_000,
  load_morvane_token_status: 12_000,
  save_morvane_token: 20_000,
  search_morvane_skills_for_instance: 20_000,
  install_morvane_skill_for_instance: 120_000,
};

// Settles as the call does, or fails with `message` when the limit passes
// first. The call itself goes on; its late result is ignored.
export function withTimeLimit(pending, limitMs, message) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), limitMs);
  });
  return Promise.race([Promise.resolve(pending), expired]).finally(() => clearTimeout(timer));
}

// invoke() under the command's client limit, failing with `timeoutMessage`
// (the translated "Dashboard request timed out."); commands without a limit
// are plain calls.
export function invokeWithTimeLimit(command, args, timeoutMessage) {
  const limit = CLIENT_TIME_LIMITS_MS[command];
  const pending = invoke(command, args);
  return limit ? withTimeLimit(pending, limit, timeoutMessage) : pending;
}

// Resolves after two animation frames: a progress text set before awaiting it
// is on screen before a long call blocks the wait for its answer.
export function paintYield() {
  return new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
  });
}

// The text a screen shows for a failed call: the error's message, else the
// value as text (command failures arrive as the back end's error text).
export function errorText(failure) {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  if (failure && typeof failure === 'object' && typeof failure.message === 'string') return failure.message;
  return String(failure);
}
