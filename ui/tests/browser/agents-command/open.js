// Opens the first card's dashboard after the first sweep and shows a section.
import { expect } from 'vitest';

const START = Date.UTC(2026, 0, 15, 9, 0, 0);
const SERVICE = { ok: { serviceStatus: 'running', serviceRunning: true, gatewayReachable: true, runtimeVersion: '2.3.0', updateAvailable: false } };
const SERVICES = { load_tarnwick_dashboard_service_status: SERVICE, load_tarnwick_remote_dashboard_service_status: SERVICE };

export async function openSection(suite, options, menuLabel, ready) {
  const ui = await suite.open({ clock: { time: START }, ...options, commands: { ...SERVICES, ...options.commands } });
  const { page, clock } = ui;
  await page.locator('.card.instance-card').first().waitFor();
  await clock.runFor(1_200);
  await expect.poll(async () => page.locator('.card-check').first().textContent()).toMatch(/^(Checked|检查于) /);
  await page.locator('.card.instance-card').first().click();
  await page.locator('.instance-dashboard-menu button', { hasText: menuLabel }).click();
  await ready(page);
  return ui;
}
