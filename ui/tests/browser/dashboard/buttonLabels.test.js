import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite, screenshotPath } from '../harness.js';
import { settledLocal, skillStatus } from '../skills-tools/common.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const START = Date.UTC(2026, 0, 15, 9, 0, 0);
const SERVICE = { ok: { serviceStatus: 'running', serviceRunning: true, gatewayReachable: true, runtimeVersion: '2.3.0', updateAvailable: false } };
const OPS = { id: 'ops', workspace: '', agentDir: '', model: 'openai/gpt-4o', modelProvider: null, modelName: null, bindingsCount: 0, isDefault: false, routes: [] };
const COMMAND = { success: true, command: 'uname -s', shell: 'bash', platform: 'linux', exitCode: 0, stdout: 'Linux', stderr: '', combinedOutput: 'Linux', durationMs: 7 };
const archive = (fileName, createdAtMs, sizeBytes, availableComponents) => ({ fileName, filePath: `/data/backups/${fileName}`, createdAtMs, sizeBytes, availableComponents });
const ANSWERS = {
  load_tarnwick_dashboard_service_status: SERVICE,
  load_tarnwick_agents_list: { ok: { agents: [OPS] } },
  execute_instance_command: { ok: COMMAND },
  list_tarnwick_backups: {
    ok: { backupDir: '/home/me/backups/rec-local', backups: [archive('tarnwick-backup-20260110-080000-41.tar.gz', START - 86_400_000, 2048, ['config', 'sessions'])] },
  },
  load_tarnwick_skills_status: {
    ok: { statuses: [skillStatus('weather', { status: 'success', installed: true }), skillStatus('github', { message: 'Missing requirements: bins: gh; env: GITHUB_TOKEN; config: skills.entries.github.apiKey', recommendedInstallId: 'brew-gh' })] },
  },
};

// Every shown button whose label runs past its box, or whose label of up to
// six characters takes more than one line: its label and the fault.
const labelFaults = (page) =>
  page.evaluate(() => {
    const faults = [];
    for (const button of document.querySelectorAll('button')) {
      const label = button.innerText.trim();
      const box = button.getBoundingClientRect();
      if (!label || box.width === 0 || box.height === 0) continue;
      const rects = [];
      const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(node);
        if (node.textContent.trim()) rects.push(...[...range.getClientRects()].filter((rect) => rect.width > 0));
      }
      const outside = (rect) => rect.left < box.left - 0.5 || rect.right > box.right + 0.5 || rect.top < box.top - 0.5 || rect.bottom > box.bottom + 0.5;
      if (rects.some(outside)) faults.push(`${label}: overflows`);
      // Text pieces side by side share a line; one that starts below the line so far starts a new one.
      let lines = 0;
      let lineBottom = -Infinity;
      for (const rect of rects.sort((a, b) => a.top - b.top)) {
        if (rect.top >= lineBottom - 1) lines += 1;
        lineBottom = rect.top >= lineBottom - 1 ? rect.bottom : Math.max(lineBottom, rect.bottom);
      }
      if ([...label.replace(/\s/g, '')].length <= 6 && lines > 1) faults.push(`${label}: ${lines} lines`);
      // An icon-only button stays square.
      if (!/\p{L}/u.test(label) && Math.abs(box.width - box.height) > 0.5) faults.push(`${label}: not square`);
    }
    return faults;
  });

// Side-menu positions: the same in both languages.
const MENU = { Agents: 1, Skills: 4, Command: 6, Backup: 8 };
const SECTIONS = [
  ['Agents', (page) => page.locator('.agent-card').waitFor(), async (page) => {
    await page.locator('.dashboard-add-agent-btn').click();
    await page.locator('.agent-link-add').waitFor();
  }],
  ['Command', (page) => page.locator('.command-page').waitFor(), async (page) => {
    await page.locator('.command-input').fill('uname -s');
    await page.locator('.command-input').press('Enter');
    await page.locator('.command-terminal-entry').waitFor();
  }],
  ['Backup', (page) => page.locator('.backup-table tbody tr td').first().waitFor(), async () => {}],
  ['Skills', (page) => page.locator('.skill-card .skill-foot button').first().waitFor(), async () => {}],
];

describe('button labels', () => {
  it.each(['en-US', 'zh-CN'])('in %s stay inside their boxes, a short one on one line', async (language) => {
    const ui = await suite.open({ clock: { time: START }, records: [settledLocal()], language, commands: ANSWERS });
    const { page, clock } = ui;
    await page.locator('.card.instance-card').first().waitFor();
    await clock.runFor(200);
    await expect.poll(async () => page.locator('.card-check').first().textContent()).toMatch(/^(Checked|检查于) /);
    await page.locator('.card.instance-card').first().click();
    const found = {};
    for (const [name, loaded, prepare] of SECTIONS) {
      await page.locator('.instance-dashboard-menu button').nth(MENU[name]).click();
      await clock.runFor(1_000);
      await loaded(page);
      await prepare(page);
      found[name] = await labelFaults(page);
      const shot = screenshotPath(`ui-buttons-${name.toLowerCase()}-${language}.png`);
      if (shot) await page.screenshot({ path: shot });
      // A dialog left open closes with its "Cancel".
      const cancel = page.locator('.modal-backdrop button.secondary');
      if (await cancel.count()) await cancel.click();
    }
    expect(found).toEqual({ Agents: [], Command: [], Backup: [], Skills: [] });
  });
});
