import { describe, expect, it } from 'vitest';
import { MODEL_PROVIDERS, modelProviderById } from '../../../src/catalog/modelProviders.js';
import { flowTargetOfRecord, flowTargetOfWizard } from '../../../src/flows/flowTarget.js';
import {
  authOption,
  callbackPort,
  credentialNeeded,
  defaultBaseUrl,
  defaultModelRefOf,
  formsFromRecord,
  modelsToSave,
  referenceOf,
  replaceCachedProvider,
  saveModelsRequest,
  signInSpec,
} from '../../../src/models/rules.js';

const provider = (id) => modelProviderById(id);
const option = (providerId, optionId) => authOption(provider(providerId), optionId);
const LOCAL = { local: true, remote: null };
const REMOTE = { local: false, remote: { host: 'vps.example', port: 22, username: 'root' } };

describe('the catalogue rules', () => {
  it('look an option up by id, else take the first, else "No Auth"', () => {
    expect(authOption(provider('anthropic'), 'setup-token').id).toBe('setup-token');
    expect(authOption(provider('anthropic'), 'nope').id).toBe('api-key');
    expect(authOption({ id: 'empty', authOptions: [] }, 'x')).toEqual({ id: 'none', label: 'No Auth', mode: 'none' });
  });

  it('take the option base URL before the provider one', () => {
    const moonshot = provider('moonshot');
    expect(defaultBaseUrl(moonshot, 'global-api-key')).not.toBe(defaultBaseUrl(moonshot, 'cn-api-key'));
    expect(defaultBaseUrl(moonshot, 'cn-api-key')).toMatch(/^https:\/\/.+\/v1$/);
    expect(defaultBaseUrl(provider('anthropic'), 'api-key')).toBe('');
    expect(defaultBaseUrl(provider('ollama'), 'none')).toBe('http://127.0.0.1:11434');
  });

  it.each([
    ['openai', 'api-key', true],
    ['anthropic', 'setup-token', true],
    ['vllm', 'optional-token', true],
    ['huggingface', 'token', true],
    ['openai-codex', 'oauth', false],
    ['google-vertex', 'adc', false],
    ['ollama', 'none', false],
    ['custom-provider', 'none', false],
  ])('%s / %s needs a credential: %s', (providerId, optionId, needed) => {
    expect(credentialNeeded(option(providerId, optionId))).toBe(needed);
  });

  it.each([
    ['openai', 'api-key', null],
    ['google-vertex', 'adc', null],
    ['openai-codex', 'oauth', { providerId: 'openai-codex', loginMode: 'provider', expectedAuthMode: 'oauth' }],
    ['google', 'gemini-cli-oauth', { providerId: 'google-gemini-cli', methodId: 'oauth', loginMode: 'provider', expectedAuthMode: 'oauth' }],
    ['qwen-portal', 'oauth', { providerId: 'qwen-portal', methodId: 'device', loginMode: 'provider', expectedAuthMode: 'oauth' }],
    ['minimax', 'cn-oauth', { providerId: 'minimax-portal', methodId: 'oauth-cn', loginMode: 'provider', expectedAuthMode: 'oauth' }],
    ['github-copilot', 'github-device-login', { providerId: 'github-copilot', loginMode: 'github-copilot', expectedAuthMode: 'token' }],
  ])('%s / %s signs in with %j', (providerId, optionId, spec) => {
    expect(signInSpec(provider(providerId), option(providerId, optionId))).toEqual(spec);
  });

  it.each([
    ['openai-codex', 'oauth', REMOTE, 1455],
    ['chutes', 'oauth', REMOTE, 1455],
    ['minimax', 'global-oauth', REMOTE, 1455],
    ['qwen-portal', 'oauth', REMOTE, null],
    ['github-copilot', 'github-device-login', REMOTE, null],
    ['openai-codex', 'oauth', LOCAL, null],
    ['openai-codex', 'oauth', { local: false, remote: { host: '  ' } }, null],
    ['openai', 'api-key', REMOTE, null],
  ])('%s / %s relays the callback through %s -> %s', (providerId, optionId, target, port) => {
    const entry = option(providerId, optionId);
    expect(callbackPort(target, entry, signInSpec(provider(providerId), entry))).toBe(port);
  });
});

describe('the save request', () => {
  const form = (over) => ({ authOptionId: 'api-key', credential: '', baseUrl: '', customModelId: '', customModelName: '', ...over });

  it.each([
    // provider, form, what is expected of the request
    ['anthropic', form({ credential: ' sk-ant ' }), { providerId: 'anthropic', credential: 'sk-ant', writeProviderConfig: true, envVar: 'ANTHROPIC_API_KEY' }],
    ['openai-codex', form({ authOptionId: 'oauth', baseUrl: '' }), { providerId: 'openai-codex', writeProviderConfig: false }],
    ['ollama', form({ authOptionId: 'none', baseUrl: ' http://127.0.0.1:11434 ' }), { baseUrl: 'http://127.0.0.1:11434', writeProviderConfig: true }],
    ['synthetic', form({ authOptionId: 'api-key', credential: '' }), { writeProviderConfig: true }],
    ['google', form({ authOptionId: 'gemini-cli-oauth' }), { providerId: 'google-gemini-cli', authMode: 'oauth', writeProviderConfig: false }],
    ['minimax', form({ authOptionId: 'global-api-key', credential: 'k' }), { providerId: 'minimax', providerConfigExtras: { authHeader: true }, writeProviderConfig: true }],
  ])('%s', (providerId, entryForm, expected) => {
    const entry = provider(providerId);
    const request = saveModelsRequest(entry, entryForm, [entry.models[0].id]);
    expect(request).toMatchObject({ providerLabel: entry.label, apiAdapter: entry.apiAdapter, ...expected });
    if (!entryForm.credential.trim()) expect('credential' in request).toBe(false);
    if (!entryForm.baseUrl.trim()) expect('baseUrl' in request).toBe(false);
    if (!expected.providerConfigExtras) expect('providerConfigExtras' in request).toBe(false);
  });

  it('lists the catalogue models in catalogue order, then the custom ids as their own names', () => {
    const openai = provider('openai');
    expect(modelsToSave(openai, ['o3', 'm1', 'gpt-5.4', 'm1'])).toEqual([
      { id: 'gpt-5.4', name: 'gpt-5.4' },
      { id: 'o3', name: 'o3' },
      { id: 'm1', name: 'm1' },
    ]);
    expect(modelsToSave(openai, [])).toEqual([]);
  });
});

describe('records and references', () => {
  it('replace one cached provider with cleaned ids, appended last', () => {
    const list = [
      { providerId: 'openai', selectedModelIds: ['gpt-4o'] },
      { providerId: 'anthropic', selectedModelIds: ['x'] },
    ];
    expect(replaceCachedProvider(list, { providerId: 'openai', authMode: 'api-key', selectedModelIds: [' o3 ', '', 'o3', 'gpt-4o'] })).toEqual([
      { providerId: 'anthropic', selectedModelIds: ['x'] },
      { providerId: 'openai', authMode: 'api-key', selectedModelIds: ['o3', 'gpt-4o'] },
    ]);
    expect(replaceCachedProvider(undefined, { providerId: 'a', selectedModelIds: [] })).toEqual([{ providerId: 'a', selectedModelIds: [] }]);
  });

  it.each([
    [{ defaultModelRef: ' openai/o3 ', provider: 'anthropic', selectedModelIds: ['x'] }, 'openai/o3'],
    [{ provider: 'anthropic', selectedModelIds: ['', 'claude-opus-4-6'] }, 'anthropic/claude-opus-4-6'],
    [{ provider: 'anthropic', selectedModelIds: [], cachedProviders: [{ providerId: 'a', selectedModelIds: [] }, { providerId: 'zai', selectedModelIds: ['glm-5'] }] }, 'zai/glm-5'],
    [{}, ''],
  ])('the default reference of %j is %j', (models, ref) => {
    expect(defaultModelRefOf({ models })).toBe(ref);
  });

  it.each([
    ['openai', 'o3', 'openai/o3', 'openai/o3'],
    ['minimax', 'MiniMax-M2.5', 'minimax-portal/MiniMax-M2.5', 'minimax-portal/MiniMax-M2.5'],
    ['modelstudio', 'qwen3-coder-plus', 'bailian/qwen3-coder-plus', 'bailian/qwen3-coder-plus'],
    ['openai', 'gpt-4o', 'openai/o3', 'openai/gpt-4o'],
    ['openai', 'o3', 'anthropic/o3', 'openai/o3'],
  ])('%s / %s with the reference %s stands for %s', (providerId, modelId, ref, expected) => {
    expect(referenceOf(providerId, modelId, ref)).toBe(expected);
  });

  it('load the forms from a record', () => {
    const loaded = formsFromRecord({
      models: { provider: 'moonshot', authMode: 'api-key', envVar: 'moonshot_api_key', apiKey: 'sk-1', baseUrl: ' https://x.example/v1 ', selectedModelIds: ['kimi-k2.5'], providerStatus: { moonshot: 'success' } },
    });
    expect(loaded.providerId).toBe('moonshot');
    expect(loaded.forms.moonshot).toMatchObject({ authOptionId: 'global-api-key', credential: 'sk-1', baseUrl: 'https://x.example/v1' });
    expect(loaded.selectedIds).toEqual(['kimi-k2.5']);
    expect(loaded.providerStatus.moonshot).toBe('success');
    expect(loaded.providerStatus.openai).toBe('pending');

    const unknown = formsFromRecord({ models: { provider: 'nope' } });
    expect(unknown.providerId).toBe(MODEL_PROVIDERS[0].id);
    expect(unknown.selectedIds).toEqual(['k2p5']);
  });

  it('address a flow to a record or to the wizard connection', () => {
    expect(flowTargetOfRecord({ installType: 'local' })).toEqual({ local: true, remote: null });
    expect(flowTargetOfRecord({ installType: 'vps', connection: { host: 'h', sshPort: 0, port: 2222, username: 'u', authMethod: 'ssh', sshPrivateKey: 'KEY' } })).toEqual({
      local: false,
      remote: { host: 'h', port: 2222, username: 'u', authMethod: 'ssh', password: null, sshPrivateKey: 'KEY' },
    });
    expect(flowTargetOfWizard('vps', { host: 'h', sshPort: 'x', username: 'u', authMethod: 'password', password: 'p' }).remote).toEqual({
      host: 'h',
      username: 'u',
      authMethod: 'password',
      password: 'p',
      sshPrivateKey: null,
    });
    expect(flowTargetOfWizard('vps', { sshPort: '2200' }).remote.port).toBe(2200);
    expect(flowTargetOfWizard('local', { host: 'h' })).toEqual({ local: true, remote: null });
  });
});
