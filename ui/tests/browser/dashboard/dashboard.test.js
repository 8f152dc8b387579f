import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { CHANNELS } from '../../../src/catalog/channels.js';
import { MODEL_PROVIDERS } from '../../../src/catalog/modelProviders.js';
import { WEB_TOOLS } from '../../../src/catalog/webTools.js';
import { translate } from '../../../src/i18n/translate.js';
import { browserSuite, screenshotPath } from '../harness.js';
import { localRecord, vpsRecord } from '../instances/fixtures.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const START = Date.UTC(2026, 0, 15, 9, 0, 0);
const OVERVIEW_LOADS = [
  'load_tarnwick_dashboard_service_status',
  'load_tarnwick_local_setup_snapshot',
  'load_tarnwick_dashboard_token_stats',
  'load_tarnwick_dashboard_security_alerts',
  'load_tarnwick_skills_status',
  'load_tarnwick_system_health',
];

const pending = (entries) => Object.fromEntries(entries.map((entry) => [entry.id, 'pending']));
// A local record whose status maps are what a provider status answer of all
// "pending" makes of them, so that answer changes nothing.
const settledLocal = () =>
  localRecord({
    models: { provider: 'openai', providerStatus: pending(MODEL_PROVIDERS) },
    channel: { provider: 'feishu', providerStatus: pending(CHANNELS) },
    tools: { provider: 'brave', providerStatus: pending(WEB_TOOLS) },
  });
const PROVIDER_STATUS = { ok: { configPath: '/x', configExists: true, modelProviderStatus: {}, channelProviderStatus: {}, toolProviderStatus: {} } };

const SERVICE = {
  serviceStatus: 'degraded',
  serviceRunning: false,
  serviceDetail: 'Gateway unavailable',
  gatewayReachable: false,
  runtimeVersion: '2026.3.1',
  latestRuntimeVersion: null,
  updateAvailable: false,
  latencyMs: 41,
  lastUpdatedMs: START,
  sourceError: null,
};
const SNAPSHOT = {
  configPath: '/home/me/.tarnwick/tarnwick.json',
  configExists: true,
  primaryModelRef: null,
  modelProviderId: 'openai',
  modelSelectedIds: ['o3', 'gpt-4o'],
  modelAuthModeByProvider: {},
  modelBaseUrlByProvider: {},
  modelHasCredentialByProvider: {},
  modelIdsByProvider: {},
  channelProviderId: 'nextcloud-talk',
  channelSettingsByProvider: {},
  toolProviderId: null,
  toolSettingsByProvider: {},
};
const TOKENS = { tokensToday: 0, tokensYesterday: 250, tokensTotal: 1234567, lastUpdatedMs: START, sourceError: null };
const ALERTS = { alerts: [], lastUpdatedMs: START, sourceError: null };
const SKILLS = {
  statuses: [
    { id: 'github', name: 'github', skillKey: 'github', status: 'success', installed: true, eligible: true, disabled: false, recommendedInstallId: null, message: null },
    { id: 'weather', name: 'weather', skillKey: 'weather', status: 'pending', installed: false, eligible: true, disabled: false, recommendedInstallId: null, message: null },
  ],
};
const HEALTH = { cpuUsage: 12, ramUsage: -3, diskUsage: 100, lastUpdatedMs: START, sourceError: null };

const answers = (over = {}) => ({
  load_tarnwick_local_provider_status: PROVIDER_STATUS,
  load_tarnwick_dashboard_service_status: { ok: SERVICE },
  load_tarnwick_remote_dashboard_service_status: { ok: SERVICE },
  load_tarnwick_local_setup_snapshot: { ok: SNAPSHOT },
  load_tarnwick_remote_setup_snapshot: { ok: SNAPSHOT },
  load_tarnwick_dashboard_token_stats: { ok: TOKENS },
  load_tarnwick_remote_dashboard_token_stats: { ok: TOKENS },
  load_tarnwick_dashboard_security_alerts: { ok: ALERTS },
  load_tarnwick_remote_dashboard_security_alerts: { ok: ALERTS },
  load_tarnwick_skills_status: { ok: SKILLS },
  load_tarnwick_remote_skills_status: { ok: SKILLS },
  load_tarnwick_system_health: { ok: HEALTH },
  load_tarnwick_remote_system_health: { ok: HEALTH },
  ...over,
});

// Opens the interface, lets the first sweep end, and opens the first card.
async function openDashboard(options) {
  const ui = await suite.open({ clock: { time: START }, ...options });
  const { page, stub, clock } = ui;
  await page.locator('.card.instance-card').first().waitFor();
  await clock.runFor(200);
  await expect.poll(async () => page.locator('.card-check').first().textContent()).toMatch(/^(Checked|检查于) /);
  ui.sweepCalls = stub.calls.length;
  await page.locator('.card.instance-card').first().click();
  await page.locator('.instance-dashboard-menu').waitFor();
  return ui;
}

const callsSince = (ui) => ui.stub.calls.slice(ui.sweepCalls);
const text = (page, selector) => page.locator(selector).first().innerText();

describe('opening a local instance', () => {
  it('asks its provider status at once, the overview after 420 ms and the system health after 520 ms', async () => {
    const ui = await openDashboard({ records: [settledLocal()], commands: answers() });
    const { page, stub, clock } = ui;
    expect(await text(page, '.dashboard-main-header h2')).toBe('Dashboard Overview');
    expect(await text(page, '.dashboard-main-subtitle')).toBe('Studio Box | Local Machine | 127.0.0.1');
    expect(await page.locator('.instance-dashboard-menu .menu-label').allInnerTexts()).toEqual([
      'Dashboard', 'Agents', 'Models', 'Channel', 'Skills', 'Web Tools', 'Command', 'Security', 'Backup', 'Uninstall Wick',
    ]);
    expect(await page.locator('.instance-dashboard-menu .menu-icon').allInnerTexts()).toEqual(['◫', '◍', '◉', '◌', '◔', '⌘', '⌥', '◈', '◌', '⛔']);

    await expect.poll(() => callsSince(ui).map((call) => call.cmd)).toEqual(['load_tarnwick_local_provider_status']);
    const providerCall = callsSince(ui)[0];
    const { modelProviderIds, channelProviderIds, toolProviderIds } = providerCall.args.request;
    expect(modelProviderIds).toHaveLength(40);
    expect(new Set(modelProviderIds).size).toBe(40);
    expect(modelProviderIds).toEqual(expect.arrayContaining(['google-gemini-cli', 'minimax-portal', 'kimi-coding']));
    expect(channelProviderIds).toHaveLength(23);
    expect(toolProviderIds).toEqual(['brave', 'firecrawl', 'perplexity', 'gemini', 'grok', 'kimi', 'tavily']);

    await clock.runFor(419);
    expect(callsSince(ui).map((call) => call.cmd)).toEqual(['load_tarnwick_local_provider_status']);
    await clock.runFor(1);
    await expect.poll(() => callsSince(ui).length).toBe(6);
    const loads = callsSince(ui).slice(1);
    expect(loads.slice(0, 2).map((call) => call.cmd)).toEqual(['load_tarnwick_dashboard_service_status', 'load_tarnwick_local_setup_snapshot']);
    expect(loads.slice(2).map((call) => call.cmd).sort()).toEqual([
      'load_tarnwick_dashboard_security_alerts',
      'load_tarnwick_dashboard_token_stats',
      'load_tarnwick_skills_status',
    ]);
    expect(loads[0].args).toEqual({});
    expect(loads[1].args).toEqual({ request: providerCall.args.request });
    const skills = loads.find((call) => call.cmd === 'load_tarnwick_skills_status').args.request;
    expect(skills.includeAllRuntimeSkills).toBe(true);
    expect(skills.skills).toHaveLength(52);
    expect(skills.skills[0]).toEqual({ id: 'coding-agent', name: 'coding-agent', skillKey: 'coding-agent' });
    expect(loads.every((call) => call.at === START + 1 + 200 + 420)).toBe(true);

    await clock.runFor(99);
    expect(stub.callsOf('load_tarnwick_system_health')).toEqual([]);
    await clock.runFor(1);
    await expect.poll(() => stub.callsOf('load_tarnwick_system_health').map((call) => [call.args, call.at])).toEqual([[{}, START + 1 + 200 + 520]]);
    // The record was not changed (equal status maps), so nothing was armed again.
    await clock.runFor(5_000);
    expect(callsSince(ui).length).toBe(7);
    expect(stub.callsOf('load_tarnwick_dashboard_service_status').length).toBe(2);
  });

  it('loads nothing when another section is chosen within 420 ms', async () => {
    const ui = await openDashboard({ records: [settledLocal()], commands: answers() });
    const { page, clock } = ui;
    await clock.runFor(300);
    await page.locator('.instance-dashboard-menu button', { hasText: 'Command' }).click();
    await expect.poll(() => text(page, '.dashboard-main-header h2')).toBe('Command Execution');
    await clock.runFor(10_000);
    expect(callsSince(ui).map((call) => call.cmd).filter((cmd) => OVERVIEW_LOADS.includes(cmd))).toEqual([]);
    expect(await page.locator('.dashboard-config-shell .command-terminal-empty').count()).toBe(1);
  });
});

describe('the overview', () => {
  it('shows the figures of the answers', async () => {
    const ui = await openDashboard({ records: [settledLocal()], commands: answers() });
    const { page, clock } = ui;
    await clock.runFor(600);
    await expect.poll(() => text(page, '.health-row-value')).toBe('12%');
    await expect.poll(() => text(page, '.installed-skills-count')).toBe('Installed skills: 1/2');
    const read = () =>
      page.evaluate(() => {
        const get = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent.trim());
        return {
          status: get('.summary-status-value')[0],
          detail: get('.summary-status-detail')[0],
          version: get('.summary-status-version')[0],
          model: get('.summary-model-value')[0],
          channel: get('.summary-model-channel-value')[0],
          latency: get('.summary-model-latency')[0],
          total: get('.summary-token-total')[0],
          today: get('.summary-token-today')[0],
          yesterday: get('.summary-token-yesterday')[0],
          health: get('.health-row-value'),
          tones: [document.querySelector('.status-dot').className],
          alerts: get('.alerts-panel .alert-item'),
          count: get('.alert-count')[0],
          skills: get('.installed-skills-table tbody tr'),
        };
      });
    expect(await read()).toEqual({
      status: 'Degraded',
      detail: 'Gateway unavailable',
      version: 'v2026.3.1',
      model: 'o3',
      channel: 'Nextcloud Talk',
      latency: 'Latency: 41ms',
      total: '1,234,567',
      today: 'Today: N/A',
      yesterday: 'Yesterday: 250',
      health: ['12%', '0%', '100%'],
      tones: ['status-dot warn'],
      alerts: ['No security issues.Synced now'],
      count: '0 ACTIVE',
      skills: ['githubN/AREADYJust now⚙'],
    });
    const shot = screenshotPath('ui-dashboard-en-US.png');
    if (shot) await page.screenshot({ path: shot });
    await page.locator('.lang-select').selectOption('zh-CN');
    await expect.poll(() => text(page, '.summary-status-value')).toBe('降级');
    const zhShot = screenshotPath('ui-dashboard-zh-CN.png');
    if (zhShot) await page.screenshot({ path: zhShot });

    // The token help bubble opens and closes on Escape.
    await page.locator('.lang-select').selectOption('en-US');
    await page.getByRole('button', { name: 'Why token usage may be missing' }).click();
    expect(await page.locator('#token-stats-help-bubble').innerText()).toMatch(/^Some large models or providers bill per request/);
    await page.keyboard.press('Escape');
    expect(await page.locator('#token-stats-help-bubble').count()).toBe(0);
  });

  it.each([
    [{ serviceStatus: 'running', gatewayReachable: true, updateAvailable: true, latestRuntimeVersion: '2026.4.0' }, ['Running', 'Gateway connected', 'v2026.3.1', 'ok', 'Update available: v2026.4.0']],
    [{ serviceStatus: 'rebooting', serviceRunning: true, runtimeVersion: '  ', updateAvailable: true, latestRuntimeVersion: 'N/A' }, ['rebooting', 'Gateway connected', 'N/A', 'off', null]],
    [{ serviceStatus: '', serviceDetail: '', latencyMs: null }, ['Stopped', 'Gateway unavailable', 'v2026.3.1', 'off', null]],
  ])('shows the service status %j', async (answer, [value, detail, version, tone, update]) => {
    const ui = await openDashboard({ records: [settledLocal()], commands: answers({ load_tarnwick_dashboard_service_status: { ok: { ...SERVICE, ...answer } } }) });
    const { page, clock } = ui;
    await clock.runFor(420);
    await expect.poll(() => text(page, '.summary-status-value')).toBe(value);
    expect(await text(page, '.summary-status-detail')).toBe(detail);
    expect(await text(page, '.summary-status-version')).toBe(version);
    expect(await page.locator('.status-dot').getAttribute('class')).toBe(`status-dot ${tone}`);
    const button = page.locator('.summary-status-update-btn');
    expect(update === null ? await button.count() : await button.innerText()).toBe(update ?? 0);
  });

  it('gives up on the system health after 12 s and ignores its late answer', async () => {
    const ui = await openDashboard({
      records: [settledLocal()],
      commands: answers({ load_tarnwick_system_health: { ok: { ...HEALTH, cpuUsage: 77 }, delayMs: 13_000 } }),
    });
    const { page, stub, clock } = ui;
    await clock.runFor(520);
    await expect.poll(() => stub.callsOf('load_tarnwick_system_health').length).toBe(1);
    await clock.runFor(11_999);
    expect(await page.locator('.dashboard-panel-sync-error').count()).toBe(0);
    await clock.runFor(1);
    await expect.poll(() => text(page, '.dashboard-panel-sync-error')).toBe('Dashboard request timed out.');
    await clock.runFor(2_000);
    expect(await page.locator('.health-row-value').allInnerTexts()).toEqual(['0%', '0%', '0%']);
    expect(await text(page, '.dashboard-panel-sync-error')).toBe('Dashboard request timed out.');
    await page.locator('.lang-select').selectOption('zh-CN');
    expect(await text(page, '.dashboard-panel-sync-error')).toBe('Dashboard request timed out.');
  });

  // A load that ends in failure: the overview message, and "--" in the panels
  // whose data was not read, never the texts of a host that has none.
  const FAILED_CALL = 'remote command failed with exit code 1';
  const FAILURES = [
    ['fails', { load_tarnwick_dashboard_service_status: [{ ok: SERVICE }, { error: 'ssh connect failed: No route to host' }] }, 3_000, 'ssh connect failed: No route to host'],
    ['times out', { load_tarnwick_dashboard_service_status: [{ ok: SERVICE }, { hold: true }] }, 25_000, 'app.dashboard_request_timed_out'],
    ['answers but its token, alert and skill calls fail', {
      load_tarnwick_dashboard_token_stats: { error: FAILED_CALL },
      load_tarnwick_dashboard_security_alerts: { error: FAILED_CALL },
      load_tarnwick_skills_status: { error: FAILED_CALL },
    }, 3_000, FAILED_CALL],
  ];
  it.each(['en-US', 'zh-CN'].flatMap((language) => FAILURES.map((failure) => [language, ...failure])))(
    '%s: when the service status %s, the overview says so and no panel reads as empty, also after a refresh',
    async (language, what, over, waitMs, error) => {
      const tr = (key) => translate(key, language);
      // The card list's status sweep asks first.
      const ui = await openDashboard({ records: [settledLocal()], language, commands: answers(over) });
      const { page, stub, clock } = ui;
      const shown = () =>
        page.evaluate(() => {
          const get = (selector) => document.querySelector(selector)?.innerText.trim() ?? null;
          return {
            message: get('.dashboard-overview > .skills-sync-note.error'),
            total: get('.summary-token-total'),
            count: get('.alerts-panel .alert-count'),
            alerts: [...document.querySelectorAll('.alerts-panel .alert-item')].map((item) => item.innerText.trim()),
            skills: [...document.querySelectorAll('.installed-skills-table tbody tr')].map((row) => row.innerText.trim()),
            installed: get('.installed-skills-count'),
          };
        });
      const expected = {
        message: `${tr('app.failed_to_load_dashboard_data_from_tarnwick')} ${tr(error)}`,
        total: '--',
        count: language === 'zh-CN' ? '-- 条' : '-- ACTIVE',
        alerts: ['--'],
        skills: ['--'],
        installed: language === 'zh-CN' ? '已安装技能: --' : 'Installed skills: --',
      };
      const never = ['app.no_security_issues', 'app.synced_now', 'app.no_installed_skills_detected'].map(tr);
      const overviewText = () => page.locator('.instance-dashboard-workspace').innerText();
      for (const calls of [1, 2]) {
        await clock.runFor(520);
        await expect.poll(() => stub.callsOf('load_tarnwick_dashboard_service_status').length).toBe(1 + calls);
        await clock.runFor(waitMs);
        await expect.poll(shown).toEqual(expected);
        const everything = await overviewText();
        expect(everything).not.toContain(tr('app.loading'));
        expect(never.filter((text) => everything.includes(text))).toEqual([]);
        expect(await text(page, '.summary-token-today')).toBe(`${tr('app.today')}: N/A`);
        expect(await page.locator('.spinner').count()).toBe(0);
        const shot = calls === 1 && screenshotPath(`ui-dashboard-failed-${what.split(' ')[0]}-${language}.png`);
        if (shot) await page.screenshot({ path: shot });
        if (calls === 1) await page.getByRole('button', { name: `${tr('app.refresh')} ${tr('app.service_status')}` }).click();
      }

      await page.locator('.instance-dashboard-menu button').nth(7).click();
      await expect.poll(() => text(page, '.security-page .skills-sync-note.error')).toBe(expected.message);
      expect(await text(page, '.security-page .alert-count')).toBe(expected.count);
      expect(await text(page, '.security-state-center')).toBe('--');
    },
  );

  it.each(['en-US', 'zh-CN'])('%s: a load that found no alerts and no skills says so', async (language) => {
    const tr = (key) => translate(key, language);
    const ui = await openDashboard({ records: [settledLocal()], language, commands: answers({ load_tarnwick_skills_status: { ok: { statuses: [] } } }) });
    const { page, clock } = ui;
    await clock.runFor(600);
    await expect.poll(() => text(page, '.installed-skills-table tbody tr')).toBe(tr('app.no_installed_skills_detected'));
    expect(await text(page, '.installed-skills-count')).toBe(language === 'zh-CN' ? '已安装技能: 0' : 'Installed skills: 0');
    expect(await text(page, '.alerts-panel .alert-count')).toBe(language === 'zh-CN' ? '0 条' : '0 ACTIVE');
    expect(await text(page, '.alerts-panel .alert-item')).toBe(`${tr('app.no_security_issues')}\n${tr('app.synced_now')}`);
    expect(await page.locator('.skills-sync-note').count()).toBe(0);
  });

  it('shows a failed alerts call on the Overview and the Security section, and the panels that were read', async () => {
    const ui = await openDashboard({
      records: [settledLocal()],
      commands: answers({ load_tarnwick_dashboard_security_alerts: { error: FAILED_CALL } }),
    });
    const { page, clock } = ui;
    const message = `Failed to load dashboard data from Tarnwick. ${FAILED_CALL}`;
    await clock.runFor(600);
    await expect.poll(() => text(page, '.installed-skills-count')).toBe('Installed skills: 1/2');
    expect(await text(page, '.dashboard-overview > .skills-sync-note.error')).toBe(message);
    expect(await page.locator('.alerts-panel .alert-item').allInnerTexts()).toEqual(['--']);
    expect(await text(page, '.summary-token-total')).toBe('1,234,567');
    await page.locator('.instance-dashboard-menu button', { hasText: 'Security' }).click();
    await expect.poll(() => text(page, '.security-page .skills-sync-note.error')).toBe(message);
    expect(await text(page, '.security-state-center')).toBe('--');
  });
});

describe('loading again', () => {
  it('makes no call within five minutes of a load, and loads silently after them', async () => {
    const ui = await openDashboard({ records: [settledLocal()], commands: answers() });
    const { page, stub, clock } = ui;
    // A section shows (and its loads are armed) once its header does.
    const menu = async (label, title) => {
      await page.locator('.instance-dashboard-menu button', { hasText: label }).click();
      await expect.poll(() => text(page, '.dashboard-main-header h2')).toBe(title);
    };
    await clock.runFor(600);
    await expect.poll(() => text(page, '.summary-status-version')).toBe('v2026.3.1');
    const services = () => stub.callsOf('load_tarnwick_dashboard_service_status').length;
    expect(services()).toBe(2);

    await menu('Command', 'Command Execution');
    await clock.runFor(1_000);
    await menu('Dashboard', 'Dashboard Overview');
    await clock.runFor(1_000);
    expect(services()).toBe(2);
    expect(stub.callsOf('load_tarnwick_system_health')).toHaveLength(1);

    await menu('Command', 'Command Execution');
    await clock.runFor(300_000);
    stub.answer('load_tarnwick_dashboard_service_status', { hold: true });
    await menu('Dashboard', 'Dashboard Overview');
    await clock.runFor(420);
    await expect.poll(services).toBe(3);
    // Silent: the figures stay while it runs.
    expect(await text(page, '.summary-status-version')).toBe('v2026.3.1');
    await stub.release('load_tarnwick_dashboard_service_status', { ok: { ...SERVICE, runtimeVersion: '2026.3.2' } });
    await expect.poll(() => text(page, '.summary-status-version')).toBe('v2026.3.2');
  });

  it('drops the answer of an instance that was left before it came', async () => {
    const local = settledLocal();
    const remote = vpsRecord({ wick: { name: 'Far Away', description: '' } });
    const ui = await openDashboard({
      records: [local, remote],
      commands: answers({ load_tarnwick_dashboard_service_status: [{ ok: SERVICE }, { hold: true }] }),
    });
    const { page, stub, clock } = ui;
    await clock.runFor(420);
    await expect.poll(() => stub.heldCount('load_tarnwick_dashboard_service_status')).toBe(1);

    await page.getByRole('button', { name: 'All Wicks' }).click();
    await page.locator('.card.instance-card').nth(1).click();
    await expect.poll(() => text(page, '.dashboard-main-subtitle')).toBe('Far Away | Remote Cloud Server | 192.0.2.20');
    await clock.runFor(420);
    await expect.poll(() => text(page, '.summary-status-version')).toBe('v2026.3.1');

    await stub.release('load_tarnwick_dashboard_service_status', {
      ok: { ...SERVICE, serviceStatus: 'running', runtimeVersion: '1.0.0', latencyMs: 999 },
    });
    await clock.runFor(1_000);
    expect(await text(page, '.summary-status-version')).toBe('v2026.3.1');
    expect(await text(page, '.summary-model-latency')).toBe('Latency: 41ms');
    expect(stub.callsOf('load_tarnwick_local_setup_snapshot')).toEqual([]);
  });
});

describe('the security section', () => {
  const ALERT_PAIR = {
    alerts: [
      { id: 'fs.config.perms', title: 'Config file is world-readable', detail: 'chmod 600 the file', tone: 'danger', autoFixSupported: true, timestampMs: START },
      { id: 'gateway.bind', title: 'Gateway listens on all interfaces', detail: 'bind to loopback', tone: 'warning', autoFixSupported: false, timestampMs: START },
    ],
    lastUpdatedMs: START,
    sourceError: null,
  };

  async function openSecurity(records, commands) {
    const ui = await openDashboard({ records, commands: answers({ ...commands, load_tarnwick_dashboard_security_alerts: { ok: ALERT_PAIR }, load_tarnwick_remote_dashboard_security_alerts: { ok: ALERT_PAIR } }) });
    const { page, clock } = ui;
    await page.locator('.instance-dashboard-menu button', { hasText: 'Security' }).click();
    await expect.poll(() => text(page, '.dashboard-main-header h2')).toBe('Security');
    await clock.runFor(420);
    await expect.poll(() => page.locator('.security-page .alert-item').count()).toBe(2);
    return ui;
  }

  it('repairs a local instance after the confirmation, then reloads the overview silently', async () => {
    const ui = await openSecurity([settledLocal()], { repair_tarnwick_security_config_with_request: { hold: true } });
    const { page, stub } = ui;
    expect(await text(page, '.security-page .alert-count')).toBe('2 ACTIVE');
    expect(await text(page, '.dashboard-main-header .dashboard-add-agent-btn')).toBe('Repaire All');
    expect(await page.locator('.security-alert-repair-btn').allInnerTexts()).toEqual(['Repaired', 'Manual repair']);

    await page.locator('.security-alert-repair-btn.auto-fix').click();
    const dialog = page.locator('.delete-confirm-dialog');
    expect(await dialog.locator('h3').innerText()).toBe('Automatic security repair');
    expect(await dialog.locator('p').innerText()).toMatch(/^Tarnwick can try to auto-fix supported security findings\./);
    const before = stub.callsOf('load_tarnwick_dashboard_service_status').length;
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    // While it runs: the alert's button reads "Repairing...", the header's keeps its word; both wait.
    await expect.poll(() => stub.heldCount('repair_tarnwick_security_config_with_request')).toBe(1);
    expect(await text(page, '.security-alert-repair-btn.auto-fix')).toBe('Repairing...');
    expect(await page.locator('.security-alert-repair-btn.auto-fix').isDisabled()).toBe(true);
    const header = page.locator('.dashboard-main-header .dashboard-add-agent-btn');
    expect([await header.innerText(), await header.isDisabled()]).toEqual(['Repaire All', true]);
    await stub.release('repair_tarnwick_security_config_with_request', { ok: { success: true, message: '  ', output: null } });
    await expect.poll(() => text(page, '.security-page .skills-sync-note')).toBe('Security repair completed.');
    expect(await header.isDisabled()).toBe(false);
    expect(stub.callsOf('repair_tarnwick_security_config_with_request').map((call) => call.args)).toEqual([{ request: {} }]);
    await expect.poll(() => stub.callsOf('load_tarnwick_dashboard_service_status').length).toBe(before + 1);
    expect(await page.locator('.security-page .skills-sync-note.error').count()).toBe(0);

    // The manual notice only closes.
    await page.locator('.security-alert-repair-btn.manual').click();
    expect(await dialog.locator('h3').innerText()).toBe('Manual repair');
    expect(await dialog.locator('p').innerText()).toMatch(/^This issue requires manual repair by a qualified professional\./);
    expect(await dialog.getByRole('button').allInnerTexts()).toEqual(['Confirm']);
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    expect(await dialog.count()).toBe(0);
    expect(stub.callsOf('repair_tarnwick_security_config_with_request')).toHaveLength(1);
  });

  it('shows a failed repair after its sentence', async () => {
    const ui = await openSecurity([settledLocal()], {
      repair_tarnwick_security_config_with_request: { error: 'failed to run Tarnwick security repair (exit code: 2)' },
    });
    const { page } = ui;
    await page.locator('.dashboard-main-header .dashboard-add-agent-btn').click();
    await page.locator('.delete-confirm-dialog').getByRole('button', { name: 'Confirm' }).click();
    await expect
      .poll(() => text(page, '.security-page .skills-sync-note.error'))
      .toBe('Failed to repair security settings. failed to run Tarnwick security repair (exit code: 2)');
  });

  it('refuses the repair on an SSH instance without calling it', async () => {
    const ui = await openSecurity([vpsRecord()], {});
    const { page, stub } = ui;
    await page.locator('.security-alert-repair-btn.auto-fix').click();
    await page.locator('.delete-confirm-dialog').getByRole('button', { name: 'Confirm' }).click();
    await expect
      .poll(() => text(page, '.security-page .skills-sync-note.error'))
      .toBe('Local security repair is only available for local installation mode.');
    expect(stub.callsOf('repair_tarnwick_security_config_with_request')).toEqual([]);
    // The remote loads carried the record's connection.
    expect(stub.callsOf('load_tarnwick_remote_dashboard_security_alerts')[0].args.request).toMatchObject({ host: '192.0.2.20', port: 2200, username: 'deploy' });
    expect(stub.callsOf('load_tarnwick_local_provider_status')).toEqual([]);
  });
});

describe('in Chinese', () => {
  it('names the menu entries and the time limit in Chinese', async () => {
    const ui = await openDashboard({
      records: [settledLocal()],
      language: 'zh-CN',
      commands: answers({ load_tarnwick_system_health: { hold: true } }),
    });
    const { page, clock } = ui;
    expect(await page.locator('.instance-dashboard-menu .menu-label').allInnerTexts()).toEqual([
      '仪表盘', '智能体', '模型', '通道', '技能', '网页工具', 'Command', '安全', '备份', '卸载 Wick',
    ]);
    await clock.runFor(520 + 12_000);
    await expect.poll(() => text(page, '.dashboard-panel-sync-error')).toBe('仪表盘请求超时。');
  });
});
