import { describe, expect, it } from 'vitest';
import { channelById } from '../../../src/catalog/channels.js';
import {
  boundAgents,
  channelPlatform,
  channelPlugin,
  channelSummary,
  cleanGatewayError,
  isQrTimeout,
  keyAsLabel,
  maskSecret,
  maskToken,
  overviewCard,
  recordChannelSettings,
  savedChannel,
  settingsToSend,
  weixinLoginLink,
  weixinPhrase,
  weixinScope,
} from '../../../src/channels/rules.js';
import '../../../src/catalog/fieldTypes.js';

describe('the card summary', () => {
  it.each([
    ['telegram', {}, 'catalog.channel_provider.telegram.label', 'N/A'],
    ['telegram', { botToken: 'x', displayName: '  ', botName: 'Helper', chatId: '-100' }, 'Helper', '-100'],
    ['matrix', { homeserver: 'https://m.example', roomId: '!r:m' }, 'https://m.example', '!r:m'],
    ['feishu', { 'accounts.main.appId': 'cli_1', myGroupId: 'g-9' }, 'cli_1', 'g-9'],
  ])('%s %j: %s / %s', (id, settings, name, conversation) => {
    expect(channelSummary(channelById(id), settings)).toEqual({ objectName: name, conversationId: conversation });
  });
});

describe('the overview card', () => {
  const agents = [
    { name: 'Ops', linkedChannelProviderIds: ['telegram'], channelBindings: ['chat -100'] },
    { name: ' Sales ', channelProvider: 'telegram', channelBindings: ['default (no explicit rules)', '-100'] },
    { name: 'Wildcard', linkedChannelProviderIds: ['telegram'], channelBindings: ['*'] },
    { name: 'Elsewhere', linkedChannelProviderIds: ['discord'], channelBindings: ['-100'] },
  ];
  it.each([
    ['telegram', { botToken: '987654321:AAFxyzSecretTail' }, { botName: null, conversationId: 'N/A', boundAgents: 'Ops, Sales, Wildcard', identifier: { label: 'catalog.channel_provider.telegram.field.bottoken.label', value: '9876...Tail' } }],
    ['telegram', { botToken: 'abcdef', chatId: '-100', botDisplayName: 'Bot' }, { botName: 'Bot', conversationId: '-100', boundAgents: 'Ops, Sales', identifier: { label: 'ChatId', value: '-100' } }],
    ['feishu', { defaultAccount: 'main', 'accounts.main.appId': 'cli_1', 'accounts.main.botName': 'Lark Bot' }, { botName: 'Lark Bot', conversationId: 'N/A', boundAgents: null, identifier: { label: 'Accounts / Main / AppId', value: 'cli_1' } }],
    ['telegram', { botToken: 'abcdef', botDisplayName: 'Bot' }, { identifier: { label: 'catalog.channel_provider.telegram.field.bottoken.label', value: 'abcd...cdef' } }],
    ['discord', { token: 'abc' }, { identifier: { label: 'catalog.channel_provider.discord.field.token.label', value: 'abc...abc' } }],
    ['bluebubbles', { password: 'hunter22' }, { identifier: { label: 'catalog.channel_provider.bluebubbles.field.password.label', value: 'hu••••22' } }],
    ['irc', { server: 'irc.example' }, { identifier: { label: 'Server', value: 'irc.example' } }],
    ['telegram', { displayName: 'Only a name' }, { identifier: null }],
  ])('%s %j', (id, settings, expected) => {
    expect(overviewCard(channelById(id), settings, agents)).toMatchObject(expected);
  });

  it('binds agents by channel id or by a binding that names the value', () => {
    expect(boundAgents(agents, 'telegram', 'TELEGRAM')).toBe('Ops, Sales, Wildcard');
    expect(boundAgents(agents, 'telegram', 'nothing-matches')).toBeNull();
    expect(boundAgents(undefined, 'telegram', 'x')).toBeNull();
  });

  it.each([
    ['123456789', '1234...6789'],
    ['12345678', '1234...5678'],
    ['abc', 'abc...abc'],
  ])('masks the token %s as %s', (token, masked) => {
    expect(maskToken(token)).toBe(masked);
  });

  it('masks a sensitive value and names unknown keys', () => {
    expect([maskSecret('abcd'), maskSecret('abcde')]).toEqual(['••••', 'ab••••de']);
    expect(keyAsLabel('accounts.my-bot.app_secret')).toBe('Accounts / My Bot / App Secret');
  });
});

describe('what the runtime prints', () => {
  it.each([
    ['\u001b[33m[plugins] loaded 3\u001b[0m\nwhatsapp: Registered channel\ntarnwick gateway call web.login.start\n  gateway timeout after 35000ms  ', 'gateway timeout after 35000ms'],
    ['[plugins] only noise', '[plugins] only noise'],
    ['line one\n\nline two', 'line one\nline two'],
  ])('cleans the gateway error %j', (raw, clean) => {
    expect(cleanGatewayError(raw)).toBe(clean);
  });

  it('tells QR time-outs apart', () => {
    expect([isQrTimeout('Timed Out After 120000ms'), isQrTimeout('gateway timeout after 1s'), isQrTimeout('timed out')]).toEqual([true, true, false]);
  });

  it.each([
    ['  等待连接结果  ', 'Waiting for connection result...'],
    ['Waiting For Connection Result', 'Waiting for connection result...'],
    ['✅ 与微信连接成功', 'Connected to Weixin successfully.'],
    ['登录成功', 'Connected to Weixin successfully.'],
    ['Binding Successful!', 'Connected to Weixin successfully.'],
    ['connected to weixin successfully', 'Connected to Weixin successfully.'],
    ['  something else ', 'something else'],
  ])('phrases %j as %j', (raw, phrase) => {
    expect(weixinPhrase(raw)).toBe(phrase);
  });

  it.each([
    ['open https://login.weixin.qq.com/q/AbC?x=1 "now"', 'https://login.weixin.qq.com/q/AbC?x=1'],
    ['HTTP://LOGIN.WEIXIN.QQ.COM/q/Z<br>', 'HTTP://LOGIN.WEIXIN.QQ.COM/q/Z'],
    ['https://login.weixin.qq.com/other/AbC', null],
    ['https://evil.example/q/AbC', null],
    ['https://login.weixin.qq.com.evil.example/q/AbC', null],
  ])('finds the login link in %j', (line, link) => {
    expect(weixinLoginLink(line)).toBe(link);
  });
});

describe('settings and records', () => {
  it('sends the visible fields, trimmed, without empty ones', () => {
    const slack = channelById('slack');
    const sent = settingsToSend(slack, { mode: 'socket', botToken: ' xoxb ', appToken: '', signingSecret: 'hidden' });
    expect(sent.map((setting) => setting.key)).not.toContain('signingSecret');
    expect(sent).toContainEqual({ key: 'botToken', value: 'xoxb' });
    expect(sent.some((setting) => setting.value === '')).toBe(false);
  });

  it('merges a save into the record and reads the record back', () => {
    const channel = {
      provider: 'discord',
      settings: { token: 'd2' },
      settingsByProvider: { discord: { token: 'd1', guildId: 'g' }, telegram: { botToken: 'old' } },
      testedByProvider: { discord: true },
      providerStatus: { discord: 'success' },
    };
    const next = savedChannel(channel, 'telegram', { botToken: 'new' });
    expect(next).toEqual({
      provider: 'telegram',
      settings: { botToken: 'new' },
      settingsByProvider: { discord: { token: 'd2', guildId: 'g' }, telegram: { botToken: 'new' } },
      tested: true,
      testedByProvider: { discord: true, telegram: true },
      providerStatus: { discord: 'success', telegram: 'success' },
    });
    expect(recordChannelSettings({ channel: { ...next, settings: { botToken: 'new', chatId: '  ' } } })).toEqual({
      discord: { token: 'd2', guildId: 'g' },
      telegram: { botToken: 'new' },
    });
  });

  it.each([
    [{ local: false }, 'Darwin', 'linux'],
    [{ local: true }, 'macOS 15', 'macos'],
    [{ local: true }, 'Windows 11', 'windows'],
    [{ local: true }, 'Debian GNU/Linux 12', 'linux'],
    [{ local: true }, '', 'unknown'],
  ])('classifies %j %s as %s', (target, os, platform) => {
    expect(channelPlatform(target, os)).toBe(platform);
  });

  it('names plugins and Weixin scopes', () => {
    expect(['whatsapp', 'zalouser', 'tarnwick-weixin', 'feishu', 'telegram'].map((id) => channelPlugin(channelById(id)))).toEqual([
      'whatsapp', 'zalouser', 'tarnwick-weixin', 'feishu', null,
    ]);
    expect(weixinScope({ recordId: ' r1 ', cardId: '#LC-001' })).toBe('r1');
    expect(weixinScope({ cardId: '#LC-001' })).toBe('#LC-001');
    expect(weixinScope({ installType: 'vps', host: ' h ', port: '', username: '' })).toBe('vps:h:22:default');
  });
});
