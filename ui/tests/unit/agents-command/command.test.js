import { describe, expect, it } from 'vitest';
import {
  commandPlaceholder,
  consoleFamily,
  promptSign,
  runResult,
  statusAfter,
  statusText,
} from '../../../src/dashboard/command/commandRules.js';

describe("the console's system family", () => {
  const cases = [
    ['vps whatever it says', { installType: 'vps', systemInfo: { os: 'Windows Server 2022' } }, 'Unknown', 'linux'],
    ['local, recorded macOS', { installType: 'local', systemInfo: { os: 'macOS 14.5' } }, 'Debian GNU/Linux 12', 'macos'],
    ['local, recorded Darwin', { installType: 'local', systemInfo: { os: 'Darwin 23.4.0' } }, 'Unknown', 'macos'],
    ['local, recorded Windows', { installType: 'local', systemInfo: { os: 'Windows 11 Pro' } }, 'Unknown', 'windows'],
    ['local, recorded Ubuntu', { installType: 'local', systemInfo: { os: 'Ubuntu 24.04' } }, 'Unknown', 'linux'],
    ['local, the summary when nothing is recorded', { installType: 'local', systemInfo: { os: '  ' } }, 'Debian GNU/Linux 12 (bookworm)', 'linux'],
    ['local, no summary either', { installType: 'local' }, 'Unknown', 'unknown'],
    ['local, a system it does not know', { installType: 'local', systemInfo: { os: 'FreeBSD 14' } }, 'Unknown', 'unknown'],
  ];
  it.each(cases)('%s', (_, record, operatingSystem, family) => {
    expect(consoleFamily(record, { operatingSystem })).toBe(family);
  });

  const signs = [
    ['windows', 'PS>', 'dir'],
    ['macos', '$', 'ls -la'],
    ['linux', '$', 'systemctl status tarnwick --no-pager'],
    ['unknown', '$', 'systemctl status tarnwick --no-pager'],
  ];
  it.each(signs)('%s: prompt %s, placeholder %s', (family, sign, placeholder) => {
    expect(promptSign(family)).toBe(sign);
    expect(commandPlaceholder(family)).toBe(placeholder);
  });
});

describe('a run', () => {
  const answer = { success: false, command: 'uname -s', shell: 'bash', platform: 'linux', exitCode: 2, stdout: '', stderr: 'bad', combinedOutput: 'bad', durationMs: 7 };

  it('keeps the answer under an id of the time and five base-36 characters', () => {
    const entry = runResult(answer, 1_700_000_000_000, () => 0.123456789);
    expect(entry).toEqual({ id: `1700000000000-${(0.123456789).toString(36).slice(2, 7)}`, ...answer });
    expect(entry.id).toMatch(/^1700000000000-[0-9a-z]{5}$/);
    expect(runResult({ success: true }, 1, () => 0.5)).toMatchObject({ exitCode: null, stdout: null, command: null });
  });

  const statuses = [
    [answer, 'en-US', 'error', 'Command failed: 2'],
    [{ ...answer, exitCode: null }, 'en-US', 'error', 'Command failed: unknown'],
    [{ ...answer, exitCode: null }, 'zh-CN', 'error', '命令执行失败: unknown'],
    [{ ...answer, success: true, exitCode: 0 }, 'en-US', 'idle', 'Command completed'],
    [{ ...answer, success: true, exitCode: 0 }, 'zh-CN', 'idle', '命令执行完成'],
  ];
  it.each(statuses)('%j in %s: %s, %s', (reply, language, word, text) => {
    const status = statusAfter(reply);
    expect(status.status).toBe(word);
    expect(statusText(status, language)).toBe(text);
  });

  it('reads "Running command..." while it runs and nothing before', () => {
    expect(statusText({ kind: 'running', detail: '' }, 'en-US')).toBe('Running command...');
    expect(statusText({ kind: 'running', detail: '' }, 'zh-CN')).toBe('命令执行中...');
    expect(statusText({ kind: 'none', detail: '' }, 'en-US')).toBe('');
  });
});
