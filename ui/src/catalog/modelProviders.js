// The model provider catalogue: 38 providers with their sign-in options and
// starting model lists, and the rules the model flows read it by.
import CATALOGUE from './modelProviders.json';
import { displayOrder } from './rules.js';
import { docsUrl, resolveHost } from './sites.js';

function resolveEntry(entry) {
  const { docsPath, ...rest } = entry;
  const out = { ...rest, docsUrl: docsUrl(docsPath) };
  if (out.defaultBaseUrl) out.defaultBaseUrl = resolveHost(out.defaultBaseUrl);
  out.authOptions = out.authOptions.map((option) =>
    option.defaultBaseUrl ? { ...option, defaultBaseUrl: resolveHost(option.defaultBaseUrl) } : option,
  );
  return out;
}

// The one entry used when the catalogue is empty.
export const FALLBACK_PROVIDER = {
  id: 'openai',
  label: 'OpenAI',
  icon: '✦',
  docsUrl: docsUrl('/providers/openai'),
  category: 'built-in',
  apiAdapter: 'openai-completions',
  defaultBaseUrl: resolveHost('{openai}/v1'),
  supportsCustomProviderConfig: true,
  requiresProviderConfig: false,
  authOptions: [{ id: 'api-key', label: 'API Key', mode: 'api-key', envVar: 'OPENAI_API_KEY' }],
  defaultAuthOptionId: 'api-key',
  models: [{ id: 'gpt-4o', name: 'gpt-4o', recommended: true }],
};

export const MODEL_PROVIDER_DISPLAY_FIRST = [
  'kimi-coding',
  'moonshot',
  'glm',
  'minimax',
  'modelstudio',
  'openai',
  'anthropic',
  'openai-codex',
  'google',
];

export function providersFrom(catalogue) {
  const entries = Array.isArray(catalogue) && catalogue.length > 0 ? catalogue.map(resolveEntry) : [FALLBACK_PROVIDER];
  return displayOrder(entries, MODEL_PROVIDER_DISPLAY_FIRST);
}

// In display order.
export const MODEL_PROVIDERS = providersFrom(CATALOGUE);
export const DEFAULT_MODEL_PROVIDER_ID = MODEL_PROVIDERS[0].id;

// The entry with that id; an unknown id gives the default provider.
export function modelProviderById(id, providers = MODEL_PROVIDERS) {
  return providers.find((entry) => entry.id === id) ?? providers[0];
}

// The ids whose configuration and status belong to the provider: its own, then
// each option's save id and sign-in id; trimmed, no empty ones, no repeats.
export function providerAliasIds(provider) {
  const ids = [provider?.id];
  for (const option of provider?.authOptions ?? []) ids.push(option.providerIdOverride);
  for (const option of provider?.authOptions ?? []) ids.push(option.oauthProviderId);
  return [...new Set(ids.map((id) => (typeof id === 'string' ? id.trim() : '')).filter(Boolean))];
}

// Every provider id the setup snapshot and status requests ask about.
export function allModelProviderIds(providers = MODEL_PROVIDERS) {
  return [...new Set(providers.flatMap(providerAliasIds))];
}

// "<alias id>/model" belongs to the provider; Model Studio also owns "bailian/".
export function providerOwnsModelRef(provider, ref) {
  if (typeof ref !== 'string') return false;
  const prefixes = providerAliasIds(provider);
  if (provider?.id === 'modelstudio') prefixes.push('bailian');
  return prefixes.some((id) => ref.startsWith(`${id}/`));
}

export function providerOfModelRef(ref, providers = MODEL_PROVIDERS) {
  return providers.find((provider) => providerOwnsModelRef(provider, ref)) ?? null;
}

// The model's name in the provider's list, else the model id.
export function modelName(providerId, modelId, providers = MODEL_PROVIDERS) {
  const provider = providers.find((entry) => entry.id === providerId);
  return provider?.models.find((model) => model.id === modelId)?.name ?? modelId;
}
