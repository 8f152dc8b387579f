import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite, screenshotPath } from '../harness.js';
import { cardTexts, dialogTexts, localRecord, vpsRecord } from './fixtures.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const SERVICE = ['load_tarnwick_dashboard_service_status', 'load_tarnwick_remote_dashboard_service_status'];
const STATUS = (reachable, running) => ({
  ok: {
    serviceStatus: running ? 'running' : 'stopped',
    serviceRunning: running,
    serviceDetail: 'Gateway unavailable',
    gatewayReachable: reachable,
    runtimeVersion: '2026.3.1',
    latestRuntimeVersion: null,
    updateAvailable: false,
    latencyMs: null,
    lastUpdatedMs: 0,
    sourceError: null,
  },
});

const uninstalledVps = () =>
  vpsRecord({
    id: 'rec-gone',
    status: 'uninstalled',
    card: { id: '#CV-002', title: 'Cloud VPS - NY', ip: '198.51.100.7', status: 'OFFLINE', metricValue: 'UNINSTALLED' },
    connection: { host: '198.51.100.7' },
  });

describe('the status sweep', () => {
  it('waits for the secrets, then marks each card online or offline and saves it', async () => {
    const ui = await suite.open({
      records: [localRecord(), vpsRecord()],
      keyring: new Map([['rec-vps/connection.password', 'vps-pass-1']]),
      keyringDelayMs: 1000,
      clock: {},
      commands: {
        load_tarnwick_dashboard_service_status: STATUS(false, true),
        load_tarnwick_remote_dashboard_service_status: STATUS(false, false),
      },
    });
    const { page, stub, clock } = ui;
    await page.locator('.card.instance-card').nth(1).waitFor();
    expect((await cardTexts(page)).map((card) => card.check)).toEqual(['Checking...', 'Checking...']);

    // The sweep's timer (120 ms) has fired, but the credential store has not answered.
    await clock.runFor(900);
    expect(stub.callsOf(...SERVICE)).toEqual([]);
    expect((await cardTexts(page)).map((card) => card.check)).toEqual(['Checking...', 'Checking...']);

    await clock.runFor(200);
    await expect.poll(() => stub.callsOf(...SERVICE).length).toBe(2);
    const local = stub.callsOf(SERVICE[0])[0];
    const remote = stub.callsOf(SERVICE[1])[0];
    expect(local.args).toEqual({});
    expect(remote.args).toEqual({
      request: {
        host: '192.0.2.20',
        port: 2200,
        username: 'deploy',
        authMethod: 'password',
        password: 'vps-pass-1',
        sshPrivateKey: null,
      },
    });
    expect(remote.at).toBeGreaterThanOrEqual(Date.UTC(2026, 0, 15, 9, 0, 1));

    await expect.poll(async () => (await cardTexts(page)).map((c) => [c.badge, c.action, c.check])).toEqual([
      ['ONLINE', 'Connect', 'Checked Just now'],
      ['OFFLINE', 'Wake Node', 'Checked Just now'],
    ]);
    await clock.runFor(2000);
    await expect
      .poll(async () => (await ui.storedRecords())?.map((r) => [r.id, r.status, r.card.status, r.card.metricValue]))
      .toEqual([
        ['rec-local', 'running', 'ONLINE', 'ONLINE'],
        ['rec-vps', 'offline', 'OFFLINE', 'OFFLINE'],
      ]);
    const saved = await ui.storedRecords();
    expect(saved[1].connection.password).toBe('');
    expect(saved.every((r) => typeof r.card.lastStatusCheckAt === 'number')).toBe(true);

    // Fifteen minutes on, the next sweep asks again; a failed call reads offline.
    stub.answer(SERVICE[0], { error: 'failed to locate local tarnwick binary' });
    await clock.runFor(900_000);
    await expect.poll(() => stub.callsOf(...SERVICE).length).toBe(4);
    await expect.poll(async () => (await cardTexts(page)).map((c) => c.badge)).toEqual(['OFFLINE', 'OFFLINE']);
  });

  it('starts at once when there is no credential store, and never asks uninstalled records', async () => {
    const ui = await suite.open({
      records: [localRecord(), uninstalledVps()],
      keyringDown: true,
      clock: {},
      commands: { load_tarnwick_dashboard_service_status: STATUS(true, true) },
    });
    const { page, stub, clock } = ui;
    await page.locator('.card.instance-card').nth(1).waitFor();
    await clock.runFor(119);
    expect(stub.callsOf(...SERVICE)).toEqual([]);
    await clock.runFor(1);
    await expect.poll(() => stub.callsOf(...SERVICE).map((call) => call.cmd)).toEqual([SERVICE[0]]);
    await expect.poll(async () => (await cardTexts(page)).map((c) => [c.badge, c.action, c.check])).toEqual([
      ['ONLINE', 'Connect', 'Checked Just now'],
      ['Uninstalled', 'Reinstall', 'Checking...'],
    ]);
  });

  it('pauses on other pages and sweeps again 1,200 ms after coming back', async () => {
    const ui = await suite.open({
      records: [localRecord()],
      clock: {},
      commands: { load_tarnwick_dashboard_service_status: STATUS(true, true) },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(200);
    await expect.poll(() => stub.callsOf(SERVICE[0]).length).toBe(1);
    await expect.poll(async () => (await cardTexts(page))[0].check).toBe('Checked Just now');

    await page.getByRole('button', { name: 'About' }).click();
    await clock.runFor(900_000);
    expect(stub.callsOf(SERVICE[0]).length).toBe(1);

    await page.getByRole('button', { name: 'All Wicks' }).click();
    await page.locator('.card.instance-card').waitFor();
    await clock.runFor(1_199);
    expect(stub.callsOf(SERVICE[0]).length).toBe(1);
    await clock.runFor(1);
    await expect.poll(() => stub.callsOf(SERVICE[0]).length).toBe(2);
    // Checked 15 minutes ago, then just now again.
    await expect.poll(async () => (await cardTexts(page))[0].check).toBe('Checked Just now');
  });

  it('shows only the add card and asks nothing without records', async () => {
    const ui = await suite.open({ clock: {} });
    const { page, stub, clock } = ui;
    await clock.runFor(5_000);
    expect(await page.locator('.card.instance-card').count()).toBe(0);
    expect(await page.locator('.card.add-card').innerText()).toBe(
      '＋\nAdd New Wick\nDeploy a new node or connect existing hardware.',
    );
    expect(stub.commandsCalled().filter((cmd) => !['version', 'get_local_system_info'].includes(cmd))).toEqual([]);
  });
});

describe('the cards', () => {
  it('show their place, address and status, in both languages', async () => {
    const ui = await suite.open({
      records: [localRecord({ status: 'offline', card: { ...localRecord().card, status: 'OFFLINE' } }), vpsRecord(), uninstalledVps()],
      clock: {},
      commands: {
        load_tarnwick_dashboard_service_status: STATUS(true, true),
        load_tarnwick_remote_dashboard_service_status: { error: 'failed to connect to 192.0.2.20:2200' },
      },
    });
    const { page, clock } = ui;
    await page.locator('.card.instance-card').nth(2).waitFor();
    await clock.runFor(200);
    await expect.poll(async () => (await cardTexts(page))[0].check).toBe('Checked Just now');
    expect(await cardTexts(page)).toEqual([
      {
        id: 'ID: #LC-001',
        badge: 'ONLINE',
        title: 'Local Node 01',
        status: 'ONLINE',
        check: 'Checked Just now',
        address: '🧩 127.0.0.1',
        location: '📍 This Machine',
        action: 'Connect',
      },
      {
        id: 'ID: #CV-001',
        badge: 'OFFLINE',
        title: 'Cloud VPS - Tokyo',
        status: 'OFFLINE',
        check: 'Checked Just now',
        address: '🧩 192.0.2.20',
        location: '📍 Remote Data Center',
        action: 'Wake Node',
      },
      {
        id: 'ID: #CV-002',
        badge: 'Uninstalled',
        title: 'Cloud VPS - NY',
        status: 'Uninstalled',
        check: 'Checking...',
        address: '🧩 198.51.100.7',
        location: '📍 Remote Data Center',
        action: 'Reinstall',
      },
    ]);
    expect(await page.locator('.hero h1').innerText()).toBe('Wicks Manager');
    expect(await page.locator('.hero p').innerText()).toBe('Easily manage your wicks');
    expect(await page.locator('.hero .add-btn').innerText()).toBe('＋ Add New Wicks');
    const shot = screenshotPath('ui-instances-en-US.png');
    if (shot) await page.screenshot({ path: shot });

    await page.locator('.lang-select').selectOption('zh-CN');
    expect(await cardTexts(page)).toEqual([
      expect.objectContaining({ badge: '在线', title: '本地节点 01', status: '在线', check: '检查于 刚刚', location: '📍 本机', action: '连接' }),
      expect.objectContaining({ badge: '离线', title: '云端 VPS - 东京', check: '检查于 刚刚', location: '📍 远程数据中心', action: '唤醒节点' }),
      expect.objectContaining({ badge: '已卸载', title: '云端 VPS - 纽约', status: '已卸载', check: '检查中...', action: '重新安装' }),
    ]);
    const zhShot = screenshotPath('ui-instances-zh-CN.png');
    if (zhShot) await page.screenshot({ path: zhShot });
  });

  it('open the dashboard from the card or its button, and the reinstall dialog for an uninstalled one', async () => {
    const ui = await suite.open({ records: [localRecord(), uninstalledVps()], clock: {} });
    const { page, stub } = ui;
    await page.locator('.card.instance-card').nth(1).waitFor();

    await page.locator('.card.instance-card').nth(1).locator('.card-actions button', { hasText: 'Reinstall' }).click();
    const dialog = page.locator('.delete-confirm-dialog');
    expect(await dialogTexts(page)).toEqual([
      'Uninstall Wick',
      'This wick has been uninstalled from target machine/server. Do you want to reinstall now?',
      'Cloud VPS - NY',
      'Target type: Remote Cloud Server',
      'Target host: 198.51.100.7',
      'Cancel',
      'Reinstall now',
    ]);
    // The dimmed background does not close it.
    await page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } });
    expect(await dialog.count()).toBe(1);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect(await dialog.count()).toBe(0);
    expect(await page.locator('.instance-dashboard').count()).toBe(0);
    expect(await page.locator('.instances-page').count()).toBe(1);

    // A click on the card opens its dashboard.
    await page.locator('.card.instance-card').first().click();
    await page.locator('.instance-dashboard').waitFor({ state: 'attached' });
    expect(await page.locator('main').getAttribute('class')).toBe('content content-wide');
    await page.getByRole('button', { name: 'All Wicks' }).click();
    await page.locator('.card.instance-card').first().locator('.card-actions .connect').click();
    await page.locator('.instance-dashboard').waitFor({ state: 'attached' });
    expect(stub.commandsCalled().some((cmd) => cmd.startsWith('delete') || cmd.startsWith('uninstall'))).toBe(false);
  });

  it('deletes a card from its menu with its secrets, and sends no command', async () => {
    const keyring = new Map([
      ['rec-vps/connection.password', 'vps-pass-1'],
      ['rec-local/models.apiKey', 'sk-local'],
    ]);
    const ui = await suite.open({
      records: [localRecord({ models: { provider: 'openai', apiKey: '' } }), vpsRecord()],
      keyring,
      clock: {},
    });
    const { page, stub, clock } = ui;
    const vpsCard = page.locator('.card.instance-card').nth(1);
    await vpsCard.waitFor();
    const before = stub.commandsCalled().length;

    // The gear opens the menu, not the dashboard; a click elsewhere closes it.
    await vpsCard.locator('.gear').click();
    expect(await vpsCard.locator('.card-menu').innerText()).toBe('Delete');
    expect(await page.locator('.instance-dashboard').count()).toBe(0);
    await page.locator('.hero h1').click();
    expect(await vpsCard.locator('.card-menu').count()).toBe(0);

    // One menu at a time.
    await page.locator('.card.instance-card').first().locator('.gear').click();
    await vpsCard.locator('.gear').click();
    expect(await page.locator('.card-menu').count()).toBe(1);
    await vpsCard.locator('.card-menu-delete').click();
    expect(await page.locator('.instance-dashboard').count()).toBe(0);
    const dialog = page.locator('.delete-confirm-dialog');
    expect(await dialogTexts(page)).toEqual([
      'Delete Wick',
      'Delete this wick and all related data?',
      'Cloud VPS - Tokyo',
      'This action cannot be undone.',
      'Cancel',
      'Delete',
    ]);
    await dialog.getByRole('button', { name: 'Delete' }).click();
    expect(await dialog.count()).toBe(0);
    expect((await cardTexts(page)).map((card) => card.id)).toEqual(['ID: #LC-001']);

    await clock.runFor(2000);
    await expect.poll(async () => page.evaluate(() => localStorage.getItem('tarnwick.instanceRecords.v1'))).not.toContain('rec-vps');
    await expect.poll(() => [...keyring.keys()]).toEqual(['rec-local/models.apiKey']);
    const sent = stub.commandsCalled().slice(before).filter((cmd) => !SERVICE.includes(cmd));
    expect(sent).toEqual([]);
  });
});
