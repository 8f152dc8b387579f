import { describe, expect, it } from 'vitest';
import {
  appendSourceError,
  channelIdAsName,
  channelShown,
  clampPercent,
  dailyTokenText,
  errorSummary,
  healthFigures,
  providerStatusChange,
  recordSectionStatus,
  sectionStatus,
  serviceFigures,
  serviceTone,
  skillFigures,
  snapshotFigures,
  statusSummary,
  tokenTotalText,
  alertFigures,
} from '../../../src/dashboard/figures.js';
import { isFresh } from '../../../src/dashboard/useInstanceDashboard.js';
import { MODEL_PROVIDERS } from '../../../src/catalog/modelProviders.js';

describe('the error accumulator', () => {
  it.each([
    ['the first piece', '', 'gateway down', 'gateway down'],
    ['a second piece', 'gateway down', 'no usage', 'gateway down | no usage'],
    ['a piece already held', 'gateway down | no usage', 'gateway down', 'gateway down | no usage'],
    ['a piece held inside a longer one', 'ssh: gateway down hard', 'gateway down', 'ssh: gateway down hard'],
    ['a blank piece', 'a', '   ', 'a'],
    ['no piece', 'a', null, 'a'],
    ['a piece with blanks around it', '', '  late  ', 'late'],
  ])('joins %s', (_, accumulated, piece, result) => {
    expect(appendSourceError(accumulated, piece)).toBe(result);
  });

  it.each([
    ['', ''],
    ['   ', ''],
    ['one', 'one'],
    [' first part | second part ', 'first part'],
    ['x'.repeat(220), 'x'.repeat(220)],
    ['x'.repeat(221) + ' | y', `${'x'.repeat(220)}...`],
  ])('summarises %j as %j', (accumulated, summary) => {
    expect(errorSummary(accumulated)).toBe(summary);
  });
});

describe('reading the answers', () => {
  it('fills the service figures, with defaults for what is missing', () => {
    expect(serviceFigures({ serviceStatus: '  ', serviceDetail: '', runtimeVersion: ' ', latestRuntimeVersion: ' 2026.4.0 ' }, 99)).toEqual({
      serviceStatus: 'stopped',
      serviceRunning: false,
      serviceDetail: 'Gateway unavailable',
      gatewayReachable: false,
      runtimeVersion: 'N/A',
      latestRuntimeVersion: '2026.4.0',
      updateAvailable: false,
      latencyMs: null,
      lastUpdatedMs: 99,
    });
  });

  it.each([
    ['the first model of the provider list', { modelProviderId: ' openai ', modelIdsByProvider: { openai: ['gpt-5.4', 'o3'] }, modelSelectedIds: ['o3'] }, 'gpt-5.4'],
    ['the first selected model', { modelProviderId: 'openai', modelIdsByProvider: { openai: [] }, modelSelectedIds: ['o3', 'gpt-4o'] }, 'o3'],
    ['nothing', { modelProviderId: 'openai', modelIdsByProvider: {}, modelSelectedIds: [] }, 'N/A'],
  ])('takes %s as the default model', (_, snapshot, model) => {
    expect(snapshotFigures({ configExists: true, ...snapshot }).activeModel).toBe(model);
  });

  it.each([
    ['nextcloud-talk', 'catalog.channel_provider.nextcloud_talk.label'],
    ['my_custom-chan', 'My Custom Chan'],
    ['  ', 'N/A'],
    [null, 'N/A'],
  ])('names the channel %j', (channel, shown) => {
    expect(snapshotFigures({ configExists: true, channelProviderId: channel }).activeChannel).toBe(shown);
  });

  it('changes nothing without a configuration', () => {
    expect(snapshotFigures({ configExists: false, modelSelectedIds: ['o3'] })).toBeNull();
    expect(channelIdAsName('a--b__c')).toBe('A B C');
  });

  it('takes the installed skills and counts the eligible ones', () => {
    const status = (id, installed, eligible, disabled) => ({ id, name: id, installed, eligible, disabled });
    expect(skillFigures({ statuses: [status('a', true, true, false), status('b', true, false, true), status('c', true, false, false), status('d', false, true, false)] })).toEqual({
      installedSkills: [
        { id: 'a', name: 'a', version: 'N/A', permissions: ['READY'] },
        { id: 'b', name: 'b', version: 'N/A', permissions: ['DISABLED'] },
        { id: 'c', name: 'c', version: 'N/A', permissions: ['UNAVAILABLE'] },
      ],
      skillsInstalledCount: 3,
      skillsTotalCount: 2,
      installedSkillsLoaded: true,
      installedSkillsRead: true,
    });
  });

  it('keeps each alert with its repair flag and time', () => {
    expect(alertFigures({ alerts: [{ id: 'x', title: 'T', detail: 'D', tone: 'danger', timestampMs: null }], lastUpdatedMs: 5 }, 9)).toEqual({
      alerts: [{ id: 'x', title: 'T', detail: 'D', tone: 'danger', autoFixSupported: false }],
      securityAlertsLoaded: true,
      securityAlertsRead: true,
      lastUpdatedMs: 5,
    });
  });

  it.each([
    [{ cpuUsage: 12, ramUsage: -3, diskUsage: 100 }, [12, 0, 100]],
    [{ cpuUsage: 130, ramUsage: 'high', diskUsage: Number.NaN }, [100, 0, 0]],
    [{}, [0, 0, 0]],
  ])('clamps the health figures %j', (answer, figures) => {
    const health = healthFigures({ ...answer, sourceError: ' disk unreadable ' }, 7);
    expect([health.cpuUsage, health.ramUsage, health.diskUsage]).toEqual(figures);
    expect(health.sourceError).toBe('disk unreadable');
    expect(health.lastUpdatedMs).toBe(7);
    expect(clampPercent(55)).toBe(55);
  });
});

describe('what the overview shows', () => {
  it.each([
    [null, 'en-US', '--'],
    [0, 'en-US', '0'],
    [1234567, 'en-US', '1,234,567'],
    [1234567, 'zh-CN', '1,234,567'],
  ])('shows the token total %j as %s', (value, language, shown) => {
    expect(tokenTotalText(value, language)).toBe(shown);
  });

  it.each([
    [null, true, 'app.loading'],
    [null, false, 'N/A'],
    [0, false, 'N/A'],
    [-5, false, 'N/A'],
    [250, false, '250'],
  ])('shows a daily figure %j (loading %s) as %s', (value, loading, shown) => {
    expect(dailyTokenText(value, loading, 'en-US')).toBe(shown);
  });

  it.each([
    ['running', false, 'ok'],
    ['degraded', false, 'warn'],
    ['stopped', false, 'off'],
    ['rebooting', false, 'off'],
    ['running', true, 'off'],
  ])('gives %s (loading %s) the tone %s', (status, loading, tone) => {
    expect(serviceTone(status, loading)).toBe(tone);
  });

  it.each([
    ['N/A', 'N/A'],
    ['', 'N/A'],
    ['telegram', 'catalog.channel_provider.telegram.label'],
    ['catalog.channel_provider.slack.label', 'catalog.channel_provider.slack.label'],
    ['My Custom Chan', 'My Custom Chan'],
  ])('shows the channel %j as %j', (channel, shown) => {
    expect(channelShown(channel)).toBe(shown);
  });
});

describe('section status', () => {
  it.each([
    [undefined, 'pending'],
    [{}, 'pending'],
    [{ a: 'pending', b: 'error' }, 'error'],
    [{ a: 'error', b: 'success' }, 'success'],
  ])('summarises %j as %s', (map, summary) => {
    expect(statusSummary(map)).toBe(summary);
  });

  const cases = [
    { section: 'models', record: { models: { providerStatus: { openai: 'error' } } }, status: 'error' },
    { section: 'models', record: { models: { selectedModelIds: [] } }, status: 'pending' },
    { section: 'models', record: { models: { selectedModelIds: ['o3'], authMode: ' API-Key ', apiKey: '' } }, status: 'error' },
    { section: 'models', record: { models: { selectedModelIds: ['o3'], authMode: 'token', apiKey: 'sk' } }, status: 'success' },
    { section: 'models', record: { models: { selectedModelIds: ['o3'], authMode: 'oauth' } }, status: 'success' },
    { section: 'channel', record: { channel: { tested: true } }, status: 'success' },
    { section: 'channel', record: { channel: { settingsByProvider: { slack: { botToken: ' x ' } } } }, status: 'success' },
    { section: 'channel', record: { channel: { settings: { botToken: '  ' } } }, status: 'pending' },
    { section: 'tools', record: { tools: { settings: { apiKey: 'k' } } }, status: 'success' },
    { section: 'tools', record: { tools: { providerStatus: { brave: 'pending' } } }, status: 'pending' },
    { section: 'skills', record: { skills: { installedSkillIds: ['github'] } }, status: 'success' },
    { section: 'skills', record: { skills: { statusBySkillId: { github: 'error' }, installedSkillIds: ['github'] } }, status: 'error' },
    { section: 'skills', record: {}, status: 'pending' },
  ];
  it.each(cases)('$section of $record reads $status', ({ section, record, status }) => {
    expect(recordSectionStatus(section, record)).toBe(status);
  });

  it('prefers the live map unless it is pending', () => {
    const record = { skills: { installedSkillIds: ['github'] } };
    expect(sectionStatus('skills', record, { github: 'error' })).toBe('error');
    expect(sectionStatus('skills', record, { github: 'pending' })).toBe('success');
  });
});

describe('the provider status of a local instance', () => {
  it('marks a provider by any of its ids, and leaves the record alone when nothing changes', () => {
    const answer = {
      modelProviderStatus: { 'minimax-portal': 'success', google: 'error', 'google-gemini-cli': 'pending' },
      channelProviderStatus: { telegram: 'success' },
      toolProviderStatus: { brave: 'error' },
    };
    const change = providerStatusChange({}, answer);
    const record = change({ id: 'r', models: { provider: 'minimax' } });
    expect(record.models.provider).toBe('minimax');
    expect(record.models.providerStatus.minimax).toBe('success');
    expect(record.models.providerStatus.google).toBe('error');
    expect(record.models.providerStatus.openai).toBe('pending');
    expect(Object.keys(record.models.providerStatus)).toHaveLength(MODEL_PROVIDERS.length);
    expect(record.channel.providerStatus.telegram).toBe('success');
    expect(record.channel.providerStatus.feishu).toBe('pending');
    expect(record.tools.providerStatus.brave).toBe('error');
    expect(providerStatusChange(record, answer)).toBeNull();
  });
});

describe('freshness', () => {
  it.each([
    [0, 1_000_000, false],
    [1_000_000, 1_000_000 + 299_999, true],
    [1_000_000, 1_000_000 + 300_000, false],
  ])('a stamp %d read at %d is fresh: %s', (stamp, now, fresh) => {
    expect(isFresh(stamp, now)).toBe(fresh);
  });
});
