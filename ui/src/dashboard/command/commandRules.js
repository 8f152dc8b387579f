// What the Command section derives from the open record and from each answer.
import { isRemoteRecord } from '../../lib/connection.js';

// The console's system family: "linux" for a remote host; for the local
// machine the record's system summary, else the one read at start-up.
export function consoleFamily(record, localSystemInfo) {
  if (isRemoteRecord(record)) return 'linux';
  const recorded = typeof record?.systemInfo?.os === 'string' ? record.systemInfo.os.trim() : '';
  const os = (recorded || String(localSystemInfo?.operatingSystem ?? '')).toLowerCase();
  if (os.includes('mac') || os.includes('darwin')) return 'macos';
  if (os.includes('win')) return 'windows';
  if (os.includes('linux') || os.includes('ubuntu') || os.includes('debian')) return 'linux';
  return 'unknown';
}

export const promptSign = (family) => (family === 'windows' ? 'PS>' : '$');

export function commandPlaceholder(family) {
  if (family === 'windows') return 'dir';
  if (family === 'macos') return 'ls -la';
  return 'systemctl status tarnwick --no-pager';
}

const RESULT_FIELDS = ['command', 'shell', 'platform', 'exitCode', 'stdout', 'stderr', 'combinedOutput', 'durationMs', 'success'];

// One run's entry: the answer's fields under an id of its own.
export function runResult(answer, now = Date.now(), random = Math.random) {
  const suffix = random().toString(36).slice(2, 7).padEnd(5, '0');
  const entry = { id: `${now}-${suffix}` };
  for (const field of RESULT_FIELDS) entry[field] = answer?.[field] ?? null;
  return entry;
}

// The status after an answer: idle on success, else failed with the exit code
// (or "unknown").
export function statusAfter(answer) {
  if (answer?.success) return { status: 'idle', kind: 'completed', detail: '' };
  return { status: 'error', kind: 'failed', detail: typeof answer?.exitCode === 'number' ? String(answer.exitCode) : 'unknown' };
}

const STATUS_TEXTS = {
  running: { 'en-US': 'Running command...', 'zh-CN': '命令执行中...' },
  completed: { 'en-US': 'Command completed', 'zh-CN': '命令执行完成' },
  failed: { 'en-US': 'Command failed:', 'zh-CN': '命令执行失败:' },
};

// "Command failed: 2" and the like, in the interface language; empty for none.
export function statusText({ kind, detail }, language) {
  const texts = STATUS_TEXTS[kind];
  if (!texts) return '';
  const text = texts[language] ?? texts['en-US'];
  return detail ? `${text} ${detail}` : text;
}
