import { describe, expect, it } from 'vitest';
import {
  actionKey,
  cardAddress,
  checkLine,
  findRecordForCard,
  isUninstalled,
  statusTextKey,
  targetTypeKey,
} from '../../../src/pages/instances/cards.js';
import { applySweep, askOnline } from '../../../src/pages/instances/statusSweep.js';
import { remoteConnection, remoteMember } from '../../../src/lib/connection.js';
import { translate } from '../../../src/i18n/translate.js';

const card = (over = {}) => ({ id: '#CV-001', title: 'Edge', ip: '203.0.113.9', status: 'ONLINE', metricLabel: 'STATUS', metricValue: 'ONLINE', ...over });

describe('what a card shows', () => {
  const cases = [
    { name: 'online', card: card(), record: { status: 'running' }, status: 'ONLINE', action: 'app.connect' },
    { name: 'offline', card: card({ status: 'OFFLINE' }), record: { status: 'offline' }, status: 'OFFLINE', action: 'app.wake_node' },
    { name: 'record uninstalled', card: card(), record: { status: 'uninstalled' }, status: 'app.uninstalled', action: 'app.reinstall' },
    {
      name: 'card marked uninstalled, any case and blanks',
      card: card({ status: 'OFFLINE', metricLabel: ' status ', metricValue: 'uninstalled ' }),
      record: null,
      status: 'app.uninstalled',
      action: 'app.reinstall',
    },
    {
      name: 'UNINSTALLED under another label',
      card: card({ status: 'OFFLINE', metricLabel: 'HEALTH', metricValue: 'UNINSTALLED' }),
      record: { status: 'offline' },
      status: 'OFFLINE',
      action: 'app.wake_node',
    },
  ];
  it.each(cases)('$name', ({ card: c, record, status, action }) => {
    expect(isUninstalled(c, record)).toBe(status === 'app.uninstalled');
    expect(statusTextKey(c, record)).toBe(status);
    expect(actionKey(c, record)).toBe(action);
  });

  it.each([
    ['a vps record: its trimmed host', { installType: 'vps', connection: { host: ' 198.51.100.4 ' } }, card(), '198.51.100.4'],
    ['a vps record without a host: the card ip', { installType: 'vps', connection: { host: '' } }, card(), '203.0.113.9'],
    ['a vps record without either', { installType: 'vps', connection: {} }, card({ ip: '' }), 'N/A'],
    ['a local record: the card ip', { installType: 'local', connection: { host: '10.0.0.1' } }, card({ ip: '127.0.0.1' }), '127.0.0.1'],
    ['a local card without an ip', { installType: 'local' }, card({ ip: '' }), '127.0.0.1'],
    ['no record', null, card(), '203.0.113.9'],
  ])('address of %s', (_, record, c, address) => {
    expect(cardAddress(c, record)).toBe(address);
  });

  it.each([
    ['en-US', undefined, 'Checking...'],
    ['zh-CN', undefined, '检查中...'],
    ['en-US', 0, 'Checked Just now'],
    ['en-US', 59_000, 'Checked Just now'],
    ['en-US', 61_000, 'Checked 1m ago'],
    ['en-US', 90 * 60_000, 'Checked 1h ago'],
    ['zh-CN', 61_000, '检查于 1 分钟前'],
    ['en-US', 49 * 3_600_000, 'Checked 2d ago'],
  ])('%s, checked %s ms ago: %s', (language, age, line) => {
    const now = 1_800_000_000_000;
    const record = { card: age === undefined ? {} : { lastStatusCheckAt: age === 0 ? now : now - age } };
    expect(checkLine(record, (key) => translate(key, language), language, now)).toBe(line);
  });

  it('finds the record by card id, else by title or host, ignoring case and blanks', () => {
    const records = [
      { id: 'a', card: { id: '#LC-001', title: 'Local Node 01' }, connection: { host: '127.0.0.1' } },
      { id: 'b', card: { id: '#CV-001', title: 'Edge Box' }, connection: { host: 'Edge.Example.COM' } },
    ];
    expect(findRecordForCard(records, { id: '#CV-001' })?.id).toBe('b');
    expect(findRecordForCard(records, { id: '#CV-009', title: ' edge box ' })?.id).toBe('b');
    expect(findRecordForCard(records, { id: '#CV-009', title: 'x', ip: 'edge.example.com ' })?.id).toBe('b');
    expect(findRecordForCard(records, { id: '#CV-009', title: '', ip: '' })).toBeNull();
  });

  it('names the reinstall target by the card ip', () => {
    expect(targetTypeKey({ ip: '127.0.0.1' })).toBe('app.local_machine');
    expect(targetTypeKey({ ip: '198.51.100.7' })).toBe('app.remote_cloud_server');
    expect(targetTypeKey({})).toBe('app.remote_cloud_server');
  });
});

describe('the connection a call sends', () => {
  it.each([
    ['sshPort', { sshPort: 2200, port: 2200 }, 2200],
    ['port when sshPort is 0', { sshPort: 0, port: 2222 }, 2222],
    ['port when sshPort is absent', { port: '2022' }, 2022],
    ['null without either', {}, null],
  ])('takes %s', (_, ports, port) => {
    const record = { installType: 'vps', connection: { host: 'h', username: 'u', authMethod: 'ssh', sshPrivateKey: 'KEY', ...ports } };
    expect(remoteConnection(record)).toEqual({ host: 'h', port, username: 'u', authMethod: 'ssh', password: null, sshPrivateKey: 'KEY' });
  });

  it('sends a remote member only for "vps" records', () => {
    expect(remoteMember({ installType: 'local', connection: { host: '127.0.0.1' } })).toEqual({});
    expect(remoteMember({ installType: 'vps', connection: { host: 'h', username: 'u' } }).remote.host).toBe('h');
  });
});

describe('the sweep', () => {
  const list = [
    { id: 'l', status: 'offline', card: { id: '#LC-001', status: 'OFFLINE', metricLabel: 'STATUS', metricValue: 'OFFLINE' } },
    { id: 'v', status: 'running', card: { id: '#CV-001', status: 'ONLINE' } },
    { id: 'u', status: 'uninstalled', card: { id: '#CV-002', status: 'OFFLINE', metricValue: 'UNINSTALLED' } },
    { id: 'n', status: 'running', card: { id: '#CV-003', status: 'ONLINE', metricValue: 'ONLINE' } },
  ];

  it('marks asked records, stamps added ones and leaves uninstalled ones alone', () => {
    const now = new Date('2026-01-15T09:00:00.000Z');
    const next = applySweep(list, new Map([['l', true], ['v', false]]), 42, now);
    expect(next[0]).toEqual({
      id: 'l',
      status: 'running',
      card: { id: '#LC-001', status: 'ONLINE', metricLabel: 'STATUS', metricValue: 'ONLINE', lastStatusCheckAt: 42 },
      updatedAt: '2026-01-15T09:00:00.000Z',
    });
    expect(next[1]).toMatchObject({ status: 'offline', card: { status: 'OFFLINE', metricLabel: 'STATUS', metricValue: 'OFFLINE', lastStatusCheckAt: 42 } });
    expect(next[2]).toBe(list[2]);
    // Added while the sweep ran: only the check time.
    expect(next[3]).toEqual({ ...list[3], card: { ...list[3].card, lastStatusCheckAt: 42 }, updatedAt: '2026-01-15T09:00:00.000Z' });
    expect(applySweep([list[2]], new Map(), 42)).toEqual([list[2]]);
  });

  it.each([
    ['gateway reachable', { gatewayReachable: true, serviceRunning: false }, true],
    ['service running', { gatewayReachable: false, serviceRunning: true }, true],
    ['neither', { gatewayReachable: false, serviceRunning: false }, false],
    ['a text that is not true', { gatewayReachable: 'true' }, false],
  ])('reads %s as online: %s', async (_, answer, online) => {
    expect(await askOnline({ installType: 'local' }, async () => answer)).toBe(online);
  });

  it('reads a failed call as offline and asks a "vps" record by its connection', async () => {
    const calls = [];
    const call = async (cmd, args) => {
      calls.push([cmd, args]);
      throw new Error('ssh: connection refused');
    };
    expect(await askOnline({ installType: 'vps', connection: { host: 'h', sshPort: 2200, username: 'u', authMethod: 'password', password: 'pw' } }, call)).toBe(false);
    expect(calls).toEqual([
      [
        'load_tarnwick_remote_dashboard_service_status',
        { request: { host: 'h', port: 2200, username: 'u', authMethod: 'password', password: 'pw', sshPrivateKey: null } },
      ],
    ]);
  });
});
