// How the model forms read the provider catalogue, and the record rules of the
// Models section (cached providers, model references).
import { MODEL_PROVIDERS, providerOwnsModelRef } from '../catalog/modelProviders.js';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');
const plainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

const NO_AUTH = Object.freeze({ id: 'none', label: 'No Auth', mode: 'none' });
const CREDENTIAL_MODES = ['api-key', 'token', 'oauth+api-key'];

// The option with that id, else the provider's first, else "No Auth".
export function authOption(provider, optionId) {
  const options = provider?.authOptions ?? [];
  return options.find((option) => option.id === optionId) ?? options[0] ?? NO_AUTH;
}

export const defaultAuthOption = (provider) => authOption(provider, provider?.defaultAuthOptionId);

export function defaultBaseUrl(provider, optionId) {
  return trimmed(authOption(provider, optionId).defaultBaseUrl) || trimmed(provider?.defaultBaseUrl) || '';
}

export function credentialNeeded(option) {
  if (typeof option?.requiresCredential === 'boolean') return option.requiresCredential;
  return CREDENTIAL_MODES.includes(option?.mode);
}

// What a "Sign In" sends and checks; null for options without an interactive sign-in.
export function signInSpec(provider, option) {
  if (!option?.oauthProviderId && !option?.oauthLoginCommand) return null;
  const methodId = trimmed(option.oauthMethodId);
  const spec = {
    providerId: trimmed(option.oauthProviderId) || provider.id,
    loginMode: trimmed(option.oauthLoginCommand) || 'provider',
    expectedAuthMode: trimmed(option.oauthProfileMode) || (option.mode === 'token' ? 'token' : 'oauth'),
  };
  if (methodId) spec.methodId = methodId;
  return spec;
}

export const requiredPlugin = (option) => trimmed(option?.requiredPluginId) || null;

// The local port the browser callback of a remote sign-in is relayed through, or null.
export function callbackPort(target, option, spec) {
  if (!spec || target?.local !== false || !trimmed(target?.remote?.host)) return null;
  const relayed =
    option?.remoteAuthFlow === 'ssh-tunnel-browser' ||
    (option?.mode === 'oauth' &&
      spec.loginMode !== 'github-copilot' &&
      spec.methodId !== 'device' &&
      spec.methodId !== 'device-code' &&
      spec.expectedAuthMode === 'oauth');
  if (!relayed) return null;
  return Number.isInteger(option?.remoteCallbackPort) ? option.remoteCallbackPort : 1455;
}

// A provider's form at its defaults.
export function defaultForm(provider) {
  const option = defaultAuthOption(provider);
  return { authOptionId: option.id, credential: '', baseUrl: defaultBaseUrl(provider, option.id), customModelId: '', customModelName: '' };
}

export const defaultForms = (providers = MODEL_PROVIDERS) => Object.fromEntries(providers.map((p) => [p.id, defaultForm(p)]));

export const allModelIds = (provider) => (provider?.models ?? []).map((model) => model.id);

// The selected catalogue models in catalogue order, then the other selected ids.
export function modelsToSave(provider, selectedIds) {
  const selected = new Set(selectedIds);
  const catalogue = (provider?.models ?? []).filter((model) => selected.has(model.id));
  const known = new Set(catalogue.map((model) => model.id));
  const extra = [...selected].filter((id) => !known.has(id));
  return [...catalogue.map(({ id, name }) => ({ id, name })), ...extra.map((id) => ({ id, name: id }))];
}

// The request of `save_tarnwick_models_config` (without `remote`).
export function saveModelsRequest(provider, form, selectedIds) {
  const option = authOption(provider, form.authOptionId);
  const credential = trimmed(form.credential);
  const baseUrl = trimmed(form.baseUrl);
  const extras = {
    ...(plainObject(provider.providerConfigExtras) ? provider.providerConfigExtras : {}),
    ...(plainObject(option.providerConfigExtras) ? option.providerConfigExtras : {}),
  };
  const hasExtras = plainObject(provider.providerConfigExtras) || plainObject(option.providerConfigExtras);
  const request = {
    providerId: trimmed(option.providerIdOverride) || provider.id,
    providerLabel: provider.label,
    authMode: option.mode,
  };
  if (option.envVar) request.envVar = option.envVar;
  if (credential) request.credential = credential;
  if (baseUrl) request.baseUrl = baseUrl;
  request.apiAdapter = provider.apiAdapter;
  request.writeProviderConfig = Boolean(provider.requiresProviderConfig || baseUrl || credential || option.envVar || hasExtras);
  if (hasExtras) request.providerConfigExtras = extras;
  request.models = modelsToSave(provider, selectedIds);
  return request;
}

const cleanIds = (ids) => [...new Set((Array.isArray(ids) ? ids : []).map(trimmed).filter(Boolean))];

// One entry of `cachedProviders` replaced: ids cleaned, the old entry out, the new one last.
export function replaceCachedProvider(list, entry) {
  const kept = (Array.isArray(list) ? list : []).filter((old) => old?.providerId !== entry.providerId);
  return [...kept, { ...entry, selectedModelIds: cleanIds(entry.selectedModelIds) }];
}

export const modelRef = (providerId, modelId) => `${providerId}/${modelId}`;

// The record's default model reference.
export function defaultModelRefOf(record) {
  const models = record?.models ?? {};
  const own = trimmed(models.defaultModelRef);
  if (own) return own;
  const first = (Array.isArray(models.selectedModelIds) ? models.selectedModelIds : []).map(trimmed).find(Boolean);
  if (trimmed(models.provider) && first) return modelRef(trimmed(models.provider), first);
  const cached = (Array.isArray(models.cachedProviders) ? models.cachedProviders : []).find(
    (entry) => Array.isArray(entry?.selectedModelIds) && entry.selectedModelIds.length > 0,
  );
  return cached ? modelRef(cached.providerId, cached.selectedModelIds[0]) : '';
}

// The reference a model of a cached provider stands for: `ref` itself when it
// names that model of that provider (under an alias id), else "<provider>/<model>".
export function referenceOf(providerId, modelId, ref) {
  if (ref && ownsReference(providerId, ref) && ref.endsWith(`/${modelId}`)) return ref;
  return modelRef(providerId, modelId);
}

// Whether a reference belongs to a provider id (under any of its alias ids
// for a catalogue provider).
export function ownsReference(providerId, ref) {
  if (typeof ref !== 'string' || !ref) return false;
  if (ref.startsWith(`${providerId}/`)) return true;
  const provider = MODEL_PROVIDERS.find((entry) => entry.id === providerId);
  return Boolean(provider) && providerOwnsModelRef(provider, ref);
}

// The form state a record gives: current provider, forms, selection, statuses.
export function formsFromRecord(record, providers = MODEL_PROVIDERS) {
  const models = record?.models ?? {};
  const provider = providers.find((entry) => entry.id === models.provider) ?? providers[0];
  const forms = defaultForms(providers);
  const mode = trimmed(models.authMode);
  const envVar = trimmed(models.envVar).toLowerCase();
  const options = provider.authOptions ?? [];
  const option =
    (mode && options.find((o) => o.mode === mode && (!envVar || trimmed(o.envVar).toLowerCase() === envVar))) ||
    (mode && options.find((o) => o.mode === mode)) ||
    defaultAuthOption(provider);
  forms[provider.id] = {
    ...forms[provider.id],
    authOptionId: option.id,
    credential: typeof models.apiKey === 'string' ? models.apiKey : '',
    baseUrl: trimmed(models.baseUrl) || defaultBaseUrl(provider, provider.defaultAuthOptionId),
  };
  const selected = Array.isArray(models.selectedModelIds) && models.selectedModelIds.length > 0 ? [...models.selectedModelIds] : allModelIds(provider);
  const status = Object.fromEntries(providers.map((entry) => [entry.id, 'pending']));
  Object.assign(status, plainObject(models.providerStatus) ? models.providerStatus : {});
  return { providerId: provider.id, forms, selectedIds: selected, providerStatus: status };
}
