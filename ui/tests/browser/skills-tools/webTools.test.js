import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { TOOL_ENDPOINTS } from '../../../src/catalog/sites.js';
import { setupSnapshot } from '../../unit/models/fixtures.js';
import { browserSuite, pageNow, runClockUntil } from '../harness.js';
import { vpsRecord } from '../instances/fixtures.js';
import { PROVIDER_STATUS, commandsSince, openSection, settledLocal } from './common.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });

const SNAPSHOT = setupSnapshot({ toolProviderId: 'perplexity', toolSettingsByProvider: { perplexity: { 'perplexity.apiKey': 'pplx-1' } } });
const SAVED = { configPath: '~/.tarnwick/tarnwick.json', backupPath: null, providerId: 'tavily' };
const CONNECTION = { host: '192.0.2.20', port: 2200, username: 'deploy', authMethod: 'password', password: 'hunter2', sshPrivateKey: null };
// The key typed, then the base URL's default.
const TAVILY_SETTINGS = [
  { key: 'tavily.apiKey', value: 'tvly-1' },
  { key: 'tavily.baseUrl', value: TOOL_ENDPOINTS.tavily },
];
const APPLY_COMMANDS = ['prepare_tarnwick_runtime', 'prepare_tarnwick_provider', 'save_tarnwick_tools_config'];

const form = (page) =>
  page.evaluate(() => ({
    providers: [...document.querySelectorAll('.web-tool-provider')].map((b) => [
      b.querySelector('.web-tool-badge').textContent,
      b.querySelector('.web-tool-provider-label').textContent,
    ]),
    title: document.querySelector('.web-tool-card h3').textContent,
    plugin: document.querySelector('.web-tool-plugin-note')?.textContent ?? null,
    fields: [...document.querySelectorAll('.web-tool-field input, .web-tool-field select')].map((input) => [input.type, input.value]),
    pill: document.querySelector('.web-tool-pill').textContent,
    message: document.querySelector('.web-tool-save-message').textContent,
    messageClass: document.querySelector('.web-tool-save-message').className,
    button: document.querySelector('.web-tool-apply-btn').textContent,
  }));

const choose = (page, label) => page.locator('.web-tool-provider', { hasText: label }).click();

describe('the Web Tools section', () => {
  it('refreshes the setup snapshot, then applies Tavily on a local instance after preparing the runtime and its plugin', async () => {
    const ui = await openSection(suite, 'tools', {
      records: [settledLocal()],
      commands: {
        load_tarnwick_local_provider_status: PROVIDER_STATUS,
        load_tarnwick_local_setup_snapshot: { ok: SNAPSHOT },
        prepare_tarnwick_runtime: { hold: true },
        prepare_tarnwick_provider: { hold: true },
        save_tarnwick_tools_config: { ok: SAVED, delayMs: 500 },
      },
    });
    const { page, stub, clock } = ui;
    expect(await page.locator('.dashboard-main-header h2').innerText()).toBe('Web Tools');
    const before = await form(page);
    expect(before.providers.map(([, label]) => label)).toEqual(['Brave Search', 'Firecrawl', 'Perplexity', 'Google Gemini', 'xAI Grok', 'Moonshot Kimi', 'Tavily']);
    expect(before).toMatchObject({ title: 'Brave Search', pill: 'Pending', message: 'Only required fields are shown to keep setup simple.', button: 'Apply to Tarnwick' });

    await clock.runFor(180);
    await expect.poll(() => stub.callsOf('load_tarnwick_local_setup_snapshot').length).toBe(1);
    // The snapshot's saved tool shows as configured.
    await expect.poll(async () => (await form(page)).providers[2]).toEqual(['✓', 'Perplexity']);
    expect(await page.locator('.dashboard-main-status').innerText()).toBe('Configured');

    await choose(page, 'Tavily');
    expect(await form(page)).toMatchObject({
      title: 'Tavily',
      plugin: 'This provider requires plugin installation.',
      fields: [['password', ''], ['text', TOOL_ENDPOINTS.tavily]],
    });
    await page.locator('.web-tool-field input[type="password"]').fill('tvly-1');
    const clickedAt = await pageNow(page);
    await page.locator('.web-tool-apply-btn').click();
    await expect.poll(() => form(page)).toMatchObject({ message: 'Preparing Tarnwick runtime...', button: 'Saving...' });
    expect(await page.locator('.instance-dashboard-menu .dashboard-menu-status.is-loading').count()).toBe(1);
    const message = async () => (await form(page)).message;
    // Each preparing call goes out once the page has painted its text.
    await runClockUntil(clock, () => stub.heldCount('prepare_tarnwick_runtime') === 1);
    expect(stub.callsOf('prepare_tarnwick_runtime')[0].at).toBeGreaterThan(clickedAt);
    await stub.release('prepare_tarnwick_runtime', { ok: null });
    await expect.poll(message).toBe('Preparing provider dependencies...');
    const pluginShownAt = await pageNow(page);
    await runClockUntil(clock, () => stub.heldCount('prepare_tarnwick_provider') === 1);
    expect(stub.callsOf('prepare_tarnwick_provider')[0].at).toBeGreaterThan(pluginShownAt);
    await stub.release('prepare_tarnwick_provider', { ok: { providerId: 'tavily', pluginId: 'tavily', installed: true, enabled: true, restartedGateway: false, message: 'ok' } });
    await expect.poll(message).toBe('Saving...');
    await clock.runFor(500);
    await expect.poll(message).toBe('Saved to Tarnwick config: ~/.tarnwick/tarnwick.json');
    expect(await form(page)).toMatchObject({ pill: 'Configuration saved', button: 'Apply to Tarnwick' });
    expect((await form(page)).providers[6]).toEqual(['✓', 'Tavily']);

    expect(commandsSince(ui).filter((cmd) => APPLY_COMMANDS.includes(cmd))).toEqual(APPLY_COMMANDS);
    expect(stub.callsOf('prepare_tarnwick_runtime')[0].args).toEqual({ request: { ensureGateway: true } });
    expect(stub.callsOf('prepare_tarnwick_provider')[0].args).toEqual({ request: { providerId: 'tavily', pluginId: 'tavily' } });
    expect(stub.callsOf('save_tarnwick_tools_config')[0].args).toEqual({
      request: {
        providerId: 'tavily',
        settings: TAVILY_SETTINGS,
      },
    });

    await clock.runFor(2_000);
    const [stored] = await ui.storedRecords();
    expect(stored.tools).toMatchObject({
      provider: 'tavily',
      settings: { 'tavily.apiKey': '', 'tavily.baseUrl': TOOL_ENDPOINTS.tavily },
      providerStatus: expect.objectContaining({ tavily: 'success', perplexity: 'success' }),
    });
    expect(stored.tools.settingsByProvider.tavily).toEqual({ 'tavily.apiKey': '', 'tavily.baseUrl': TOOL_ENDPOINTS.tavily });
    // The key went to the credential store, not to local storage.
    expect(ui.keyring.get('rec-local/tools.settings.tavily.apiKey')).toBe('tvly-1');
  });

  it('only saves on a remote instance, sending its connection', async () => {
    const ui = await openSection(suite, 'tools', {
      records: [vpsRecord()],
      keyring: new Map([['rec-vps/connection.password', 'hunter2']]),
      commands: {
        load_tarnwick_remote_setup_snapshot: { ok: { ...SNAPSHOT, toolSettingsByProvider: {} } },
        save_tarnwick_tools_config: { ok: { ...SAVED, configPath: '/home/deploy/.tarnwick/tarnwick.json' } },
      },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(180);
    await expect.poll(() => stub.callsOf('load_tarnwick_remote_setup_snapshot').length).toBe(1);
    expect(stub.callsOf('load_tarnwick_remote_setup_snapshot')[0].args.request).toMatchObject(CONNECTION);

    await choose(page, 'Tavily');
    await page.locator('.web-tool-field input[type="password"]').fill('tvly-1');
    await page.locator('.web-tool-apply-btn').click();
    await expect.poll(async () => (await form(page)).message).toBe('Saved to Tarnwick config: /home/deploy/.tarnwick/tarnwick.json');
    expect(commandsSince(ui).filter((cmd) => APPLY_COMMANDS.includes(cmd))).toEqual(['save_tarnwick_tools_config']);
    expect(stub.callsOf('save_tarnwick_tools_config')[0].args).toEqual({
      request: {
        providerId: 'tavily',
        settings: TAVILY_SETTINGS,
        remote: CONNECTION,
      },
    });
  });

  it('refuses a missing key without a call, and shows each failure with the tool marked', async () => {
    const ui = await openSection(suite, 'tools', {
      records: [settledLocal()],
      commands: {
        load_tarnwick_local_provider_status: PROVIDER_STATUS,
        load_tarnwick_local_setup_snapshot: { error: 'config unreadable' },
        prepare_tarnwick_runtime: [{ error: 'gateway did not start' }, { ok: null }],
        save_tarnwick_tools_config: { error: 'provider id is invalid' },
      },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(180);
    await expect.poll(() => stub.callsOf('load_tarnwick_local_setup_snapshot').length).toBe(1);

    await page.locator('.web-tool-apply-btn').click();
    await expect.poll(() => form(page)).toMatchObject({
      message: 'Missing required field: API Key',
      messageClass: 'web-tool-save-message error',
      pill: 'Error',
    });
    expect((await form(page)).providers[0]).toEqual(['!', 'Brave Search']);
    expect(commandsSince(ui).filter((cmd) => APPLY_COMMANDS.includes(cmd))).toEqual([]);

    await page.locator('.web-tool-field input[type="password"]').fill('BSA-1');
    // A change clears the message.
    expect((await form(page)).message).toBe('Only required fields are shown to keep setup simple.');
    const failsWith = async (message) => {
      await page.locator('.web-tool-apply-btn').click();
      await runClockUntil(clock, async () => (await form(page)).message === message);
    };
    await failsWith('Failed to prepare Tarnwick runtime. gateway did not start');
    await failsWith('Failed to apply tool settings. provider id is invalid');
    // Brave needs no plugin: no provider preparation.
    expect(commandsSince(ui).filter((cmd) => APPLY_COMMANDS.includes(cmd))).toEqual([
      'prepare_tarnwick_runtime',
      'prepare_tarnwick_runtime',
      'save_tarnwick_tools_config',
    ]);
    expect(stub.callsOf('save_tarnwick_tools_config')[0].args.request.settings).toEqual([
      { key: 'apiKey', value: 'BSA-1' },
      { key: 'brave.mode', value: 'web' },
    ]);
    await clock.runFor(2_000);
    const [stored] = await ui.storedRecords();
    expect(stored.tools.providerStatus.brave).toBe('error');
    expect(await page.locator('.dashboard-main-status').innerText()).toBe('Error');
  });
});
