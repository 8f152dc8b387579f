import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, installWindow, removeWindow, settle } from './fakes.js';

const KEY = 'tarnwick.instanceRecords.v1';

// A fresh module each time: its pending list and what it knows of the
// credential store start empty, as after a restart.
const freshStore = async () => {
  vi.resetModules();
  return import('../../src/store/instanceRecords.js');
};

const remoteRecord = (overrides = {}) => ({
  id: 'rec-1',
  createdAt: '2025-01-02T03:04:05.000Z',
  updatedAt: '2025-01-02T03:04:05.000Z',
  status: 'running',
  wick: { name: 'Cloud VPS - Tokyo', description: '' },
  installType: 'vps',
  card: { id: '#CV-001', title: 'Cloud VPS - Tokyo', ip: '203.0.113.7', location: 'Remote Data Center' },
  connection: {
    host: '203.0.113.7',
    sshPort: 22,
    gatewayPort: 18789,
    port: 22,
    authMethod: 'password',
    username: 'root',
    password: 'hunter2-ssh',
  },
  models: { provider: 'openai', apiKey: 'sk-model-key', baseUrl: 'https://api.example.org' },
  channel: {
    provider: 'telegram',
    settings: { botToken: 'bot-token-1', chatId: '4242' },
    settingsByProvider: {
      telegram: { botToken: 'bot-token-1', chatId: '4242' },
      slack: { appToken: 'xapp-slack', channelName: 'ops' },
    },
  },
  tools: {
    provider: 'brave',
    settings: { apiKey: 'brave-key', 'brave.mode': 'web' },
    settingsByProvider: { brave: { apiKey: 'brave-key', 'brave.mode': 'web' } },
  },
  agents: [],
  ...overrides,
});

const SECRETS_OF_REMOTE = {
  'rec-1/connection.password': 'hunter2-ssh',
  'rec-1/models.apiKey': 'sk-model-key',
  'rec-1/channel.settings.botToken': 'bot-token-1',
  'rec-1/channel.settingsByProvider.telegram.botToken': 'bot-token-1',
  'rec-1/channel.settingsByProvider.slack.appToken': 'xapp-slack',
  'rec-1/tools.settings.apiKey': 'brave-key',
  'rec-1/tools.settingsByProvider.brave.apiKey': 'brave-key',
};

const keyRecord = () => ({
  id: 'rec-2',
  installType: 'vps',
  card: { id: '#CV-002', title: 'Cloud VPS - 02' },
  connection: {
    host: 'example.org',
    sshPort: 2222,
    port: 2222,
    gatewayPort: 18789,
    authMethod: 'ssh',
    username: 'ops',
    sshPrivateKey: '-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n',
  },
});

const stored = (storage) => JSON.parse(storage.getItem(KEY));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2025-03-04T05:06:07.000Z'));
});

afterEach(() => {
  vi.useRealTimers();
  removeWindow();
});

describe('normalising a record', () => {
  const cases = [
    { name: 'ssh port given as text', type: 'vps', connection: { sshPort: '2222' }, sshPort: 2222, gatewayPort: 18789 },
    { name: 'ssh port 0 falls back to port', type: 'vps', connection: { sshPort: 0, port: 2200 }, sshPort: 2200, gatewayPort: 18789 },
    { name: 'neither port', type: 'vps', connection: {}, sshPort: 22, gatewayPort: 18789 },
    { name: 'text that is no number', type: 'vps', connection: { sshPort: 'abc', port: '' }, sshPort: 22, gatewayPort: 18789 },
    { name: 'gateway port as text', type: 'vps', connection: { sshPort: 22, gatewayPort: '19001' }, sshPort: 22, gatewayPort: 19001 },
    { name: 'local record without gateway port', type: 'local', connection: { sshPort: 22 }, sshPort: 22, gatewayPort: undefined },
    { name: 'local record with gateway port', type: 'local', connection: { gatewayPort: 18800 }, sshPort: 22, gatewayPort: 18800 },
    { name: 'local record with gateway port 0', type: 'local', connection: { gatewayPort: 0 }, sshPort: 22, gatewayPort: undefined },
  ];
  it.each(cases)('$name', async ({ type, connection, sshPort, gatewayPort }) => {
    const { normaliseRecord } = await freshStore();
    const record = { id: 'r', installType: type, wick: { name: 'w' }, connection: { host: 'h', ...connection } };
    const out = normaliseRecord(record);
    expect(out.connection.sshPort).toBe(sshPort);
    expect(out.connection.port).toBe(sshPort);
    expect(out.connection.gatewayPort).toBe(gatewayPort);
    expect('gatewayPort' in out.connection).toBe(gatewayPort !== undefined);
    expect(out.connection.host).toBe('h');
    expect(out.wick).toEqual({ name: 'w' });
  });
});

describe('loading the stored list', () => {
  const cases = [
    { name: 'no stored value', text: undefined },
    { name: 'an empty text', text: '' },
    { name: 'text that is not JSON', text: '{not json' },
    { name: 'a JSON object', text: '{"id":"rec-1"}' },
    { name: 'a JSON number', text: '42' },
  ];
  it.each(cases)('$name gives an empty list, and the next save replaces it', async ({ text }) => {
    const storage = new MemoryStorage(text === undefined ? {} : { [KEY]: text });
    installWindow({ storage });
    const store = await freshStore();
    expect(store.loadRecords()).toEqual([]);
    store.saveRecords([keyRecord()]);
    vi.advanceTimersByTime(200);
    expect(stored(storage).map((r) => r.id)).toEqual(['rec-2']);
  });

  it('normalises every record and keeps their order', async () => {
    const storage = new MemoryStorage({
      [KEY]: JSON.stringify([
        { id: 'a', installType: 'vps', connection: { sshPort: '2222' } },
        { id: 'b', installType: 'local', connection: { port: 2200 } },
      ]),
    });
    installWindow({ storage });
    const { loadRecords } = await freshStore();
    const records = loadRecords();
    expect(records.map((r) => [r.id, r.connection])).toEqual([
      ['a', { sshPort: 2222, gatewayPort: 18789, port: 2222 }],
      ['b', { port: 2200, sshPort: 2200 }],
    ]);
  });

  it('without local storage there is nothing to load and nothing is saved', async () => {
    globalThis.window = {};
    const store = await freshStore();
    expect(store.storageAvailable()).toBe(false);
    expect(store.loadRecords()).toEqual([]);
  });
});

describe('the delayed save', () => {
  it('writes a burst of ten saves once, with the tenth list, 120 ms after the last', async () => {
    const { storage } = installWindow();
    const store = await freshStore();
    for (let i = 1; i <= 10; i += 1) {
      store.saveRecords([{ ...keyRecord(), wick: { name: `change ${i}` } }]);
      vi.advanceTimersByTime(10);
    }
    // 119 ms after the last save: nothing yet; then the write, in the next turn.
    vi.advanceTimersByTime(109);
    expect(storage.writes).toBe(0);
    vi.advanceTimersByTime(2);
    expect(storage.writes).toBe(1);
    expect(stored(storage)[0].wick.name).toBe('change 10');
    vi.advanceTimersByTime(5000);
    expect(storage.writes).toBe(1);
  });

  it('waits for an idle moment, at most 1.5 s, where the platform offers one', async () => {
    const { window: win, storage } = installWindow();
    const idle = [];
    win.requestIdleCallback = vi.fn((callback, options) => idle.push({ callback, options }) && idle.length);
    win.cancelIdleCallback = vi.fn();
    const store = await freshStore();
    store.saveRecords([keyRecord()]);
    vi.advanceTimersByTime(120);
    expect(idle).toHaveLength(1);
    expect(idle[0].options).toEqual({ timeout: 1500 });
    expect(storage.writes).toBe(0);
    // A save before the idle moment comes cancels it and starts over.
    store.saveRecords([{ ...keyRecord(), wick: { name: 'newer' } }]);
    expect(win.cancelIdleCallback).toHaveBeenCalledWith(1);
    vi.advanceTimersByTime(120);
    idle[1].callback();
    expect(storage.writes).toBe(1);
    expect(stored(storage)[0].wick.name).toBe('newer');
  });

  const exits = [
    { name: 'the page is hidden', fire: ({ document }) => { document.visibilityState = 'hidden'; document.dispatch('visibilitychange'); } },
    { name: 'the page goes away', fire: ({ window }) => window.dispatch('pagehide') },
    { name: 'the window closes', fire: ({ window }) => window.dispatch('beforeunload') },
  ];
  it.each(exits)('a pending list is written at once when $name', async ({ fire }) => {
    const page = installWindow();
    const store = await freshStore();
    store.flushSavesOnExit(page.window, page.document);
    store.saveRecords([keyRecord()]);
    vi.advanceTimersByTime(50);
    fire(page);
    expect(page.storage.writes).toBe(1);
    expect(stored(page.storage)[0].id).toBe('rec-2');
    vi.advanceTimersByTime(2000);
    expect(page.storage.writes).toBe(1);
  });

  it('a page that becomes visible again writes nothing early', async () => {
    const page = installWindow();
    const store = await freshStore();
    store.flushSavesOnExit(page.window, page.document);
    store.saveRecords([keyRecord()]);
    page.document.dispatch('visibilitychange');
    expect(page.storage.writes).toBe(0);
  });

  it('a refused write keeps the stored list; the next save writes the newest', async () => {
    const storage = new MemoryStorage({ [KEY]: JSON.stringify([keyRecord()]) });
    const { keyring, calls } = installWindow({ storage });
    const store = await freshStore();
    const loaded = await store.loadRecordsWithSecrets();
    storage.refuse = true;
    store.saveRecords([]);
    vi.advanceTimersByTime(200);
    await settle();
    expect(stored(storage).map((r) => r.id)).toEqual(['rec-2']);
    expect(calls.filter(([kind]) => kind === 'delete')).toEqual([]);
    storage.refuse = false;
    store.saveRecords([{ ...loaded[0], wick: { name: 'kept' } }]);
    vi.advanceTimersByTime(200);
    expect(stored(storage)[0].wick.name).toBe('kept');
    expect(keyring.size).toBe(1);
  });
});

describe('secrets', () => {
  it('are saved as empty texts; each one is an item of the credential store', async () => {
    const { storage, keyring } = installWindow();
    const store = await freshStore();
    store.saveRecords([remoteRecord(), keyRecord()]);
    vi.advanceTimersByTime(200);
    await settle();

    const text = storage.getItem(KEY);
    for (const secret of [...Object.values(SECRETS_OF_REMOTE), 'OPENSSH PRIVATE KEY']) expect(text).not.toContain(secret);
    const [remote, key] = JSON.parse(text);
    expect(remote.connection.password).toBe('');
    expect(remote.models.apiKey).toBe('');
    expect(remote.channel.settings).toEqual({ botToken: '', chatId: '4242' });
    expect(remote.channel.settingsByProvider).toEqual({
      telegram: { botToken: '', chatId: '4242' },
      slack: { appToken: '', channelName: 'ops' },
    });
    expect(remote.tools.settings).toEqual({ apiKey: '', 'brave.mode': 'web' });
    expect(remote.models.baseUrl).toBe('https://api.example.org');
    expect(key.connection.sshPrivateKey).toBe('');

    expect(Object.fromEntries(keyring)).toEqual({
      ...SECRETS_OF_REMOTE,
      'rec-2/connection.sshPrivateKey': keyRecord().connection.sshPrivateKey,
    });
  });

  it('come back into the records after a restart', async () => {
    const first = installWindow();
    let store = await freshStore();
    const saved = [remoteRecord(), keyRecord()];
    store.saveRecords(saved);
    vi.advanceTimersByTime(200);
    await settle();

    installWindow({ storage: first.storage, keyring: first.keyring });
    store = await freshStore();
    const withoutSecrets = store.loadRecords();
    expect(withoutSecrets[0].connection.password).toBe('');
    const secrets = await store.loadRecordSecrets(withoutSecrets);
    expect(store.withSecrets(withoutSecrets, secrets)).toEqual(saved);
  });

  it('that cannot be read load as empty texts; unknown ones are not deleted by the next save', async () => {
    const first = installWindow();
    let store = await freshStore();
    store.saveRecords([remoteRecord()]);
    vi.advanceTimersByTime(200);
    await settle();

    const second = installWindow({ storage: first.storage, keyring: first.keyring, keyringDown: true });
    store = await freshStore();
    const records = await store.loadRecordsWithSecrets();
    expect(records[0].connection.password).toBe('');
    expect(records[0].models.apiKey).toBe('');
    store.saveRecords([{ ...records[0], wick: { name: 'renamed' } }]);
    vi.advanceTimersByTime(200);
    await settle();
    expect(second.calls.filter(([kind]) => kind === 'delete')).toEqual([]);
    expect(first.keyring.get('rec-1/connection.password')).toBe('hunter2-ssh');
  });

  it('without a credential store are never written in the clear', async () => {
    const { storage } = installWindow({ keyringDown: true });
    const store = await freshStore();
    store.saveRecords([remoteRecord()]);
    vi.advanceTimersByTime(200);
    await settle();
    const text = storage.getItem(KEY);
    for (const secret of Object.values(SECRETS_OF_REMOTE)) expect(text).not.toContain(secret);
    expect(JSON.parse(text)[0].connection.password).toBe('');
  });

  it('that became empty, or whose member went away, lose their items', async () => {
    const { keyring } = installWindow();
    const store = await freshStore();
    store.saveRecords([remoteRecord()]);
    vi.advanceTimersByTime(200);
    await settle();

    const changed = remoteRecord();
    changed.models.apiKey = '';
    delete changed.channel.settingsByProvider.slack;
    changed.connection = { ...keyRecord().connection }; // password sign-in became key sign-in
    store.saveRecords([changed]);
    vi.advanceTimersByTime(200);
    await settle();
    expect([...keyring.keys()].sort()).toEqual(
      [
        'rec-1/channel.settings.botToken',
        'rec-1/channel.settingsByProvider.telegram.botToken',
        'rec-1/connection.sshPrivateKey',
        'rec-1/tools.settings.apiKey',
        'rec-1/tools.settingsByProvider.brave.apiKey',
      ].sort(),
    );
  });

  it('leave the credential store with their record, even ones this run never read', async () => {
    const first = installWindow();
    let store = await freshStore();
    store.saveRecords([remoteRecord(), keyRecord()]);
    vi.advanceTimersByTime(200);
    await settle();

    installWindow({ storage: first.storage, keyring: first.keyring });
    store = await freshStore();
    const records = store.loadRecords(); // the secrets were not read back
    store.saveRecords(records.filter((r) => r.id !== 'rec-1'));
    vi.advanceTimersByTime(200);
    await settle();
    expect([...first.keyring.keys()]).toEqual(['rec-2/connection.sshPrivateKey']);
    expect(stored(first.storage).map((r) => r.id)).toEqual(['rec-2']);
  });

  it('that an older save left in the clear move into the credential store after loading', async () => {
    const storage = new MemoryStorage({ [KEY]: JSON.stringify([remoteRecord()]) });
    const { keyring } = installWindow({ storage });
    const store = await freshStore();
    const records = store.loadRecords();
    expect(records[0].connection.password).toBe('hunter2-ssh');
    vi.advanceTimersByTime(200);
    await settle();
    expect(storage.getItem(KEY)).not.toContain('hunter2-ssh');
    expect(Object.fromEntries(keyring)).toEqual(SECRETS_OF_REMOTE);
  });
});

describe('building and changing records', () => {
  it('builds a record from the wizard values with one time stamp, normalised', async () => {
    const { buildRecord } = await freshStore();
    const now = new Date('2025-05-06T07:08:09.123Z');
    const record = buildRecord(
      {
        wick: { name: 'My New Wick', description: 'x' },
        installType: 'vps',
        card: { id: '#CV-001' },
        systemInfo: {},
        connection: { host: 'h', sshPort: '2022', authMethod: 'password', username: 'root', password: 'p' },
        install: { currentStep: 2, progress: 100, tasks: [], logs: [], extra: 'dropped' },
        models: {},
        channel: {},
        skills: {},
        tools: {},
        role: {},
      },
      now,
    );
    expect(Object.keys(record)).toEqual([
      'id', 'createdAt', 'updatedAt', 'status', 'wick', 'installType', 'card', 'systemInfo',
      'connection', 'install', 'models', 'channel', 'skills', 'tools', 'role', 'agents',
    ]);
    expect(record.id).toMatch(/^[0-9a-f-]{36}$/);
    expect([record.createdAt, record.updatedAt, record.install.completedAt]).toEqual(Array(3).fill('2025-05-06T07:08:09.123Z'));
    expect(record.status).toBe('running');
    expect(record.install).toEqual({ currentStep: 2, progress: 100, tasks: [], logs: [], completedAt: '2025-05-06T07:08:09.123Z' });
    expect(record.connection).toMatchObject({ sshPort: 2022, port: 2022, gatewayPort: 18789 });
    expect(record.agents).toEqual([]);

    const rewritten = buildRecord({ ...record, wick: { name: 'again' } }, new Date('2025-06-01T00:00:00.000Z'));
    expect([rewritten.id, rewritten.createdAt, rewritten.updatedAt]).toEqual([record.id, record.createdAt, '2025-06-01T00:00:00.000Z']);
  });

  it('new ids fall back to inst_<ms>_<base36> without randomUUID', async () => {
    const { newRecordId } = await freshStore();
    vi.stubGlobal('crypto', {});
    try {
      expect(newRecordId()).toMatch(/^inst_1741064767000_[0-9a-z]{1,7}$/);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('replaces one record by id or by card id and stamps it', async () => {
    const { replaceRecord } = await freshStore();
    const list = [remoteRecord(), keyRecord()];
    const now = new Date('2025-07-01T00:00:00.000Z');
    const byId = replaceRecord(list, { id: 'rec-2' }, (r) => ({ ...r, status: 'offline' }), now);
    expect(byId[1]).toMatchObject({ status: 'offline', updatedAt: '2025-07-01T00:00:00.000Z' });
    expect(byId[0]).toBe(list[0]);
    const byCard = replaceRecord(list, { cardId: '#CV-001' }, (r) => ({ ...r, status: 'offline' }), now);
    expect(byCard[0].status).toBe('offline');
    expect(replaceRecord(list, { id: 'rec-2' }, (r) => r, now)).toBe(list);
    expect(replaceRecord(list, { id: 'missing' }, (r) => ({ ...r }), now)).toBe(list);
  });

  // Cards as "<id>/<theme>"; local cards wear "leaf" or "server".
  const cardCases = [
    { name: 'first local card', cards: [], type: 'local', id: '#LC-001' },
    { name: 'first remote card beside a local one', cards: ['#LC-001/leaf'], type: 'vps', id: '#CV-001' },
    { name: 'count plus one', cards: ['#CV-001/globe', '#CV-002/globe'], type: 'vps', id: '#CV-003' },
    { name: 'count plus one is taken', cards: ['#CV-002/globe', '#CV-003/globe'], type: 'vps', id: '#CV-004' },
    { name: 'a gap below the count stays', cards: ['#CV-001/globe', '#CV-003/globe', '#CV-004/globe'], type: 'vps', id: '#CV-005' },
    { name: 'count plus one free', cards: ['#CV-005/globe'], type: 'vps', id: '#CV-002' },
    { name: 'a server-themed card counts as local', cards: ['#LC-001/server', '#X-9/leaf'], type: 'local', id: '#LC-003' },
    { name: 'remote cards counted by theme, not id', cards: ['#LC-001/leaf', 'vps-a/globe', 'vps-b/cloud'], type: 'vps', id: '#CV-003' },
    { name: 'a local id on a remote theme is taken, not counted', cards: ['#LC-001/globe'], type: 'local', id: '#LC-002' },
  ];
  it.each(cardCases)('card ids: $name', async ({ cards, type, id }) => {
    const { nextCardId } = await freshStore();
    const records = cards.map((card) => {
      const [cardId, theme] = card.split('/');
      return { card: { id: cardId, theme } };
    });
    expect(nextCardId(records, type)).toBe(id);
  });

  it('an older record without agents shows the default agent', async () => {
    const { recordAgents } = await freshStore();
    const [plain] = recordAgents({ id: 'r1' });
    expect(plain).toMatchObject({
      id: 'agent-r1-main', name: 'main', appellation: 'Assistant', role: 'Assistant',
      identity: 'Default Tarnwick assistant agent.', channelBindings: ['default (no explicit rules)'],
      workspace: '~/.tarnwick/workspace', agentDir: '~/.tarnwick/agents/main', isolated: false, source: 'default',
    });
    const [withRole] = recordAgents({ id: 'r2', role: { name: 'Ada', title: 'Researcher', responsibilities: '', traits: 'calm' } });
    expect([withRole.appellation, withRole.role, withRole.identity]).toEqual(['Ada', 'Researcher', 'calm']);
    expect(recordAgents({ id: 'r3', agents: [] })).toEqual([]);
  });
});
