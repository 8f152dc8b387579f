import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite, pageNow, runClockUntil, screenshotPath } from '../harness.js';
import { chooseSection, localRecord, openFirstDashboard, vpsRecord } from '../instances/fixtures.js';
import { setupSnapshot } from '../../unit/models/fixtures.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const START = Date.UTC(2026, 0, 15, 9, 0, 0);
const CONFIG = '~/.tarnwick/tarnwick.json';
const SERVICE = { serviceStatus: 'running', serviceRunning: true, serviceDetail: '', gatewayReachable: true, runtimeVersion: '2026.3.1', latestRuntimeVersion: null, updateAvailable: false, latencyMs: 5, lastUpdatedMs: START, sourceError: null };
const PREPARED = { ok: { runtimeReady: true, gatewayReady: false, message: 'Tarnwick runtime is ready.' } };

const answers = (over = {}) => ({
  load_tarnwick_local_provider_status: { error: 'not asked in these tests' },
  load_tarnwick_dashboard_service_status: { ok: SERVICE },
  load_tarnwick_remote_dashboard_service_status: { ok: SERVICE },
  load_tarnwick_local_setup_snapshot: { ok: setupSnapshot() },
  load_tarnwick_remote_setup_snapshot: { ok: setupSnapshot() },
  prepare_tarnwick_runtime: PREPARED,
  save_tarnwick_channel_config: { ok: { configPath: CONFIG, backupPath: null, providerId: 'x' } },
  ...over,
});

const text = (page, selector) => page.locator(selector).first().innerText();
const FLOW = ['prepare_tarnwick_runtime', 'prepare_tarnwick_provider', 'save_tarnwick_channel_config'];

// The first card's Channel section, after its snapshot load.
async function openChannels(options) {
  const ui = await openFirstDashboard(suite, options);
  await chooseSection(ui.page, /^◌\s*(Channel|通道)/, /^(Channel|通道)$/);
  await ui.clock.runFor(180);
  return ui;
}

async function openDialog(page, channelId) {
  await page.locator('.dashboard-main-header .channels-add-btn').click();
  await page.locator('.channel-dialog').waitFor();
  if (channelId) await page.locator('.channel-type-select').selectOption(channelId);
}

// Lets the paint waits before long calls pass.
const frames = (clock) => clock.runFor(100);

describe('adding a channel', () => {
  it('names the missing required field and sends nothing', async () => {
    const ui = await openChannels({ records: [localRecord()], commands: answers() });
    const { page, stub } = ui;
    await openDialog(page, 'telegram');
    await page.locator('.channel-dialog .model-dialog-actions .primary').click();
    await expect.poll(() => text(page, '.channel-save-message')).toBe('Missing required field: Bot Token');
    expect(stub.callsOf(...FLOW)).toEqual([]);
  });

  it('saves Telegram on a remote instance and shows its card with the masked token', async () => {
    const ui = await openChannels({
      records: [vpsRecord()],
      keyring: new Map([['rec-vps/connection.password', 'pw-of-deploy']]),
      commands: answers(),
    });
    const { page, stub, clock } = ui;
    expect(await text(page, '.dashboard-main-count')).toBe('0 channels');
    await openDialog(page, 'telegram');
    await page.locator('.channel-field[data-key="botToken"] input').fill('987654321:AAFxyzSecretTail');
    expect(await page.locator('.channel-field[data-key="botToken"] input').getAttribute('type')).toBe('password');
    await page.locator('.channel-dialog .model-dialog-actions .primary').click();
    for (let i = 0; i < 4; i += 1) await frames(clock);
    await expect.poll(() => page.locator('.channel-dialog').count()).toBe(0);
    const remote = { host: '192.0.2.20', port: 2200, username: 'deploy', authMethod: 'password', password: 'pw-of-deploy', sshPrivateKey: null };
    expect(stub.callsOf(...FLOW).map((call) => [call.cmd, call.args])).toEqual([
      ['prepare_tarnwick_runtime', { request: { ensureGateway: false, remote } }],
      ['save_tarnwick_channel_config', { request: { providerId: 'telegram', settings: [{ key: 'botToken', value: '987654321:AAFxyzSecretTail' }], remote } }],
    ]);
    await expect.poll(() => page.locator('.channel-overview-card').count()).toBe(1);
    expect(await text(page, '.channel-overview-card .channel-card-label')).toBe('Telegram');
    expect(await text(page, '.channel-status-pill')).toBe('Configured');
    expect(await text(page, '.channel-identifier')).toBe('9876...Tail');
    expect(await text(page, '.channel-bound-agents')).toBe('Unbound');
    expect(await text(page, '.dashboard-main-count')).toBe('1 channels');
    await page.locator('.lang-select').selectOption('zh-CN');
    expect(await text(page, '.dashboard-main-count')).toBe('1 个 Channel');
  });

  it('refuses iMessage on a remote instance', async () => {
    const ui = await openChannels({ records: [vpsRecord()], commands: answers() });
    const { page } = ui;
    await openDialog(page, 'imessage');
    expect(await text(page, '.channel-hint.platform')).toBe('iMessage (Legacy) is macOS-only and cannot run on a remote Linux server.');
    expect(await page.locator('.channel-dialog .model-dialog-actions .primary').isDisabled()).toBe(true);
  });
});

describe('the overview', () => {
  it('opens a configured channel from its card with the record\'s settings', async () => {
    const record = localRecord({
      channel: {
        provider: 'discord',
        settings: { token: 'dis-token-123' },
        settingsByProvider: { telegram: { botToken: '1234567890:ABCDEFGH' } },
        tested: true,
        testedByProvider: {},
        providerStatus: {},
      },
      agents: [{ id: 'a1', name: 'Helper', linkedChannelProviderIds: ['telegram'], channelBindings: ['default (no explicit rules)'] }],
    });
    const ui = await openChannels({ records: [record], commands: answers({ load_tarnwick_local_setup_snapshot: { error: 'config unreadable' } }) });
    const { page } = ui;
    expect(await page.locator('.channel-overview-card .channel-card-label').allInnerTexts()).toEqual(['Telegram', 'Discord']);
    expect(await page.locator('.channel-identifier').allInnerTexts()).toEqual(['1234...EFGH', 'dis-...-123']);
    expect(await page.locator('.channel-bound-agents').allInnerTexts()).toEqual(['Helper', 'Unbound']);
    expect(await page.locator('.channel-status-pill').allInnerTexts()).toEqual(['Pending', 'Pending']);
    expect(await text(page, '.dashboard-main-count')).toBe('2 channels');
    await page.locator('.channel-overview-card').first().press('Enter');
    await page.locator('.channel-dialog').waitFor();
    expect(await page.locator('.channel-type-select').inputValue()).toBe('telegram');
    expect(await page.locator('.channel-field[data-key="botToken"] input').inputValue()).toBe('1234567890:ABCDEFGH');
    await page.locator('.channel-dialog .model-dialog-actions .secondary').click();
    await page.locator('.dashboard-main-header .channels-add-btn').click();
    expect(await page.locator('.channel-type-select').inputValue()).toBe('feishu');
  });
});

describe('terminal sign-in', () => {
  it('prepares the plugin and opens the login command for Zalo Personal', async () => {
    const ui = await openChannels({
      records: [localRecord()],
      commands: answers({
        prepare_tarnwick_provider: { ok: { message: 'ok' } },
        run_tarnwick_channel_login: { ok: { success: true, message: 'Opened Terminal for tarnwick channels login --channel zalouser.' } },
      }),
    });
    const { page, stub, clock } = ui;
    await openDialog(page, 'zalouser');
    expect(await text(page, '.channel-login-command .channel-command')).toBe('tarnwick channels login --channel zalouser');
    await page.locator('.channel-login-command .channel-action').click();
    for (let i = 0; i < 3; i += 1) await frames(clock);
    await expect.poll(() => text(page, '.channel-sign-in-message')).toBe('Opened Terminal for tarnwick channels login --channel zalouser.');
    expect(stub.callsOf('prepare_tarnwick_runtime', 'prepare_tarnwick_provider', 'run_tarnwick_channel_login').map((call) => [call.cmd, call.args])).toEqual([
      ['prepare_tarnwick_runtime', { request: { ensureGateway: false } }],
      ['prepare_tarnwick_provider', { request: { providerId: 'zalouser', pluginId: 'zalouser' } }],
      ['run_tarnwick_channel_login', { request: { providerId: 'zalouser' } }],
    ]);
  });
});

describe('WhatsApp QR binding', () => {
  const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

  it('prepares, shows the QR, waits, and saves once bound', async () => {
    const ui = await openChannels({
      records: [localRecord()],
      commands: answers({
        prepare_tarnwick_provider: { ok: { providerId: 'whatsapp', pluginId: 'whatsapp', message: 'ok' } },
        start_tarnwick_channel_qr_login: { ok: { providerId: 'whatsapp', qrDataUrl: PNG, sessionKey: 'k1', message: 'Scan this QR in WhatsApp' } },
        wait_tarnwick_channel_qr_login: [
          { error: '[plugins] whatsapp: Registered channel\nTimed Out After 120000ms' },
          { ok: { providerId: 'whatsapp', connected: true, message: 'Linked.' } },
        ],
      }),
    });
    const { page, stub, clock } = ui;
    await openDialog(page, 'whatsapp');
    await page.locator('.channel-action.generate').click();
    for (let i = 0; i < 3; i += 1) await frames(clock);
    await expect.poll(() => stub.callsOf('wait_tarnwick_channel_qr_login').length).toBe(1);
    expect(stub.callsOf('prepare_tarnwick_runtime', 'prepare_tarnwick_provider', 'start_tarnwick_channel_qr_login', 'wait_tarnwick_channel_qr_login').map((call) => [call.cmd, call.args])).toEqual([
      ['prepare_tarnwick_runtime', { request: { ensureGateway: false } }],
      ['prepare_tarnwick_provider', { request: { providerId: 'whatsapp', pluginId: 'whatsapp' } }],
      ['start_tarnwick_channel_qr_login', { request: { providerId: 'whatsapp', force: false, timeoutMs: 35000 } }],
      ['wait_tarnwick_channel_qr_login', { request: { providerId: 'whatsapp', sessionKey: 'k1', timeoutMs: 120000 } }],
    ]);
    await expect
      .poll(() => text(page, '.channel-qr-message'))
      .toBe('QR generated successfully. WhatsApp has not confirmed the scan yet. Keep the QR open and click Check Binding again after scanning Linked Devices on your phone.');
    expect(await page.locator('.channel-qr-image').getAttribute('src')).toBe(PNG);

    await page.locator('.channel-action.check').click();
    await expect.poll(() => page.locator('.channel-dialog').count()).toBe(0);
    expect(stub.callsOf('wait_tarnwick_channel_qr_login')[1].args).toEqual({ request: { providerId: 'whatsapp', sessionKey: 'k1', timeoutMs: 120000 } });
    expect(stub.callsOf('save_tarnwick_channel_config').map((call) => call.args)).toEqual([{ request: { providerId: 'whatsapp', settings: [] } }]);
    await expect.poll(() => text(page, '.channel-overview-card .channel-card-label')).toBe('WhatsApp');
  });

  it('logs the channel out', async () => {
    const ui = await openChannels({
      records: [localRecord({ channel: { provider: 'whatsapp', settings: {}, settingsByProvider: {}, tested: true, testedByProvider: { whatsapp: true }, providerStatus: { whatsapp: 'success' } } })],
      commands: answers({
        load_tarnwick_local_setup_snapshot: { error: 'config unreadable' },
        logout_tarnwick_channel: { ok: { providerId: 'whatsapp', cleared: true, message: 'Channel session cleared.' } },
      }),
    });
    const { page, stub, clock, storedRecords } = ui;
    expect(await text(page, '.channel-status-pill')).toBe('Configured');
    await page.locator('.channel-overview-card').click();
    const clickedAt = await pageNow(page);
    await page.locator('.channel-action.logout').click();
    // The page paints its progress text before the call goes out.
    await expect.poll(() => text(page, '.channel-qr-message')).toBe('Clearing channel session...');
    await runClockUntil(clock, () => stub.callsOf('logout_tarnwick_channel').length === 1);
    expect(stub.callsOf('logout_tarnwick_channel')[0].at).toBeGreaterThan(clickedAt);
    await expect.poll(() => text(page, '.channel-qr-message')).toBe('Channel session cleared.');
    expect(stub.callsOf('logout_tarnwick_channel').map((call) => call.args)).toEqual([{ request: { providerId: 'whatsapp' } }]);
    await clock.runFor(2_000);
    await expect.poll(async () => (await storedRecords())[0].channel).toMatchObject({ testedByProvider: { whatsapp: false }, providerStatus: { whatsapp: 'pending' } });
  });

  it('shows no image for an answer that is not image data', async () => {
    const ui = await openChannels({
      records: [localRecord()],
      commands: answers({
        prepare_tarnwick_provider: { ok: { message: 'ok' } },
        start_tarnwick_channel_qr_login: { ok: { providerId: 'whatsapp', qrDataUrl: 'https://qr.example/x.png', sessionKey: 'k2', message: 'Scan it' } },
      }),
    });
    const { page, stub, clock } = ui;
    await openDialog(page, 'whatsapp');
    await page.locator('.channel-action.generate').click();
    for (let i = 0; i < 3; i += 1) await frames(clock);
    await expect.poll(() => text(page, '.channel-qr-message')).toBe('Scan it');
    expect(await page.locator('.channel-qr-image').count()).toBe(0);
    expect(await text(page, '.channel-qr-placeholder')).toBe('Generating QR code...');
    expect(stub.callsOf('wait_tarnwick_channel_qr_login')).toEqual([]);
  });
});

describe('Weixin sign-in', () => {
  it('follows the plugin log and the sign-in poll, then saves', async () => {
    const LINK = 'https://login.weixin.qq.com/q/AbC123?x=1';
    const ui = await openChannels({
      records: [localRecord()],
      commands: answers({
        logout_tarnwick_channel: { ok: { providerId: 'tarnwick-weixin', cleared: false, message: 'No active channel session found.' } },
        prepare_tarnwick_provider: { hold: true },
        start_weixin_inline_login: { ok: { sessionId: 'weixin-inline-1', providerId: 'tarnwick-weixin', message: 'Started Weixin login session. Waiting for QR output...' } },
        get_weixin_inline_login_status: [
          { ok: { sessionId: 'weixin-inline-1', providerId: 'tarnwick-weixin', status: 'running', message: '等待连接结果', logs: '', loginUrl: LINK, success: false, finished: false } },
          { ok: { sessionId: 'weixin-inline-1', providerId: 'tarnwick-weixin', status: 'success', message: '与微信连接成功', logs: '', loginUrl: LINK, success: true, finished: true } },
        ],
      }),
    });
    const { page, stub, clock, storedRecords } = ui;
    await openDialog(page, 'tarnwick-weixin');
    await page.locator('.channel-card-actions .channel-action').click();
    for (let i = 0; i < 4; i += 1) await frames(clock);
    await expect.poll(() => stub.heldCount('prepare_tarnwick_provider')).toBe(1);
    expect(stub.callsOf('prepare_tarnwick_provider')[0].args).toEqual({
      request: { providerId: 'tarnwick-weixin', pluginId: 'tarnwick-weixin', pluginInstallSpec: '@tencent-weixin/tarnwick-weixin' },
    });
    expect(await text(page, '.channel-qr-placeholder')).toBe('Channel plugin is installing; the QR will appear here when login output is ready…');

    await stub.emit('channel-plugin:log', { scriptId: 'install_weixin_channel', stream: 'system', line: 'Starting install_weixin_channel' });
    // Cleaned as the install log is: colour sequences and one leading clock stamp go.
    const lines = [
      ['1/3 Installing plugin', '1/3 Installing plugin'],
      ['\u001b[32m[12:00:01.123]\u001b[0m 12:30 meeting starts', '12:30 meeting starts'],
      ['[2026-01-15 09:00:01] plugin fetched', '[2026-01-15 09:00:01] plugin fetched'],
      [`\u001b[36m[09:00:02]\u001b[0m  Scan to log in: ${LINK} "now"`, `Scan to log in: ${LINK} "now"`],
    ];
    for (const [line] of lines) await stub.emit('channel-plugin:log', { scriptId: 'install_weixin_channel', stream: 'stdout', line });
    await expect.poll(() => page.locator('.channel-qr-image').count()).toBe(1);
    expect(await page.locator('.channel-qr-image').getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    expect(await page.locator('.channel-qr-image').getAttribute('alt')).toBe('Channel QR code');
    expect(await text(page, '.channel-login-url')).toBe(LINK);
    expect(await text(page, '.channel-console')).toBe(['Starting install_weixin_channel', ...lines.map(([, shown]) => shown)].join('\n'));
    const shot = screenshotPath('ui-channels-en-US.png');
    if (shot) await page.screenshot({ path: shot });
    await page.locator('.lang-select').selectOption('zh-CN');
    const zhShot = screenshotPath('ui-channels-zh-CN.png');
    if (zhShot) await page.screenshot({ path: zhShot });
    expect(await page.locator('.channel-qr-image').getAttribute('alt')).toBe('通道二维码');
    await page.locator('.lang-select').selectOption('en-US');

    // Another script's lines change nothing.
    await stub.emit('channel-plugin:log', { scriptId: 'other_script', stream: 'stdout', line: 'https://login.weixin.qq.com/q/Other' });
    expect(await text(page, '.channel-login-url')).toBe(LINK);

    await stub.release('prepare_tarnwick_provider', { ok: { providerId: 'tarnwick-weixin', pluginId: 'tarnwick-weixin', message: 'installed' } });
    await expect.poll(() => stub.callsOf('get_weixin_inline_login_status').length).toBe(1);
    expect(stub.callsOf('start_weixin_inline_login')[0].args).toEqual({ request: { providerId: 'tarnwick-weixin', instanceScope: 'rec-local' } });
    expect(stub.callsOf('get_weixin_inline_login_status')[0].args).toEqual({ request: { sessionId: 'weixin-inline-1', instanceScope: 'rec-local' } });
    await expect.poll(() => text(page, '.channel-console')).toBe('Waiting for connection result...');
    await expect.poll(() => page.locator('.channel-qr-image').count()).toBe(1);

    await clock.runFor(1_000);
    await expect.poll(() => stub.callsOf('save_tarnwick_channel_config').length).toBe(1);
    expect(stub.callsOf('save_tarnwick_channel_config')[0].args).toEqual({ request: { providerId: 'tarnwick-weixin', settings: [] } });
    await expect.poll(() => page.locator('.channel-dialog').count()).toBe(0);
    await clock.runFor(2_000);
    await expect.poll(async () => (await storedRecords())?.[0]?.channel).toMatchObject({ provider: 'tarnwick-weixin', providerStatus: { 'tarnwick-weixin': 'success' } });
  });

  it('reports a finished sign-in without fresh output and leaves the channel pending', async () => {
    const ui = await openChannels({
      records: [localRecord()],
      commands: answers({
        logout_tarnwick_channel: { error: 'gateway not running' },
        prepare_tarnwick_provider: { ok: { message: 'installed' } },
        start_weixin_inline_login: { ok: { sessionId: 'weixin-inline-2', providerId: 'tarnwick-weixin', message: 'Started Weixin login session. Waiting for QR output...' } },
        get_weixin_inline_login_status: { ok: { sessionId: 'weixin-inline-2', providerId: 'tarnwick-weixin', status: 'success', message: '', logs: '', loginUrl: null, success: true, finished: true } },
      }),
    });
    const { page, stub, clock } = ui;
    await openDialog(page, 'tarnwick-weixin');
    await page.locator('.channel-card-actions .channel-action').click();
    for (let i = 0; i < 4; i += 1) await frames(clock);
    await expect
      .poll(() => text(page, '.channel-console'))
      .toBe('Tarnwick did not emit fresh Weixin login output for this attempt. The gateway may still be reusing an existing session; please log out and retry.');
    expect(stub.callsOf('save_tarnwick_channel_config')).toEqual([]);
    expect(await page.locator('.channel-dialog').count()).toBe(1);
    expect(await text(page, '.channel-card-actions .channel-action')).toBe('Generate QR');
  });
});
