import { describe, expect, it } from 'vitest';
import {
  DEFAULT_BINDING,
  agentSetting,
  agentSlug,
  bindingTags,
  channelLabel,
  boundTo,
  channelIdentity,
  channelOptionLabel,
  configuredChannels,
  configuredProviders,
  createForm,
  formOutcome,
  mapRuntimeAgent,
  modelProviderLabel,
  proposedAgentName,
} from '../../../src/dashboard/agents/agentRules.js';
import { defaultAgent } from '../../../src/store/instanceRecords.js';

const runtime = (over = {}) => ({ id: 'ops', workspace: '', agentDir: '', model: null, modelProvider: null, modelName: null, bindingsCount: 0, isDefault: false, routes: [], ...over });
const record = (over = {}) => ({ id: 'rec-1', role: { title: 'Support Desk', responsibilities: '', traits: 'calm' }, ...over });

describe('a runtime agent as a record entry', () => {
  const models = [
    ['provider/model split', { model: 'openai/gpt-4o' }, 'openai', ['gpt-4o']],
    ['the runtime provider and name win', { model: 'openai/gpt-4o', modelProvider: ' anthropic ', modelName: ' claude ' }, 'anthropic', ['claude']],
    ['a model without a provider', { model: 'gpt-4o' }, 'none', ['gpt-4o']],
    ['no model', {}, 'none', []],
    ['split at the first slash only', { model: 'openrouter/meta/llama' }, 'openrouter', ['meta/llama']],
  ];
  it.each(models)('%s', (_, over, provider, modelIds) => {
    expect(mapRuntimeAgent(runtime(over), record())).toMatchObject({ modelProvider: provider, modelIds });
  });

  it('a custom agent the record does not know', () => {
    expect(mapRuntimeAgent(runtime({ model: 'openai/gpt-4o' }), record())).toStrictEqual({
      id: 'runtime-ops',
      name: 'ops',
      appellation: 'ops',
      role: 'Agent',
      identity: 'calm',
      channelProvider: 'none',
      linkedChannelProviderIds: [],
      channelBindings: [DEFAULT_BINDING],
      modelProvider: 'openai',
      modelIds: ['gpt-4o'],
      workspace: '~/.tarnwick/workspace',
      agentDir: '~/.tarnwick/agents/ops',
      isolated: false,
      status: 'ready',
      source: 'custom',
    });
  });

  it('the runtime default agent with routes and a record without agents', () => {
    const entry = mapRuntimeAgent(runtime({ id: 'main', isDefault: true, routes: [' telegram:123 ', '', 'feishu'], workspace: ' /srv/ws ', agentDir: '/srv/a' }), record({ role: {} }));
    expect(entry).toMatchObject({
      id: 'runtime-main',
      role: 'Assistant',
      source: 'default',
      channelBindings: ['telegram:123', 'feishu'],
      identity: 'telegram:123; feishu',
      workspace: '/srv/ws',
      agentDir: '/srv/a',
    });
  });

  it('keeps what the record knows of an agent of the same name', () => {
    const known = { id: 'agent-ops-abcde', name: ' OPS ', appellation: 'Opsy', role: 'Operator', identity: 'Role setting: x.', channelBindings: ['slack'], isolated: true, source: 'custom' };
    expect(mapRuntimeAgent(runtime(), record({ agents: [known] }))).toMatchObject({
      id: 'agent-ops-abcde',
      name: 'ops',
      appellation: 'Opsy',
      role: 'Operator',
      identity: 'Role setting: x.',
      channelBindings: ['slack'],
      isolated: true,
    });
    expect(mapRuntimeAgent(runtime({ isDefault: true }), record({ role: { title: ' Concierge ' } }))).toMatchObject({ role: 'Concierge', identity: 'Tarnwick agent.' });
  });
});

describe('names', () => {
  const slugs = [
    ['Research-Bot', 'research-bot'],
    ['  Night Owl  ', 'night-owl'],
    ['a__b--c', 'a__b-c'],
    ['--Ünïcode!!', 'n-code'],
    ['***', 'agent-42'],
  ];
  it.each(slugs)('the slug of %j is %j', (text, slug) => {
    expect(agentSlug(text, 42)).toBe(slug);
  });

  const proposals = [
    ['the role title when free', record({ agents: [] }), 'support-desk'],
    ['the next number when taken', record({ agents: [{ name: 'support-desk' }] }), 'support-desk-2'],
    ['past every taken number, any case', record({ role: { title: 'Assistant' }, agents: [{ name: 'ASSISTANT' }, { name: 'assistant-2' }] }), 'assistant-3'],
    ['"agent" without a role title', record({ role: {}, agents: [] }), 'agent'],
    ['the built-in main counts when the record has no list', record({ role: { title: 'Main' } }), 'main-2'],
  ];
  it.each(proposals)('%s', (_, subject, name) => {
    expect(proposedAgentName(subject, 42)).toBe(name);
  });

  it('the built-in default agent trims the role name', () => {
    expect(defaultAgent({ id: 'r', role: { name: '  Ada ' } }).appellation).toBe('Ada');
    expect(defaultAgent({ id: 'r', role: { name: '   ' } }).appellation).toBe('Assistant');
  });
});

describe('what a card shows', () => {
  it('labels, bindings and the agent setting', () => {
    expect(channelLabel('telegram')).toBe('catalog.channel_provider.telegram.label');
    expect(channelLabel('my_custom-chan')).toBe('My Custom Chan');
    expect(channelLabel('none')).toBe('N/A');
    expect(modelProviderLabel('openai')).toBe('catalog.model_provider.openai.label');
    expect(modelProviderLabel('')).toBe('N/A');
    expect(bindingTags({ channelBindings: [' main ', ''] })).toEqual([DEFAULT_BINDING]);
    expect(bindingTags({ channelBindings: ['main', 'slack'] })).toEqual(['main', 'slack']);
    expect(agentSetting({ source: 'default', identity: '' }, 'zh-CN')).toBe('默认 Tarnwick 助手 Agent。');
    expect(agentSetting({ source: 'custom', role: ' ' }, 'en-US')).toBe('N/A');
    expect(agentSetting({ source: 'custom', role: 'Ops' }, 'en-US')).toBe('Ops');
  });
});

describe('the dialog', () => {
  const subject = record({
    models: { provider: 'openai', providerStatus: { nosuch: 'success', openai: 'success', anthropic: 'error' }, selectedModelIds: ['not-a-model', 'gpt-5.4-pro'] },
    channel: { provider: 'telegram', tested: true, providerStatus: { slack: 'success', 'my-own': 'success', feishu: 'success' }, settings: {} },
    agents: [],
  });

  it('starts from the configured providers, channels and models', () => {
    expect(configuredProviders(subject)).toEqual(['openai']);
    expect(configuredChannels(subject)).toEqual(['feishu', 'slack', 'my-own']);
    expect(configuredChannels(record({ channel: { provider: 'telegram', tested: true, providerStatus: {} } }))).toEqual(['telegram']);
    expect(configuredChannels(record({ channel: { provider: 'telegram', tested: false, providerStatus: {} } }))).toEqual([]);
    expect(createForm(subject, 42)).toEqual({
      agentName: 'support-desk',
      role: '',
      appellation: '',
      modelProvider: 'openai',
      modelId: 'gpt-5.4-pro',
      linkedChannelProviders: ['feishu'],
      isolated: true,
    });
  });

  const outcomes = [
    [
      'independent, with a model',
      { agentName: ' Research Bot ', role: ' R ', appellation: 'Rb', modelProvider: 'openai', modelId: 'gpt-5.4-pro', linkedChannelProviders: ['slack', ' ', 'slack'], isolated: true },
      'en-US',
      { name: 'Research Bot', slug: 'research-bot', workspace: '~/.tarnwick/workspace/agents/research-bot', agentDir: '~/.tarnwick/agents/research-bot/agent', model: 'gpt-5.4-pro', linked: ['slack'], identity: 'Role setting: R; appellation: Rb; independent mode: yes.' },
    ],
    [
      'shared workspace, a provider that is not configured',
      { agentName: 'Night-Owl', role: '值守', appellation: '猫头鹰', modelProvider: 'anthropic', modelId: 'x', linkedChannelProviders: [], isolated: false },
      'zh-CN',
      { name: 'Night-Owl', workspace: '~/.tarnwick/workspace', agentDir: '~/.tarnwick/agents/night-owl/agent', provider: '', model: '', identity: '角色设定：值守；角色称呼：猫头鹰；完全独立 Agent：否。' },
    ],
  ];
  it.each(outcomes)('saving: %s', (_, form, language, expected) => {
    expect(formOutcome(subject, form, language, 42)).toMatchObject(expected);
  });
});

describe('channel options', () => {
  const subject = record({ id: 'abcdef123456', channel: { provider: 'telegram', settings: { botToken: 'secret', chatId: ' 998877 ', title: 'Night Desk' } } });
  const t = (key) => ({ 'app.bound_to': 'Bound to', 'catalog.channel_provider.slack.label': 'Slack' })[key] ?? key;

  it('name and account from the settings, else the label and a made-up account', () => {
    expect(channelIdentity(subject, 'telegram')).toEqual({ name: 'Night Desk', account: '998877' });
    expect(channelIdentity(subject, 'slack')).toEqual({ name: '', account: 'slack-abcdef12' });
    // The Channel section's unsaved values count over the record's.
    expect(channelIdentity(subject, 'telegram', { telegram: { title: 'Day Desk' } })).toEqual({ name: 'Day Desk', account: '998877' });
    expect(channelIdentity(subject, 'slack', { slack: { channel: '#ops' } })).toEqual({ name: '', account: '#ops' });
    expect(channelIdentity(record({ id: '', channel: { provider: 'x', settings: { groupId: 'g1', apiKeyId: 'k' } } }), 'x')).toEqual({ name: '', account: 'g1' });
    expect(channelIdentity(record({ channel: { provider: 'irc', settings: { channels: '#a, #b' } } }), 'irc').account).toBe('#a');
  });

  const bindings = [
    ['linked and bound by the account', { linkedChannelProviderIds: ['telegram'], channelBindings: ['telegram:998877'] }, true],
    ['linked through channelProvider', { linkedChannelProviderIds: [], channelProvider: 'telegram', channelBindings: ['998877'] }, true],
    ['only default bindings', { linkedChannelProviderIds: ['telegram'], channelBindings: ['main', 'default (no explicit rules)', '*'] }, false],
    ['another account', { linkedChannelProviderIds: ['telegram'], channelBindings: ['telegram:111'] }, false],
    ['not linked', { linkedChannelProviderIds: ['slack'], channelBindings: ['998877'] }, false],
  ];
  it.each(bindings)('%s', (_, agent, bound) => {
    expect(boundTo(agent, 'telegram', '998877')).toBe(bound);
  });

  it('labels with the bound agents in each language', () => {
    const agents = [{ name: 'a', linkedChannelProviderIds: ['telegram'], channelBindings: ['998877'] }, { name: 'b', linkedChannelProviderIds: ['telegram'], channelBindings: ['tg-998877'] }];
    expect(channelOptionLabel(subject, agents, 'telegram', t, 'en-US')).toBe('Night Desk（998877） - Bound to a, b');
    expect(channelOptionLabel(subject, agents, 'telegram', t, 'zh-CN')).toBe('Night Desk（998877） -已绑定a、b');
    expect(channelOptionLabel(subject, [], 'slack', t, 'en-US')).toBe('Slack（slack-abcdef12）');
  });
});
