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
