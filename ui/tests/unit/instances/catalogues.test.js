import { describe, expect, it } from 'vitest';
import CATALOGUE from '../../../src/catalog/modelProviders.json';
import {
  DEFAULT_MODEL_PROVIDER_ID,
  FALLBACK_PROVIDER,
  MODEL_PROVIDERS,
  allModelProviderIds,
  modelName,
  modelProviderById,
  providerAliasIds,
  providerOfModelRef,
  providerOwnsModelRef,
  providersFrom,
} from '../../../src/catalog/modelProviders.js';
import { CHANNELS, CHANNEL_CATALOGUE, channelById } from '../../../src/catalog/channels.js';
import { WEB_TOOLS, webToolById } from '../../../src/catalog/webTools.js';
import {
  fieldRequired,
  initialSettings,
  inputKind,
  missingRequiredFields,
  pluginIdOf,
  pluginInstallSpecOf,
  shownValue,
  visibleFields,
} from '../../../src/catalog/rules.js';
import {
  SKILL_CATALOGUE,
  SKILL_CATEGORIES_IN_USE,
  SKILL_LOOKUP_ITEMS,
  runtimeSkillItem,
  skillLookupItem,
} from '../../../src/catalog/skills.js';
import '../../../src/catalog/fieldTypes.js';
import { isSecretField, secretMembers } from '../../../src/store/secrets.js';
import { DICTIONARIES } from '../../../src/i18n/dictionaries.js';
import { translate } from '../../../src/i18n/translate.js';

const ids = (entries) => entries.map((entry) => entry.id);

describe('the model provider catalogue', () => {
  it('holds 38 providers, shown from kimi-coding on, with kimi-coding as the default', () => {
    expect(MODEL_PROVIDERS).toHaveLength(38);
    expect(new Set(ids(MODEL_PROVIDERS)).size).toBe(38);
    expect(ids(MODEL_PROVIDERS).slice(0, 10)).toEqual([
      'kimi-coding',
      'moonshot',
      'glm',
      'minimax',
      'modelstudio',
      'openai',
      'anthropic',
      'openai-codex',
      'google',
      // then catalogue order, without those already shown
      'opencode',
    ]);
    expect(ids(MODEL_PROVIDERS).at(-1)).toBe('custom-provider');
    expect(DEFAULT_MODEL_PROVIDER_ID).toBe('kimi-coding');
  });

  it.each([
    ['an unknown id', 'no-such-provider', 'kimi-coding'],
    ['no id', undefined, 'kimi-coding'],
    ['a known id', 'chutes', 'chutes'],
  ])('resolves %s', (_, id, expected) => {
    expect(modelProviderById(id).id).toBe(expected);
  });

  it('falls back to one built-in OpenAI entry when the catalogue is empty', () => {
    expect(providersFrom([])).toEqual([FALLBACK_PROVIDER]);
    expect(FALLBACK_PROVIDER).toMatchObject({
      id: 'openai',
      label: 'OpenAI',
      icon: '✦',
      category: 'built-in',
      apiAdapter: 'openai-completions',
      supportsCustomProviderConfig: true,
      requiresProviderConfig: false,
      defaultAuthOptionId: 'api-key',
      authOptions: [{ id: 'api-key', label: 'API Key', mode: 'api-key', envVar: 'OPENAI_API_KEY' }],
      models: [{ id: 'gpt-4o', name: 'gpt-4o', recommended: true }],
    });
    expect(FALLBACK_PROVIDER.defaultBaseUrl).toMatch(/^https:\/\/.+\/v1$/);
  });

  it.each([
    ['minimax', ['minimax', 'minimax-portal']],
    ['chutes', ['chutes']],
    ['google', ['google', 'google-gemini-cli']],
    ['github-copilot', ['github-copilot']],
    ['qwen-portal', ['qwen-portal']],
  ])('gives %s the alias ids %j', (id, aliases) => {
    expect(providerAliasIds(modelProviderById(id))).toEqual(aliases);
  });

  it('asks about 40 provider ids: the 38 and the two sign-in ids of their own', () => {
    const all = allModelProviderIds();
    expect(all).toHaveLength(40);
    expect(new Set(all).size).toBe(40);
    expect(all.filter((id) => !ids(MODEL_PROVIDERS).includes(id)).sort()).toEqual(['google-gemini-cli', 'minimax-portal']);
  });

  it.each([
    ['bailian/qwen3-max-2026-01-23', 'modelstudio'],
    ['bailian/qwen3-coder-plus', 'modelstudio'],
    ['modelstudio/qwen3-coder-plus', 'modelstudio'],
    ['minimax-portal/MiniMax-M2.5', 'minimax'],
    ['google-gemini-cli/gemini-3-flash-preview', 'google'],
    ['openai/gpt-4o', 'openai'],
    ['openai-codex/gpt-5.4', 'openai-codex'],
    ['bailian', null],
    ['nobody/model', null],
  ])('gives the reference %s to %s', (ref, owner) => {
    expect(providerOfModelRef(ref)?.id ?? null).toBe(owner);
  });

  it('does not let a provider own another alias prefix', () => {
    expect(providerOwnsModelRef(modelProviderById('openai'), 'openai-codex/gpt-5.4')).toBe(false);
    expect(providerOwnsModelRef(modelProviderById('minimax'), 'bailian/x')).toBe(false);
  });

  it('looks model names up, else answers the model id', () => {
    expect(modelName('openai', 'gpt-4o')).toBe('gpt-4o');
    expect(modelName('openai', 'gpt-unknown')).toBe('gpt-unknown');
    expect(modelName('nobody', 'x')).toBe('x');
  });

  it('keeps every key of the option rows', () => {
    const option = (provider, id) => modelProviderById(provider).authOptions.find((o) => o.id === id);
    expect(option('google', 'gemini-cli-oauth')).toMatchObject({
      mode: 'oauth',
      oauthProviderId: 'google-gemini-cli',
      oauthMethodId: 'oauth',
      oauthProfileMode: 'oauth',
      remoteAuthFlow: 'ssh-tunnel-browser',
      remoteCallbackPort: 1455,
      providerIdOverride: 'google-gemini-cli',
      requiredPluginId: 'google-gemini-cli-auth',
      requiresCredential: false,
    });
    expect(option('github-copilot', 'github-device-login')).toMatchObject({
      mode: 'token',
      oauthLoginCommand: 'github-copilot',
      oauthProfileMode: 'token',
    });
    expect(option('minimax', 'global-api-key').providerConfigExtras).toEqual({ authHeader: true });
    expect(option('moonshot', 'cn-api-key').defaultBaseUrl).not.toBe(option('moonshot', 'global-api-key').defaultBaseUrl);
    expect(option('glm', 'coding-cn-api-key').defaultBaseUrl).toMatch(/\/api\/coding\/paas\/v4$/);
    expect(modelProviderById('ollama').defaultBaseUrl).toBe('http://127.0.0.1:11434');
    expect(modelProviderById('custom-provider').defaultBaseUrl).toBe('http://localhost:4000/v1');
    // Every base address is a whole address: no host left unresolved.
    for (const provider of MODEL_PROVIDERS) {
      for (const url of [provider.defaultBaseUrl, ...provider.authOptions.map((o) => o.defaultBaseUrl)].filter(Boolean))
        expect(url).toMatch(/^https?:\/\/[a-z0-9.-]+(:\d+)?(\/|$)/);
      expect(provider.docsUrl).toMatch(/^https:\/\/[^/]+\/(providers|concepts|gateway)\//);
      expect(provider.models.filter((m) => m.recommended).map((m) => m.id)).toEqual([provider.models[0].id]);
    }
  });

  it('is stored as one JSON array in catalogue order', () => {
    expect(Array.isArray(CATALOGUE)).toBe(true);
    expect(CATALOGUE[0].id).toBe('openai');
    expect(CATALOGUE.at(-1).id).toBe('custom-provider');
  });
});

describe('the channel and web-tool catalogues', () => {
  it('hold 23 channels from feishu on and 7 tools from brave on', () => {
    expect(CHANNELS).toHaveLength(23);
    expect(ids(CHANNELS).slice(0, 7)).toEqual(['feishu', 'telegram', 'tarnwick-weixin', 'whatsapp', 'webchat', 'imessage', 'bluebubbles']);
    expect(ids(WEB_TOOLS)).toEqual(['brave', 'firecrawl', 'perplexity', 'gemini', 'grok', 'kimi', 'tavily']);
    expect(channelById('no-such-channel').id).toBe('feishu');
    expect(webToolById('no-such-tool').id).toBe('brave');
    expect(channelById('nextcloud-talk').label).toBe('catalog.channel_provider.nextcloud_talk.label');
  });

  const slack = channelById('slack');
  it.each([
    ['socket', ['mode', 'botToken', 'appToken'], ['botToken', 'appToken']],
    ['http', ['mode', 'botToken', 'signingSecret'], ['botToken', 'signingSecret']],
  ])('the Slack form with mode %s shows %j and requires %j', (mode, shown, required) => {
    const settings = { mode, botToken: '', appToken: 'xapp-kept', signingSecret: '' };
    expect(visibleFields(slack, settings).map((f) => f.key)).toEqual(shown);
    expect(missingRequiredFields(slack, settings).map((f) => f.key)).toEqual(
      required.filter((key) => !(key === 'appToken' && mode === 'socket')),
    );
    const hidden = slack.minimalFields.find((f) => !shown.includes(f.key));
    expect(fieldRequired(hidden, settings)).toBe(false);
  });

  it('starts the forms from the defaults: IRC on 6697 with TLS, an empty port allowed', () => {
    const settings = initialSettings(CHANNEL_CATALOGUE);
    expect(settings.irc).toEqual({ host: '', port: '6697', tls: 'true', nick: '', channels: '' });
    expect(settings.slack.mode).toBe('socket');
    expect(settings.webchat).toEqual({});
    const irc = channelById('irc');
    expect(missingRequiredFields(irc, { ...settings.irc, host: 'irc.example.net', nick: 'bot', channels: '#a', port: '' })).toEqual([]);
    expect(missingRequiredFields(irc, { ...settings.irc, host: '  ' }).map((f) => f.key)).toEqual(['host', 'nick', 'channels']);
    expect(initialSettings(WEB_TOOLS).perplexity['perplexity.model']).toBe('sonar');
  });

  it('renders each field by its kind and shows the setting, else the default', () => {
    const field = (channel, key) => channelById(channel).minimalFields.find((f) => f.key === key);
    expect(inputKind(field('irc', 'tls'), false)).toBe('select');
    expect(inputKind(field('irc', 'port'), false)).toBe('number');
    expect(inputKind(field('irc', 'host'), false)).toBe('text');
    expect(inputKind(field('telegram', 'botToken'), true)).toBe('secret');
    expect(inputKind({ type: 'textarea' }, true)).toBe('textarea');
    expect(shownValue(field('irc', 'port'), {})).toBe('6697');
    expect(shownValue(field('irc', 'port'), { port: '7000' })).toBe('7000');
    expect(shownValue(field('irc', 'host'), {})).toBe('');
  });

  it.each([
    ['whatsapp', 'whatsapp', null],
    ['zalouser', 'zalouser', null],
    ['slack', null, null],
    ['tarnwick-weixin', 'tarnwick-weixin', '@tencent-weixin/tarnwick-weixin'],
    ['feishu', 'feishu', null],
  ])('gives %s the plugin %s and install spec %s', (id, plugin, spec) => {
    expect(pluginIdOf(channelById(id))).toBe(plugin);
    expect(pluginInstallSpecOf(channelById(id))).toBe(spec);
  });

  it('gives the web tools their plugins', () => {
    expect(WEB_TOOLS.map((tool) => pluginIdOf(tool))).toEqual([null, 'firecrawl', null, null, null, null, 'tavily']);
  });

  it.each([
    ['channel_provider', 'slack', 'mode', false],
    ['channel_provider', 'tlon', 'code', true], // type password, no telling word
    ['channel_provider', 'bluebubbles', 'password', true],
    ['channel_provider', 'irc', 'host', false],
    ['channel_provider', 'msteams', 'appId', false],
    ['tool_provider', 'firecrawl', 'firecrawl.apiKey', true],
    ['tool_provider', 'firecrawl', 'firecrawl.baseUrl', false],
    ['channel_provider', 'custom', 'myAccessKey', true], // the name rule alone
  ])('%s %s: %s is secret: %s', (family, provider, key, secret) => {
    expect(isSecretField(family, provider, key)).toBe(secret);
  });

  it('never treats a text field of the catalogues as secret', () => {
    for (const [family, entries] of [['channel_provider', CHANNELS], ['tool_provider', WEB_TOOLS]]) {
      for (const entry of entries)
        for (const field of entry.minimalFields)
          expect(isSecretField(family, entry.id, field.key), `${entry.id}.${field.key}`).toBe(field.type === 'password');
    }
  });

  it('keeps a channel secret of type password out of the record text', () => {
    const record = { id: 'r', channel: { provider: 'tlon', settings: { ship: '~zod', code: 'c0de' } } };
    expect(secretMembers(record).map((m) => m.path)).toEqual(['channel.settings.code']);
  });
});

describe('the skill catalogue', () => {
  it('holds 52 skills in four categories, five of them recommended', () => {
    expect(SKILL_CATALOGUE).toHaveLength(52);
    expect(new Set(ids(SKILL_CATALOGUE)).size).toBe(52);
    expect(ids(SKILL_CATALOGUE).slice(0, 5)).toEqual(['coding-agent', 'session-logs', 'summarize', 'github', 'weather']);
    expect(ids(SKILL_CATALOGUE.filter((s) => s.recommended))).toEqual(['coding-agent', 'session-logs', 'summarize', 'github', 'weather']);
    const count = (category) => SKILL_CATALOGUE.filter((s) => s.category === category).length;
    expect([count('developer'), count('productivity'), count('information'), count('social')]).toEqual([10, 14, 15, 13]);
    expect(ids(SKILL_CATEGORIES_IN_USE)).toEqual(['all', 'productivity', 'information', 'developer', 'social', 'morvane']);
  });

  it('sends each skill as its runtime name and key', () => {
    expect(SKILL_LOOKUP_ITEMS).toHaveLength(52);
    expect(SKILL_LOOKUP_ITEMS[0]).toEqual({ id: 'coding-agent', name: 'coding-agent', skillKey: 'coding-agent' });
    expect(skillLookupItem({ id: 'x', tarnwickName: '  ', tarnwickSkillKey: ' k ' })).toEqual({ id: 'x', name: 'x', skillKey: 'k' });
  });

  it('shapes a runtime skill outside the catalogue like a catalogue skill', () => {
    expect(runtimeSkillItem({ id: 'rt-1', name: 'Deploy Helper', skillKey: 'deploy-helper' })).toEqual({
      id: 'rt-1',
      name: 'Deploy Helper',
      description: 'deploy-helper',
      author: '',
      icon: '◇',
      tarnwickName: 'Deploy Helper',
      tarnwickSkillKey: 'deploy-helper',
      category: 'morvane',
      fromRuntime: true,
    });
  });
});

describe('the catalogues in the dictionaries', () => {
  // Every text key a catalogue names.
  function catalogueKeys() {
    const keys = new Set();
    const add = (key) => key && keys.add(key);
    for (const provider of MODEL_PROVIDERS) {
      add(provider.label);
      for (const option of provider.authOptions) [option.label, option.placeholder, option.hint].forEach(add);
    }
    for (const entry of [...CHANNELS, ...WEB_TOOLS]) {
      add(entry.label);
      add(entry.description);
      for (const field of entry.minimalFields) {
        add(field.label);
        add(field.placeholder);
        for (const option of field.options ?? []) add(option.label);
      }
    }
    for (const skill of SKILL_CATALOGUE) [skill.name, skill.description, skill.author].forEach(add);
    for (const category of SKILL_CATEGORIES_IN_USE) add(category.label);
    return [...keys];
  }

  it('find every catalogue key in both languages, and hold no catalogue key that no entry names', () => {
    const keys = catalogueKeys();
    expect(keys.length).toBe(137 + 135 + 47 + 104 + 5 + 1 + 1);
    for (const language of ['en-US', 'zh-CN']) {
      const missing = keys.filter((key) => !DICTIONARIES[language][key]);
      expect(missing, language).toEqual([]);
    }
    const unused = Object.keys(DICTIONARIES['en-US']).filter((key) => key.startsWith('catalog.') && !keys.includes(key));
    expect(unused).toEqual([]);
  });

  it.each([
    ['catalog.channel_provider.tarnwick_weixin.label', '微信', 'Weixin'],
    ['catalog.channel_provider.nextcloud_talk.label', 'Nextcloud Talk', 'Nextcloud Talk'],
    ['catalog.tool_provider.brave.field.brave_mode.label', '搜索模式', 'Search Mode'],
    ['catalog.channel_provider.googlechat.field.audiencetype.option.app_url.label', '应用 URL', 'App URL'],
    ['catalog.channel_provider.bluebubbles.field.serverurl.placeholder', 'http://192.168.1.20:1234', 'http://192.168.1.20:1234'],
    ['catalog.skill.coding_agent.name', 'coding-agent', 'coding-agent'],
    ['catalog.skill.voice_call.description', 'Voice call plugin integration.', 'Voice call plugin integration.'],
    ['catalog.model_provider.minimax.auth_option.cn_oauth.label', '中国大陆 OAuth（无需 API 密钥）', 'Mainland China OAuth (No API Key)'],
    ['catalog.author.tarnwick', 'Tarnwick', 'Tarnwick'],
  ])('%s reads %s / %s', (key, zh, en) => {
    expect(translate(key, 'zh-CN')).toBe(zh);
    expect(translate(key, 'en-US')).toBe(en);
  });
});
