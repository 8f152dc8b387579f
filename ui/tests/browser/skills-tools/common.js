// What the Skills, skill hub and Web Tools tests share: answers, records and
// the way to a dashboard section.
import { expect } from 'vitest';
import { CHANNELS } from '../../../src/catalog/channels.js';
import { MODEL_PROVIDERS } from '../../../src/catalog/modelProviders.js';
import { WEB_TOOLS } from '../../../src/catalog/webTools.js';
import { localRecord } from '../instances/fixtures.js';

export const START = Date.UTC(2026, 0, 15, 9, 0, 0);

const pending = (entries) => Object.fromEntries(entries.map((entry) => [entry.id, 'pending']));

// A local record whose status maps are what an all-"pending" provider status
// answer makes of them, so opening it saves nothing by itself.
export const settledLocal = (overrides = {}) =>
  localRecord({
    models: { provider: 'openai', providerStatus: pending(MODEL_PROVIDERS) },
    channel: { provider: 'feishu', providerStatus: pending(CHANNELS) },
    tools: { provider: 'brave', providerStatus: pending(WEB_TOOLS) },
    ...overrides,
  });

export const PROVIDER_STATUS = {
  ok: { configPath: '/x', configExists: true, modelProviderStatus: {}, channelProviderStatus: {}, toolProviderStatus: {} },
};

// One skill status as the status commands answer it.
export const skillStatus = (id, fields = {}) => ({
  id,
  name: id,
  skillKey: id,
  status: 'pending',
  installed: false,
  eligible: true,
  disabled: false,
  recommendedInstallId: null,
  message: null,
  ...fields,
});

// Opens the interface, lets the first sweep end, opens the first card and
// chooses `section` in the side menu.
export async function openSection(suite, section, options) {
  const ui = await suite.open({ clock: { time: START }, ...options });
  const { page, clock } = ui;
  await page.locator('.card.instance-card').first().waitFor();
  await clock.runFor(200);
  await expect.poll(async () => page.locator('.card-check').first().textContent()).toMatch(/^(Checked|检查于) /);
  ui.sweepCalls = ui.stub.calls.length;
  await page.locator('.card.instance-card').first().click();
  await page.locator('.instance-dashboard-menu').waitFor();
  await page.locator('.instance-dashboard-menu button').nth(menuIndex(section)).click();
  await page.locator('.dashboard-config-shell').waitFor();
  return ui;
}

const MENU_IDS = ['dashboard', 'agents', 'models', 'channel', 'skills', 'tools', 'command', 'security', 'backup', 'uninstall'];
const menuIndex = (section) => MENU_IDS.indexOf(section);

export const callsSince = (ui) => ui.stub.calls.slice(ui.sweepCalls);
export const commandsSince = (ui) => callsSince(ui).map((call) => call.cmd);
