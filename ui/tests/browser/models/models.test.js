import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite, pageNow, runClockUntil, screenshotPath } from '../harness.js';
import { chooseSection, localRecord, openFirstDashboard, vpsRecord } from '../instances/fixtures.js';
import { setupSnapshot } from '../../unit/models/fixtures.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const START = Date.UTC(2026, 0, 15, 9, 0, 0);
const CONFIG = '~/.tarnwick/tarnwick.json';

const EMPTY_SNAPSHOT = setupSnapshot();
const SERVICE = { serviceStatus: 'running', serviceRunning: true, serviceDetail: '', gatewayReachable: true, runtimeVersion: '2026.3.1', latestRuntimeVersion: null, updateAvailable: false, latencyMs: 5, lastUpdatedMs: START, sourceError: null };

const answers = (over = {}) => ({
  load_tarnwick_local_provider_status: { error: 'not asked in these tests' },
  load_tarnwick_dashboard_service_status: { ok: SERVICE },
  load_tarnwick_remote_dashboard_service_status: { ok: SERVICE },
  load_tarnwick_local_setup_snapshot: { ok: EMPTY_SNAPSHOT },
  load_tarnwick_runtime_models_catalog: { ok: { providers: [] } },
  prepare_tarnwick_runtime: { ok: { runtimeReady: true, gatewayReady: false, message: 'Tarnwick runtime is ready.' } },
  save_tarnwick_models_config: { ok: { configPath: CONFIG, backupPath: null, primaryModel: 'x/y', providerId: 'x' } },
  ...over,
});

const text = (page, selector) => page.locator(selector).first().innerText();
// Each element's text as one run (tags and toggles lay their parts out apart).
const contents = (locator) => locator.evaluateAll((elements) => elements.map((element) => element.textContent));

// The first card's Models section.
async function openModels(options) {
  const ui = await openFirstDashboard(suite, options);
  await chooseSection(ui.page, /^◉/, /^(Models|模型)$/);
  return ui;
}

const callsAfter = (ui, from) => ui.stub.calls.slice(from);
const flowCommands = ['prepare_tarnwick_runtime', 'prepare_tarnwick_provider', 'check_model_auth_status', 'save_tarnwick_models_config'];

async function openDialog(page) {
  await page.locator('.dashboard-main-header .models-add-btn').click();
  await page.locator('.model-dialog').waitFor();
}

// Clicks "Add Model" and runs the page clock until `done()` holds (the flow
// lets the page paint before its long calls).
async function applyUntil(ui, done) {
  await ui.page.locator('.model-dialog-actions .primary').click();
  await runClockUntil(ui.clock, done);
}
const dialogClosed = (page) => async () => (await page.locator('.model-dialog').count()) === 0;
const errorShown = (page) => async () => (await page.locator('.model-save-message.error').count()) === 1;

describe('adding a model', () => {
  it('asks for the credential before sending anything', async () => {
    const ui = await openModels({ records: [localRecord()], commands: answers() });
    const { page, stub } = ui;
    await openDialog(page);
    expect(await text(page, '.model-dialog h3')).toBe('Add Model');
    expect(await text(page, '.model-dialog-lead')).toBe('Select a model provider, then configure credentials and choose the models to add.');
    await page.locator('.model-provider-select').selectOption({ label: 'Anthropic' });
    expect(await page.locator('.model-auth-select option').allInnerTexts()).toEqual(['API Key', 'Setup Token']);
    await page.locator('.model-dialog-actions .primary').click();
    await expect.poll(() => text(page, '.model-save-message')).toBe('Credential is required for this provider.');
    expect(await page.locator('.model-save-message.error').count()).toBe(1);
    expect(stub.callsOf(...flowCommands)).toEqual([]);
    expect(await page.locator('.model-dialog').count()).toBe(1);
    // The provider is marked as failing.
    expect(await page.locator('.dashboard-main-status').getAttribute('class')).toBe('dashboard-main-status error');
  });

  it('prepares the runtime, saves the provider, closes and reloads the snapshot', async () => {
    const ui = await openModels({ records: [localRecord()], commands: answers() });
    const { page, stub, clock } = ui;
    await clock.runFor(180);
    await expect.poll(() => stub.callsOf('load_tarnwick_runtime_models_catalog').length).toBe(1);
    const snapshotsBefore = stub.callsOf('load_tarnwick_local_setup_snapshot').length;
    await openDialog(page);
    expect(await page.locator('.model-provider-select').inputValue()).toBe('kimi-coding');
    expect(await text(page, '.model-form-provider')).toMatch(/Kimi Coding$/);
    expect(await contents(page.locator('.model-toggle.selected'))).toEqual(['✓k2p5RECOMMENDED']);
    expect(await page.locator('.model-credential-input').getAttribute('type')).toBe('password');
    expect(await contents(page.locator('.model-form-label', { hasText: 'Credential' }))).toEqual(['CredentialKIMI_API_KEY']);
    await page.locator('.model-credential-input').fill(' sk-kimi ');
    const from = stub.calls.length;
    await applyUntil(ui, dialogClosed(page));

    const calls = callsAfter(ui, from).filter((call) => flowCommands.includes(call.cmd));
    expect(calls.map((call) => call.cmd)).toEqual(['prepare_tarnwick_runtime', 'save_tarnwick_models_config']);
    expect(calls[0].args).toEqual({ request: { ensureGateway: false } });
    const request = calls[1].args.request;
    expect(request).toEqual({
      providerId: 'kimi-coding',
      providerLabel: 'catalog.model_provider.kimi_coding.label',
      authMode: 'api-key',
      envVar: 'KIMI_API_KEY',
      credential: 'sk-kimi',
      baseUrl: request.baseUrl,
      apiAdapter: 'anthropic-messages',
      writeProviderConfig: true,
      models: [{ id: 'k2p5', name: 'k2p5' }],
    });
    expect(request.baseUrl).toMatch(/^https:\/\/.+\/coding\/$/);
    expect('remote' in request).toBe(false);
    await expect.poll(() => text(page, '.models-page .skills-sync-note')).toBe(`Saved to Tarnwick config: ${CONFIG}`);
    await expect.poll(() => stub.callsOf('load_tarnwick_local_setup_snapshot').length).toBe(snapshotsBefore + 1);
    expect(stub.calls.findIndex((call, index) => index >= from && call.cmd === 'load_tarnwick_local_setup_snapshot')).toBeGreaterThan(
      stub.calls.findIndex((call, index) => index >= from && call.cmd === 'save_tarnwick_models_config'),
    );
  });

  it.each([
    [{ prepare_tarnwick_runtime: { error: 'tarnwick not found on PATH' } }, 'Failed to prepare Tarnwick runtime. tarnwick not found on PATH', ['prepare_tarnwick_runtime']],
    [{ save_tarnwick_models_config: { error: 'failed to write config: disk full' } }, 'Failed to apply model settings. failed to write config: disk full', ['prepare_tarnwick_runtime', 'save_tarnwick_models_config']],
  ])('shows a failed step with its sentence (%#)', async (over, message, sent) => {
    const ui = await openModels({ records: [localRecord()], commands: answers(over) });
    const { page, stub } = ui;
    await openDialog(page);
    await page.locator('.model-credential-input').fill('sk-kimi');
    await applyUntil(ui, errorShown(page));
    expect(await text(page, '.model-save-message.error')).toBe(message);
    expect(stub.callsOf(...flowCommands).map((call) => call.cmd)).toEqual(sent);
    expect(await page.locator('.model-dialog').count()).toBe(1);
  });
});

describe('a provider with a sign-in and a plugin', () => {
  it.each([
    [{ verified: true }, null],
    [{ verified: false }, 'OAuth not completed yet. Please finish authorization and try again.'],
  ])('prepares the plugin, checks the sign-in, then saves under the sign-in id (%j)', async (check, failure) => {
    const ui = await openModels({
      records: [localRecord()],
      commands: answers({
        prepare_tarnwick_provider: { ok: { providerId: 'google', pluginId: 'google-gemini-cli-auth', message: 'ready' } },
        check_model_auth_status: { ok: { ...check, message: '', status: null, profileCount: 0 } },
      }),
    });
    const { page, stub } = ui;
    await openDialog(page);
    await page.locator('.model-provider-select').selectOption('google');
    await page.locator('.model-auth-select').selectOption('gemini-cli-oauth');
    expect(await page.locator('.model-credential-input').count()).toBe(0);
    expect(await text(page, '.model-sign-in-btn')).toBe('Sign In');
    await applyUntil(ui, failure ? errorShown(page) : dialogClosed(page));
    if (failure) expect(await text(page, '.model-save-message.error')).toBe(failure);
    const calls = stub.callsOf(...flowCommands);
    expect(calls.slice(0, 3).map((call) => [call.cmd, call.args])).toEqual([
      ['prepare_tarnwick_runtime', { request: { ensureGateway: false } }],
      ['prepare_tarnwick_provider', { request: { providerId: 'google', pluginId: 'google-gemini-cli-auth' } }],
      ['check_model_auth_status', { request: { providerId: 'google-gemini-cli', expectedAuthMode: 'oauth' } }],
    ]);
    if (failure) expect(calls).toHaveLength(3);
    else expect(calls[3].args.request).toMatchObject({ providerId: 'google-gemini-cli', authMode: 'oauth', writeProviderConfig: false, models: [{ id: 'gemini-3.1-pro-preview', name: 'gemini-3.1-pro-preview' }, { id: 'gemini-3-flash-preview', name: 'gemini-3-flash-preview' }, { id: 'gemini-3.1-flash-lite-preview', name: 'gemini-3.1-flash-lite-preview' }] });
  });

  it('shows each preparing step on screen before its call goes out', async () => {
    const ui = await openModels({
      records: [localRecord()],
      commands: answers({
        prepare_tarnwick_runtime: { hold: true },
        prepare_tarnwick_provider: { hold: true },
        check_model_auth_status: { ok: { verified: true, message: '', status: null, profileCount: 0 } },
      }),
    });
    const { page, stub, clock } = ui;
    await openDialog(page);
    await page.locator('.model-provider-select').selectOption('google');
    await page.locator('.model-auth-select').selectOption('gemini-cli-oauth');
    const clickedAt = await pageNow(page);
    await applyUntil(ui, () => stub.heldCount('prepare_tarnwick_runtime') === 1);
    expect(await text(page, '.model-save-message')).toBe('Preparing Tarnwick runtime...');
    expect(stub.callsOf('prepare_tarnwick_runtime')[0].at).toBeGreaterThan(clickedAt);

    const preparedAt = await pageNow(page);
    await stub.release('prepare_tarnwick_runtime', { ok: { runtimeReady: true, gatewayReady: false, message: 'ready' } });
    await runClockUntil(clock, () => stub.heldCount('prepare_tarnwick_provider') === 1);
    expect(await text(page, '.model-save-message')).toBe('Preparing provider dependencies...');
    expect(stub.callsOf('prepare_tarnwick_provider')[0].at).toBeGreaterThan(preparedAt);
    await stub.release('prepare_tarnwick_provider', { ok: { providerId: 'google', pluginId: 'google-gemini-cli-auth', message: 'ready' } });
    await expect.poll(() => stub.callsOf('save_tarnwick_models_config').length).toBe(1);
  });

  it('adds a custom model and relays a pasted callback', async () => {
    const awaiting = { sessionId: 's9', status: 'waiting_input', message: '', loginUrl: null, verificationUri: null, userCode: null, awaitingInput: true, inputPrompt: null, success: false, finished: false, logs: [] };
    const ui = await openModels({
      records: [localRecord()],
      commands: answers({
        start_model_auth_login_session: { ok: { sessionId: 's9', message: 'started' } },
        get_model_auth_login_session_status: { ok: awaiting },
        submit_model_auth_login_session_input: { ok: null },
      }),
    });
    const { page, stub } = ui;
    await openDialog(page);
    await page.locator('.model-provider-select').selectOption('custom-provider');
    await page.locator('.model-custom-id').fill(' m1 ');
    await page.locator('.model-custom-name').fill('My Model');
    await page.locator('.model-custom-add').click();
    expect(await contents(page.locator('.model-extra-tag'))).toEqual(['m1 ×']);
    expect(await page.locator('.model-custom-id').inputValue()).toBe('');
    await page.locator('.model-toggle.selected').click();
    await page.locator('.model-credential-input').fill('k');
    await applyUntil(ui, dialogClosed(page));
    expect(stub.callsOf('save_tarnwick_models_config')).toHaveLength(1);
    expect(stub.callsOf('save_tarnwick_models_config')[0].args.request.models).toEqual([{ id: 'm1', name: 'm1' }]);

    // A sign-in that waits for the pasted callback (Chutes' browser sign-in).
    await openDialog(page);
    await page.locator('.model-provider-select').selectOption('chutes');
    await page.locator('.model-sign-in-btn').click();
    await expect.poll(() => page.locator('.model-sign-in-line').allInnerTexts()).toEqual(['After authorization, paste the redirect URL or auth code here.']);
    expect(await text(page, '.model-sign-in-prompt')).toBe('Paste redirect URL or auth code');
    // The field shows its placeholder whole in both languages.
    const field = page.locator('.model-sign-in-input input');
    const placeholderRoom = () =>
      field.evaluate((input) => {
        const style = getComputedStyle(input);
        const context = document.createElement('canvas').getContext('2d');
        context.font = style.font;
        const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        return Math.floor(room - context.measureText(input.placeholder).width);
      });
    for (const [language, placeholder] of [['zh-CN', '粘贴浏览器回调 URL，或授权码'], ['en-US', 'Paste the browser redirect URL or auth code']]) {
      await page.locator('.lang-select').selectOption(language);
      await expect.poll(() => field.getAttribute('placeholder')).toBe(placeholder);
      expect(await placeholderRoom()).toBeGreaterThanOrEqual(0);
      const shot = screenshotPath(`ui-models-sign-in-${language}.png`);
      if (shot) await page.locator('.model-sign-in-panel').screenshot({ path: shot });
    }
    await page.locator('.model-sign-in-input input').fill('  http://localhost:1455/cb?code=abc  ');
    await page.locator('.model-sign-in-submit').click();
    await expect.poll(() => page.locator('.model-sign-in-line').allInnerTexts()).toEqual(['Authorization callback submitted. Waiting for Tarnwick to finish login...']);
    expect(stub.callsOf('submit_model_auth_login_session_input').map((call) => call.args)).toEqual([
      { request: { sessionId: 's9', input: 'http://localhost:1455/cb?code=abc' } },
    ]);
    expect(await page.locator('.model-sign-in-input').count()).toBe(0);
  });
});

describe('signing in', () => {
  it('follows a device-code sign-in to its end', async () => {
    const waiting = { sessionId: 'model-auth-1', status: 'waiting', message: '', loginUrl: null, verificationUri: 'https://chat.example/device', userCode: 'WXYZ-1234', awaitingInput: false, inputPrompt: null, success: false, finished: false, logs: [] };
    const ui = await openModels({
      records: [localRecord()],
      commands: answers({
        start_model_auth_login_session: { ok: { sessionId: 'model-auth-1', message: 'started' } },
        get_model_auth_login_session_status: [{ ok: waiting }, { ok: waiting }, { ok: waiting }, { ok: { ...waiting, status: 'success', success: true, finished: true } }],
        check_model_auth_status: { ok: { verified: true, message: 'ok', status: 'ok', profileCount: 1 } },
      }),
    });
    const { page, stub, clock, storedRecords } = ui;
    await openDialog(page);
    await page.locator('.model-provider-select').selectOption('qwen-portal');
    expect(await page.locator('.model-credential-input').count()).toBe(0);
    await page.locator('.model-sign-in-btn').click();
    await expect.poll(() => stub.callsOf('get_model_auth_login_session_status').length).toBe(1);
    expect(stub.callsOf('start_model_auth_login_session').map((call) => call.args)).toEqual([
      { request: { providerId: 'qwen-portal', methodId: 'device', loginMode: 'provider' } },
    ]);
    expect(await text(page, '.model-sign-in-btn')).toBe('Signing in...');
    expect(await page.locator('.model-dialog-actions .primary').isDisabled()).toBe(true);
    await clock.runFor(1_500);
    await expect.poll(() => stub.callsOf('get_model_auth_login_session_status').length).toBe(2);
    expect(stub.callsOf('get_model_auth_login_session_status')[1].args).toEqual({ request: { sessionId: 'model-auth-1' } });

    const panel = () => page.locator('.model-sign-in-panel').innerText();
    await expect.poll(panel).toContain('WXYZ-1234');
    const lines = await page.locator('.model-sign-in-line').allInnerTexts();
    expect(lines).toEqual(['Finish authorization in your browser.']);
    expect(await text(page, '.model-sign-in-code-label')).toBe('Enter this code in the browser first');
    expect(await text(page, '.model-sign-in-code')).toBe('WXYZ-1234');
    expect(await text(page, '.model-sign-in-open')).toBe('Open Browser');
    expect((await panel()).split('\n').filter((line) => /^(URL|Code):/.test(line))).toEqual([]);
    const shot = screenshotPath('ui-models-en-US.png');
    if (shot) await page.screenshot({ path: shot });

    // The third poll composes its message in the language then chosen.
    await page.locator('.lang-select').selectOption('zh-CN');
    await clock.runFor(1_500);
    await expect.poll(() => page.locator('.model-sign-in-line').allInnerTexts()).toEqual(['请在浏览器完成授权。']);
    expect(await text(page, '.model-sign-in-code-label')).toBe('请先在浏览器中输入下面的授权码');
    expect(await text(page, '.model-sign-in-open')).toBe('打开浏览器继续授权');
    const zhShot = screenshotPath('ui-models-zh-CN.png');
    if (zhShot) await page.screenshot({ path: zhShot });
    await page.locator('.lang-select').selectOption('en-US');
    expect(await page.evaluate(() => window.__stub.opened)).toEqual(['https://chat.example/device']);

    await clock.runFor(1_500);
    await expect.poll(() => page.locator('.model-sign-in-line').allInnerTexts()).toEqual(['Authorization succeeded. You can click Add Model now.']);
    expect(stub.callsOf('check_model_auth_status').map((call) => call.args)).toEqual([
      { request: { providerId: 'qwen-portal', expectedAuthMode: 'oauth' } },
    ]);
    expect(stub.callsOf('get_model_auth_login_session_status')).toHaveLength(4);
    expect(stub.callsOf('complete_model_auth_login_session')).toEqual([]);
    expect(await page.evaluate(() => window.__stub.opened)).toEqual(['https://chat.example/device']);
    expect(await page.locator('.model-sign-in-code').count()).toBe(1);
    expect(await page.locator('.model-sign-in-open').count()).toBe(0);
    await clock.runFor(2_000);
    await expect.poll(async () => (await storedRecords())?.[0]?.models?.providerStatus?.['qwen-portal']).toBe('success');
  });

  it('shows a sign-in that the runtime ends in failure', async () => {
    const ui = await openModels({
      records: [localRecord()],
      commands: answers({
        start_model_auth_login_session: { ok: { sessionId: 'model-auth-2', message: 'started' } },
        get_model_auth_login_session_status: { ok: { sessionId: 'model-auth-2', status: 'error', message: 'qwen-portal-auth plugin is not enabled', loginUrl: null, verificationUri: null, userCode: null, awaitingInput: false, inputPrompt: null, success: false, finished: true, logs: [] } },
      }),
    });
    const { page, stub } = ui;
    await openDialog(page);
    await page.locator('.model-provider-select').selectOption('qwen-portal');
    await page.locator('.model-sign-in-btn').click();
    await expect.poll(() => page.locator('.model-sign-in-panel.error .model-sign-in-line').allInnerTexts()).toEqual(['qwen-portal-auth plugin is not enabled']);
    expect(stub.callsOf('check_model_auth_status')).toEqual([]);
    expect(await text(page, '.model-sign-in-btn')).toBe('Sign In');
  });
});

describe('the models overview', () => {
  const cachedRecord = () =>
    vpsRecord({
      models: {
        provider: 'openai',
        apiKey: '',
        authMode: 'api-key',
        selectedModelIds: ['gpt-4o', 'o3'],
        defaultModelRef: 'openai/gpt-4o',
        cachedProviders: [{ providerId: 'openai', authMode: 'api-key', baseUrl: '', hasCredential: true, selectedModelIds: ['gpt-4o', 'o3'] }],
        providerStatus: {},
      },
    });

  it('switches the default model of a remote instance', async () => {
    const ui = await openModels({
      records: [cachedRecord()],
      keyring: new Map([['rec-vps/connection.password', 'pw-of-deploy']]),
      commands: answers({
        load_tarnwick_remote_setup_snapshot: { error: 'ssh: connection refused' },
        load_tarnwick_runtime_models_catalog: { error: 'ssh: connection refused' },
        save_tarnwick_primary_model: { ok: { configPath: CONFIG, backupPath: '~/.tarnwick/tarnwick.backup-1.json', primaryModel: 'openai/o3' } },
      }),
    });
    const { page, stub, clock } = ui;
    await clock.runFor(180);
    await expect.poll(() => stub.callsOf('load_tarnwick_runtime_models_catalog').length).toBe(1);
    const tags = () => contents(page.locator('.model-tag'));
    expect(await tags()).toEqual(['gpt-4oDEFAULT', 'o3']);
    expect(await contents(page.locator('.model-provider-card-head'))).toEqual(['✦OpenAIACTIVEProvider Docs2 models']);
    const update = page.locator('.dashboard-main-header .models-update-btn');
    expect(await update.isDisabled()).toBe(true);
    await page.locator('.model-tag', { hasText: 'o3' }).click();
    expect(await tags()).toEqual(['gpt-4oDEFAULT', 'o3as default']);
    await update.click();
    await expect.poll(() => text(page, '.models-page .skills-sync-note')).toBe(`Updated default model in Tarnwick config: ${CONFIG}`);
    expect(stub.callsOf('save_tarnwick_primary_model').map((call) => call.args)).toEqual([
      {
        request: {
          primaryModelRef: 'openai/o3',
          remote: { host: '192.0.2.20', port: 2200, username: 'deploy', authMethod: 'password', password: 'pw-of-deploy', sshPrivateKey: null },
        },
      },
    ]);
    await expect.poll(tags).toEqual(['gpt-4o', 'o3DEFAULT']);
    // The remote catalogue call carried the connection as `remote`.
    expect(stub.callsOf('load_tarnwick_runtime_models_catalog')[0].args.request.remote).toMatchObject({ host: '192.0.2.20', port: 2200 });
  });

  const anthropicAnswers = () =>
    answers({
      load_tarnwick_local_setup_snapshot: {
        ok: {
          ...EMPTY_SNAPSHOT,
          primaryModelRef: 'anthropic/claude-opus-4-6',
          modelProviderId: 'anthropic',
          modelSelectedIds: ['claude-opus-4-6'],
          modelAuthModeByProvider: { anthropic: 'api-key' },
          modelHasCredentialByProvider: { anthropic: true },
          modelIdsByProvider: { anthropic: ['claude-opus-4-6'] },
        },
      },
      load_tarnwick_runtime_models_catalog: {
        ok: { providers: [{ providerId: 'anthropic', models: [{ id: 'claude-opus-4-6', name: 'Claude Opus 4.6' }, { id: 'claude-haiku-4-5', name: '' }] }] },
      },
    });

  it('takes the runtime catalogue and the snapshot into the record and its names into the tags', async () => {
    const ui = await openModels({ records: [localRecord()], commands: anthropicAnswers() });
    const { page, clock, storedRecords } = ui;
    expect(await text(page, '.models-empty')).toBe('No configured models yet.\nAdd your first model provider to start using Tarnwick.');
    await clock.runFor(180);
    await expect.poll(() => contents(page.locator('.model-tag'))).toEqual(['Claude Opus 4.6DEFAULT', 'claude-haiku-4-5']);
    expect(await page.locator('.dashboard-main-status').innerText()).toBe('Configured');
    await clock.runFor(2_000);
    const stored = (await storedRecords())[0].models;
    expect(stored).toMatchObject({
      provider: 'anthropic',
      selectedModelIds: ['claude-opus-4-6'],
      defaultModelRef: 'anthropic/claude-opus-4-6',
      cachedProviders: [{ providerId: 'anthropic', authMode: 'api-key', hasCredential: true, selectedModelIds: ['claude-opus-4-6', 'claude-haiku-4-5'] }],
    });
    expect(stored.providerStatus.anthropic).toBe('success');
  });

  it('asks the runtime catalogue when opened after the Channel section loaded the snapshot', async () => {
    const ui = await openFirstDashboard(suite, { records: [localRecord()], commands: anthropicAnswers() });
    const { page, stub, clock } = ui;
    const loads = () => stub.callsOf('load_tarnwick_local_setup_snapshot', 'load_tarnwick_runtime_models_catalog').map((call) => call.cmd);
    const visit = async (icon, title) => {
      await chooseSection(page, icon, title);
      await clock.runFor(180);
    };
    await visit(/^◌\s*Channel/, /^Channel$/);
    await expect.poll(loads).toEqual(['load_tarnwick_local_setup_snapshot']);
    await visit(/^◉/, /^Models$/);
    // The snapshot is fresh; the catalogue is still to ask.
    await expect.poll(loads).toEqual(['load_tarnwick_local_setup_snapshot', 'load_tarnwick_runtime_models_catalog']);
    await expect.poll(() => contents(page.locator('.model-tag'))).toEqual(['Claude Opus 4.6DEFAULT', 'claude-haiku-4-5']);

    // Coming back within the freshness window asks nothing; the refresh button asks both.
    await visit(/^◌\s*Channel/, /^Channel$/);
    await visit(/^◉/, /^Models$/);
    await page.getByRole('button', { name: 'Refresh Models' }).click();
    await expect.poll(() => loads().length).toBe(4);
    expect(loads().slice(2)).toEqual(['load_tarnwick_local_setup_snapshot', 'load_tarnwick_runtime_models_catalog']);
  });
});
