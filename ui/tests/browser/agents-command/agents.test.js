import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite, screenshotPath } from '../harness.js';
import { localRecord, vpsRecord } from '../instances/fixtures.js';
import { openSection } from './open.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const OPS = { id: 'ops', workspace: '', agentDir: '', model: 'openai/gpt-4o', modelProvider: null, modelName: null, bindingsCount: 0, isDefault: false, routes: [] };

const openAgents = (options) =>
  openSection(suite, options, 'Agents', (page) => expect.poll(() => page.locator('.dashboard-main-header h2').innerText()).toBe('Agents'));

// Each card as a person reads it.
const cards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.agent-card')].map((card) => ({
      name: card.querySelector('.agent-card-name').textContent,
      role: card.querySelector('.agent-card-role').textContent,
      status: card.querySelector('.agent-card-status').textContent,
      meta: [...card.querySelectorAll('.agent-meta-row')].map((row) => row.textContent),
      bindings: [...card.querySelectorAll('.agent-binding-tag')].map((tag) => tag.textContent),
      foot: [...card.querySelectorAll('.agent-card-foot span')].map((item) => item.textContent),
    })),
  );

describe('the agents list', () => {
  it('of a local record without agents shows the runtime list and keeps it in the record', async () => {
    const ui = await openAgents({ records: [localRecord()], commands: { load_tarnwick_agents_list: { ok: { agents: [OPS] } } } });
    const { page, stub, clock } = ui;
    // Until the runtime answers, the record's empty list shows.
    expect(await page.locator('.agents-empty-panel p').innerText()).toBe('No agents yet. Click Add Agent to create one.');
    await clock.runFor(649);
    expect(stub.callsOf('load_tarnwick_agents_list')).toEqual([]);
    await clock.runFor(1);
    await expect.poll(() => stub.callsOf('load_tarnwick_agents_list').map((call) => call.args)).toEqual([{}]);
    await expect.poll(() => cards(page)).toEqual([
      {
        name: 'ops',
        role: 'Agent',
        status: 'Configured',
        meta: ['Agent SettingAgent', 'Associated ChannelN/A', 'Model ProviderOpenAI', 'Default Modelgpt-4o'],
        bindings: ['default (no explicit rules)'],
        foot: ['Workspace: ~/.tarnwick/workspace', 'Agent Directory: ~/.tarnwick/agents/ops', 'Independent Agent: No', 'Source Type: custom agent'],
      },
    ]);
    expect(await page.locator('.dashboard-main-count').innerText()).toBe('1 agents');
    // The first load of an instance is loud.
    expect(await page.locator('.agents-page .skills-sync-note').innerText()).toBe('Agents loaded from Tarnwick.');
    await clock.runFor(2_000);
    const [saved] = await ui.storedRecords();
    expect(saved.agents.map((agent) => [agent.id, agent.name, agent.modelProvider, agent.modelIds, agent.source])).toEqual([
      ['runtime-ops', 'ops', 'openai', ['gpt-4o'], 'custom'],
    ]);
    const shot = screenshotPath('ui-agents-command-en-US.png');
    if (shot) await page.screenshot({ path: shot });
    await page.locator('.lang-select').selectOption('zh-CN');
    await expect.poll(() => page.locator('.dashboard-main-count').innerText()).toBe('1 个 Agent');
    const zhShot = screenshotPath('ui-agents-command-zh-CN.png');
    if (zhShot) await page.screenshot({ path: zhShot });
  });

  it('of a vps record asks the host with its connection; a failure shows the record data', async () => {
    const known = { id: 'agent-scout-x1y2z', name: 'scout', appellation: 'Scout', role: 'Researcher', identity: 'Role setting: Researcher.', channelProvider: 'telegram', linkedChannelProviderIds: ['telegram'], channelBindings: ['telegram'], modelProvider: 'anthropic', modelIds: [], workspace: '~/.tarnwick/workspace/agents/scout', agentDir: '~/.tarnwick/agents/scout/agent', isolated: true, status: 'ready', source: 'custom' };
    const ui = await openAgents({
      records: [vpsRecord({ agents: [known] })],
      keyring: new Map([['rec-vps/connection.password', 'vps-pass-1']]),
      commands: { load_tarnwick_remote_agents_list: [{ error: 'failed to run remote tarnwick agents list (exit code: 127). <i>not found</i>' }, { ok: { agents: [] } }] },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(650);
    await expect.poll(() => page.locator('.agents-page .skills-sync-note.error').count()).toBe(1);
    expect(await page.locator('.agents-page .skills-sync-note').innerText()).toBe('Failed to load agents from Tarnwick. Showing local record data.');
    expect(stub.callsOf('load_tarnwick_remote_agents_list')[0].args).toEqual({
      request: { host: '192.0.2.20', port: 2200, username: 'deploy', authMethod: 'password', password: 'vps-pass-1', sshPrivateKey: null },
    });
    expect(await cards(page)).toEqual([
      {
        name: 'scout',
        role: 'Researcher',
        status: 'Configured',
        meta: ['Agent SettingResearcher', 'Associated ChannelTelegram', 'Model ProviderAnthropic', 'Default ModelN/A'],
        bindings: ['telegram'],
        foot: ['Workspace: ~/.tarnwick/workspace/agents/scout', 'Agent Directory: ~/.tarnwick/agents/scout/agent', 'Independent Agent: Yes', 'Source Type: custom agent'],
      },
    ]);

    // The refresh button loads again, after the one before it; an empty runtime list shows the empty panel.
    await page.getByRole('button', { name: 'Refresh Agents' }).click();
    await expect.poll(() => page.locator('.agents-empty-panel p').count()).toBe(1);
    expect(await page.locator('.agents-empty-panel p').innerText()).toBe('No agents yet. Click Add Agent to create one.');
    expect(await page.locator('.dashboard-main-count').innerText()).toBe('0 agents');
  });
});

describe('creating and deleting agents', () => {
  const NIGHT_OWL = { ...OPS, id: 'Night-Owl', model: null, workspace: '~/.tarnwick/workspace', agentDir: '~/.tarnwick/agents/night-owl/agent' };

  it('proposes a free name, creates the agent and opens its details after the list load', async () => {
    const record = localRecord({ role: { title: 'Support Desk' }, agents: [{ id: 'agent-support-desk-aaaaa', name: 'support-desk', role: 'Support', status: 'ready', source: 'custom' }] });
    const ui = await openAgents({
      records: [record],
      commands: {
        load_tarnwick_agents_list: [{ ok: { agents: [{ ...OPS, id: 'support-desk' }] } }, { ok: { agents: [{ ...OPS, id: 'support-desk' }, NIGHT_OWL] } }],
        create_tarnwick_agent: { ok: { agentId: 'Night-Owl', name: 'Night-Owl', workspace: '~/.tarnwick/workspace', agentDir: '~/.tarnwick/agents/night-owl/agent', bindingsAdded: 0 } },
      },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(650);
    await expect.poll(() => stub.callsOf('load_tarnwick_agents_list').length).toBe(1);
    await page.getByRole('button', { name: 'Add Agent' }).click();
    const dialog = page.locator('.agent-dialog');
    expect(await dialog.locator('h3').innerText()).toBe('Add Agent');
    expect(await dialog.locator('.agent-name-input').inputValue()).toBe('support-desk-2');
    const create = dialog.getByRole('button', { name: 'Create Agent' });
    expect(await create.isDisabled()).toBe(true);

    await dialog.locator('.agent-name-input').fill('Night-Owl');
    await dialog.locator('.agent-role-input').fill('Watches the queue at night');
    await dialog.locator('.agent-appellation-input').fill('Owl');
    await dialog.getByText('Independent Agent', { exact: true }).click();
    await create.click();
    await expect.poll(() => stub.callsOf('create_tarnwick_agent').map((call) => call.args)).toEqual([
      { request: { agentId: 'Night-Owl', workspace: '~/.tarnwick/workspace', agentDir: '~/.tarnwick/agents/night-owl/agent', bindings: [] } },
    ]);
    await expect.poll(() => stub.callsOf('load_tarnwick_agents_list').length).toBe(2);
    const details = page.locator('.agent-details-dialog');
    await expect.poll(() => details.locator('.agent-details-value').first().innerText()).toBe('Night-Owl');
    expect(await details.locator('.agent-details-row').allInnerTexts()).toEqual(
      expect.arrayContaining(['Role\nWatches the queue at night', 'Role Appellation\nOwl', 'Independent Agent\nNo', 'Source Type\ncustom agent']),
    );
    expect(await page.locator('.agent-dialog').count()).toBe(0);
    expect(await page.locator('.agent-card-name').allInnerTexts()).toEqual(['support-desk', 'Night-Owl']);
    await clock.runFor(2_000);
    const [saved] = await ui.storedRecords();
    expect(saved.agents.map((agent) => [agent.name, agent.workspace, agent.isolated])).toEqual([
      ['support-desk', '~/.tarnwick/workspace', false],
      ['Night-Owl', '~/.tarnwick/workspace', false],
    ]);
    expect(saved.agents[1].id).toMatch(/^agent-night-owl-[0-9a-z]{5}$/);
  });

  it('a failed delete keeps the confirmation open with the error', async () => {
    const ui = await openAgents({
      records: [localRecord()],
      commands: { load_tarnwick_agents_list: { ok: { agents: [OPS] } }, delete_tarnwick_agent: { error: 'agent not found' } },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(650);
    await expect.poll(() => page.locator('.agent-card').count()).toBe(1);
    await page.locator('.agent-card-status-btn').click();
    expect(await page.locator('.agent-dialog h3').innerText()).toBe('Edit Agent');
    await page.getByRole('button', { name: 'Delete Agent' }).click();
    const confirm = page.locator('.agent-delete-dialog');
    expect(await confirm.locator('strong').innerText()).toBe('ops');
    await confirm.getByRole('button', { name: 'Delete', exact: true }).click();
    await expect.poll(() => confirm.locator('.delete-confirm-error').count()).toBe(1);
    expect(await confirm.locator('.delete-confirm-error').innerText()).toBe('Failed to delete Tarnwick agent. agent not found');
    expect(stub.callsOf('delete_tarnwick_agent').map((call) => call.args)).toEqual([{ request: { agentId: 'ops' } }]);
    expect(await page.locator('.agent-card').count()).toBe(1);
  });

  it('an edit saves into the record and the list without a call', async () => {
    const ui = await openAgents({ records: [localRecord()], commands: { load_tarnwick_agents_list: { ok: { agents: [OPS] } } } });
    const { page, stub, clock } = ui;
    await clock.runFor(650);
    await expect.poll(() => page.locator('.agent-card').count()).toBe(1);
    const before = stub.calls.length;
    await page.locator('.agent-card-status-btn').click();
    const dialog = page.locator('.agent-dialog');
    expect(await dialog.locator('.agent-name-input').inputValue()).toBe('ops');
    expect(await dialog.locator('.agent-appellation-input').inputValue()).toBe('ops');
    await dialog.locator('.agent-role-input').fill('Operator');
    await dialog.getByRole('button', { name: 'Save Agent' }).click();
    expect(await page.locator('.agent-dialog').count()).toBe(0);
    expect(await page.locator('.agent-card-role').innerText()).toBe('Operator');
    expect(await page.locator('.agent-card-foot span').allInnerTexts()).toEqual([
      'Workspace: ~/.tarnwick/workspace',
      'Agent Directory: ~/.tarnwick/agents/ops/agent',
      'Independent Agent: No',
      'Source Type: custom agent',
    ]);
    await clock.runFor(2_000);
    expect(stub.calls.slice(before).map((call) => call.cmd)).toEqual([]);
    const [saved] = await ui.storedRecords();
    expect(saved.agents.map((agent) => [agent.id, agent.role, agent.identity])).toEqual([
      ['runtime-ops', 'Operator', 'Role setting: Operator; appellation: ops; independent mode: no.'],
    ]);
  });
});
