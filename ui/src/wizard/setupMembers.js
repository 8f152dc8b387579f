// Between the wizard and its model and channel forms: a setup snapshot as the
// forms load it, and the record members the forms give at finish.
import { CHANNELS } from '../catalog/channels.js';
import { MODEL_PROVIDERS } from '../catalog/modelProviders.js';
import { modelRef } from '../models/rules.js';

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

// The snapshot's channel settings over the form's, as a record's `channel`.
export function snapshotChannel(answer, allSettings, status, currentId) {
  const bySnapshot = map(answer?.channelSettingsByProvider);
  const isChannel = (id) => CHANNELS.some((entry) => entry.id === id);
  const provider = isChannel(answer?.channelProviderId)
    ? answer.channelProviderId
    : (Object.keys(bySnapshot).find(isChannel) ?? currentId);
  const settingsByProvider = {};
  for (const entry of CHANNELS) settingsByProvider[entry.id] = { ...map(allSettings?.[entry.id]), ...map(bySnapshot[entry.id]) };
  return { channel: { provider, settingsByProvider, settings: settingsByProvider[provider] ?? {}, providerStatus: { ...status } } };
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
