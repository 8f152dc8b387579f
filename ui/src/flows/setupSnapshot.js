// The setup snapshot of an instance (what its runtime configuration holds for
// models, channels and web tools) and how it is written into the instance's
// record. The dashboard's Models, Channel and Web Tools sections refresh it
// through one chain: two snapshot loads never overlap.
import { invoke } from '../backend.js';
import { CHANNELS } from '../catalog/channels.js';
import { MODEL_PROVIDERS, providerAliasIds } from '../catalog/modelProviders.js';
import { WEB_TOOLS } from '../catalog/webTools.js';
import { SNAPSHOT_IDS } from '../dashboard/figures.js';
import { defaultAuthOption, modelRef } from '../models/rules.js';
import { snapshotCall } from './flowTarget.js';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');
const plainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const map = (value) => (plainObject(value) ? value : {});
const list = (value) => (Array.isArray(value) ? value : []);
const nonEmpty = (value) => list(value).length > 0;
const hasValue = (settings) => Object.values(map(settings)).some((value) => trimmed(String(value ?? '')) !== '');
const CREDENTIAL_MODES = ['api-key', 'oauth+api-key', 'token'];

// The status of every catalogue model provider, channel and web tool that a snapshot tells.
export function snapshotStatuses(snapshot) {
  const idsBy = map(snapshot?.modelIdsByProvider);
  const modes = map(snapshot?.modelAuthModeByProvider);
  const credentials = map(snapshot?.modelHasCredentialByProvider);
  const models = {};
  for (const provider of MODEL_PROVIDERS) {
    const configured =
      nonEmpty(idsBy[provider.id]) || (snapshot?.modelProviderId === provider.id && nonEmpty(snapshot?.modelSelectedIds));
    const missingCredential = providerAliasIds(provider).some(
      (id) => CREDENTIAL_MODES.includes(trimmed(modes[id])) && credentials[id] !== true,
    );
    models[provider.id] = !configured ? 'pending' : missingCredential ? 'error' : 'success';
  }
  const settled = (entries, settings) =>
    Object.fromEntries(entries.map((entry) => [entry.id, hasValue(map(settings)[entry.id]) ? 'success' : 'pending']));
  return {
    models,
    channels: settled(CHANNELS, snapshot?.channelSettingsByProvider),
    tools: settled(WEB_TOOLS, snapshot?.toolSettingsByProvider),
  };
}

const uniqueIds = (...lists) => [...new Set(lists.flatMap(list).map(trimmed).filter(Boolean))];

// The record's cached providers merged with the snapshot's: snapshot ids first,
// then the old entries with selections that the snapshot does not name; by id.
export function mergeCachedProviders(old, snapshot) {
  const previous = list(old).filter(plainObject);
  const byId = new Map(previous.map((entry) => [entry.providerId, entry]));
  const out = [];
  for (const [providerId, ids] of Object.entries(map(snapshot?.modelIdsByProvider))) {
    const before = byId.get(providerId);
    const selected = uniqueIds(ids, before?.selectedModelIds);
    if (selected.length === 0) continue;
    const credential = map(snapshot.modelHasCredentialByProvider)[providerId];
    out.push({
      providerId,
      authMode: map(snapshot.modelAuthModeByProvider)[providerId] ?? before?.authMode,
      baseUrl: map(snapshot.modelBaseUrlByProvider)[providerId] ?? before?.baseUrl,
      hasCredential: typeof credential === 'boolean' ? credential : before?.hasCredential ?? false,
      selectedModelIds: selected,
    });
  }
  const present = new Set(out.map((entry) => entry.providerId));
  for (const entry of previous) {
    if (!present.has(entry.providerId) && nonEmpty(entry.selectedModelIds)) out.push(entry);
  }
  return out.sort((a, b) => (a.providerId < b.providerId ? -1 : a.providerId > b.providerId ? 1 : 0));
}

const catalogueIds = (entries) => new Set(entries.map((entry) => entry.id));
const MODEL_IDS = catalogueIds(MODEL_PROVIDERS);
const CHANNEL_IDS = catalogueIds(CHANNELS);
const TOOL_IDS = catalogueIds(WEB_TOOLS);

// The settings part (channel or tools) of a record after a snapshot.
function settingsPart(old, entries, ids, currentId, byProvider, statuses, withTested) {
  const all = map(byProvider);
  const filled = entries.find((entry) => hasValue(all[entry.id]));
  const part = { ...map(old) };
  if (filled) {
    part.provider = ids.has(currentId) ? currentId : filled.id;
    part.settings = { ...map(all[part.provider]) };
    part.settingsByProvider = all;
  } else {
    part.provider = entries[0].id;
    part.settings = {};
    part.settingsByProvider = {};
    if (withTested) {
      part.tested = false;
      part.testedByProvider = {};
    }
  }
  part.providerStatus = { ...map(old?.providerStatus), ...statuses };
  return part;
}

// The record with a snapshot written into its `models`, `channel` and `tools`.
export function applySnapshotToRecord(record, snapshot, now = Date.now()) {
  const statuses = snapshotStatuses(snapshot);
  const first = MODEL_PROVIDERS[0];
  if (snapshot?.configExists !== true) {
    const option = defaultAuthOption(first);
    return {
      ...record,
      models: {
        provider: first.id,
        apiKey: '',
        authMode: option.mode,
        envVar: option.envVar ?? '',
        baseUrl: '',
        selectedModelIds: [],
        lastRefreshedAt: now,
        cachedProviders: [],
        providerStatus: statuses.models,
      },
      channel: { provider: CHANNELS[0].id, settings: {}, settingsByProvider: {}, tested: false, testedByProvider: {}, providerStatus: statuses.channels },
      tools: { provider: WEB_TOOLS[0].id, settings: {}, settingsByProvider: {}, lastRefreshedAt: now, providerStatus: statuses.tools },
    };
  }
  const old = map(record?.models);
  const idsBy = map(snapshot.modelIdsByProvider);
  const snapshotProvider = trimmed(snapshot.modelProviderId);
  const selectedIds = list(snapshot.modelSelectedIds);
  const hasModels = nonEmpty(selectedIds) || Object.values(idsBy).some(nonEmpty);
  let providerId = first.id;
  if (MODEL_IDS.has(snapshotProvider)) providerId = snapshotProvider;
  else if (hasModels) providerId = MODEL_PROVIDERS.find((p) => nonEmpty(idsBy[p.id]))?.id ?? first.id;
  const provider = MODEL_PROVIDERS.find((p) => p.id === providerId);
  const option = defaultAuthOption(provider);
  const models = { ...old, provider: providerId };
  if (hasModels) {
    models.selectedModelIds = nonEmpty(idsBy[providerId]) ? [...idsBy[providerId]] : providerId === snapshotProvider ? [...selectedIds] : [];
    models.authMode = map(snapshot.modelAuthModeByProvider)[providerId] ?? old.authMode;
    models.baseUrl = map(snapshot.modelBaseUrlByProvider)[providerId] ?? old.baseUrl;
    models.cachedProviders = mergeCachedProviders(old.cachedProviders, snapshot);
  } else {
    models.selectedModelIds = [];
    models.apiKey = '';
    models.envVar = option.envVar ?? '';
    models.authMode = map(snapshot.modelAuthModeByProvider)[providerId] ?? option.mode;
    models.baseUrl = map(snapshot.modelBaseUrlByProvider)[providerId] ?? '';
    models.cachedProviders = [];
  }
  const primary = trimmed(snapshot.primaryModelRef);
  if (primary) models.defaultModelRef = primary;
  else if (hasModels && snapshotProvider && trimmed(selectedIds[0])) models.defaultModelRef = modelRef(snapshotProvider, trimmed(selectedIds[0]));
  else if (!hasModels) delete models.defaultModelRef;
  models.providerStatus = { ...map(old.providerStatus), ...statuses.models };
  const channel = settingsPart(record?.channel, CHANNELS, CHANNEL_IDS, trimmed(snapshot.channelProviderId), snapshot.channelSettingsByProvider, statuses.channels, true);
  const tools = settingsPart(record?.tools, WEB_TOOLS, TOOL_IDS, trimmed(snapshot.toolProviderId), snapshot.toolSettingsByProvider, statuses.tools, false);
  tools.lastRefreshedAt = now;
  return { ...record, models, channel, tools };
}

// Loads the snapshot of the open instance and writes it into its record, after
// the snapshot loads queued before it. Answers the new statuses (or null when
// the load failed or the instance was left), after telling the sections'
// flows, whose live status maps take them over.
export function refreshSetupSnapshot(dashboard) {
  return dashboard.enqueue('setup', async () => {
    await dashboard.secretsSettled();
    const record = dashboard.currentRecord();
    if (!record) return null;
    const card = dashboard.card;
    let snapshot;
    try {
      snapshot = await invoke(...snapshotCall(record, SNAPSHOT_IDS));
    } catch {
      return null;
    }
    if (!dashboard.isOpenCard(card)) return null;
    dashboard.updateRecord((current) => {
      const next = applySnapshotToRecord(current, snapshot);
      return JSON.stringify({ ...next, updatedAt: current.updatedAt }) === JSON.stringify(current) ? current : next;
    });
    dashboard.stamps.current.setup = Date.now();
    const statuses = snapshotStatuses(snapshot);
    for (const watcher of dashboard.snapshotWatchers) watcher(statuses);
    return statuses;
  });
}
