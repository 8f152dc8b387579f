// Between the wizard and its model and channel forms: a setup snapshot as the
// forms load it, and the record members the forms give at finish.
import { CHANNELS } from '../catalog/channels.js';
import { MODEL_PROVIDERS } from '../catalog/modelProviders.js';
import { WEB_TOOLS } from '../catalog/webTools.js';
import { modelRef } from '../models/rules.js';
import { recordSkillsAfterLoad } from '../skills/skillRules.js';

const map = (value) => (value && typeof value === 'object' && !Array.isArray(value) ? value : {});
const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

// The snapshot's models as a record's `models` for the model form, or null when
// its provider is not one of the catalogue's.
export function snapshotModels(answer, providerStatus) {
  const provider = MODEL_PROVIDERS.find((entry) => entry.id === answer?.modelProviderId);
  if (!provider) return null;
  const known = new Set(provider.models.map((model) => model.id));
  const limited = (ids) => (Array.isArray(ids) ? ids.filter((id) => known.has(id)) : []);
  const selected = limited(answer.modelSelectedIds);
  return {
    models: {
      provider: provider.id,
      authMode: map(answer.modelAuthModeByProvider)[provider.id],
      baseUrl: trimmed(map(answer.modelBaseUrlByProvider)[provider.id]),
      selectedModelIds: selected.length > 0 ? selected : limited(map(answer.modelIdsByProvider)[provider.id]),
      providerStatus: { ...providerStatus },
    },
  };
}

// A snapshot's settings over a form's: the entry it names (else the first it
// has settings for, else the form's own) and every entry's settings.
function overlaid(entries, providerId, bySnapshotValue, allSettings, currentId) {
  const bySnapshot = map(bySnapshotValue);
  const known = (id) => entries.some((entry) => entry.id === id);
  const provider = known(providerId) ? providerId : (Object.keys(bySnapshot).find(known) ?? currentId);
  const settingsByProvider = {};
  for (const entry of entries) settingsByProvider[entry.id] = { ...map(allSettings?.[entry.id]), ...map(bySnapshot[entry.id]) };
  return { provider, settingsByProvider, settings: settingsByProvider[provider] ?? {} };
}

// The snapshot's channel settings over the form's, as a record's `channel`.
export function snapshotChannel(answer, allSettings, status, currentId) {
  const chosen = overlaid(CHANNELS, answer?.channelProviderId, answer?.channelSettingsByProvider, allSettings, currentId);
  return { channel: { ...chosen, providerStatus: { ...status } } };
}

// The snapshot's web-tool settings over the form's state.
export function snapshotTools(answer, state) {
  const chosen = overlaid(WEB_TOOLS, answer?.toolProviderId, answer?.toolSettingsByProvider, state.settings, state.toolId);
  return { ...state, toolId: chosen.provider, settings: chosen.settingsByProvider };
}

// The record's `skills` from the skill grid at finish.
export const skillsMember = (state) => recordSkillsAfterLoad({}, state);

// The record's `tools` from the web-tool form at finish; an existing record's
// settings of other tools stay.
export function toolsMember(state, existing, now) {
  const old = map(existing?.tools);
  const byProvider = { ...map(old.settingsByProvider) };
  if (trimmed(old.provider)) byProvider[old.provider] = { ...map(byProvider[old.provider]), ...map(old.settings) };
  const form = { ...map(state.settings[state.toolId]) };
  byProvider[state.toolId] = form;
  return { provider: state.toolId, settings: form, settingsByProvider: byProvider, lastRefreshedAt: now, providerStatus: { ...state.statusById } };
}

// The record's `models` from the model form at finish.
export function modelsMember(flow, now) {
  const { provider, form, option, selectedIds } = flow;
  const baseUrl = trimmed(form.baseUrl);
  const member = {
    provider: provider.id,
    apiKey: form.credential ?? '',
    authMode: option?.mode,
    envVar: option?.envVar ?? '',
    baseUrl,
    apiAdapter: provider.apiAdapter,
    usesProviderConfig: true,
    selectedModelIds: [...selectedIds],
    lastRefreshedAt: now,
    cachedProviders: [
      { providerId: provider.id, authMode: option?.mode, baseUrl, hasCredential: trimmed(form.credential) !== '', selectedModelIds: [...selectedIds] },
    ],
    providerStatus: { ...flow.providerStatus },
  };
  if (selectedIds.length > 0) member.defaultModelRef = modelRef(provider.id, selectedIds[0]);
  return member;
}

// The record's `channel` from the channel card at finish; an existing record's
// settings of other channels stay.
export function channelMember(flow, existing) {
  const old = map(existing?.channel);
  const tested = flow.save?.status === 'success';
  return {
    provider: flow.channelId,
    settings: { ...flow.settings },
    settingsByProvider: { ...map(old.settingsByProvider), [flow.channelId]: { ...flow.settings } },
    tested,
    testedByProvider: { ...map(old.testedByProvider), [flow.channelId]: tested },
    providerStatus: { ...flow.status },
  };
}
