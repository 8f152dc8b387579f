import { describe, expect, it } from 'vitest';
import { applySnapshotToRecord, mergeCachedProviders, snapshotStatuses } from '../../../src/flows/setupSnapshot.js';
import { setupSnapshot } from './fixtures.js';

const NOW = Date.UTC(2026, 0, 15, 9, 0, 0);
const snapshot = setupSnapshot;

const configured = () => ({
  id: 'r1',
  models: {
    provider: 'openai',
    apiKey: 'sk-old',
    authMode: 'api-key',
    envVar: 'OPENAI_API_KEY',
    baseUrl: 'https://old.example/v1',
    selectedModelIds: ['gpt-4o'],
    defaultModelRef: 'openai/gpt-4o',
    cachedProviders: [
      { providerId: 'openai', authMode: 'api-key', baseUrl: 'https://old.example/v1', hasCredential: true, selectedModelIds: ['gpt-4o', 'o3'] },
      { providerId: 'zai', authMode: 'api-key', baseUrl: '', hasCredential: false, selectedModelIds: ['glm-5'] },
      { providerId: 'empty', selectedModelIds: [] },
    ],
    providerStatus: { openai: 'success', custom: 'error' },
  },
  channel: { provider: 'telegram', settings: { botToken: 't' }, settingsByProvider: { telegram: { botToken: 't' } }, tested: true, testedByProvider: { telegram: true }, providerStatus: {} },
  tools: { provider: 'tavily', settings: { apiKey: 'k' }, settingsByProvider: {}, lastRefreshedAt: 1, providerStatus: {} },
});

describe('the statuses a snapshot tells', () => {
  it('mark models configured, failing for a missing credential under any alias id, and settings as configured', () => {
    const statuses = snapshotStatuses(
      snapshot({
        modelProviderId: 'anthropic',
        modelSelectedIds: ['claude-opus-4-6'],
        modelIdsByProvider: { openai: ['gpt-4o'], minimax: ['MiniMax-M2.5'] },
        modelAuthModeByProvider: { openai: 'api-key', minimax: 'oauth', 'minimax-portal': 'token', anthropic: 'oauth+api-key' },
        modelHasCredentialByProvider: { openai: true, anthropic: true },
        channelSettingsByProvider: { telegram: { botToken: ' x ' }, discord: { token: '  ' } },
        toolSettingsByProvider: { brave: { apiKey: 'b' } },
      }),
    );
    expect([statuses.models.openai, statuses.models.minimax, statuses.models.anthropic, statuses.models.zai]).toEqual(['success', 'error', 'success', 'pending']);
    expect([statuses.channels.telegram, statuses.channels.discord, statuses.tools.brave, statuses.tools.tavily]).toEqual(['success', 'pending', 'success', 'pending']);
  });
});

describe('applying a snapshot to a record', () => {
  it('resets models, channel and tools without a configuration', () => {
    const record = applySnapshotToRecord(configured(), snapshot({ configExists: false }), NOW);
    expect(record.models).toEqual({
      provider: 'kimi-coding',
      apiKey: '',
      authMode: 'api-key',
      envVar: 'KIMI_API_KEY',
      baseUrl: '',
      selectedModelIds: [],
      lastRefreshedAt: NOW,
      cachedProviders: [],
      providerStatus: expect.objectContaining({ openai: 'pending', 'kimi-coding': 'pending' }),
    });
    expect(record.channel).toEqual({ provider: 'feishu', settings: {}, settingsByProvider: {}, tested: false, testedByProvider: {}, providerStatus: expect.objectContaining({ telegram: 'pending' }) });
    expect(record.tools).toMatchObject({ provider: 'brave', settings: {}, settingsByProvider: {}, lastRefreshedAt: NOW });
    expect(record.id).toBe('r1');
  });

  it('takes the configured provider, its models and the merged cache', () => {
    const record = applySnapshotToRecord(
      configured(),
      snapshot({
        primaryModelRef: ' anthropic/claude-opus-4-6 ',
        modelProviderId: 'anthropic',
        modelSelectedIds: ['claude-opus-4-6'],
        modelIdsByProvider: { anthropic: ['claude-opus-4-6'], openai: ['o1', ' gpt-4o '] },
        modelAuthModeByProvider: { anthropic: 'api-key' },
        modelBaseUrlByProvider: { openai: 'https://new.example/v1' },
        modelHasCredentialByProvider: { anthropic: false },
        channelProviderId: 'nope',
        channelSettingsByProvider: { discord: { token: 'd' } },
      }),
      NOW,
    );
    expect(record.models).toMatchObject({
      provider: 'anthropic',
      apiKey: 'sk-old',
      envVar: 'OPENAI_API_KEY',
      authMode: 'api-key',
      baseUrl: 'https://old.example/v1',
      selectedModelIds: ['claude-opus-4-6'],
      defaultModelRef: 'anthropic/claude-opus-4-6',
    });
    expect(record.models.cachedProviders).toEqual([
      { providerId: 'anthropic', authMode: 'api-key', baseUrl: undefined, hasCredential: false, selectedModelIds: ['claude-opus-4-6'] },
      { providerId: 'openai', authMode: 'api-key', baseUrl: 'https://new.example/v1', hasCredential: true, selectedModelIds: ['o1', 'gpt-4o', 'o3'] },
      { providerId: 'zai', authMode: 'api-key', baseUrl: '', hasCredential: false, selectedModelIds: ['glm-5'] },
    ]);
    // Old statuses stay under the new ones.
    expect(record.models.providerStatus).toMatchObject({ anthropic: 'error', openai: 'success', custom: 'error', zai: 'pending' });
    // An unknown current channel: the first catalogue channel with a setting.
    expect(record.channel).toMatchObject({ provider: 'discord', settings: { token: 'd' }, settingsByProvider: { discord: { token: 'd' } }, tested: true });
    expect(record.tools).toMatchObject({ provider: 'brave', settings: {}, lastRefreshedAt: NOW });
  });

  it('clears the models of a configuration that holds none', () => {
    const record = applySnapshotToRecord(configured(), snapshot(), NOW);
    expect(record.models).toMatchObject({ provider: 'kimi-coding', selectedModelIds: [], apiKey: '', envVar: 'KIMI_API_KEY', authMode: 'api-key', baseUrl: '', cachedProviders: [] });
    expect('defaultModelRef' in record.models).toBe(false);
  });

  it('falls back to the first provider with models and the first selected id of the configured one', () => {
    const record = applySnapshotToRecord({ id: 'r2' }, snapshot({ modelProviderId: 'custom-x', modelSelectedIds: ['m'], modelIdsByProvider: { zai: ['glm-5'] } }), NOW);
    expect(record.models).toMatchObject({ provider: 'zai', selectedModelIds: ['glm-5'], defaultModelRef: 'custom-x/m' });
  });

  it('merges an empty cache with nothing into nothing', () => {
    expect(mergeCachedProviders(undefined, snapshot({ modelIdsByProvider: { openai: [' ', ''] } }))).toEqual([]);
  });
});
