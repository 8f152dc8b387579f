import { describe, expect, it } from 'vitest';
import { idleRun, runReducer } from '../../../src/wizard/installRun.js';
import {
  defaultWickName,
  existingRecordFor,
  freshWizard,
  normalisedConnection,
  recordValues,
  reinstallWizard,
  switchLanguageDefaults,
  wizardFlowTarget,
  wizardScope,
} from '../../../src/wizard/wizardModel.js';

const vpsWizard = (change = {}) => ({
  ...freshWizard('en-US'),
  installType: 'vps',
  host: ' 192.0.2.10 ',
  username: 'admin ',
  password: 'pw',
  ...change,
});

describe('connection forms', () => {
  const cases = [
    { sshPort: '2222', normalised: 2222, typed: 2222 },
    { sshPort: ' 2222 ', normalised: 2222, typed: 2222 },
    { sshPort: '0', normalised: 22, typed: undefined },
    { sshPort: 'abc', normalised: 22, typed: undefined },
    { sshPort: '', normalised: 22, typed: undefined },
    { sshPort: '-5', normalised: 22, typed: undefined },
  ];
  it.each(cases)('port $sshPort', ({ sshPort, normalised, typed }) => {
    const wizard = vpsWizard({ sshPort });
    expect(normalisedConnection(wizard)).toEqual({
      host: '192.0.2.10',
      port: normalised,
      username: 'admin',
      authMethod: 'password',
      password: 'pw',
    });
    const asTyped = wizardFlowTarget(wizard).remote;
    expect(asTyped).toMatchObject({ host: ' 192.0.2.10 ', username: 'admin ', authMethod: 'password', password: 'pw' });
    expect(asTyped.port).toBe(typed);
    expect('port' in asTyped).toBe(typed !== undefined);
  });

  it('a key sign-in sends the key, not the password; an empty user is root', () => {
    const wizard = vpsWizard({ authMethod: 'ssh', sshPrivateKey: 'KEY', username: '  ' });
    expect(normalisedConnection(wizard)).toEqual({ host: '192.0.2.10', port: 22, username: 'root', authMethod: 'ssh', sshPrivateKey: 'KEY' });
  });
});

describe('the setup forms\' target', () => {
  it('is the typed connection and the sign-in scope for a server, no connection locally', () => {
    const wizard = vpsWizard({ sshPort: 'abc' });
    expect(wizardFlowTarget(wizard)).toEqual({
      local: false,
      remote: { host: ' 192.0.2.10 ', username: 'admin ', authMethod: 'password', password: 'pw', sshPrivateKey: '' },
    });
    expect(wizardScope(wizard)).toBe('vps:192.0.2.10:abc:admin');
    const local = { ...freshWizard('en-US'), username: ' ', sshPort: ' ' };
    expect(wizardFlowTarget(local)).toEqual({ local: true, remote: null });
    expect(wizardScope(local)).toBe('local:local:22:default');
  });
});

describe('defaults and languages', () => {
  it('a fresh wizard holds the language defaults', () => {
    expect(freshWizard('en-US')).toMatchObject({ step: 0, name: 'My New Wick', description: 'A reusable Tarnwick assistant setup.', installType: 'local', sshPort: '22', gatewayPort: '18789', username: 'root', authMethod: 'password' });
    expect(freshWizard('zh-CN')).toMatchObject({ name: '我的新 Wick', description: '一个可复用的 Tarnwick 助手配置。' });
  });

  it('switching the language replaces only untouched defaults', () => {
    const touched = { ...freshWizard('en-US'), description: 'Mine', role: { name: 'R', title: '', responsibilities: '', traits: '' } };
    const switched = switchLanguageDefaults(touched, 'en-US', 'zh-CN');
    expect(switched).toMatchObject({ name: '我的新 Wick', description: 'Mine', role: { name: 'R', title: '' } });
    expect(switchLanguageDefaults(switched, 'zh-CN', 'en-US').name).toBe('My New Wick');
    expect(switchLanguageDefaults({ ...touched, name: 'Desk' }, 'en-US', 'zh-CN').name).toBe('Desk');
  });

  it('reopening for a record takes its values; for a card alone its title and address', () => {
    const record = {
      id: 'rec-1',
      wick: { name: '', description: 'Old' },
      installType: 'vps',
      connection: { host: 'h', port: 2200, username: '', authMethod: 'ssh', sshPrivateKey: 'K', gatewayPort: 19000 },
    };
    expect(reinstallWizard('en-US', { kind: 'install', recordId: 'rec-1' }, record)).toMatchObject({
      step: 2, editingRecordId: 'rec-1', name: 'My New Wick', description: 'Old', installType: 'vps', host: 'h',
      sshPort: '2200', gatewayPort: '19000', username: 'root', authMethod: 'ssh', sshPrivateKey: 'K',
    });
    expect(reinstallWizard('zh-CN', { kind: 'install', name: 'Bench', installType: 'local' }, null)).toMatchObject({
      step: 2, editingRecordId: null, name: 'Bench', description: '', installType: 'local',
    });
  });
});

const card = (id, theme, title = id) => ({ id: `r-${id}`, installType: theme === 'globe' ? 'vps' : 'local', card: { id, theme, title } });

describe('names and cards at finish', () => {
  const nameCases = [
    { type: 'local', cards: [], name: 'Local Node 01' },
    { type: 'vps', cards: [card('#CV-001', 'globe'), card('#CV-002', 'globe'), card('#LC-001', 'leaf')], name: 'Cloud VPS - 03' },
    { type: 'local', cards: [card('#LC-001', 'server'), card('#CV-001', 'globe')], name: 'Local Node 02' },
  ];
  it.each(nameCases)('default $type name with $cards.length cards: $name', ({ type, cards, name }) => {
    expect(defaultWickName(type, cards)).toBe(name);
  });

  const doneRun = () =>
    [{ type: 'begin' }, { type: 'started', at: new Date(2026, 0, 15, 9, 0, 0) }, { type: 'event', name: 'install:done', payload: { success: true }, at: new Date(2026, 0, 15, 9, 1, 0) }].reduce(runReducer, idleRun());
  const systemInfo = { computerName: 'box', operatingSystem: 'Debian GNU/Linux 12 (bookworm)', cpu: '8 logical cores', memory: '16 GB', availableStorage: '100 GB' };

  it('a remote wizard writes a new remote card and its connection', () => {
    const records = [card('#CV-001', 'globe')];
    const wizard = { ...vpsWizard({ sshPort: '0', name: '  ' }), step: 7, role: { name: ' Ana ', title: '', responsibilities: '', traits: 'calm' } };
    const values = recordValues({ wizard, records, existing: null, title: 'Desk', systemInfo, run: doneRun(), nowMs: 1700 });
    expect(values.card).toEqual({ id: '#CV-002', title: 'Desk', ip: '192.0.2.10', location: 'Remote Data Center', status: 'ONLINE', metricLabel: 'STATUS', metricValue: 'ONLINE', theme: 'globe' });
    expect(values.connection).toEqual({ host: '192.0.2.10', sshPort: 22, port: 22, gatewayPort: 18789, authMethod: 'password', username: 'admin', password: 'pw' });
    expect(values.systemInfo).toEqual({ computerName: 'box', os: 'Debian GNU/Linux 12 (bookworm)', cpu: '8 logical cores', memory: '16 GB', availableStorage: '100 GB' });
    expect(values.install).toMatchObject({ currentStep: 7, progress: 100 });
    expect(values.role).toEqual({ name: 'Ana', title: '', responsibilities: '', traits: 'calm' });
    expect(values.agents).toEqual([expect.objectContaining({ id: 'agent-1700-main', name: 'main', appellation: 'Ana', role: 'Assistant', identity: 'calm' })]);
    expect(values.id).toBeUndefined();
  });

  it('an existing local record keeps its id, card id and older role values', () => {
    const existing = { ...card('#LC-001', 'server', 'Lab'), createdAt: '2026-01-01T00:00:00.000Z', role: { name: 'Old', title: 'Boss' } };
    const wizard = { ...freshWizard('en-US'), name: 'Bench', step: 2 };
    const values = recordValues({ wizard, records: [existing], existing, title: 'Lab', systemInfo, run: doneRun(), nowMs: 1 });
    expect(values).toMatchObject({ id: 'r-#LC-001', createdAt: '2026-01-01T00:00:00.000Z', wick: { name: 'Lab' } });
    expect(values.card).toMatchObject({ id: '#LC-001', title: 'Lab', ip: '127.0.0.1', location: 'This Machine', theme: 'server' });
    expect(values.connection.host).toBe('127.0.0.1');
    expect(values.role).toEqual({ name: 'Old', title: 'Boss', responsibilities: '', traits: '' });
  });

  it('the existing record: the one being edited, else the local one (with the alert)', () => {
    const local = card('#LC-001', 'leaf');
    const remote = card('#CV-001', 'globe');
    const records = [remote, local];
    expect(existingRecordFor({ ...freshWizard('en-US'), editingRecordId: remote.id, installType: 'vps' }, records)).toEqual({ record: remote, alert: false });
    expect(existingRecordFor(freshWizard('en-US'), records)).toEqual({ record: local, alert: true });
    expect(existingRecordFor({ ...freshWizard('en-US'), installType: 'vps' }, records)).toEqual({ record: null, alert: false });
  });
});
