// What the uninstall and upgrade actions derive from the open record.
import { isRemoteRecord, remoteConnection } from '../../lib/connection.js';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

// The uninstall progress: 5 at the start, 6 more every tick, never above 92
// before the answer (which makes it 100).
export const UNINSTALL_TICK_MS = 450;
export const UNINSTALL_START = 5;
export const nextUninstallProgress = (value) => Math.min(92, value + 6);

// "macos", "windows" or "linux" from the record's system summary.
export function osFamily(record) {
  const os = trimmed(record?.systemInfo?.os).toLowerCase();
  if (os.includes('darwin') || os.includes('mac')) return 'macos';
  if (os.includes('win')) return 'windows';
  return 'linux';
}

// The shown version without its leading "v" (the text itself when nothing is left).
export function upgradeTargetVersion(version) {
  const text = trimmed(version);
  const bare = text.replace(/^[vV]/, '').trim();
  return bare || text;
}

// The upgrade's call, or null when the record's host cannot be upgraded from here.
export function upgradeCall(record) {
  if (!isRemoteRecord(record)) return { request: {} };
  const family = osFamily(record);
  if (family === 'windows') return null;
  return { request: { remote: remoteConnection(record), remoteTargetOs: family } };
}

// The uninstall command and its arguments: the remote form always names "linux".
export function uninstallCall(record) {
  if (!isRemoteRecord(record)) return ['uninstall_tarnwick_local', undefined];
  return ['uninstall_tarnwick_remote', { request: { ...remoteConnection(record), targetOs: 'linux' } }];
}

// The record after an uninstall: left out of the sweep, its card offering a reinstall.
export const markUninstalled = (record) => ({
  ...record,
  status: 'uninstalled',
  card: { ...(record?.card ?? {}), status: 'OFFLINE', metricLabel: 'STATUS', metricValue: 'UNINSTALLED' },
});

// The name, place and host the uninstall screens show.
export function uninstallTarget(record, card) {
  return {
    name: trimmed(record?.wick?.name) || trimmed(card?.title) || 'N/A',
    typeKey: isRemoteRecord(record) ? 'app.remote_cloud_server' : 'app.local_machine',
    host: trimmed(record?.connection?.host) || trimmed(card?.ip) || 'N/A',
  };
}
