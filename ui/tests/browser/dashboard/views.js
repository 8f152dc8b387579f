// What the label sweep and the window-size tests share: the answers of a
// settled local instance, the way to its dashboard and the side menu's entries.
import { expect } from 'vitest';
import { settledLocal, skillStatus } from '../skills-tools/common.js';

export const START = Date.UTC(2026, 0, 15, 9, 0, 0);
const SERVICE = { ok: { serviceStatus: 'running', serviceRunning: true, gatewayReachable: true, runtimeVersion: '2.3.0', updateAvailable: true, latestRuntimeVersion: '2.4.0' } };
const OPS = { id: 'ops', workspace: '', agentDir: '', model: 'openai/gpt-4o', modelProvider: null, modelName: null, bindingsCount: 0, isDefault: false, routes: [] };
const COMMAND = { success: true, command: 'uname -s', shell: 'bash', platform: 'linux', exitCode: 0, stdout: 'Linux', stderr: '', combinedOutput: 'Linux', durationMs: 7 };
const ALL = ['config', 'skills', 'workspace', 'sessions', 'credentials'];
export const archive = (fileName, createdAtMs, sizeBytes, availableComponents = ALL) => ({ fileName, filePath: `/data/backups/${fileName}`, createdAtMs, sizeBytes, availableComponents });
export const backups = (...archives) => ({ ok: { backupDir: '/home/me/backups/rec-local', backups: archives } });
const SKILLS = {
  ok: { statuses: [skillStatus('weather', { status: 'success', installed: true }), skillStatus('github', { message: 'Missing requirements: bins: gh; env: GITHUB_TOKEN; config: skills.entries.github.apiKey', recommendedInstallId: 'brew-gh' })] },
};
export const ANSWERS = {
  load_tarnwick_dashboard_service_status: SERVICE,
  load_tarnwick_agents_list: { ok: { agents: [OPS] } },
  execute_instance_command: { ok: COMMAND },
  list_tarnwick_backups: backups(archive('tarnwick-backup-20260110-080000-41.tar.gz', START - 86_400_000, 2048)),
  load_tarnwick_skills_status: SKILLS,
  load_tarnwick_remote_skills_status: SKILLS,
};

// Side-menu positions: the same in both languages.
export const MENU = { Overview: 0, Agents: 1, Models: 2, Channel: 3, Skills: 4, Command: 6, Security: 7, Backup: 8, Uninstall: 9 };
export const menuEntry = (page, section) => page.locator('.instance-dashboard-menu button').nth(MENU[section]);

// A section's loads are armed once its menu entry shows as chosen: only then
// may the page clock move on, or a slow machine's loader waits for a time that has passed.
export const chosen = (page, section) => expect.poll(() => menuEntry(page, section).getAttribute('class')).toBe('active');

// Chooses a section and lets its loads run.
export async function choose(page, clock, section) {
  await menuEntry(page, section).click();
  await chosen(page, section);
  await clock.runFor(1_000);
}

// Opens the interface on one settled local instance (options as the suite's
// `open` takes them), lets the first sweep end and opens its dashboard.
export async function openDashboard(suite, options) {
  const ui = await suite.open({ clock: { time: START }, records: [settledLocal()], commands: ANSWERS, ...options });
  const { page, clock } = ui;
  await page.locator('.card.instance-card').first().waitFor();
  await clock.runFor(200);
  await expect.poll(async () => page.locator('.card-check').first().textContent()).toMatch(/^(Checked|检查于) /);
  await page.locator('.card.instance-card').first().click();
  return ui;
}

// Dialogs left open close with their "Cancel", the uppermost first.
export async function closeDialogs(page) {
  const cancel = page.locator('.modal-backdrop button.secondary');
  for (let open = await cancel.count(); open > 0; open -= 1) {
    await cancel.last().click();
    await expect.poll(() => cancel.count()).toBe(open - 1);
  }
}
