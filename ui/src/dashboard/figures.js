// The figures of an open instance's dashboard and the rules by which they are
// read, merged and shown.
import { CHANNELS } from '../catalog/channels.js';
import { MODEL_PROVIDERS, allModelProviderIds, providerAliasIds } from '../catalog/modelProviders.js';
import { SKILL_LOOKUP_ITEMS } from '../catalog/skills.js';
import { WEB_TOOLS } from '../catalog/webTools.js';

// The dashboard record: what the Overview and Security sections show.
export const DEFAULT_OVERVIEW = Object.freeze({
  serviceStatus: 'stopped',
  serviceRunning: false,
  serviceDetail: 'Gateway unavailable',
  gatewayReachable: false,
  activeModel: 'N/A',
  activeChannel: 'N/A',
  runtimeVersion: 'N/A',
  latestRuntimeVersion: null,
  updateAvailable: false,
  latencyMs: null,
  cpuUsage: 0,
  ramUsage: 0,
  diskUsage: 0,
  alerts: [],
  installedSkills: [],
  skillsInstalledCount: 0,
  skillsTotalCount: 0,
  tokensToday: null,
  tokensYesterday: null,
  tokensTotal: null,
  tokenStatsLoaded: false,
  securityAlertsLoaded: false,
  installedSkillsLoaded: false,
  // Set only by an answer: a failed call marks its part loaded but leaves it unread.
  securityAlertsRead: false,
  installedSkillsRead: false,
  lastUpdatedMs: null,
  sourceError: '',
});

export const DEFAULT_HEALTH = Object.freeze({ cpuUsage: 0, ramUsage: 0, diskUsage: 0, lastUpdatedMs: null, sourceError: '' });

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');
const numberOrNull = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// Joins a problem text to the accumulated ones with " | ", unless the
// accumulated text already holds it.
export function appendSourceError(accumulated, piece) {
  const text = trimmed(piece);
  if (!text) return accumulated;
  if (!accumulated) return text;
  if (accumulated.includes(text)) return accumulated;
  return `${accumulated} | ${text}`;
}

// The first part of an accumulated text, cut to 220 characters.
export function errorSummary(accumulated) {
  const text = trimmed(accumulated);
  if (!text) return '';
  const first = text.split('|')[0].trim();
  return first.length > 220 ? `${first.slice(0, 220)}...` : first;
}

// ---- Answers into the dashboard record ----

export function serviceFigures(answer, now) {
  return {
    serviceStatus: trimmed(answer?.serviceStatus) || 'stopped',
    serviceRunning: answer?.serviceRunning === true,
    serviceDetail: trimmed(answer?.serviceDetail) || 'Gateway unavailable',
    gatewayReachable: answer?.gatewayReachable === true,
    runtimeVersion: trimmed(answer?.runtimeVersion) || 'N/A',
    latestRuntimeVersion: trimmed(answer?.latestRuntimeVersion) || null,
    updateAvailable: answer?.updateAvailable === true,
    latencyMs: numberOrNull(answer?.latencyMs),
    lastUpdatedMs: numberOrNull(answer?.lastUpdatedMs) ?? now,
  };
}

// A channel id as a name: "my_custom-chan" -> "My Custom Chan".
export function channelIdAsName(id) {
  return id
    .split(/[-_]+/)
    .filter(Boolean)
    .map((part) => part[0].toUpperCase() + part.slice(1))
    .join(' ');
}

// The default model and active channel of a setup snapshot, or nothing when
// the instance has no configuration.
export function snapshotFigures(snapshot) {
  if (snapshot?.configExists !== true) return null;
  const provider = trimmed(snapshot.modelProviderId);
  const byProvider = snapshot.modelIdsByProvider?.[provider];
  let model = '';
  if (Array.isArray(byProvider) && byProvider.length > 0) model = byProvider[0];
  else if (Array.isArray(snapshot.modelSelectedIds) && snapshot.modelSelectedIds.length > 0) model = snapshot.modelSelectedIds[0];
  const channel = trimmed(snapshot.channelProviderId);
  const entry = CHANNELS.find((candidate) => candidate.id === channel);
  return {
    activeModel: trimmed(model) || 'N/A',
    activeChannel: channel ? (entry ? entry.label : channelIdAsName(channel) || 'N/A') : 'N/A',
  };
}

export function tokenFigures(answer, now) {
  return {
    tokensToday: numberOrNull(answer?.tokensToday),
    tokensYesterday: numberOrNull(answer?.tokensYesterday),
    tokensTotal: numberOrNull(answer?.tokensTotal),
    tokenStatsLoaded: true,
    lastUpdatedMs: numberOrNull(answer?.lastUpdatedMs) ?? now,
  };
}

export function alertFigures(answer, now) {
  const alerts = (Array.isArray(answer?.alerts) ? answer.alerts : []).map((alert) => {
    const item = {
      id: alert?.id,
      title: alert?.title,
      detail: alert?.detail,
      tone: alert?.tone,
      autoFixSupported: alert?.autoFixSupported === true,
    };
    const at = numberOrNull(alert?.timestampMs);
    if (at !== null) item.timestampMs = at;
    return item;
  });
  return { alerts, securityAlertsLoaded: true, securityAlertsRead: true, lastUpdatedMs: numberOrNull(answer?.lastUpdatedMs) ?? now };
}

export function skillFigures(answer) {
  const statuses = Array.isArray(answer?.statuses) ? answer.statuses : [];
  const installedSkills = statuses
    .filter((status) => status?.installed === true)
    .map((status) => ({
      id: status.id,
      name: status.name,
      version: 'N/A',
      permissions: [status.disabled ? 'DISABLED' : status.eligible ? 'READY' : 'UNAVAILABLE'],
    }));
  return {
    installedSkills,
    skillsInstalledCount: installedSkills.length,
    skillsTotalCount: statuses.filter((status) => status?.eligible === true).length,
    installedSkillsLoaded: true,
    installedSkillsRead: true,
  };
}

// A whole percentage 0..100; anything else reads 0.
export function clampPercent(value) {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

export function healthFigures(answer, now) {
  return {
    cpuUsage: clampPercent(answer?.cpuUsage),
    ramUsage: clampPercent(answer?.ramUsage),
    diskUsage: clampPercent(answer?.diskUsage),
    lastUpdatedMs: now,
    sourceError: trimmed(answer?.sourceError),
  };
}

// ---- Requests ----

export const SNAPSHOT_IDS = Object.freeze({
  modelProviderIds: allModelProviderIds(),
  channelProviderIds: CHANNELS.map((entry) => entry.id),
  toolProviderIds: WEB_TOOLS.map((entry) => entry.id),
});

export const OVERVIEW_SKILLS_REQUEST = Object.freeze({ skills: SKILL_LOOKUP_ITEMS, includeAllRuntimeSkills: true });

// The record's three status maps recomputed from a provider status answer;
// null when none of their values changes.
export function providerStatusChange(record, answer) {
  const models = { ...(record?.models?.providerStatus ?? {}) };
  const channels = { ...(record?.channel?.providerStatus ?? {}) };
  const tools = { ...(record?.tools?.providerStatus ?? {}) };
  let changed = false;
  const set = (map, id, value) => {
    if (map[id] !== value) {
      map[id] = value;
      changed = true;
    }
  };
  const modelAnswer = answer?.modelProviderStatus ?? {};
  for (const provider of MODEL_PROVIDERS) {
    const values = providerAliasIds(provider).map((id) => modelAnswer[id]);
    set(models, provider.id, values.includes('success') ? 'success' : values.includes('error') ? 'error' : 'pending');
  }
  for (const entry of CHANNELS) set(channels, entry.id, answer?.channelProviderStatus?.[entry.id] ?? 'pending');
  for (const entry of WEB_TOOLS) set(tools, entry.id, answer?.toolProviderStatus?.[entry.id] ?? 'pending');
  if (!changed) return null;
  return (current) => ({
    ...current,
    models: { ...(current.models ?? {}), providerStatus: models },
    channel: { ...(current.channel ?? {}), providerStatus: channels },
    tools: { ...(current.tools ?? {}), providerStatus: tools },
  });
}

// ---- Section status (menu badges and header chips) ----

// A status map's summary: any "success", else any "error", else "pending".
export function statusSummary(map) {
  const values = map && typeof map === 'object' ? Object.values(map) : [];
  if (values.includes('success')) return 'success';
  if (values.includes('error')) return 'error';
  return 'pending';
}

const nonBlank = (value) => typeof value === 'string' && value.trim() !== '';
const anyNonBlank = (map) => map && typeof map === 'object' && Object.values(map).some(nonBlank);

// What the record says of a section when its live status map says nothing.
export function recordSectionStatus(section, record) {
  switch (section) {
    case 'models': {
      const summary = statusSummary(record?.models?.providerStatus);
      if (summary !== 'pending') return summary;
      const models = record?.models ?? {};
      if (!Array.isArray(models.selectedModelIds) || models.selectedModelIds.length === 0) return 'pending';
      const mode = trimmed(models.authMode).toLowerCase();
      if (['api-key', 'oauth+api-key', 'token'].includes(mode) && !nonBlank(models.apiKey)) return 'error';
      return 'success';
    }
    case 'channel': {
      const summary = statusSummary(record?.channel?.providerStatus);
      if (summary !== 'pending') return summary;
      const channel = record?.channel ?? {};
      const saved = anyNonBlank(channel.settings) || Object.values(channel.settingsByProvider ?? {}).some(anyNonBlank);
      return channel.tested === true || saved ? 'success' : 'pending';
    }
    case 'tools': {
      const summary = statusSummary(record?.tools?.providerStatus);
      if (summary !== 'pending') return summary;
      return anyNonBlank(record?.tools?.settings) ? 'success' : 'pending';
    }
    case 'skills': {
      const summary = statusSummary(record?.skills?.statusBySkillId);
      if (summary !== 'pending') return summary;
      const ids = record?.skills?.installedSkillIds;
      return Array.isArray(ids) && ids.length > 0 ? 'success' : 'pending';
    }
    default:
      return 'pending';
  }
}

// The live map's summary unless it is "pending"; then the record's.
export function sectionStatus(section, record, liveMap) {
  const live = statusSummary(liveMap);
  return live !== 'pending' ? live : recordSectionStatus(section, record);
}

export const BADGE_GLYPHS = { success: '✓', error: '!', pending: '○' };

// ---- Display rules ----

// The big token figure: "--" when absent, "0" for none used.
export function tokenTotalText(value, language) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '--';
  return value.toLocaleString(language === 'zh-CN' ? 'zh-CN' : 'en-US');
}

// A daily figure: absent "Loading" while loading, else "N/A"; 0 or less "N/A".
export function dailyTokenText(value, loading, language) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return loading ? 'app.loading' : 'N/A';
  if (value <= 0) return 'N/A';
  return value.toLocaleString(language === 'zh-CN' ? 'zh-CN' : 'en-US');
}

// The tone of the service status: off while loading, ok running, warn degraded.
export function serviceTone(status, loading) {
  if (loading) return 'off';
  if (status === 'running') return 'ok';
  if (status === 'degraded') return 'warn';
  return 'off';
}

export const SERVICE_STATUS_KEYS = { running: 'app.running', degraded: 'app.degraded', stopped: 'app.stopped' };

// The channel as the Default Model card shows it (a key or a text to translate).
export function channelShown(channel) {
  const text = trimmed(channel);
  if (!text || text === 'N/A') return 'N/A';
  const entry = CHANNELS.find((candidate) => candidate.id === text || candidate.label === text);
  return entry ? entry.label : text;
}
