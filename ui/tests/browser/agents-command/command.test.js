import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite } from '../harness.js';
import { localRecord, vpsRecord } from '../instances/fixtures.js';
import { openSection } from './open.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const ANSWER = { success: false, command: 'uname -s', shell: 'bash', platform: 'linux', exitCode: 2, stdout: '', stderr: 'bad', combinedOutput: 'bad', durationMs: 7 };

const openCommand = (options) => openSection(suite, options, 'Command', (page) => page.locator('.command-page').waitFor());

// Each entry as a person reads it.
const entries = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.command-terminal-entry')].map((entry) => ({
      line: entry.querySelector('.command-terminal-line').textContent,
      meta: [...entry.querySelectorAll('.command-terminal-meta span')].map((item) => item.textContent),
      output: [...entry.querySelectorAll('.command-terminal-output')].map((out) => [out.className, out.textContent]),
    })),
  );

describe('the command console', () => {
  it('runs the trimmed command on a local record and lists the answer', async () => {
    const record = localRecord({ systemInfo: { os: 'macOS 14.5' } });
    const ui = await openCommand({ records: [record], commands: { execute_instance_command: [{ ok: ANSWER, delayMs: 50 }, { error: 'failed to run local bash command: No such file' }] } });
    const { page, stub, clock } = ui;
    const input = page.locator('.command-input');
    expect(await page.locator('.command-input-bar .command-terminal-sign').innerText()).toBe('$');
    expect(await input.getAttribute('placeholder')).toBe('ls -la');
    expect(await input.getAttribute('autocomplete')).toBe('off');
    expect(await input.getAttribute('spellcheck')).toBe('false');
    expect(await page.locator('.command-terminal-empty').innerText()).toBe(
      'No command history yet. Press Enter or click Run after typing a command.',
    );

    // Enter with nothing (or blanks) typed sends nothing.
    await input.press('Enter');
    await input.fill('   ');
    await input.press('Enter');
    expect(await page.getByRole('button', { name: 'Run' }).isDisabled()).toBe(true);
    expect(stub.callsOf('execute_instance_command')).toEqual([]);

    await input.fill(' uname -s ');
    await input.press('Enter');
    await expect.poll(() => stub.callsOf('execute_instance_command').map((call) => call.args)).toEqual([{ request: { command: 'uname -s' } }]);
    expect(await page.getByRole('button', { name: 'Running...' }).isDisabled()).toBe(true);
    expect(await page.locator('.command-status').innerText()).toBe('Running command...');
    await clock.runFor(50);
    await expect.poll(() => entries(page)).toEqual([
      {
        line: '$ uname -s',
        meta: ['Platform: linux', 'Shell: bash', 'Exit: 2', 'Duration: 7ms'],
        output: [['command-terminal-output error', 'bad']],
      },
    ]);
    expect(await page.locator('.command-status.error').innerText()).toBe('Command failed: 2');
    expect(await input.inputValue()).toBe(' uname -s ');

    // A call that fails adds no entry; its text stays in the input bar.
    await page.getByRole('button', { name: 'Run' }).click();
    await expect.poll(() => page.locator('.command-status.error').innerText()).toBe('Command failed: failed to run local bash command: No such file');
    expect(await page.locator('.command-terminal-entry').count()).toBe(1);

    await page.getByRole('button', { name: 'Clear' }).click();
    expect(await page.locator('.command-terminal-entry').count()).toBe(0);
    expect(await page.locator('.command-status').count()).toBe(0);
  });

  it('sends a vps record its connection and shows empty output, no exit code and text as text', async () => {
    const ui = await openCommand({
      records: [vpsRecord()],
      keyring: new Map([['rec-vps/connection.password', 'vps-pass-1']]),
      language: 'zh-CN',
      commands: {
        execute_instance_command: [
          { ok: { ...ANSWER, success: true, command: 'true', exitCode: null, stderr: '', durationMs: 3 } },
          { ok: { ...ANSWER, success: true, command: "printf '<b>x</b>'", exitCode: 0, stdout: '<b>x</b>', stderr: '' } },
        ],
      },
    });
    const { page, stub } = ui;
    expect(await page.locator('.command-input').getAttribute('placeholder')).toBe('systemctl status tarnwick --no-pager');
    await page.locator('.command-input').fill('true');
    await page.locator('.command-input').press('Enter');
    await expect.poll(() => page.locator('.command-terminal-entry').count()).toBe(1);
    await page.locator('.command-input').fill("printf '<b>x</b>'");
    await page.getByRole('button', { name: '运行命令' }).click();
    await expect.poll(() => page.locator('.command-terminal-entry').count()).toBe(2);
    expect(stub.callsOf('execute_instance_command')[0].args).toEqual({
      request: {
        command: 'true',
        remote: { host: '192.0.2.20', port: 2200, username: 'deploy', authMethod: 'password', password: 'vps-pass-1', sshPrivateKey: null },
      },
    });
    expect(await entries(page)).toEqual([
      { line: '$ true', meta: ['平台: linux', 'Shell: bash', '退出码: N/A', '耗时: 3ms'], output: [['command-terminal-output muted', '[无输出]']] },
      { line: "$ printf '<b>x</b>'", meta: ['平台: linux', 'Shell: bash', '退出码: 0', '耗时: 7ms'], output: [['command-terminal-output', '<b>x</b>']] },
    ]);
    expect(await page.locator('.command-terminal-window b').count()).toBe(0);
    expect(await page.locator('.command-status').innerText()).toBe('命令执行完成');
    expect(await page.locator('.command-panel h3').innerText()).toBe('命令终端');
    expect(await page.locator('.command-clear-btn').innerText()).toBe('清空');
  });
});
