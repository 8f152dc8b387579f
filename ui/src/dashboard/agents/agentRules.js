// What the Agents section derives from the runtime's agent list and the record.
import { CHANNELS } from '../../catalog/channels.js';
import { MODEL_PROVIDERS } from '../../catalog/modelProviders.js';
import { recordAgents } from '../../store/instanceRecords.js';

export const DEFAULT_BINDING = 'default (no explicit rules)';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');
const folded = (value) => trimmed(value).toLowerCase();

// "Studio Ops!" -> "studio-ops"; nothing left gives "agent-<ms>".
export function agentSlug(text, now = Date.now()) {
  const slug = String(text ?? '')
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9_-]+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug || `agent-${now}`;
}

// The name "Add Agent" proposes: the slug of the role title (or "agent"),
// with -2, -3, ... while an agent of the record already has it.
export function proposedAgentName(record, now = Date.now()) {
  const base = agentSlug(trimmed(record?.role?.title) || 'agent', now);
  const taken = new Set(recordAgents(record).map((agent) => folded(agent?.name)));
  if (!taken.has(base)) return base;
  let n = 2;
  while (taken.has(`${base}-${n}`)) n += 1;
  return `${base}-${n}`;
}

// One runtime agent as an entry of the record, with what the record already
// knows about the agent of that name.
export function mapRuntimeAgent(runtime, record) {
  const runtimeId = trimmed(runtime?.id);
  const known = (Array.isArray(record?.agents) ? record.agents : []).find((entry) => folded(entry?.name) === runtimeId.toLowerCase());
  const model = trimmed(runtime?.model);
  const slash = model.indexOf('/');
  const splitProvider = slash >= 0 ? model.slice(0, slash).trim() : '';
  const splitName = slash >= 0 ? model.slice(slash + 1).trim() : model;
  const modelName = trimmed(runtime?.modelName) || splitName;
  const routes = (Array.isArray(runtime?.routes) ? runtime.routes : []).map(trimmed).filter(Boolean);
  const knownBindings = Array.isArray(known?.channelBindings) ? known.channelBindings : [];
  const role = record?.role ?? {};
  const isDefault = runtime?.isDefault === true;
  return {
    id: known?.id || `runtime-${runtimeId}`,
    name: runtimeId,
    appellation: known?.appellation || runtimeId,
    role: known?.role || (isDefault ? trimmed(role.title) || 'Assistant' : 'Agent'),
    identity: known?.identity || (routes.length > 0 ? routes.join('; ') : '') || role.responsibilities || role.traits || 'Tarnwick agent.',
    channelProvider: 'none',
    linkedChannelProviderIds: [],
    channelBindings: routes.length > 0 ? routes : knownBindings.length > 0 ? knownBindings : [DEFAULT_BINDING],
    modelProvider: trimmed(runtime?.modelProvider) || splitProvider || 'none',
    modelIds: modelName ? [modelName] : [],
    workspace: trimmed(runtime?.workspace) || '~/.tarnwick/workspace',
    agentDir: trimmed(runtime?.agentDir) || `~/.tarnwick/agents/${runtimeId}`,
    isolated: typeof known?.isolated === 'boolean' ? known.isolated : false,
    status: 'ready',
    source: known?.source || (isDefault ? 'default' : 'custom'),
  };
}

export const mapRuntimeAgents = (answer, record) =>
  (Array.isArray(answer?.agents) ? answer.agents : []).map((runtime) => mapRuntimeAgent(runtime, record));

// "my_custom-chan" -> "My Custom Chan".
const capitalised = (id) =>
  id
    .split(/[-_]+/)
    .filter(Boolean)
    .map((part) => part[0].toUpperCase() + part.slice(1))
    .join(' ');

// A catalogue entry's label key by id; an unknown id in words; "N/A" for none.
function catalogueLabel(id, entries) {
  const text = trimmed(id);
  if (!text || text === 'none') return 'N/A';
  return entries.find((entry) => entry.id === text)?.label ?? capitalised(text);
}
export const channelLabel = (id) => catalogueLabel(id, CHANNELS);
export const modelProviderLabel = (id) => catalogueLabel(id, MODEL_PROVIDERS);

// The binding tags of a card: none, or only "main", shows the default text.
export function bindingTags(agent) {
  const tags = (Array.isArray(agent?.channelBindings) ? agent.channelBindings : []).map(trimmed).filter(Boolean);
  return tags.length === 0 || tags.every((tag) => tag === 'main') ? [DEFAULT_BINDING] : tags;
}

// The "Agent Setting" line of a card.
export function agentSetting(agent, language) {
  const zh = language === 'zh-CN';
  if (agent?.source === 'default') return trimmed(agent.identity) || (zh ? '默认 Tarnwick 助手 Agent。' : 'Default Tarnwick assistant agent.');
  return trimmed(agent?.role) || (zh ? '未设置' : 'N/A');
}

// ---- The create and edit dialog ----

const providerEntry = (id) => MODEL_PROVIDERS.find((entry) => entry.id === id) ?? null;
const catalogueModelIds = (providerId) => (providerEntry(providerId)?.models ?? []).map((model) => model.id);

// Providers marked "success" in the record that the catalogue knows, in the map's order.
export function configuredProviders(record) {
  const status = record?.models?.providerStatus ?? {};
  return Object.keys(status).filter((id) => status[id] === 'success' && providerEntry(id));
}

// Channels marked "success" (catalogue order first, then the rest); else the
// record's tested channel; else none.
export function configuredChannels(record) {
  const status = record?.channel?.providerStatus ?? {};
  const ok = Object.keys(status).filter((id) => status[id] === 'success');
  const ordered = [...CHANNELS.map((entry) => entry.id).filter((id) => ok.includes(id)), ...ok.filter((id) => !CHANNELS.some((entry) => entry.id === id))];
  if (ordered.length > 0) return ordered;
  const provider = trimmed(record?.channel?.provider);
  return provider && record?.channel?.tested === true ? [provider] : [];
}

// The models a provider offers in the dialog: the record's selected models for
// the record's own provider, else the provider's catalogue models.
export function modelCandidates(record, providerId) {
  const catalogue = catalogueModelIds(providerId);
  if (providerId && providerId === record?.models?.provider) {
    const selected = Array.isArray(record?.models?.selectedModelIds) ? record.models.selectedModelIds : [];
    return selected.filter((id) => catalogue.includes(id));
  }
  return catalogue;
}

const firstInCatalogue = (ids, providerId) => {
  const catalogue = catalogueModelIds(providerId);
  return (Array.isArray(ids) ? ids : []).find((id) => catalogue.includes(id)) ?? '';
};

export function createForm(record, now = Date.now()) {
  const providers = configuredProviders(record);
  const modelProvider = providers[0] ?? '';
  const channels = configuredChannels(record);
  return {
    agentName: proposedAgentName(record, now),
    role: '',
    appellation: '',
    modelProvider,
    modelId: modelProvider ? firstInCatalogue(record?.models?.selectedModelIds, modelProvider) : '',
    linkedChannelProviders: channels.length > 0 ? [channels[0]] : [],
    isolated: true,
  };
}

const cleanIds = (ids) => [...new Set(ids.map(trimmed).filter((id) => id && id !== 'none'))];

export function editForm(record, agent) {
  const providers = configuredProviders(record);
  const modelProvider = providers.includes(agent?.modelProvider) ? agent.modelProvider : providers[0] ?? '';
  const linked = Array.isArray(agent?.linkedChannelProviderIds) && agent.linkedChannelProviderIds.length > 0 ? agent.linkedChannelProviderIds : [agent?.channelProvider ?? ''];
  return {
    agentName: String(agent?.name ?? ''),
    role: String(agent?.role ?? ''),
    appellation: String(agent?.appellation || agent?.name || ''),
    modelProvider,
    modelId: modelProvider ? firstInCatalogue(agent?.modelIds, modelProvider) : '',
    linkedChannelProviders: cleanIds(linked),
    isolated: agent?.isolated !== false,
  };
}

// What a saved form becomes: the runtime's folders, the setting text, the
// provider and model that count.
export function formOutcome(record, form, language, now = Date.now()) {
  const name = trimmed(form.agentName);
  const slug = agentSlug(name, now);
  const provider = configuredProviders(record).includes(form.modelProvider) ? form.modelProvider : '';
  const model = provider && catalogueModelIds(provider).includes(form.modelId) ? form.modelId : '';
  const role = trimmed(form.role);
  const appellation = trimmed(form.appellation);
  const identity =
    language === 'zh-CN'
      ? `角色设定：${role}；角色称呼：${appellation}；完全独立 Agent：${form.isolated ? '是' : '否'}。`
      : `Role setting: ${role}; appellation: ${appellation}; independent mode: ${form.isolated ? 'yes' : 'no'}.`;
  return {
    name,
    slug,
    role,
    appellation,
    identity,
    provider,
    model,
    linked: cleanIds(form.linkedChannelProviders ?? []),
    workspace: form.isolated ? `~/.tarnwick/workspace/agents/${slug}` : '~/.tarnwick/workspace',
    agentDir: `~/.tarnwick/agents/${slug}/agent`,
    isolated: Boolean(form.isolated),
  };
}

export const randomSuffix = (random = Math.random) => random().toString(36).slice(2, 7).padEnd(5, '0');

// The record entry of an agent created here.
export const createdEntry = (outcome, now = Date.now(), random = Math.random) => ({
  id: `agent-${outcome.slug}-${randomSuffix(random)}`,
  name: outcome.name,
  appellation: outcome.appellation,
  role: outcome.role,
  identity: outcome.identity,
  channelProvider: outcome.linked[0] ?? 'none',
  linkedChannelProviderIds: outcome.linked,
  channelBindings: outcome.linked.length > 0 ? outcome.linked : [DEFAULT_BINDING],
  modelProvider: outcome.provider || 'none',
  modelIds: outcome.model ? [outcome.model] : [],
  workspace: outcome.workspace,
  agentDir: outcome.agentDir,
  isolated: outcome.isolated,
  status: 'ready',
  source: 'custom',
});

// An entry after an edit: the new texts and folders; channels and model only when given.
export const editedEntry = (entry, outcome) => ({
  ...entry,
  name: outcome.name,
  appellation: outcome.appellation,
  role: outcome.role,
  identity: outcome.identity,
  linkedChannelProviderIds: outcome.linked,
  modelProvider: outcome.provider || 'none',
  workspace: outcome.workspace,
  agentDir: outcome.agentDir,
  isolated: outcome.isolated,
  ...(outcome.linked.length > 0 ? { channelProvider: outcome.linked[0], channelBindings: outcome.linked } : {}),
  ...(outcome.model ? { modelIds: [outcome.model] } : {}),
});

export const sameName = (a, b) => folded(a) !== '' && folded(a) === folded(b);

// ---- Channel option labels and the agents bound to a channel ----

const OWN_KEYS = {
  feishu: [['appId'], ['appName', 'name']],
  telegram: [['chatId', 'botId'], ['title', 'chatTitle', 'username', 'targetName']],
  whatsapp: [['target', 'phone', 'chatId'], ['contactName', 'displayName', 'targetName']],
  webchat: [['channel', 'chatId'], ['name', 'title']],
  discord: [['botId', 'channel', 'guildId'], ['channelName', 'guildName', 'serverName']],
  slack: [['channel', 'teamId'], ['channelName', 'teamName']],
  imessage: [['account', 'target'], ['contactName', 'accountName']],
  line: [['channelId', 'target'], ['displayName', 'botName']],
  msteams: [['appId', 'tenantId'], ['teamName', 'channelName']],
  googlechat: [['space', 'audience'], ['spaceName', 'displayName']],
  mattermost: [['channel', 'team'], ['teamName', 'channelName']],
  matrix: [['roomId', 'userId'], ['roomName', 'displayName']],
  signal: [['account', 'target'], ['contactName', 'displayName']],
  irc: [['channels', 'nick'], ['channelName', 'nick']],
  twitch: [['channel', 'username'], ['channelName', 'username']],
  bluebubbles: [['serverUrl', 'roomId', 'chatId'], ['chatName', 'contactName']],
};
const COMMON_ID_KEYS = ['appId', 'botId', 'chatId', 'roomId', 'conversationId', 'channel', 'channels', 'target', 'account', 'username', 'ship', 'audience', 'tenantId', 'serverUrl', 'baseUrl', 'host', 'webhookUrl'];
const COMMON_NAME_KEYS = ['name', 'displayName', 'title', 'label', 'alias', 'channelName', 'roomName', 'teamName', 'chatName', 'contactName', 'appName', 'botName', 'spaceName', 'targetName', 'username', 'nick'];

const firstSetting = (settings, keys) => {
  for (const key of keys) {
    let value = trimmed(settings?.[key]);
    if (key === 'channels') value = value.split(',')[0].trim();
    if (value) return value;
  }
  return '';
};

// The display name and account id of a configured channel: the record's
// settings of its current channel, overlaid by the Channel section's working copy.
export function channelIdentity(record, channelId, working = {}) {
  const settings = {
    ...(channelId === record?.channel?.provider ? record?.channel?.settings ?? {} : {}),
    ...(working?.[channelId] ?? {}),
  };
  const [ownIds, ownNames] = OWN_KEYS[channelId] ?? [[], []];
  const name = firstSetting(settings, [...ownNames, ...COMMON_NAME_KEYS]);
  let account = firstSetting(settings, [...ownIds, ...COMMON_ID_KEYS]);
  if (!account) {
    const key = Object.keys(settings).find((candidate) => {
      const lower = candidate.toLowerCase();
      return lower.includes('id') && !['token', 'secret', 'password', 'key'].some((word) => lower.includes(word)) && trimmed(settings[candidate]);
    });
    account = key ? trimmed(settings[key]) : `${channelId}-${trimmed(record?.id).slice(0, 8) || 'local'}`;
  }
  return { name, account };
}

const agentBindings = (agent) =>
  (Array.isArray(agent?.channelBindings) ? agent.channelBindings : [])
    .map(trimmed)
    .filter((binding) => binding && !['main', 'default', '*'].includes(binding) && !binding.toLowerCase().includes('no explicit rules'));

// Whether an agent is bound to the channel with that account id.
export function boundTo(agent, channelId, account) {
  const linked = Array.isArray(agent?.linkedChannelProviderIds) && agent.linkedChannelProviderIds.length > 0 ? agent.linkedChannelProviderIds : [agent?.channelProvider];
  if (!linked.includes(channelId)) return false;
  const bindings = agentBindings(agent);
  if (bindings.length === 0) return false;
  const id = folded(account);
  if (!id || id === channelId.toLowerCase()) return true;
  return bindings.some((binding) => {
    const b = binding.toLowerCase();
    return b === id || b.includes(id) || id.includes(b);
  });
}

// "Name（account）", with the agents bound to it.
export function channelOptionLabel(record, agents, channelId, t, language, working = {}) {
  const { name, account } = channelIdentity(record, channelId, working);
  const shownName = name || t(channelLabel(channelId));
  const bound = agents.filter((agent) => boundTo(agent, channelId, account)).map((agent) => String(agent.name ?? ''));
  const base = `${shownName}（${account}）`;
  if (bound.length === 0) return base;
  return language === 'zh-CN' ? `${base} -已绑定${bound.join('、')}` : `${base} - ${t('app.bound_to')} ${bound.join(', ')}`;
}
