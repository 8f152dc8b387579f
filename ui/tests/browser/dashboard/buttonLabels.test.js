import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { translate } from '../../../src/i18n/translate.js';
import { browserSuite, screenshotPath } from '../harness.js';
import { localRecord, vpsRecord } from '../instances/fixtures.js';
import { settledLocal, skillStatus } from '../skills-tools/common.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const START = Date.UTC(2026, 0, 15, 9, 0, 0);
const SERVICE = { ok: { serviceStatus: 'running', serviceRunning: true, gatewayReachable: true, runtimeVersion: '2.3.0', updateAvailable: true, latestRuntimeVersion: '2.4.0' } };
const OPS = { id: 'ops', workspace: '', agentDir: '', model: 'openai/gpt-4o', modelProvider: null, modelName: null, bindingsCount: 0, isDefault: false, routes: [] };
const COMMAND = { success: true, command: 'uname -s', shell: 'bash', platform: 'linux', exitCode: 0, stdout: 'Linux', stderr: '', combinedOutput: 'Linux', durationMs: 7 };
const archive = (fileName, createdAtMs, sizeBytes, availableComponents) => ({ fileName, filePath: `/data/backups/${fileName}`, createdAtMs, sizeBytes, availableComponents });
const SKILLS = {
  ok: { statuses: [skillStatus('weather', { status: 'success', installed: true }), skillStatus('github', { message: 'Missing requirements: bins: gh; env: GITHUB_TOKEN; config: skills.entries.github.apiKey', recommendedInstallId: 'brew-gh' })] },
};
const ANSWERS = {
  load_tarnwick_dashboard_service_status: SERVICE,
  load_tarnwick_agents_list: { ok: { agents: [OPS] } },
  execute_instance_command: { ok: COMMAND },
  list_tarnwick_backups: {
    ok: {
      backupDir: '/home/me/backups/rec-local',
      backups: [archive('tarnwick-backup-20260110-080000-41.tar.gz', START - 86_400_000, 2048, ['config', 'skills', 'workspace', 'sessions', 'credentials'])],
    },
  },
  load_tarnwick_skills_status: SKILLS,
  load_tarnwick_remote_skills_status: SKILLS,
};

// What a person would see as a broken label, each as "<text>: <fault>":
// - a button whose label runs past its box, a label of up to six characters
//   on more than one line, a label of the button's own text broken onto a
//   second line, an icon-only button that is not square;
// - a table heading that breaks onto a second line or runs past its cell;
// - a one-line field whose placeholder is wider than the field;
// - a badge that touches or covers the text beside it.
const layoutFaults = (page) =>
  page.evaluate(() => {
    const faults = [];
    const shown = (element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(element).visibility !== 'hidden';
    };
    const textRects = (element) => {
      const pieces = [];
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        pieces.push([...range.getClientRects()].filter((rect) => rect.width > 0));
      }
      return pieces;
    };
    // Rectangles side by side share a line; one that starts below the line so far starts a new one.
    const lineCount = (rects) => {
      let lines = 0;
      let lineBottom = -Infinity;
      for (const rect of [...rects].sort((a, b) => a.top - b.top)) {
        if (rect.top >= lineBottom - 1) lines += 1;
        lineBottom = rect.top >= lineBottom - 1 ? rect.bottom : Math.max(lineBottom, rect.bottom);
      }
      return lines;
    };
    const outside = (box) => (rect) => rect.left < box.left - 0.5 || rect.right > box.right + 0.5 || rect.top < box.top - 0.5 || rect.bottom > box.bottom + 0.5;

    for (const button of document.querySelectorAll('button')) {
      const label = button.innerText.trim();
      if (!label || !shown(button)) continue;
      const box = button.getBoundingClientRect();
      const pieces = textRects(button);
      if (pieces.flat().some(outside(box))) faults.push(`${label}: overflows`);
      const lines = lineCount(pieces.flat());
      if ([...label.replace(/\s/g, '')].length <= 6 && lines > 1) faults.push(`${label}: ${lines} lines`);
      // A label of the button's own text (not a card of titles and lines) keeps its words on one line.
      else if (![...button.children].some((child) => child.innerText.trim()) && lines > 1) faults.push(`${label}: wraps`);
      if (!/\p{L}/u.test(label) && Math.abs(box.width - box.height) > 0.5) faults.push(`${label}: not square`);
    }

    for (const heading of document.querySelectorAll('th')) {
      const label = heading.innerText.trim();
      if (!label || !shown(heading)) continue;
      const pieces = textRects(heading);
      if (pieces.some((rects) => lineCount(rects) > 1)) faults.push(`${label}: wraps`);
      if (pieces.flat().some(outside(heading.getBoundingClientRect()))) faults.push(`${label}: overflows`);
    }

    const measure = document.createElement('canvas').getContext('2d');
    for (const field of document.querySelectorAll('input[placeholder]')) {
      if (!field.placeholder || field.value || !shown(field)) continue;
      const style = getComputedStyle(field, '::placeholder');
      measure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (measure.measureText(field.placeholder).width > room + 0.5) faults.push(`${field.placeholder}: cut off`);
    }

    for (const badge of document.querySelectorAll('.card-cover .status, [class*="badge"]')) {
      const label = badge.innerText.trim();
      if (!label || !shown(badge)) continue;
      const box = badge.getBoundingClientRect();
      for (const other of badge.parentElement.children) {
        if (other === badge || !other.innerText.trim() || !shown(other)) continue;
        const near = other.getBoundingClientRect();
        const sameRow = near.top < box.bottom && near.bottom > box.top;
        const gap = Math.max(near.left - box.right, box.left - near.right);
        if (sameRow && gap < 4) faults.push(`${label}: touches ${other.innerText.trim()}`);
      }
    }
    return faults;
  });

const shoot = async (page, name, language) => {
  const shot = screenshotPath(`ui-labels-${name}-${language}.png`);
  if (shot) await page.screenshot({ path: shot });
};
// Side-menu positions: the same in both languages.
const MENU = { Overview: 0, Agents: 1, Channel: 3, Skills: 4, Command: 6, Backup: 8, Uninstall: 9 };
// A section's loads are armed once its menu entry shows as chosen: only then
// may the page clock move on, or a slow machine's loader waits for a time that has passed.
const chosen = (page, section) =>
  expect.poll(() => page.locator('.instance-dashboard-menu button').nth(MENU[section]).getAttribute('class')).toBe('active');

// A dialog left open closes with its "Cancel".
const closeDialog = async (page) => {
  const cancel = page.locator('.modal-backdrop button.secondary');
  if (await cancel.count()) await cancel.first().click();
};
// Each view: its name, the menu entry it starts from, and how it is reached.
const DASHBOARD_VIEWS = [
  ['Agents', 'Agents', (page) => page.locator('.agent-card').waitFor()],
  ['Add Agent', 'Agents', async (page) => {
    await page.locator('.dashboard-add-agent-btn').click();
    await page.locator('.agent-link-add').waitFor();
  }],
  ['Command', 'Command', async (page) => {
    await page.locator('.command-input').fill('uname -s');
    await page.locator('.command-input').press('Enter');
    await page.locator('.command-terminal-entry').waitFor();
  }],
  ['Backup', 'Backup', (page) => page.locator('.backup-table tbody tr td').first().waitFor()],
  ['Backup now', 'Backup', async (page, language) => {
    await page.getByRole('button', { name: translate('Backup now', language) }).click();
    await page.locator('.backup-content-dialog').waitFor();
  }],
  ['Restore', 'Backup', async (page, language) => {
    await page.locator('.backup-table tbody tr').first().getByRole('button', { name: translate('Restore', language) }).click();
    await page.locator('.backup-content-dialog').waitFor();
  }],
  ['Delete backup', 'Backup', async (page, language) => {
    await page.locator('.backup-table tbody tr').first().getByRole('button', { name: translate('Delete', language) }).click();
    await page.locator('.backup-delete-dialog').waitFor();
  }],
  ['Skills', 'Skills', (page) => page.locator('.skill-card .skill-foot button').first().waitFor()],
  ['Add Channel', 'Channel', async (page, language) => {
    await page.locator('.channels-add-btn').click();
    await page.locator('.channel-type-select').selectOption('whatsapp');
    await page.locator('.channel-action.generate').waitFor();
  }],
  ['Uninstall', 'Uninstall', async (page) => {
    await page.locator('.uninstall-btn').click();
    await page.locator('.uninstall-confirm-dialog').waitFor();
  }],
];

describe('labels', () => {
  it.each(['en-US', 'zh-CN'])('of the dashboard sections and dialogs in %s stay whole', async (language) => {
    const ui = await suite.open({ clock: { time: START }, records: [settledLocal()], language, commands: ANSWERS });
    const { page, clock } = ui;
    await page.locator('.card.instance-card').first().waitFor();
    await clock.runFor(200);
    await expect.poll(async () => page.locator('.card-check').first().textContent()).toMatch(/^(Checked|检查于) /);
    await page.locator('.card.instance-card').first().click();
    const found = {};
    // The overview with its table, then the upgrade dialog its version button opens.
    await chosen(page, 'Overview');
    await clock.runFor(1_000);
    await page.locator('.installed-skills-table .skill-name').waitFor();
    found.Overview = await layoutFaults(page);
    await page.locator('.summary-status-update-btn').click();
    await page.locator('.tarnwick-upgrade-dialog').waitFor();
    found.Upgrade = await layoutFaults(page);
    await shoot(page, 'upgrade', language);
    await closeDialog(page);
    for (const [name, section, reach] of DASHBOARD_VIEWS) {
      await page.locator('.instance-dashboard-menu button').nth(MENU[section]).click();
      await chosen(page, section);
      await clock.runFor(1_000);
      await reach(page, language);
      found[name] = await layoutFaults(page);
      await shoot(page, name.toLowerCase().replace(/ /g, '-'), language);
      await closeDialog(page);
    }
    expect(found).toEqual(Object.fromEntries(['Overview', 'Upgrade', ...DASHBOARD_VIEWS.map(([name]) => name)].map((name) => [name, []])));
  });

  it.each(['en-US', 'zh-CN'])('of the add-instance wizard in %s stay whole at every step', async (language) => {
    const ui = await suite.open({
      clock: {},
      language,
      commands: { start_remote_install: { ok: { runId: 'run-1', targetOs: 'linux', mode: 'real', scriptPath: 'pipeline' } }, ...ANSWERS },
    });
    const { page, stub } = ui;
    await page.getByRole('button', { name: translate('＋ Add New Wicks', language), exact: true }).click();
    await page.locator('.wizard').waitFor();
    const next = page.locator('.wizard-continue');
    const found = {};
    const sweep = async (step) => {
      await page.locator('.wizard-body').waitFor();
      found[step] = await layoutFaults(page);
      await shoot(page, `wizard-${step}`, language);
    };
    await sweep(0);
    await next.click();
    await page.getByRole('button', { name: new RegExp(translate('Cloud Server Install', language)) }).click();
    await sweep(1);
    await page.getByLabel(translate('IP Address or Hostname', language)).fill('192.0.2.10');
    await page.getByLabel(translate('Password', language), { exact: true }).fill('pw');
    await next.click();
    await expect.poll(() => stub.callsOf('start_remote_install').length).toBe(1);
    await stub.emit('install:done', { runId: 'run-1', success: true, exitCode: 0 });
    await expect.poll(() => next.isDisabled()).toBe(false);
    await sweep(2);
    await next.click();
    await sweep(3);
    await next.click();
    await page.locator('.wizard-provider', { hasText: translate('catalog.channel_provider.whatsapp.label', language) }).click();
    await page.locator('.channel-action.generate').waitFor();
    await sweep(4);
    for (const step of [5, 6, 7]) {
      await next.click();
      await sweep(step);
    }
    expect(found).toEqual({ 0: [], 1: [], 2: [], 3: [], 4: [], 5: [], 6: [], 7: [] });
  });

  it.each(['en-US', 'zh-CN'])('of the instance cards and their dialogs in %s stay whole', async (language) => {
    const gone = vpsRecord({ status: 'uninstalled', card: { status: 'UNINSTALLED', metricValue: 'UNINSTALLED' } });
    const ui = await suite.open({ clock: {}, records: [localRecord(), gone], language, commands: ANSWERS });
    const { page } = ui;
    await page.locator('.card.instance-card').nth(1).waitFor();
    const found = { cards: await layoutFaults(page) };
    await shoot(page, 'cards', language);
    await page.locator('.card.instance-card').nth(1).click();
    await page.locator('.modal-backdrop').waitFor();
    found.reinstall = await layoutFaults(page);
    await shoot(page, 'reinstall', language);
    expect(found).toEqual({ cards: [], reinstall: [] });
  });
});
