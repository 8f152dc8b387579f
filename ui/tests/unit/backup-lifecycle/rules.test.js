import { describe, expect, it } from 'vitest';
import {
  COMPONENTS,
  allSelected,
  createRequest,
  deleteRequest,
  inspectRequest,
  listLocalRequest,
  listRemoteRequest,
  localListing,
  mergedListing,
  restoreRequest,
  rowContents,
  toggleAll,
  toggleComponent,
} from '../../../src/dashboard/backup/backupRules.js';
import {
  UNINSTALL_START,
  markUninstalled,
  nextUninstallProgress,
  osFamily,
  uninstallCall,
  upgradeCall,
  upgradeTargetVersion,
} from '../../../src/dashboard/lifecycle/lifecycleRules.js';

const item = (fileName, createdAtMs, extra = {}) => ({ fileName, filePath: `/b/${fileName}`, createdAtMs, sizeBytes: 10, availableComponents: [], ...extra });

const vps = {
  id: 'rec-vps',
  installType: 'vps',
  connection: { host: 'h.example', sshPort: 2200, port: 22, username: 'deploy', authMethod: 'password', password: 'pw' },
};
const local = { id: ' rec-local ', installType: 'local', connection: { host: '127.0.0.1', port: 22, username: 'root' } };
const CONNECTION = { host: 'h.example', port: 2200, username: 'deploy', authMethod: 'password', password: 'pw', sshPrivateKey: null };

describe('the backup rows', () => {
  const keys = (listing) => listing.rows.map((row) => `${row.source}:${row.fileName}`);

  it('of a local record keep the answered order and the trimmed folder', () => {
    const listing = localListing({ backupDir: '  /data/backups/rec-local \n', backups: [item('a.tar.gz', 1), item('b.tar.gz', 9)] });
    expect(keys(listing)).toEqual(['local:a.tar.gz', 'local:b.tar.gz']);
    expect(listing).toMatchObject({ localDir: '/data/backups/rec-local', remoteDir: '' });
  });

  const merges = [
    {
      name: 'newest first across both sources',
      remote: [item('r-old.tar.gz', 100), item('r-new.tar.gz', 300)],
      local: [item('l-mid.tar.gz', 200)],
      expected: ['remote:r-new.tar.gz', 'local:l-mid.tar.gz', 'remote:r-old.tar.gz'],
    },
    {
      name: 'the same time by file name',
      remote: [item('b.tar.gz', 100)],
      local: [item('a.tar.gz', 100)],
      expected: ['local:a.tar.gz', 'remote:b.tar.gz'],
    },
    {
      name: 'the same time and name: the local copy first',
      remote: [item('same.tar.gz', 100)],
      local: [item('same.tar.gz', 100)],
      expected: ['local:same.tar.gz', 'remote:same.tar.gz'],
    },
    {
      name: 'a missing time counts as the oldest',
      remote: [item('no-time.tar.gz', null)],
      local: [item('timed.tar.gz', 5)],
      expected: ['local:timed.tar.gz', 'remote:no-time.tar.gz'],
    },
    { name: 'a listing without a list counts as empty', remote: 'not a list', local: [item('x.tar.gz', 1)], expected: ['local:x.tar.gz'] },
  ];
  it.each(merges)('of a vps record: $name', ({ remote, local: mirror, expected }) => {
    const listing = mergedListing({ backupDir: ' ~/.tarnwick/backups ', backups: remote }, { backupDir: '/mirror', backups: mirror });
    expect(keys(listing)).toEqual(expected);
    expect(listing).toMatchObject({ remoteDir: '~/.tarnwick/backups', localDir: '/mirror' });
  });
});

describe('the contents of a row', () => {
  const cases = [
    { components: [], expected: { kind: 'none', components: [] } },
    { components: undefined, expected: { kind: 'none', components: [] } },
    { components: ['sessions', 'config'], expected: { kind: 'some', components: ['config', 'sessions'] } },
    { components: [...COMPONENTS].reverse(), expected: { kind: 'all', components: COMPONENTS } },
    { components: ['extras', 'skills'], expected: { kind: 'some', components: ['skills', 'extras'] } },
  ];
  it.each(cases)('%j', ({ components, expected }) => {
    expect(rowContents({ availableComponents: components })).toEqual(expected);
  });
});

describe('the content selection', () => {
  const toggles = [
    { available: COMPONENTS, selected: COMPONENTS, expected: [] },
    { available: COMPONENTS, selected: ['skills'], expected: COMPONENTS },
    { available: ['config', 'sessions'], selected: ['sessions', 'config'], expected: [] },
    { available: ['sessions', 'config'], selected: [], expected: ['config', 'sessions'] },
    { available: [], selected: [], expected: [] },
  ];
  it.each(toggles)('"All data" on $selected of $available', ({ available, selected, expected }) => {
    expect(toggleAll(available, selected)).toEqual(expected);
  });

  it('a ticked component keeps the fixed order; "All data" is ticked only with something to tick', () => {
    expect(toggleComponent(['config', 'sessions'], 'skills')).toEqual(['config', 'skills', 'sessions']);
    expect(toggleComponent(['config', 'skills'], 'config')).toEqual(['skills']);
    expect(toggleComponent(COMPONENTS, 'credentials')).toEqual(['config', 'skills', 'workspace', 'sessions']);
    expect(allSelected([], [])).toBe(false);
    expect(allSelected(['config'], ['config'])).toBe(true);
    expect(allSelected(COMPONENTS, ['config'])).toBe(false);
  });
});

describe('what each backup command is sent', () => {
  const remoteRow = { fileName: 'r.tar.gz', source: 'remote' };
  const mirrorRow = { fileName: 'm.tar.gz', source: 'local' };
  const scope = { instanceId: 'rec-vps' };
  const cases = [
    ['list, host', listRemoteRequest(vps), { remote: CONNECTION }],
    ['list, mirror', listLocalRequest(vps), { backupScope: scope }],
    ['list, local record', listLocalRequest(local), { backupScope: { instanceId: 'rec-local' } }],
    ['list, record without an id', listLocalRequest({ ...local, id: '  ' }), {}],
    ['create, vps', createRequest(vps, ['config']), { remote: CONNECTION, backupScope: scope, components: ['config'] }],
    ['create, local', createRequest(local, ['skills']), { backupScope: { instanceId: 'rec-local' }, components: ['skills'] }],
    ['inspect, host archive', inspectRequest(vps, remoteRow), { fileName: 'r.tar.gz', remote: CONNECTION, backupScope: scope, archiveSource: 'remote' }],
    ['inspect, mirror archive', inspectRequest(vps, mirrorRow), { fileName: 'm.tar.gz', backupScope: scope, archiveSource: 'local' }],
    ['inspect, local record', inspectRequest(local, mirrorRow), { fileName: 'm.tar.gz', backupScope: { instanceId: 'rec-local' }, archiveSource: 'local' }],
    [
      'restore, host archive',
      restoreRequest(vps, remoteRow, ['config']),
      { fileName: 'r.tar.gz', remote: CONNECTION, backupScope: scope, archiveSource: 'remote', components: ['config'] },
    ],
    [
      'restore, mirror archive still names the host',
      restoreRequest(vps, mirrorRow, ['sessions']),
      { fileName: 'm.tar.gz', remote: CONNECTION, backupScope: scope, archiveSource: 'local', components: ['sessions'] },
    ],
    [
      'restore, local record',
      restoreRequest(local, mirrorRow, ['config']),
      { fileName: 'm.tar.gz', backupScope: { instanceId: 'rec-local' }, archiveSource: 'local', components: ['config'] },
    ],
    ['delete, host archive', deleteRequest(vps, remoteRow), { fileName: 'r.tar.gz', remote: CONNECTION, backupScope: scope }],
    ['delete, mirror archive', deleteRequest(vps, mirrorRow), { fileName: 'm.tar.gz', backupScope: scope }],
  ];
  it.each(cases)('%s', (_, request, expected) => {
    expect(request).toStrictEqual(expected);
  });
});

describe('uninstall and upgrade', () => {
  it('the progress rises by 6 from 5 and stops at 92', () => {
    const steps = [UNINSTALL_START];
    while (steps.length < 18) steps.push(nextUninstallProgress(steps.at(-1)));
    expect(steps).toEqual([5, 11, 17, 23, 29, 35, 41, 47, 53, 59, 65, 71, 77, 83, 89, 92, 92, 92]);
  });

  const families = [
    ['Ubuntu 24.04 LTS', 'linux'],
    ['', 'linux'],
    [undefined, 'linux'],
    ['Darwin 23.4.0', 'macos'],
    ['macOS 14.4', 'macos'],
    ['Windows Server 2022', 'windows'],
    ['  WIN10 ', 'windows'],
  ];
  it.each(families)('the system %j is of the %s family', (os, family) => {
    expect(osFamily({ systemInfo: os === undefined ? undefined : { os } })).toBe(family);
  });

  it('upgrade and uninstall address the record', () => {
    expect(upgradeCall(local)).toStrictEqual({ request: {} });
    expect(upgradeCall({ ...vps, systemInfo: { os: 'Darwin 23' } })).toStrictEqual({ request: { remote: CONNECTION, remoteTargetOs: 'macos' } });
    expect(upgradeCall({ ...vps, systemInfo: { os: 'Debian 12' } })).toStrictEqual({ request: { remote: CONNECTION, remoteTargetOs: 'linux' } });
    expect(upgradeCall({ ...vps, systemInfo: { os: 'Windows Server 2022' } })).toBeNull();
    // Only a remote Windows server is refused; the local machine is upgraded whatever it says.
    expect(upgradeCall({ ...local, systemInfo: { os: 'Windows 11' } })).toStrictEqual({ request: {} });
    expect(uninstallCall(local)).toEqual(['uninstall_tarnwick_local', undefined]);
    expect(uninstallCall({ ...vps, systemInfo: { os: 'Windows Server 2022' } })).toStrictEqual([
      'uninstall_tarnwick_remote',
      { request: { ...CONNECTION, targetOs: 'linux' } },
    ]);
  });

  const versions = [
    ['v2.1.0', '2.1.0'],
    [' V2.4.0 ', '2.4.0'],
    ['2026.3.1', '2026.3.1'],
    ['v', 'v'],
  ];
  it.each(versions)('the shown version %j targets %j', (shown, target) => {
    expect(upgradeTargetVersion(shown)).toBe(target);
  });

  it('an uninstalled record keeps everything else and its card reads UNINSTALLED', () => {
    const record = { ...vps, status: 'running', card: { id: '#CV-001', title: 'T', status: 'ONLINE', metricLabel: 'STATUS', metricValue: 'ONLINE' } };
    expect(markUninstalled(record)).toStrictEqual({
      ...record,
      status: 'uninstalled',
      card: { id: '#CV-001', title: 'T', status: 'OFFLINE', metricLabel: 'STATUS', metricValue: 'UNINSTALLED' },
    });
  });
});
