import { expect } from 'vitest';

// Instance records as the wizard stores them, for the browser tests of the
// instances page and the dashboard.
export function localRecord(overrides = {}) {
  return {
    id: 'rec-local',
    createdAt: '2026-01-10T08:00:00.000Z',
    updatedAt: '2026-01-10T08:00:00.000Z',
    status: 'running',
    wick: { name: 'Studio Box', description: '' },
    installType: 'local',
    card: {
      id: '#LC-001',
      title: 'Local Node 01',
      ip: '127.0.0.1',
      location: 'This Machine',
      status: 'ONLINE',
      metricLabel: 'STATUS',
      metricValue: 'ONLINE',
      theme: 'leaf',
    },
    connection: { host: '127.0.0.1', sshPort: 22, port: 22, authMethod: 'password', username: 'root', password: '' },
    agents: [],
    ...overrides,
  };
}

export function vpsRecord(overrides = {}) {
  const { card, connection, ...rest } = overrides;
  return {
    id: 'rec-vps',
    createdAt: '2026-01-11T08:00:00.000Z',
    updatedAt: '2026-01-11T08:00:00.000Z',
    status: 'running',
    wick: { name: 'Cloud Worker', description: '' },
    installType: 'vps',
    card: {
      id: '#CV-001',
      title: 'Cloud VPS - Tokyo',
      ip: '192.0.2.20',
      location: 'Remote Data Center',
      status: 'ONLINE',
      metricLabel: 'STATUS',
      metricValue: 'ONLINE',
      theme: 'globe',
      ...card,
    },
    connection: {
      host: '192.0.2.20',
      sshPort: 2200,
      port: 2200,
      gatewayPort: 18789,
      authMethod: 'password',
      username: 'deploy',
      password: '',
      ...connection,
    },
    agents: [],
    ...rest,
  };
}

// What one card shows, as a person reads it.
export async function cardTexts(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.card.instance-card')].map((card) => {
      const text = (selector) => card.querySelector(selector)?.textContent.trim() ?? null;
      return {
        id: card.querySelector('.card-id')?.textContent.trim(),
        badge: text('.card-cover .status'),
        title: text('.card-title'),
        status: text('.card-status-text'),
        check: text('.card-check'),
        address: text('.card-address'),
        location: text('.card-location'),
        action: text('.card-actions button:first-child'),
      };
    }),
  );
}

// The heading, paragraphs and buttons of the open confirmation dialog.
export async function dialogTexts(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.delete-confirm-dialog :is(h3, p, button)')].map((e) => e.textContent.trim()),
  );
}

// Opens the interface with `options` on the paused page clock, lets the first
// status sweep end and opens the first card's dashboard.
export async function openFirstDashboard(suite, options) {
  const ui = await suite.open({ clock: { time: Date.UTC(2026, 0, 15, 9, 0, 0) }, ...options });
  const { page, clock } = ui;
  await page.locator('.card.instance-card').first().waitFor();
  await clock.runFor(200);
  await expect.poll(async () => page.locator('.card-check').first().textContent()).toMatch(/^(Checked|检查于) /);
  await page.locator('.card.instance-card').first().click();
  await page.locator('.instance-dashboard-menu').waitFor();
  return ui;
}

// Chooses a dashboard section by its menu icon and waits for its header.
export async function chooseSection(page, icon, title) {
  await page.locator('.instance-dashboard-menu button', { hasText: icon }).click();
  await expect.poll(() => page.locator('.dashboard-main-header h2').first().innerText()).toMatch(title);
}
