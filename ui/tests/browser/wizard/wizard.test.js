import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { CHANNELS } from '../../../src/catalog/channels.js';
import { MODEL_PROVIDERS } from '../../../src/catalog/modelProviders.js';
import { translate } from '../../../src/i18n/translate.js';
import { browserSuite, screenshotPath } from '../harness.js';
import { localRecord } from '../instances/fixtures.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });

const SYSTEM = {
  computerName: 'bench',
  operatingSystem: 'Debian GNU/Linux 12 (bookworm)',
  cpu: '8 logical cores',
  memory: '16 GB',
  availableStorage: '120 GB',
};
const started = (runId, extra = {}) => ({ ok: { runId, targetOs: 'linux', mode: 'real', scriptPath: 'pipeline', ...extra } });

const texts = (page, selector) => page.locator(selector).allInnerTexts();
const text = (page, selector) => page.locator(selector).first().innerText({ timeout: 1000 });
// A list entry: its badge and label.
const entry = (page, selector) => page.locator(selector).first().textContent({ timeout: 1000 });
const continueButton = (page) => page.locator('.wizard-continue');
const logLines = async (page) => (await texts(page, '.install-log-line')).map((line) => line.replace(/^\[\d\d:\d\d:\d\d\] /, ''));

async function openWizard(options = {}) {
  const ui = await suite.open({ clock: {}, ...options, commands: { get_local_system_info: { ok: SYSTEM }, ...options.commands } });
  await ui.page.getByRole('button', { name: translate('＋ Add New Wicks', options.language ?? 'en-US'), exact: true }).click();
  await ui.page.locator('.wizard').waitFor();
  return ui;
}

// The server of the connection tests, typed with blanks and a port that is no port.
async function typeServer(page) {
  await page.getByLabel('IP Address or Hostname').fill(' 192.0.2.10 ');
  await page.getByLabel('SSH Port').fill('0');
  await page.getByLabel('Username').fill('admin ');
  await page.getByLabel('Password', { exact: true }).fill('pw');
}

// From step 0 to the install step with the type chosen.
async function toInstall(ui, { name, type = 'local', fill = async () => {}, language = 'en-US' } = {}) {
  const { page } = ui;
  if (name !== undefined) await page.getByLabel(translate('Wick Name', language)).fill(name);
  await continueButton(page).click();
  const typeLabel = translate(type === 'local' ? 'Local Installation' : 'Cloud Server Install', language);
  await page.getByRole('button', { name: new RegExp(typeLabel) }).click();
  await fill(page);
  await continueButton(page).click();
  await page.locator('.install-progress-card').waitFor();
}

describe('add-instance wizard', () => {
  it('starts from the defaults; a blank name stops it; untouched defaults follow the language', async () => {
    const { page } = await openWizard();
    expect(await page.getByLabel('Wick Name').inputValue()).toBe('My New Wick');
    expect(await page.getByLabel('Wick Description').inputValue()).toBe('A reusable Tarnwick assistant setup.');
    expect(await page.locator('.wizard-strip').count()).toBe(0);
    await page.getByLabel('Wick Name').fill('   ');
    expect(await continueButton(page).isDisabled()).toBe(true);
    await page.getByLabel('Wick Name').fill('My New Wick');
    await page.getByLabel('Wick Description').fill('Kept as typed');
    await page.locator('#ui-language').selectOption('zh-CN');
    await expect.poll(() => page.getByLabel('Wick 名称').inputValue()).toBe('我的新 Wick');
    expect(await page.getByLabel('Wick 描述').inputValue()).toBe('Kept as typed');
    expect(await continueButton(page).innerText()).toBe('继续 →');
    await continueButton(page).click();
    expect(await texts(page, '.wizard-strip-item')).toEqual(['1. 类型', '2. 安装', '3. 模型', '4. 通道', '5. 技能', '6. 网页工具', '7. 角色']);
    expect(await page.getByRole('list', { name: '添加实例步骤' }).count()).toBe(1);
    expect(await text(page, '.wizard-system-info dl')).toContain('8 逻辑核心');
    // The SSH host field's example follows the language too.
    await page.getByRole('button', { name: /云服务器安装/ }).click();
    expect(await page.getByLabel('IP 地址或主机名').getAttribute('placeholder')).toBe('192.168.1.1 或 example.com');
    await page.locator('#ui-language').selectOption('en-US');
    expect(await page.getByLabel('IP Address or Hostname').getAttribute('placeholder')).toBe('192.168.1.1 or example.com');
  });

  it('a local run: events before the start answer are kept for their run, others dropped; a failure keeps Continue off', async () => {
    const ui = await openWizard({ commands: { start_install: [{ hold: true }, started('run-6')] } });
    const { page, stub } = ui;
    await continueButton(page).click();
    expect(await texts(page, '.wizard-strip-item.active')).toEqual(['1. TYPE']);
    expect(await text(page, '.wizard-system-info')).toContain('Debian GNU/Linux 12 (bookworm)');
    await continueButton(page).click();
    await expect.poll(() => stub.heldCount('start_install')).toBe(1);
    expect(stub.callsOf('start_install')[0].args).toEqual({ request: { targetOs: 'linux', mode: 'real' } });
    expect(await continueButton(page).innerText()).toBe('Installing.');
    expect(await page.locator('.wizard-back').isDisabled()).toBe(true);

    await stub.emit('install:started', { runId: 'run-5' });
    await stub.emit('install:step', { runId: 'run-5', stepIndex: 0, status: 'running', progress: 4 });
    await stub.emit('install:log', { runId: 'run-4', line: 'from an older run', tone: 'info' });
    await stub.release('start_install', started('run-5'));
    await expect.poll(() => logLines(page)).toEqual(['[installer] Installation task started.', '[installer] Installation is in progress...']);
    expect(await texts(page, '.install-step.active')).toEqual(['Installation preparation']);
    expect(await text(page, '.install-progress-value')).toBe('4%');

    // The dots follow the 450 ms ticks.
    await ui.clock.runFor(450);
    await expect.poll(() => continueButton(page).innerText()).toBe('Installing..');
    await ui.clock.runFor(900);
    await expect.poll(() => continueButton(page).innerText()).toBe('Installing.');

    await stub.emit('install:step', { runId: 'run-5', stepIndex: 2, status: 'running', progress: 40 });
    await stub.emit('install:log', { runId: 'run-5', line: '\u001b[32m[14:22:05.123]  npm packages ready', tone: 'success' });
    await expect.poll(() => text(page, '.install-progress-value')).toBe('40%');
    expect(await texts(page, '.install-step.done')).toEqual(['Installation preparation', 'Environment check']);
    await page.screenshot({ path: screenshotPath('ui-wizard-en-US.png') });
    await page.locator('#ui-language').selectOption('zh-CN');
    await expect.poll(() => text(page, '.wizard-step-title')).toBe('正在安装 Tarnwick...');
    await page.screenshot({ path: screenshotPath('ui-wizard-zh-CN.png') });
    expect(await logLines(page)).toEqual(['[installer] 安装任务已启动。', '[installer] 正在安装...', 'npm packages ready']);
    await page.locator('#ui-language').selectOption('en-US');

    await stub.emit('install:error', { runId: 'run-5', message: 'boom' });
    await stub.emit('install:done', { runId: 'run-5', success: false, exitCode: 4 });
    await expect.poll(async () => (await logLines(page)).slice(-2)).toEqual(['[installer] boom', '[installer] Install failed (exit code: 4).']);
    expect(await logLines(page)).not.toContain('from an older run');
    expect(await text(page, '.install-progress-value')).toBe('96%');
    expect(await continueButton(page).innerText()).toBe('Continue →');
    expect(await continueButton(page).isDisabled()).toBe(true);

    await page.locator('.wizard-back').click();
    await continueButton(page).click();
    await expect.poll(() => stub.callsOf('start_install').length).toBe(2);
    await expect.poll(() => logLines(page)).toEqual(['[installer] Installation task started.']);
    // The first run's late events change nothing any more.
    await stub.emit('install:done', { runId: 'run-5', success: true, exitCode: 0 });
    await stub.emit('install:started', { runId: 'run-6' });
    await expect.poll(() => logLines(page)).toEqual(['[installer] Installation task started.', '[installer] Installation is in progress...']);
  });

  it('a start that fails shows the unable-to-start line', async () => {
    const { page } = await openWizard({ commands: { start_install: { error: 'no bash' } } });
    await toInstall({ page });
    await expect.poll(() => logLines(page)).toEqual([
      '[installer] Unable to start installation. Please check your environment and retry.',
    ]);
    expect(await text(page, '.install-progress-value')).toBe('96%');
    expect(await continueButton(page).isDisabled()).toBe(true);
  });

  it('a cloud server install sends the normalised connection and finishes into a new remote record', async () => {
    // The status sweep's question stays open, so the stored card is as the wizard wrote it.
    const ui = await openWizard({
      commands: { start_remote_install: started('run-9'), load_tarnwick_remote_dashboard_service_status: { hold: true } },
    });
    const { page, stub } = ui;
    await toInstall(ui, {
      name: 'Far Desk',
      type: 'vps',
      fill: typeServer,
    });
    await expect.poll(() => stub.callsOf('start_remote_install').length).toBe(1);
    expect(stub.callsOf('start_remote_install')[0].args).toEqual({
      request: { targetOs: 'linux', host: '192.0.2.10', port: 22, username: 'admin', authMethod: 'password', password: 'pw' },
    });
    await expect.poll(() => logLines(page)).toEqual(['[installer] Installation task started.']);
    await stub.emit('install:done', { runId: 'run-9', success: true, exitCode: 0 });
    await expect.poll(() => text(page, '.install-progress-value')).toBe('100%');
    expect(await texts(page, '.install-step.done')).toHaveLength(6);
    for (const title of ['Configure Models', 'Configure Messaging Channel', 'Select Skills', 'Configure Tools', 'Role Setup']) {
      await continueButton(page).click();
      await expect.poll(() => text(page, '.wizard-step-title')).toBe(title);
    }
    expect(await continueButton(page).innerText()).toBe('Finish');
    await page.getByLabel('Role Name').fill('Ana');
    await continueButton(page).click();
    await expect.poll(() => page.locator('.wizard').count()).toBe(0);
    // The dashboard takes over in the next turn of the event loop.
    await ui.clock.runFor(1);
    await expect.poll(() => text(page, '.dashboard-main-subtitle')).toBe('Far Desk | Remote Cloud Server | 192.0.2.10');
    expect(await text(page, '.dashboard-main-header h2')).toBe('Dashboard Overview');
    await ui.clock.runFor(2000);
    await expect.poll(async () => (await ui.storedRecords())?.length).toBe(1);
    const [record] = await ui.storedRecords();
    expect(record.card).toEqual({
      id: '#CV-001', title: 'Far Desk', ip: '192.0.2.10', location: 'Remote Data Center',
      status: 'ONLINE', metricLabel: 'STATUS', metricValue: 'ONLINE', theme: 'globe',
    });
    expect(record.connection).toEqual({
      host: '192.0.2.10', sshPort: 22, port: 22, gatewayPort: 18789, authMethod: 'password', username: 'admin', password: '',
    });
    expect(record).toMatchObject({ installType: 'vps', status: 'running', wick: { name: 'Far Desk' }, role: { name: 'Ana' } });
    expect(record.install).toMatchObject({ currentStep: 7, progress: 100 });
    expect(record.agents).toHaveLength(1);
    expect(record.agents[0]).toMatchObject({ name: 'main', appellation: 'Ana', source: 'default' });
    expect(ui.keyring.get(`${record.id}/connection.password`)).toBe('pw');
  });

  it.each([
    ['en-US', 'Cancel', 'Lab'],
    ['zh-CN', '确定', 'Bench'],
  ])('%s: an existing local installation syncs its configuration and updates the local record after the questions ("%s")', async (language, choice, title) => {
    const tr = (english) => translate(english, language);
    const snapshot = { configPath: '/h/.tarnwick/tarnwick.json', configExists: true, modelSelectedIds: [], modelIdsByProvider: {} };
    const ui = await openWizard({
      language,
      records: [localRecord({ id: 'rec-lab', card: { ...localRecord().card, title: 'Lab' } })],
      commands: { start_install: started('run-1'), load_tarnwick_local_setup_snapshot: { hold: true } },
    });
    const { page, stub } = ui;
    // The web view's own dialogs never open.
    const webViewDialogs = [];
    page.on('dialog', (dialog) => {
      webViewDialogs.push(dialog.type());
      dialog.dismiss();
    });
    await toInstall(ui, { name: 'Bench', language });
    await expect.poll(() => logLines(page)).toHaveLength(1);
    await stub.emit('install:log', { runId: 'run-1', line: '[installer] Existing Tarnwick installation detected. Remaining steps were skipped.' });
    await stub.emit('install:done', { runId: 'run-1', success: true, exitCode: 0 });
    await expect.poll(() => text(page, '.install-sync-message')).toBe(tr('Syncing existing Tarnwick configuration...'));
    expect(await text(page, '.install-existing-note')).toContain(
      tr('This machine already has Tarnwick installed. Initial setup will be skipped and you will enter the management dashboard directly.'),
    );
    expect(await continueButton(page).isDisabled()).toBe(true);
    expect(stub.callsOf('load_tarnwick_local_setup_snapshot')[0].args.request.channelProviderIds).toHaveLength(23);
    await stub.release('load_tarnwick_local_setup_snapshot', { ok: snapshot });
    await expect.poll(() => text(page, '.install-sync-message')).toBe(tr('Existing Tarnwick configuration synced.'));
    await continueButton(page).click();

    // The interface's own dialog above the wizard: the notice, then the question.
    const notice = page.locator('.wizard-notice-dialog');
    const shown = async () => ({
      title: await notice.locator('h3').innerText(),
      text: await notice.locator('.wizard-notice-text').innerText(),
      buttons: await notice.getByRole('button').allInnerTexts(),
    });
    expect(await shown()).toEqual({
      title: tr('Add New Wick'),
      text: translate('app.a_local_wick_instance_already_exists_the_existing_instance_will_be_updated_instead_of_creating_a_new_one', language),
      buttons: [tr('OK')],
    });
    await notice.getByRole('button', { name: tr('OK') }).click();
    await expect.poll(shown).toEqual({
      title: tr('Add New Wick'),
      text: tr('A local wick named "{existing}" already exists.\n\nSelect OK to rename it to "{next}".\nSelect Cancel to keep the original name and update other settings.')
        .replace('{existing}', 'Lab')
        .replace('{next}', 'Bench'),
      buttons: [tr('Cancel'), tr('OK')],
    });
    expect(await page.locator('.wizard').count()).toBe(1);
    await notice.getByRole('button', { name: choice }).click();
    await expect.poll(() => page.locator('.wizard').count()).toBe(0);
    expect(await notice.count()).toBe(0);
    expect(webViewDialogs).toEqual([]);
    await ui.clock.runFor(2000);
    await expect.poll(async () => (await ui.storedRecords())?.[0]?.install?.currentStep).toBe(2);
    const stored = await ui.storedRecords();
    expect(stored.map((r) => [r.id, r.card.id, r.card.title])).toEqual([['rec-lab', '#LC-001', title]]);
  });

  it('the sync of a remote server reads the normalised connection; a failed sync still lets the wizard finish', async () => {
    const ui = await openWizard({
      commands: { start_remote_install: started('run-2'), load_tarnwick_remote_setup_snapshot: { error: 'ssh refused' } },
    });
    const { page, stub } = ui;
    await toInstall(ui, {
      type: 'vps',
      fill: async (p) => {
        await p.getByLabel('IP Address or Hostname').fill(' host.example ');
        await p.getByLabel('SSH Port').fill('2222');
        await p.getByLabel('Authentication Method').selectOption('ssh');
        await p.getByLabel('SSH Private Key').fill('KEY');
      },
    });
    await expect.poll(() => logLines(page)).toHaveLength(1);
    await stub.emit('install:log', { runId: 'run-2', line: 'Tarnwick is already installed on this system' });
    await stub.emit('install:done', { runId: 'run-2', success: true, exitCode: 0 });
    await expect.poll(() => text(page, '.install-sync-message')).toBe(
      'Failed to sync existing Tarnwick configuration. You can still continue with default settings.',
    );
    expect(await text(page, '.install-existing-note')).toContain('Cloud server (host.example) already has Tarnwick installed.');
    const { request } = stub.callsOf('load_tarnwick_remote_setup_snapshot')[0].args;
    expect(request).toMatchObject({ host: 'host.example', port: 2222, username: 'root', authMethod: 'ssh', sshPrivateKey: 'KEY' });
    expect('password' in request).toBe(false);
    await continueButton(page).click();
    await ui.clock.runFor(1);
    await expect.poll(() => text(page, '.dashboard-main-subtitle')).toBe('My New Wick | Remote Cloud Server | host.example');
    await ui.clock.runFor(2000);
    await expect.poll(async () => (await ui.storedRecords())?.[0]?.card?.id).toBe('#CV-001');
  });

  it('reinstalling a record opens at the install step with its connection and rewrites it', async () => {
    const record = localRecord({ status: 'uninstalled', card: { ...localRecord().card, status: 'UNINSTALLED' } });
    const ui = await suite.open({ clock: {}, records: [record], commands: { get_local_system_info: { ok: SYSTEM }, start_install: started('run-3') } });
    const { page, stub } = ui;
    await page.locator('.instance-card').first().getByRole('button', { name: 'Reinstall' }).click();
    await page.getByRole('button', { name: 'Reinstall now' }).click();
    await page.locator('.install-progress-card').waitFor();
    await expect.poll(() => stub.callsOf('start_install').length).toBe(1);
    await stub.emit('install:done', { runId: 'run-3', success: true, exitCode: 0 });
    await expect.poll(() => text(page, '.install-progress-value')).toBe('100%');
    // Back from step 3 starts a new run.
    await continueButton(page).click();
    await page.locator('.wizard-back').click();
    await expect.poll(() => stub.callsOf('start_install').length).toBe(2);
    await page.locator('.wizard-close').click();
    expect(await page.locator('.wizard').count()).toBe(0);
  });
});

describe('setup steps after a local run', () => {
  it('load the local snapshot until one is found, and the provider status on steps 3 and 6', async () => {
    const ui = await openWizard({
      commands: {
        start_install: started('run-7'),
        load_tarnwick_local_setup_snapshot: [{ ok: { configExists: false } }, { ok: { configExists: true, modelSelectedIds: [] } }],
        load_tarnwick_local_provider_status: { ok: { modelProviderStatus: {}, channelProviderStatus: {}, toolProviderStatus: {} } },
      },
    });
    const { page, stub } = ui;
    await toInstall(ui);
    await expect.poll(() => logLines(page)).toHaveLength(1);
    await stub.emit('install:done', { runId: 'run-7', success: true, exitCode: 0 });
    await expect.poll(() => continueButton(page).isDisabled()).toBe(false);
    const loads = () =>
      stub.callsOf('load_tarnwick_local_setup_snapshot', 'load_tarnwick_local_provider_status').map((call) => call.cmd.replace('load_tarnwick_local_', ''));
    const expected = [
      ['Configure Models', ['setup_snapshot', 'provider_status']],
      ['Configure Messaging Channel', ['setup_snapshot', 'provider_status']],
      // The first snapshot found no configuration, so step 5 asks again; that one is kept.
      ['Select Skills', ['setup_snapshot', 'provider_status', 'setup_snapshot']],
      ['Configure Tools', ['setup_snapshot', 'provider_status', 'setup_snapshot', 'provider_status']],
    ];
    for (const [title, calls] of expected) {
      await continueButton(page).click();
      await expect.poll(() => text(page, '.wizard-step-title')).toBe(title);
      await expect.poll(loads).toEqual(calls);
      expect(await text(page, '.wizard-hint').catch(() => '')).toBe(title === 'Configure Models' ? 'Your API keys are stored locally and never shared.' : '');
    }
    const [snapshotCall] = stub.callsOf('load_tarnwick_local_setup_snapshot');
    expect(snapshotCall.args.request.modelProviderIds).toHaveLength(40);
    expect(snapshotCall.args.request.toolProviderIds).toHaveLength(7);
  });
});

describe('model and channel steps', () => {
  it('apply on the typed connection, show their badges and reach the record at finish', async () => {
    const ui = await openWizard({
      commands: {
        start_remote_install: started('run-8'),
        save_tarnwick_models_config: { ok: { configPath: '/home/admin/.tarnwick/tarnwick.json' } },
        save_tarnwick_tools_config: { ok: { configPath: '/home/admin/.tarnwick/tarnwick.json' } },
        load_tarnwick_remote_skills_status: {
          ok: { statuses: [{ id: 'github', name: 'github', skillKey: 'github', status: 'success', installed: true, eligible: true, disabled: false, recommendedInstallId: null, message: null }] },
        },
        load_tarnwick_remote_dashboard_service_status: { hold: true },
      },
    });
    const { page, stub } = ui;
    await toInstall(ui, {
      name: 'Typed',
      type: 'vps',
      fill: typeServer,
    });
    await expect.poll(() => logLines(page)).toHaveLength(1);
    await stub.emit('install:done', { runId: 'run-8', success: true, exitCode: 0 });
    await expect.poll(() => continueButton(page).isDisabled()).toBe(false);
    await continueButton(page).click();

    const first = MODEL_PROVIDERS[0];
    const label = (entry) => translate(entry.label, 'en-US');
    expect(await entry(page, '.wizard-provider-list h4')).toBe('MODEL PROVIDERS');
    expect((await texts(page, '.wizard-provider-label')).slice(0, 2)).toEqual(MODEL_PROVIDERS.slice(0, 2).map(label));
    expect(await entry(page, '.wizard-provider.selected')).toBe(`○${label(first)}`);
    await page.locator('.model-credential-input').fill('sk-typed');
    await page.getByRole('button', { name: 'Apply to Tarnwick' }).click();
    await expect.poll(() => entry(page, '.wizard-provider.selected')).toBe(`✓${label(first)}`);
    const [save] = stub.callsOf('save_tarnwick_models_config');
    // The forms send the connection as typed; a port that is no number is left out.
    expect(save.args.request.remote).toEqual({ host: ' 192.0.2.10 ', username: 'admin ', authMethod: 'password', password: 'pw', sshPrivateKey: '' });
    expect(stub.commandsCalled()).not.toContain('prepare_tarnwick_runtime');

    await continueButton(page).click();
    expect(await entry(page, '.wizard-provider-list h4')).toBe('Channel Type');
    const telegram = CHANNELS.find((entry) => entry.id === 'telegram');
    await page.locator('.wizard-provider', { hasText: label(telegram) }).click();
    await expect.poll(() => text(page, '.channel-card-label')).toBe(label(telegram));

    // Skills: the target's skills load 80 ms after the step shows.
    await continueButton(page).click();
    await expect.poll(() => text(page, '.wizard-step-title')).toBe('Select Skills');
    await ui.clock.runFor(79);
    expect(stub.callsOf('load_tarnwick_remote_skills_status')).toHaveLength(0);
    await ui.clock.runFor(1);
    await expect.poll(() => stub.callsOf('load_tarnwick_remote_skills_status').length).toBe(1);
    expect(stub.callsOf('load_tarnwick_remote_skills_status')[0].args.request).toMatchObject({ host: ' 192.0.2.10 ', username: 'admin ', password: 'pw' });
    await expect.poll(() => text(page, '.wizard-skill-count-value')).toBe('1 / 52');

    // Web tools: Brave Search with a key is applied on the typed connection alone.
    await continueButton(page).click();
    await expect.poll(() => text(page, '.wizard-step-title')).toBe('Configure Tools');
    expect(await text(page, '.web-tool-card-head')).toContain('Brave Search');
    await page.locator('.web-tool-card [data-key] input').first().fill('brave-key');
    const before = stub.calls.length;
    await page.locator('.web-tool-card').getByRole('button', { name: 'Apply to Tarnwick' }).click();
    await expect.poll(() => stub.callsOf('save_tarnwick_tools_config').length).toBe(1);
    expect(stub.calls.slice(before).map((call) => call.cmd)).toEqual(['save_tarnwick_tools_config']);
    const { request: tools } = stub.callsOf('save_tarnwick_tools_config')[0].args;
    expect(tools.providerId).toBe('brave');
    expect(tools.remote).toEqual({ host: ' 192.0.2.10 ', username: 'admin ', authMethod: 'password', password: 'pw', sshPrivateKey: '' });
    await continueButton(page).click();
    await continueButton(page).click();
    await ui.clock.runFor(2000);
    await expect.poll(async () => (await ui.storedRecords())?.length).toBe(1);
    const [record] = await ui.storedRecords();
    expect(record.models).toMatchObject({
      provider: first.id,
      apiKey: '',
      selectedModelIds: first.models.map((model) => model.id),
      defaultModelRef: `${first.id}/${first.models[0].id}`,
      usesProviderConfig: true,
      cachedProviders: [expect.objectContaining({ providerId: first.id, hasCredential: true })],
    });
    expect(record.models.providerStatus[first.id]).toBe('success');
    expect(record.channel).toMatchObject({ provider: 'telegram', tested: false, testedByProvider: { telegram: false } });
    expect(record.skills).toMatchObject({ selectedCategory: 'all', installedSkillIds: ['github'] });
    expect(record.tools).toMatchObject({ provider: 'brave' });
    expect(record.tools.providerStatus.brave).toBe('success');
    // The credential went to the credential store, not into local storage.
    expect(ui.keyring.get(`${record.id}/models.apiKey`)).toBe('sk-typed');
  });

  it('a local snapshot with a configuration chooses the channel; the provider status colours the model list', async () => {
    const first = MODEL_PROVIDERS[0];
    const second = MODEL_PROVIDERS[1];
    const ui = await openWizard({
      commands: {
        start_install: started('run-4'),
        load_tarnwick_local_setup_snapshot: {
          ok: { configExists: true, modelProviderId: second.id, modelSelectedIds: [second.models[0].id, 'not-in-catalogue'], channelProviderId: 'telegram', channelSettingsByProvider: { telegram: { botToken: '123:abc' } } },
        },
        load_tarnwick_local_provider_status: {
          ok: { modelProviderStatus: { [first.id]: 'error' }, channelProviderStatus: { telegram: 'success' }, toolProviderStatus: {} },
        },
      },
    });
    const { page, stub } = ui;
    await toInstall(ui);
    await expect.poll(() => logLines(page)).toHaveLength(1);
    await stub.emit('install:done', { runId: 'run-4', success: true, exitCode: 0 });
    await expect.poll(() => continueButton(page).isDisabled()).toBe(false);
    await continueButton(page).click();
    const label = (entry) => translate(entry.label, 'en-US');
    await expect.poll(() => entry(page, '.wizard-provider.selected')).toBe(`○${label(second)}`);
    await expect.poll(() => entry(page, '.wizard-provider >> nth=0')).toBe(`!${label(first)}`);
    await continueButton(page).click();
    await expect.poll(() => entry(page, '.wizard-provider.selected')).toBe(`✓${label(CHANNELS.find((e) => e.id === 'telegram'))}`);
    for (let step = 4; step < 7; step += 1) await continueButton(page).click();
    await continueButton(page).click();
    await ui.clock.runFor(2000);
    await expect.poll(async () => (await ui.storedRecords())?.length).toBe(1);
    const [record] = await ui.storedRecords();
    expect(record.models).toMatchObject({ provider: second.id, selectedModelIds: [second.models[0].id] });
    expect(record.channel.settings).toMatchObject({ botToken: '' });
    expect(ui.keyring.get(`${record.id}/channel.settings.botToken`)).toBe('123:abc');
  });
});
