// How the channel card and the Channel section read the channel catalogue and
// a record's channel settings, and how they clean what the runtime prints.
import { CHANNELS } from '../catalog/channels.js';
import { initialSettings, pluginIdOf, pluginInstallSpecOf, savedSettingsByProvider, visibleFields } from '../catalog/rules.js';
import { WEIXIN_LOGIN_HOST } from '../catalog/sites.js';
import { isSecretField } from '../store/secrets.js';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : value === undefined || value === null ? '' : String(value).trim());
const plainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const map = (value) => (plainObject(value) ? value : {});

export const WEIXIN_ID = 'tarnwick-weixin';
export const WEIXIN_SCRIPT_ID = 'install_weixin_channel';
export const WEIXIN_LOGIN_COMMAND = 'tarnwick channels login --channel tarnwick-weixin --verbose';
export const ZALOUSER_LOGIN_COMMAND = 'tarnwick channels login --channel zalouser';
export const WEIXIN_INSTALLER_COMMAND = 'npx -y @tencent-weixin/tarnwick-weixin-cli@latest install';

// "macos", "windows", "linux" or "unknown": a remote target is always Linux.
export function channelPlatform(target, osText) {
  if (target && target.local === false) return 'linux';
  const os = trimmed(osText).toLowerCase();
  if (os.includes('mac') || os.includes('darwin')) return 'macos';
  if (os.includes('win')) return 'windows';
  if (os.includes('linux') || os.includes('ubuntu') || os.includes('debian')) return 'linux';
  return 'unknown';
}

// The runtime plugin a channel needs, or null.
export const channelPlugin = pluginIdOf;

export const channelInstallSpec = pluginInstallSpecOf;

export const defaultChannelSettings = () => initialSettings(CHANNELS);

// The visible fields' values, trimmed, without empty ones, in catalogue order.
export function settingsToSend(entry, settings) {
  return visibleFields(entry, settings)
    .map((field) => ({ key: field.key, value: trimmed(settings?.[field.key]) }))
    .filter((setting) => setting.value !== '');
}

export const settingsMap = (list) => Object.fromEntries(list.map(({ key, value }) => [key, value]));

// The first non-empty setting among `keys`, else the first whose key contains one of them.
function firstSetting(settings, keys) {
  const all = map(settings);
  for (const key of keys) if (trimmed(all[key])) return { key, value: trimmed(all[key]) };
  const lowered = keys.map((key) => key.toLowerCase());
  for (const [key, value] of Object.entries(all)) {
    if (trimmed(value) && lowered.some((word) => key.toLowerCase().includes(word))) return { key, value: trimmed(value) };
  }
  return null;
}

const NAME_KEYS = ['name', 'displayName', 'botName', 'nickname', 'nick', 'alias', 'accountId', 'phoneNumber', 'username', 'appId', 'baseUrl', 'serverUrl', 'homeserver', 'host'];
const CONVERSATION_KEYS = ['conversationId', 'dialogId', 'chatId', 'roomId', 'room', 'channelId', 'threadId', 'groupId', 'spaceId', 'teamId', 'channels'];

// The card's summary: "Channel Object Name" (a label key when nothing is set) and "Conversation ID".
export function channelSummary(entry, settings) {
  return {
    objectName: firstSetting(settings, NAME_KEYS)?.value ?? entry.label,
    conversationId: firstSetting(settings, CONVERSATION_KEYS)?.value ?? 'N/A',
  };
}

// The record's settings of every channel: its settings by channel with the
// current channel's settings merged in, empty values dropped.
export const recordChannelSettings = (record) => savedSettingsByProvider(record?.channel);

// The record's `channel` after a successful save of `sent` settings for `channelId`.
export function savedChannel(channel, channelId, sent) {
  const old = map(channel);
  const byProvider = { ...map(old.settingsByProvider) };
  if (trimmed(old.provider)) byProvider[old.provider] = { ...map(byProvider[old.provider]), ...map(old.settings) };
  byProvider[channelId] = { ...sent };
  return {
    ...old,
    provider: channelId,
    settings: { ...sent },
    settingsByProvider: byProvider,
    tested: true,
    testedByProvider: { ...map(old.testedByProvider), [channelId]: true },
    providerStatus: { ...map(old.providerStatus), [channelId]: 'success' },
  };
}

// ---- The overview cards ----

const words = (part) =>
  part
    .split(/[-_]+/)
    .filter(Boolean)
    .map((word) => word[0].toUpperCase() + word.slice(1))
    .join(' ');
// A setting key as a label: "accounts.main.bot_id" -> "Accounts / Main / Bot Id".
export const keyAsLabel = (key) => key.split('.').map(words).join(' / ');

// The first four and last four characters of a token around "...".
export function maskToken(value) {
  const text = trimmed(value);
  if (text.length <= 8) {
    const n = Math.min(4, text.length);
    return `${text.slice(0, n)}...${text.slice(text.length - n)}`;
  }
  return `${text.slice(0, 4)}...${text.slice(-4)}`;
}

export function maskSecret(value) {
  const text = trimmed(value);
  return text.length <= 4 ? '••••' : `${text.slice(0, 2)}••••${text.slice(-2)}`;
}

function accountOf(settings) {
  const all = map(settings);
  if (trimmed(all.defaultAccount)) return trimmed(all.defaultAccount);
  if (trimmed(all.accountId)) return trimmed(all.accountId);
  const key = Object.keys(all).find((candidate) => candidate.startsWith('accounts.'));
  return key ? key.split('.')[1] ?? '' : '';
}

// The first non-empty of `keys`, looked up under "accounts.<account>." first.
function accountSetting(settings, keys, account) {
  const all = map(settings);
  for (const key of keys) {
    if (account && trimmed(all[`accounts.${account}.${key}`])) return { key: `accounts.${account}.${key}`, value: trimmed(all[`accounts.${account}.${key}`]) };
    if (trimmed(all[key])) return { key, value: trimmed(all[key]) };
  }
  return null;
}

const BOT_NAME_KEYS = ['botName', 'botDisplayName', 'displayName', 'nickname', 'alias'];
const IDENTIFIER_KEYS = ['appId', 'botId', 'applicationId', 'clientId', 'channelId', 'chatId', 'username', 'phoneNumber'];
const TOKEN_KEYS = ['botToken', 'token', 'accessToken'];
const NOT_OTHER = new Set([...CONVERSATION_KEYS, ...NAME_KEYS, ...BOT_NAME_KEYS, 'defaultAccount', 'accountId'].map((key) => key.toLowerCase()));

const isUnbinding = (binding) => {
  const text = trimmed(binding).toLowerCase();
  return !text || text === '*' || text === 'default (no explicit rules)' || text.includes('no explicit rules');
};

// The agents bound to a channel, joined by ", ", or null ("Unbound").
export function boundAgents(agents, channelId, value) {
  const wanted = trimmed(value).toLowerCase();
  const names = (Array.isArray(agents) ? agents : [])
    .filter((agent) => {
      const linked = Array.isArray(agent?.linkedChannelProviderIds) && agent.linkedChannelProviderIds.length > 0
        ? agent.linkedChannelProviderIds
        : [agent?.channelProvider];
      if (!linked.includes(channelId)) return false;
      if (wanted === channelId.toLowerCase()) return true;
      return (Array.isArray(agent.channelBindings) ? agent.channelBindings : []).some((binding) => {
        if (isUnbinding(binding)) return false;
        const text = trimmed(binding).toLowerCase();
        return text === wanted || text.includes(wanted) || wanted.includes(text);
      });
    })
    .map((agent) => trimmed(agent.name))
    .filter(Boolean);
  return names.length > 0 ? names.join(', ') : null;
}

// What one overview card shows of a channel's settings. Labels are keys or
// texts for the translate function; `identifier` is null when nothing fits.
export function overviewCard(entry, settings, agents) {
  const all = map(settings);
  const account = accountOf(all);
  const botName = accountSetting(all, BOT_NAME_KEYS, account)?.value ?? null;
  const conversationId = firstSetting(all, CONVERSATION_KEYS)?.value ?? 'N/A';
  const bindingValue = conversationId !== 'N/A' ? conversationId : account || entry.id;
  const fieldLabel = (key) => entry.minimalFields.find((field) => field.key === key)?.label ?? keyAsLabel(key);
  let identifier = null;
  const id = accountSetting(all, IDENTIFIER_KEYS, account);
  if (id) identifier = { label: fieldLabel(id.key), value: id.value };
  else {
    const token = accountSetting(all, TOKEN_KEYS, account) ?? (trimmed(all.channelAccessToken) ? { key: 'channelAccessToken', value: trimmed(all.channelAccessToken) } : null);
    if (token) identifier = { label: fieldLabel(token.key), value: maskToken(token.value) };
    else {
      const other = Object.entries(all).find(([key, value]) => {
        const last = key.split('.').pop().toLowerCase();
        return trimmed(value) && !NOT_OTHER.has(last);
      });
      if (other) {
        const secret = isSecretField('channel_provider', entry.id, other[0]);
        identifier = { label: fieldLabel(other[0]), value: secret ? maskSecret(other[1]) : trimmed(other[1]) };
      }
    }
  }
  return { botName, conversationId, boundAgents: boundAgents(agents, entry.id, bindingValue), identifier };
}

// ---- What the runtime prints ----

// eslint-disable-next-line no-control-regex
const COLOUR = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;
export const stripColour = (text) => String(text ?? '').replace(COLOUR, '');

// A gateway error without its noise lines (the text itself when nothing is left).
export function cleanGatewayError(text) {
  const lines = stripColour(text)
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('[plugins]') && !line.includes(': Registered ') && !line.startsWith('tarnwick gateway call '));
  return lines.length > 0 ? lines.join('\n') : String(text ?? '');
}

export const isQrTimeout = (text) => /gateway timeout after|timed out after/i.test(String(text ?? ''));

// The Weixin sign-in's phrases in the interface's words.
export function weixinPhrase(text) {
  const value = trimmed(text);
  const lower = value.toLowerCase();
  if (value.includes('等待连接结果') || lower.includes('waiting for connection result')) return 'Waiting for connection result...';
  if (hasSuccessPhrase(value) || lower.includes('connected to weixin successfully')) return 'Connected to Weixin successfully.';
  return value;
}

export function hasSuccessPhrase(text) {
  const value = String(text ?? '');
  const lower = value.toLowerCase();
  return ['与微信连接成功', '登录成功', '绑定成功'].some((phrase) => value.includes(phrase)) || lower.includes('login successful') || lower.includes('binding successful');
}

const escaped = WEIXIN_LOGIN_HOST.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const LOGIN_LINK = new RegExp(`https?://${escaped}(?::\\d+)?/q/[^\\s"'<>]*`, 'i');

// The Weixin login link a line holds, or null.
export const weixinLoginLink = (line) => LOGIN_LINK.exec(String(line ?? ''))?.[0] ?? null;

// The instance scope of a Weixin sign-in.
export function weixinScope({ recordId, cardId, installType, host, port, username }) {
  if (trimmed(recordId)) return trimmed(recordId);
  if (trimmed(cardId)) return trimmed(cardId);
  return [trimmed(installType), trimmed(host) || 'local', trimmed(port) || '22', trimmed(username) || 'default'].join(':');
}
