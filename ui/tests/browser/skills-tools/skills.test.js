import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite } from '../harness.js';
import { vpsRecord } from '../instances/fixtures.js';
import { PROVIDER_STATUS, commandsSince, openSection, settledLocal, skillStatus } from './common.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });

const RUNTIME_TOOL = skillStatus('morvane-runtime-my-tool', { name: 'my-tool', skillKey: 'my-tool', status: 'success', installed: true });
const WEATHER = skillStatus('weather', { status: 'success', installed: true });
const GITHUB = skillStatus('github', { message: 'Missing requirements: bins: gh', recommendedInstallId: 'brew-gh' });

const localAnswers = (over = {}) => ({
  load_tarnwick_local_provider_status: PROVIDER_STATUS,
  load_tarnwick_skills_status: { ok: { statuses: [WEATHER, GITHUB, RUNTIME_TOOL] } },
  ...over,
});

// What the grid shows, card by card.
const cards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.skill-card')].map((card) => ({
      id: card.dataset.skillId,
      name: card.querySelector('.skill-name').textContent,
      tags: [...card.querySelectorAll('.skill-tag')].map((tag) => tag.textContent),
      description: card.querySelector('.skill-description').textContent,
      message: card.querySelector('.skill-foot-message').textContent,
      messageClass: card.querySelector('.skill-foot-message').className,
      button: card.querySelector('.skill-foot button').textContent,
      disabled: card.querySelector('.skill-foot button').disabled,
    })),
  );
const card = async (page, id) => (await cards(page)).find((entry) => entry.id === id);
const cardButton = (page, id) => page.locator(`.skill-card[data-skill-id="${id}"] .skill-foot button`);

describe('the Skills section of a local instance', () => {
  it('loads the status 180 ms after it shows, lists the runtime skill last and keeps it in the record', async () => {
    const ui = await openSection(suite, 'skills', { records: [settledLocal()], commands: localAnswers() });
    const { page, clock, stub } = ui;
    expect(await page.locator('.dashboard-main-header h2').innerText()).toBe('Skills');
    await clock.runFor(179);
    expect(stub.callsOf('load_tarnwick_skills_status')).toEqual([]);
    await clock.runFor(1);
    await expect.poll(() => stub.callsOf('load_tarnwick_skills_status').length).toBe(1);
    const { request } = stub.callsOf('load_tarnwick_skills_status')[0].args;
    expect(request.includeAllRuntimeSkills).toBe(true);
    expect(request.skills).toHaveLength(52);
    expect(request.skills.find((skill) => skill.id === 'github')).toEqual({ id: 'github', name: 'github', skillKey: 'github' });

    await expect.poll(() => page.locator('.dashboard-main-count').innerText()).toBe('2 installed');
    // A silent load shows no message.
    expect(await page.locator('.skills-sync-note').count()).toBe(0);
    const all = await cards(page);
    expect(all).toHaveLength(53);
    expect(all.at(-1)).toMatchObject({ id: 'morvane-runtime-my-tool', name: 'my-tool', tags: ['INSTALLED'], description: 'Skill key: my-tool', button: 'Remove' });
    // Recommended catalogue skills lead.
    expect(all.slice(0, 5).every((entry) => entry.tags.includes('RECOMMENDED'))).toBe(true);
    expect(await card(page, 'weather')).toMatchObject({ name: 'weather', description: 'Get weather and forecast snapshots.', tags: ['RECOMMENDED', 'INSTALLED'], button: 'Remove' });
    expect(await card(page, 'github')).toMatchObject({ tags: ['RECOMMENDED'], message: 'Missing requirements: bins: gh', button: 'Install' });

    await page.locator('.dashboard-skill-tag', { hasText: 'Morvane / runtime' }).click();
    await expect.poll(async () => (await cards(page)).map((entry) => entry.id)).toEqual(['morvane-runtime-my-tool']);
    expect(await page.locator('.dashboard-skill-tag.selected').innerText()).toBe('Morvane / runtime');

    await clock.runFor(2_000);
    const [stored] = await ui.storedRecords();
    expect(stored.skills).toEqual({
      selectedCategory: 'all',
      installedSkillIds: ['weather', 'morvane-runtime-my-tool'],
      statusBySkillId: expect.objectContaining({ weather: 'success', github: 'pending', 'morvane-runtime-my-tool': 'success' }),
      morvaneRuntimeSkills: [{ id: 'morvane-runtime-my-tool', name: 'my-tool', skillKey: 'my-tool' }],
    });
    // The menu badge and the header chip follow the live map.
    expect(await page.locator('.dashboard-main-status').innerText()).toBe('Configured');

    // Fresh for five minutes: leaving and coming back loads nothing.
    await page.locator('.instance-dashboard-menu button', { hasText: 'Command' }).click();
    await page.locator('.instance-dashboard-menu button', { hasText: 'Skills' }).click();
    await clock.runFor(1_000);
    expect(stub.callsOf('load_tarnwick_skills_status')).toHaveLength(1);

    await page.locator('#ui-language').selectOption('zh-CN');
    await expect.poll(() => page.locator('.dashboard-main-count').innerText()).toBe('已安装 2 个');
    expect(await card(page, 'morvane-runtime-my-tool')).toMatchObject({ name: 'my-tool', description: '技能键: my-tool' });
  });

  it('installs a skill with missing requirements through its recommended installer', async () => {
    const ui = await openSection(suite, 'skills', {
      records: [settledLocal()],
      commands: localAnswers({ apply_tarnwick_skill: { hold: true } }),
    });
    const { page, clock, stub } = ui;
    await clock.runFor(180);
    await expect.poll(async () => (await card(page, 'github'))?.message).toBe('Missing requirements: bins: gh');

    await cardButton(page, 'github').click();
    await expect.poll(() => stub.callsOf('apply_tarnwick_skill').length).toBe(1);
    expect(stub.callsOf('apply_tarnwick_skill')[0].args).toEqual({
      request: { id: 'github', name: 'github', skillKey: 'github', action: 'install', installId: 'brew-gh' },
    });
    expect(await card(page, 'github')).toMatchObject({ message: 'Installing dependencies...', button: 'Installing...', disabled: true });
    // Another card's button is ignored while one skill changes.
    await cardButton(page, 'summarize').click();
    await clock.runFor(1_399);
    expect((await card(page, 'github')).message).toBe('Installing dependencies...');
    await clock.runFor(1);
    await expect.poll(async () => (await card(page, 'github')).message).toBe('Enabling skill...');
    expect(stub.callsOf('apply_tarnwick_skill')).toHaveLength(1);

    await stub.release('apply_tarnwick_skill', {
      ok: { ...GITHUB, action: 'install', status: 'success', installed: true, installExecuted: true, message: 'Skill enabled.' },
    });
    await expect.poll(() => card(page, 'github')).toMatchObject({
      tags: ['RECOMMENDED', 'INSTALLED'],
      message: 'Skill enabled.',
      button: 'Remove',
      disabled: false,
    });
    expect(await page.locator('.dashboard-main-count').innerText()).toBe('3 installed');
    await clock.runFor(2_000);
    const [stored] = await ui.storedRecords();
    expect(stored.skills.installedSkillIds).toEqual(['weather', 'morvane-runtime-my-tool', 'github']);
    expect(stored.skills.statusBySkillId.github).toBe('success');
  });

  it('says what a loud refresh does, and keeps the grid when it fails', async () => {
    const ui = await openSection(suite, 'skills', {
      records: [settledLocal()],
      commands: localAnswers({
        load_tarnwick_skills_status: [{ hold: true }, { error: 'tarnwick not found' }],
      }),
    });
    const { page, clock, stub } = ui;
    await clock.runFor(180);
    await expect.poll(() => stub.heldCount('load_tarnwick_skills_status')).toBe(1);
    // The lazy load is silent, and the refresh waits in line behind it.
    expect(await page.locator('.skills-sync-note').count()).toBe(0);
    await page.getByRole('button', { name: 'Refresh Skills' }).click();
    await stub.release('load_tarnwick_skills_status', { ok: { statuses: [WEATHER] } });
    await expect.poll(() => page.locator('.skills-sync-note').innerText()).toBe(
      'Failed to load skills status from Tarnwick. tarnwick not found',
    );
    expect(await page.locator('.skills-sync-note').getAttribute('class')).toBe('skills-sync-note error');
    expect(await card(page, 'weather')).toMatchObject({ tags: ['RECOMMENDED', 'INSTALLED'] });
    expect(stub.callsOf('load_tarnwick_skills_status')).toHaveLength(2);
  });

  it('shows the syncing text during a loud load while nothing is installed, then the synced text', async () => {
    const ui = await openSection(suite, 'skills', {
      records: [settledLocal()],
      commands: localAnswers({ load_tarnwick_skills_status: [{ ok: { statuses: [] } }, { hold: true }] }),
    });
    const { page, clock, stub } = ui;
    await clock.runFor(180);
    await expect.poll(() => stub.callsOf('load_tarnwick_skills_status').length).toBe(1);
    await page.getByRole('button', { name: 'Refresh Skills' }).click();
    await expect.poll(() => page.locator('.skills-sync-note').innerText()).toBe('Syncing skills status from Tarnwick...');
    expect(await page.locator('.instance-dashboard-menu .dashboard-menu-status.is-loading').count()).toBe(1);
    await stub.release('load_tarnwick_skills_status', { ok: { statuses: [WEATHER] } });
    await expect.poll(() => page.locator('.skills-sync-note').innerText()).toBe('Skills status synced from Tarnwick.');
    expect(await page.locator('.dashboard-main-count').innerText()).toBe('1 installed');
  });
});

describe('the Skills section of a remote instance', () => {
  it('addresses the host, removes a skill and shows a failed install on its card', async () => {
    const record = vpsRecord({ skills: { selectedCategory: 'information', installedSkillIds: ['weather'], statusBySkillId: { weather: 'success' } } });
    const ui = await openSection(suite, 'skills', {
      records: [record],
      keyring: new Map([['rec-vps/connection.password', 'hunter2']]),
      commands: {
        load_tarnwick_remote_skills_status: { ok: { statuses: [WEATHER] } },
        apply_tarnwick_skill: (args) =>
          args.request.action === 'remove'
            ? { ok: { ...WEATHER, action: 'remove', status: 'pending', installed: false, disabled: true, installExecuted: false, message: 'Skill disabled.' } }
            : { error: 'remote skills commands failed. no route to host' },
      },
    });
    const { page, clock, stub } = ui;
    // The record's category and installed skills show before the load answers.
    expect(await page.locator('.dashboard-skill-tag.selected').innerText()).toBe('Information');
    expect(await card(page, 'weather')).toMatchObject({ tags: ['RECOMMENDED', 'INSTALLED'] });
    expect(await card(page, 'github')).toBeUndefined();

    await clock.runFor(180);
    await expect.poll(() => stub.callsOf('load_tarnwick_remote_skills_status').length).toBe(1);
    const connection = { host: '192.0.2.20', port: 2200, username: 'deploy', authMethod: 'password', password: 'hunter2', sshPrivateKey: null };
    const { request } = stub.callsOf('load_tarnwick_remote_skills_status')[0].args;
    expect(request).toMatchObject({ ...connection, includeAllRuntimeSkills: true });
    expect(request.skills).toHaveLength(52);

    await cardButton(page, 'weather').click();
    await expect.poll(() => card(page, 'weather')).toMatchObject({ tags: ['RECOMMENDED'], message: 'Skill disabled.', button: 'Install' });
    expect(stub.callsOf('apply_tarnwick_skill')[0].args.request).toEqual({
      id: 'weather',
      name: 'weather',
      skillKey: 'weather',
      action: 'remove',
      remote: connection,
    });

    await cardButton(page, 'openai-whisper').click();
    await expect.poll(() => card(page, 'openai-whisper')).toMatchObject({
      message: 'Failed to update skill. remote skills commands failed. no route to host',
      messageClass: 'skill-foot-message error',
      button: 'Install',
      disabled: false,
    });
    expect(stub.callsOf('apply_tarnwick_skill')[1].args.request).toMatchObject({ id: 'openai-whisper', action: 'install' });
    expect(stub.callsOf('apply_tarnwick_skill')[1].args.request).not.toHaveProperty('installId');
    await clock.runFor(2_000);
    const [stored] = await ui.storedRecords();
    expect(stored.skills).toMatchObject({ selectedCategory: 'information', installedSkillIds: [] });
    expect(stored.skills.statusBySkillId).toMatchObject({ weather: 'pending', 'openai-whisper': 'error' });
    expect(stored.connection.password).toBe('');
    expect(commandsSince(ui)).not.toContain('load_tarnwick_skills_status');
  });
});

describe('the hub token dialog', () => {
  const STATUS = { cliAvailable: true, configured: true, accountLabel: 'ana', message: 'ok' };

  it('shows a configured token, keeps it, and times out a save after 20 s', async () => {
    const ui = await openSection(suite, 'skills', {
      records: [settledLocal()],
      commands: localAnswers({ load_morvane_token_status: { ok: STATUS }, save_morvane_token: { hold: true } }),
    });
    const { page, clock, stub } = ui;
    await page.locator('.skills-morvane-btn').click();
    const dialog = page.locator('.agent-dialog.morvane-token-dialog');
    await dialog.waitFor();
    await expect.poll(() => dialog.locator('.morvane-token-dialog-identity').count()).toBe(1);
    expect(stub.callsOf('load_morvane_token_status').map((call) => call.args)).toEqual([{ request: {} }]);
    expect(await dialog.locator('h3').innerText()).toBe('Configure Morvane Token');
    expect(await dialog.locator('.morvane-token-dialog-note').innerText()).toBe(
      'A Morvane token is already configured for this instance. Keep using it, or enter a new token below to update it.',
    );
    expect(await dialog.locator('.morvane-token-dialog-note').getAttribute('class')).toBe('morvane-token-dialog-note error');
    expect(await dialog.locator('.morvane-token-dialog-identity').innerText()).toBe('Current Morvane identity: ana');
    expect(await dialog.locator('.morvane-token-dialog-status').innerText()).toBe('ok');
    expect(await dialog.locator('button.primary').innerText()).toBe('Update');
    expect(await dialog.locator('button.primary').isDisabled()).toBe(true);

    await dialog.getByRole('button', { name: 'Continue using current configuration' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await page.locator('.skills-sync-note').innerText()).toBe('Continuing to use the previously configured Morvane token.');

    await page.locator('.skills-morvane-btn').click();
    await expect.poll(() => dialog.locator('button.primary').innerText()).toBe('Update');
    await dialog.locator('input[type="password"]').fill('  mrv_new  ');
    await dialog.locator('button.primary').click();
    await expect.poll(() => dialog.locator('button.primary').innerText()).toBe('Saving...');
    expect(stub.callsOf('save_morvane_token').map((call) => call.args)).toEqual([{ request: { token: 'mrv_new' } }]);
    expect(await dialog.locator('.morvane-token-dialog-status').innerText()).toBe(
      'Checking/installing the morvane CLI if needed, then saving the token...',
    );
    expect(await dialog.getByRole('button', { name: 'Close' }).isDisabled()).toBe(true);
    await clock.runFor(19_999);
    expect(await dialog.locator('button.primary').innerText()).toBe('Saving...');
    await clock.runFor(1);
    await expect.poll(() => dialog.locator('.morvane-token-dialog-status').innerText()).toBe('Dashboard request timed out.');
    expect(await dialog.locator('.morvane-token-dialog-status').getAttribute('class')).toBe('morvane-token-dialog-status error');
    // After a failed save the button stays off until the dialog opens again.
    expect(await dialog.locator('button.primary').isDisabled()).toBe(true);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it('saves a first token on a remote instance and shows the answer in the section', async () => {
    const ui = await openSection(suite, 'skills', {
      records: [vpsRecord()],
      keyring: new Map([['rec-vps/connection.password', 'hunter2']]),
      commands: {
        load_tarnwick_remote_skills_status: { ok: { statuses: [] } },
        load_morvane_token_status: [{ ok: { cliAvailable: false, configured: false, accountLabel: null, message: 'No saved Morvane token detected.' } }, { error: 'ssh: connection refused' }],
        save_morvane_token: { ok: { configured: true, accountLabel: 'ana', message: 'Morvane token saved.' } },
      },
    });
    const { page, stub } = ui;
    const dialog = page.locator('.morvane-token-dialog');
    await page.locator('.skills-morvane-btn').click();
    await expect.poll(() => dialog.locator('.morvane-token-dialog-status').innerText().catch(() => '')).toBe('No saved Morvane token detected.');
    expect(await dialog.locator('.morvane-token-dialog-note').innerText()).toBe(
      'When you click Save, Studio will check for the morvane CLI. If it is missing, it will try to install it silently in the background first, then save your token.',
    );
    expect(await dialog.locator('button.primary').innerText()).toBe('Save configuration');
    await dialog.locator('input[type="password"]').fill('mrv_1');
    await dialog.locator('button.primary').click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => page.locator('.skills-sync-note').innerText()).toBe('Morvane token saved.');
    const connection = { host: '192.0.2.20', port: 2200, username: 'deploy', authMethod: 'password', password: 'hunter2', sshPrivateKey: null };
    expect(stub.callsOf('load_morvane_token_status')[0].args).toEqual({ request: { remote: connection } });
    expect(stub.callsOf('save_morvane_token')[0].args).toEqual({ request: { token: 'mrv_1', remote: connection } });

    // A failed status load stays inside the dialog and leaves Save off.
    await page.locator('.skills-morvane-btn').click();
    await expect.poll(() => dialog.locator('.morvane-token-dialog-status').innerText().catch(() => '')).toBe('ssh: connection refused');
    await dialog.locator('input[type="password"]').fill('mrv_2');
    expect(await dialog.locator('button.primary').isDisabled()).toBe(true);
  });
});
