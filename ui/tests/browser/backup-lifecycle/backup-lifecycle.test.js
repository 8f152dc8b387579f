import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { browserSuite, screenshotPath } from '../harness.js';
import { cardTexts, dialogTexts, localRecord, vpsRecord } from '../instances/fixtures.js';

const suite = browserSuite({ beforeAll, afterAll, afterEach });
const START = Date.UTC(2026, 0, 15, 9, 0, 0);
const KEYRING = () => new Map([['rec-vps/connection.password', 'vps-pass-1']]);
const CONNECTION = { host: '192.0.2.20', port: 2200, username: 'deploy', authMethod: 'password', password: 'vps-pass-1', sshPrivateKey: null };
const LOCAL_SCOPE = { instanceId: 'rec-local' };
const VPS_SCOPE = { instanceId: 'rec-vps' };

const SERVICE = {
  serviceStatus: 'running',
  serviceRunning: true,
  serviceDetail: 'Gateway connected',
  gatewayReachable: true,
  runtimeVersion: '2.3.0',
  latestRuntimeVersion: null,
  updateAvailable: false,
  latencyMs: 12,
  lastUpdatedMs: START,
  sourceError: null,
};
const serviceAnswers = (over = {}) => ({
  load_tarnwick_dashboard_service_status: { ok: { ...SERVICE, ...over } },
  load_tarnwick_remote_dashboard_service_status: { ok: { ...SERVICE, ...over } },
});

const OLDER = Date.UTC(2026, 0, 10, 8, 0, 0);
const NEWER = Date.UTC(2026, 0, 12, 17, 30, 5);
const archive = (fileName, createdAtMs, sizeBytes, availableComponents) => ({
  fileName,
  filePath: `/data/backups/${fileName}`,
  createdAtMs,
  sizeBytes,
  availableComponents,
});
const LOCAL_LIST = {
  backupDir: '/home/me/.local/share/app.qorvu.tarnwick-studio/backups/rec-local',
  backups: [
    archive('tarnwick-backup-20260110-080000-41.tar.gz', OLDER, 2048, ['config', 'sessions']),
    archive('tarnwick-backup-20260112-173005-77.tar.gz', NEWER, 0, []),
  ],
};

// Opens the interface, lets the first sweep end and opens the first card.
async function openDashboard(options) {
  const ui = await suite.open({ clock: { time: START }, ...options });
  const { page, clock } = ui;
  await page.locator('.card.instance-card').first().waitFor();
  await clock.runFor(1_200);
  await expect.poll(async () => page.locator('.card-check').first().textContent()).toMatch(/^(Checked|检查于) /);
  await page.locator('.card.instance-card').first().click();
  await page.locator('.instance-dashboard-menu').waitFor();
  return ui;
}

// Shows a section; its loads are armed once its header shows.
async function showSection(page, label, title = label) {
  await page.locator('.instance-dashboard-menu button', { hasText: label }).click();
  await expect.poll(() => page.locator('.dashboard-main-header h2').innerText()).toBe(title);
}

async function openBackup(options) {
  const ui = await openDashboard(options);
  await showSection(ui.page, 'Backup');
  return ui;
}

const text = (page, selector) => page.locator(selector).first().innerText();
const dialog = (page, className) => page.locator(`.delete-confirm-dialog.${className}`);

// The table as a person reads it.
function backupRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.backup-table tbody tr')].map((row) => {
      const cells = [...row.querySelectorAll('td')].map((cell) => cell.textContent.trim());
      const badges = [...row.querySelectorAll('.backup-content-badge, .backup-content-empty')].map((badge) => badge.textContent.trim());
      return { name: cells[0], source: cells[1], time: cells[2], size: cells[3], contents: badges, actions: cells[5] };
    }),
  );
}

describe('the backup list', () => {
  it('of a local record asks the local folder after 650 ms and shows its rows in the answered order', async () => {
    const ui = await openBackup({ records: [localRecord()], commands: { ...serviceAnswers(), list_tarnwick_backups: { ok: LOCAL_LIST } } });
    const { page, stub, clock } = ui;
    expect(await text(page, '.security-state-center')).toBe('No backups yet.');
    await clock.runFor(649);
    expect(stub.callsOf('list_tarnwick_backups')).toEqual([]);
    await clock.runFor(1);
    await expect.poll(() => stub.callsOf('list_tarnwick_backups').map((call) => call.args)).toEqual([{ request: { backupScope: LOCAL_SCOPE } }]);

    await expect.poll(() => page.locator('.backup-table tbody tr').count()).toBe(2);
    const time = (ms, language) => new Date(ms).toLocaleString(language, { hourCycle: 'h23' });
    expect(await backupRows(page)).toEqual([
      {
        name: 'tarnwick-backup-20260110-080000-41.tar.gz',
        source: 'Local',
        time: time(OLDER, 'en-US'),
        size: '2.0 KB',
        contents: ['Configuration Files', 'Session Data'],
        actions: 'RestoreDelete',
      },
      { name: 'tarnwick-backup-20260112-173005-77.tar.gz', source: 'Local', time: time(NEWER, 'en-US'), size: '0 B', contents: ['N/A'], actions: 'RestoreDelete' },
    ]);
    expect(await page.locator('.backup-table th').allInnerTexts()).toEqual(['FILE NAME', 'Source', 'Backup Time', 'Backup Size', 'Backup Contents', 'ACTIONS']);
    expect(await page.locator('.backup-source-badge.local').first().getAttribute('title')).toBe(
      'Stored in the local backup mirror directory on this machine.',
    );
    expect(await page.locator('.backup-content-badge').first().getAttribute('title')).toBe(
      'Configuration Files: Gateway config and environment files used to boot Tarnwick.',
    );
    expect(await page.locator('.backup-content-badges').first().getAttribute('title')).toBe('Configuration Files, Session Data');
    expect(await page.locator('.backup-content-empty').getAttribute('title')).toBe('This backup does not expose content metadata yet.');
    expect(await page.locator('.backup-dir').allInnerTexts()).toEqual([`Local backup directory: ${LOCAL_LIST.backupDir}`]);
    expect(await text(page, '.backup-panel .alert-count')).toBe('2 files');
    expect(await text(page, '.dashboard-main-count')).toBe('2 backups');
    const shot = screenshotPath('ui-backup-lifecycle-en-US.png');
    if (shot) await page.screenshot({ path: shot });

    await page.locator('.lang-select').selectOption('zh-CN');
    await expect.poll(() => text(page, '.dashboard-main-count')).toBe('2 个备份');
    expect((await backupRows(page)).map((row) => [row.source, row.time, row.contents])).toEqual([
      ['本地', time(OLDER, 'zh-CN'), ['配置文件', '会话数据']],
      ['本地', time(NEWER, 'zh-CN'), ['N/A']],
    ]);
    expect(await text(page, '.backup-panel .alert-count')).toBe('2 个');
    const zhShot = screenshotPath('ui-backup-lifecycle-zh-CN.png');
    if (zhShot) await page.screenshot({ path: zhShot });
  });

  it('of a vps record merges the host listing and the local mirror, and keeps its rows when a refresh fails', async () => {
    const remoteList = {
      backupDir: ' ~/.tarnwick/backups ',
      backups: [archive('same.tar.gz', OLDER, 1536, ['config', 'skills', 'workspace', 'sessions', 'credentials']), archive('host-new.tar.gz', NEWER, 10240, ['skills'])],
    };
    const mirrorList = { backupDir: '/mirror/rec-vps', backups: [archive('same.tar.gz', OLDER, 500, ['config'])] };
    const ui = await openBackup({
      records: [vpsRecord()],
      keyring: KEYRING(),
      commands: {
        ...serviceAnswers(),
        list_tarnwick_backups: (args, index) => {
          if (index >= 2 && args.request.remote) return { error: 'failed to open ssh session: timed out' };
          return { ok: args.request.remote ? remoteList : mirrorList };
        },
      },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(650);
    await expect.poll(() => page.locator('.backup-table tbody tr').count()).toBe(3);
    expect(stub.callsOf('list_tarnwick_backups').map((call) => call.args)).toEqual([
      { request: { remote: CONNECTION } },
      { request: { backupScope: VPS_SCOPE } },
    ]);
    const rows = (await backupRows(page)).map((row) => [row.name, row.source, row.size, row.contents]);
    expect(rows).toEqual([
      ['host-new.tar.gz', 'Remote', '10 KB', ['Skills']],
      ['same.tar.gz', 'Local', '500 B', ['Configuration Files']],
      ['same.tar.gz', 'Remote', '1.5 KB', ['All data']],
    ]);
    expect(await page.locator('.backup-content-badge.all').getAttribute('title')).toBe(
      'Includes configuration, skills, workspaces, sessions, and credentials.',
    );
    expect(await page.locator('.backup-dir').allInnerTexts()).toEqual([
      'Remote backup directory: ~/.tarnwick/backups',
      'Local backup directory: /mirror/rec-vps',
    ]);

    // A loud refresh whose host listing fails keeps the rows.
    await page.getByRole('button', { name: 'Refresh Backup' }).click();
    await expect
      .poll(() => page.locator('.backup-page .skills-sync-note.error').allInnerTexts())
      .toEqual(['Failed to load backup list. failed to open ssh session: timed out']);
    expect(await page.locator('.backup-table tbody tr').count()).toBe(3);
    expect(await page.getByRole('button', { name: 'Refresh Backup' }).isEnabled()).toBe(true);
  });
});

describe('creating a backup', () => {
  it('sends the ticked components, shows the progress and lists again silently', async () => {
    const ui = await openBackup({
      records: [localRecord()],
      commands: { ...serviceAnswers(), list_tarnwick_backups: { ok: LOCAL_LIST }, create_tarnwick_backup: { hold: true } },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(650);
    await expect.poll(() => page.locator('.backup-table tbody tr').count()).toBe(2);

    await page.getByRole('button', { name: 'Backup now' }).click();
    const content = dialog(page, 'backup-content-dialog');
    expect(await content.locator('h3').innerText()).toBe('Select backup content');
    expect(await content.locator('.backup-component-label').allInnerTexts()).toEqual([
      'All data', 'Configuration Files', 'Skills', 'Workspace', 'Session Data', 'Login Credentials',
    ]);
    expect(await content.locator('input:checked').count()).toBe(6);

    // Nothing ticked: the dialog asks for a choice and stays.
    await content.getByText('All data', { exact: true }).click();
    expect(await content.locator('input:checked').count()).toBe(0);
    await content.getByRole('button', { name: 'Backup' }).click();
    expect(await text(page, '.backup-content-dialog .backup-progress-error')).toBe('Select at least one backup item.');
    expect(stub.callsOf('create_tarnwick_backup')).toEqual([]);
    await content.getByText('All data', { exact: true }).click();
    expect(await content.locator('input:checked').count()).toBe(6);

    await content.getByText('Login Credentials', { exact: true }).click();
    expect(await content.locator('input:checked').count()).toBe(4);
    await content.getByRole('button', { name: 'Backup' }).click();
    await expect
      .poll(() => stub.callsOf('create_tarnwick_backup').map((call) => call.args))
      .toEqual([{ request: { backupScope: LOCAL_SCOPE, components: ['config', 'skills', 'workspace', 'sessions'] } }]);
    const progress = dialog(page, 'backup-progress-dialog');
    expect(await dialogTexts(page)).toEqual(['Backup in progress', 'Backup in progress']);
    expect(await page.getByRole('button', { name: 'Backing up...' }).isDisabled()).toBe(true);
    expect(await page.locator('.backup-table button:disabled').count()).toBe(4);

    const lists = stub.callsOf('list_tarnwick_backups').length;
    await stub.release('create_tarnwick_backup', {
      ok: { backupDir: LOCAL_LIST.backupDir, backup: LOCAL_LIST.backups[0], message: '   ', localMirrorPath: null },
    });
    await expect.poll(() => dialogTexts(page)).toEqual(['Backup', 'Backup completed successfully.', 'Confirm']);
    await expect.poll(() => stub.callsOf('list_tarnwick_backups').length).toBe(lists + 1);
    expect(await page.locator('.security-state-center').count()).toBe(0);
    await progress.getByRole('button', { name: 'Confirm' }).click();
    expect(await progress.count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Backup now' }).isEnabled()).toBe(true);
  });

  it('shows a failure in the progress dialog and above the list', async () => {
    const ui = await openBackup({
      records: [localRecord()],
      commands: { ...serviceAnswers(), list_tarnwick_backups: { ok: LOCAL_LIST }, create_tarnwick_backup: { error: 'backup script failed (exit code: 2). <b>tar</b>' } },
    });
    const { page, clock } = ui;
    await clock.runFor(650);
    await page.getByRole('button', { name: 'Backup now' }).click();
    await dialog(page, 'backup-content-dialog').getByRole('button', { name: 'Backup' }).click();
    const failure = 'Failed to create backup. backup script failed (exit code: 2). <b>tar</b>';
    await expect.poll(() => text(page, '.backup-progress-dialog .backup-progress-error')).toBe(failure);
    await dialog(page, 'backup-progress-dialog').getByRole('button', { name: 'Confirm' }).click();
    // The back end's text is shown as text; the message keeps its error style after the dialog.
    expect(await page.locator('.backup-page .skills-sync-note').allInnerTexts()).toEqual([failure]);
    expect(await page.locator('.backup-page b').count()).toBe(0);
  });
});

describe('restoring and deleting', () => {
  it('restores only what the archive holds, after the confirmation', async () => {
    const ui = await openBackup({
      records: [localRecord()],
      commands: {
        ...serviceAnswers(),
        list_tarnwick_backups: { ok: LOCAL_LIST },
        inspect_tarnwick_backup: { ok: { fileName: LOCAL_LIST.backups[0].fileName, availableComponents: ['config'] }, delayMs: 100 },
        restore_tarnwick_backup: { error: 'tar failed' },
      },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(650);
    await expect.poll(() => page.locator('.backup-table tbody tr').count()).toBe(2);
    const name = LOCAL_LIST.backups[0].fileName;

    await page.locator('.backup-table tbody tr').first().getByRole('button', { name: 'Restore' }).click();
    const content = dialog(page, 'backup-content-dialog');
    // The archive's name on a line of its own below the title.
    expect(await content.locator('h3').innerText()).toBe(`Select restore content\n${name}`);
    expect(await content.locator('.delete-confirm-body').innerText()).toBe('Loading backup contents...');
    expect(await content.getByRole('button', { name: 'Restore' }).isDisabled()).toBe(true);
    await clock.runFor(100);
    await expect.poll(() => content.locator('.backup-component-label').allInnerTexts()).toEqual(['All data', 'Configuration Files']);
    expect(stub.callsOf('inspect_tarnwick_backup').map((call) => call.args)).toEqual([
      { request: { fileName: name, backupScope: LOCAL_SCOPE, archiveSource: 'local' } },
    ]);

    await content.getByRole('button', { name: 'Restore' }).click();
    expect(await dialogTexts(page)).toEqual(['Restore', 'Restore this backup? Current Tarnwick data will be replaced.', name, 'Cancel', 'Confirm']);
    await dialog(page, 'backup-restore-dialog').getByRole('button', { name: 'Confirm' }).click();
    await expect.poll(() => text(page, '.backup-progress-dialog .backup-progress-error')).toBe('Failed to restore backup. tar failed');
    expect(await text(page, '.backup-progress-dialog h3')).toBe('Restore');
    expect(stub.callsOf('restore_tarnwick_backup').map((call) => call.args)).toEqual([
      { request: { fileName: name, backupScope: LOCAL_SCOPE, archiveSource: 'local', components: ['config'] } },
    ]);
    expect(await page.locator('.backup-page .skills-sync-note').allInnerTexts()).toEqual(['Failed to restore backup. tar failed']);
  });

  it('an archive without contents offers nothing to restore', async () => {
    const ui = await openBackup({
      records: [localRecord()],
      commands: { ...serviceAnswers(), list_tarnwick_backups: { ok: LOCAL_LIST }, inspect_tarnwick_backup: { ok: { fileName: 'x', availableComponents: [] } } },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(650);
    await page.locator('.backup-table tbody tr').nth(1).getByRole('button', { name: 'Restore' }).click();
    const content = dialog(page, 'backup-content-dialog');
    await expect.poll(() => content.locator('.backup-component-label').allInnerTexts()).toEqual(['All data']);
    expect(await content.locator('input:checked').count()).toBe(0);
    await content.getByRole('button', { name: 'Restore' }).click();
    expect(await text(page, '.backup-content-dialog .backup-progress-error')).toBe('Select at least one backup item.');
    await content.getByRole('button', { name: 'Cancel' }).click();
    expect(await dialog(page, 'backup-content-dialog').count()).toBe(0);
    expect(stub.callsOf('restore_tarnwick_backup')).toEqual([]);
  });

  it('on a vps record sends the connection as the row source asks, and deletes after the confirmation', async () => {
    const remoteList = { backupDir: '~/.tarnwick/backups', backups: [archive('host.tar.gz', NEWER, 100, ['config'])] };
    const mirrorList = { backupDir: '/mirror', backups: [archive('mirror.tar.gz', OLDER, 100, ['config', 'skills'])] };
    const ui = await openBackup({
      records: [vpsRecord()],
      keyring: KEYRING(),
      commands: {
        ...serviceAnswers(),
        list_tarnwick_backups: (args) => ({ ok: args.request.remote ? remoteList : mirrorList }),
        inspect_tarnwick_backup: (args) => ({ ok: { fileName: args.request.fileName, availableComponents: ['skills', 'config'] } }),
        restore_tarnwick_backup: { ok: { success: true, restoredFileName: 'mirror.tar.gz', message: ' Restored 2 items. ' } },
        delete_tarnwick_backup: [{ ok: { success: true, deletedFileName: 'mirror.tar.gz', message: '' } }, { error: 'permission denied' }],
      },
    });
    const { page, stub, clock } = ui;
    await clock.runFor(650);
    await expect.poll(() => page.locator('.backup-table tbody tr').count()).toBe(2);
    const row = (fileName) => page.locator('.backup-table tbody tr', { hasText: fileName });

    await row('mirror.tar.gz').getByRole('button', { name: 'Restore' }).click();
    const content = dialog(page, 'backup-content-dialog');
    await expect.poll(() => content.locator('.backup-component-label').allInnerTexts()).toEqual(['All data', 'Configuration Files', 'Skills']);
    await content.getByText('Skills', { exact: true }).click();
    await content.getByRole('button', { name: 'Restore' }).click();
    await dialog(page, 'backup-restore-dialog').getByRole('button', { name: 'Confirm' }).click();
    await expect.poll(() => dialogTexts(page)).toEqual(['Restore', 'Restored 2 items.', 'Confirm']);
    expect(stub.callsOf('inspect_tarnwick_backup', 'restore_tarnwick_backup').map((call) => call.args)).toEqual([
      { request: { fileName: 'mirror.tar.gz', backupScope: VPS_SCOPE, archiveSource: 'local' } },
      { request: { fileName: 'mirror.tar.gz', remote: CONNECTION, backupScope: VPS_SCOPE, archiveSource: 'local', components: ['config'] } },
    ]);
    await dialog(page, 'backup-progress-dialog').getByRole('button', { name: 'Confirm' }).click();

    await row('mirror.tar.gz').getByRole('button', { name: 'Delete' }).click();
    expect(await dialogTexts(page)).toEqual(['Delete', 'Delete this backup file?', 'mirror.tar.gz', 'This backup file will be permanently removed.', 'Cancel', 'Delete']);
    await dialog(page, 'backup-delete-dialog').getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => page.locator('.backup-page .skills-sync-note').allInnerTexts()).toEqual(['Backup deleted successfully.']);

    await row('host.tar.gz').getByRole('button', { name: 'Delete' }).click();
    await dialog(page, 'backup-delete-dialog').getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => page.locator('.backup-page .skills-sync-note').allInnerTexts()).toEqual(['Failed to delete backup. permission denied']);
    expect(stub.callsOf('delete_tarnwick_backup').map((call) => call.args)).toEqual([
      { request: { fileName: 'mirror.tar.gz', backupScope: VPS_SCOPE } },
      { request: { fileName: 'host.tar.gz', remote: CONNECTION, backupScope: VPS_SCOPE } },
    ]);
  });
});

describe('uninstalling', () => {
  it('a vps record: rising progress, always "linux", and a failure that leaves the record as it was', async () => {
    const record = vpsRecord({ systemInfo: { os: 'Windows Server 2022' } });
    const ui = await openDashboard({ records: [record], keyring: KEYRING(), commands: { ...serviceAnswers(), uninstall_tarnwick_remote: { hold: true } } });
    const { page, stub, clock } = ui;
    await showSection(page, 'Uninstall Wick');
    expect(await page.locator('.uninstall-target-list li').allInnerTexts()).toEqual([
      'Target instance: Cloud Worker',
      'Target type: Remote Cloud Server',
      'Target host: 192.0.2.20',
    ]);
    await page.locator('.uninstall-btn').click();
    expect(await dialogTexts(page)).toEqual([
      'Confirm Uninstall',
      'Are you sure you want to uninstall Tarnwick from this target?',
      'Cloud Worker',
      'Target type: Remote Cloud Server',
      'Target host: 192.0.2.20',
      'Cancel',
      'Uninstall Tarnwick',
    ]);
    await dialog(page, 'uninstall-confirm-dialog').getByRole('button', { name: 'Uninstall Tarnwick' }).click();
    const percent = () => text(page, '.uninstall-progress-value');
    expect(await percent()).toBe('5%');
    expect(await text(page, '.uninstall-progress-dialog .uninstall-progress-message')).toBe('Uninstalling Tarnwick...');
    expect(await page.locator('.uninstall-btn').innerText()).toBe('Uninstalling...');
    await expect.poll(() => stub.callsOf('uninstall_tarnwick_remote').map((call) => call.args)).toEqual([
      { request: { ...CONNECTION, targetOs: 'linux' } },
    ]);
    await clock.runFor(2_249);
    expect(await percent()).toBe('29%');
    await clock.runFor(1);
    await expect.poll(percent).toBe('35%');
    await clock.runFor(120_000);
    await expect.poll(percent).toBe('92%');
    expect(await page.locator('.uninstall-progress-dialog button').count()).toBe(0);

    await stub.release('uninstall_tarnwick_remote', { error: 'connection refused' });
    await expect.poll(percent).toBe('100%');
    expect(await text(page, '.uninstall-progress-dialog .backup-progress-error')).toBe('Failed to uninstall Tarnwick. connection refused');
    expect(await page.locator('.uninstall-page .skills-sync-note.error').allInnerTexts()).toEqual(['Failed to uninstall Tarnwick. connection refused']);
    await clock.runFor(5_000);
    expect(await percent()).toBe('100%');
    // Confirming a failed run makes the section ready for another.
    await dialog(page, 'uninstall-progress-dialog').getByRole('button', { name: 'Confirm' }).click();
    expect(await page.locator('.uninstall-page .skills-sync-note').count()).toBe(0);
    expect(await page.locator('.uninstall-btn').innerText()).toBe('Uninstall Tarnwick');
    expect(await page.locator('.uninstall-btn').isEnabled()).toBe(true);
    const stored = await ui.storedRecords();
    expect(stored.map((saved) => [saved.id, saved.status, saved.card.metricValue])).toEqual([['rec-vps', 'running', 'ONLINE']]);
  });

  it.each([
    ['Delete record', [['rec-vps', 'running']], ['Cloud VPS - Tokyo']],
    ['Keep record', [['rec-local', 'uninstalled'], ['rec-vps', 'running']], ['Local Node 01', 'Cloud VPS - Tokyo']],
  ])('a local record that succeeds, then "%s", returns to the card list', async (choice, saved, titles) => {
    const ui = await openDashboard({
      records: [localRecord(), vpsRecord()],
      keyring: KEYRING(),
      commands: { ...serviceAnswers(), uninstall_tarnwick_local: { ok: { success: true, message: '', output: null } } },
    });
    const { page, stub, clock } = ui;
    await showSection(page, 'Uninstall Wick');
    await page.locator('.uninstall-btn').click();
    await dialog(page, 'uninstall-confirm-dialog').getByRole('button', { name: 'Uninstall Tarnwick' }).click();
    await expect.poll(() => text(page, '.uninstall-progress-value')).toBe('100%');
    expect(stub.callsOf('uninstall_tarnwick_local').map((call) => call.args)).toEqual([{}]);
    expect(await text(page, '.uninstall-progress-dialog .uninstall-progress-message')).toBe('Uninstall completed.');
    expect(await text(page, '.uninstall-page .skills-sync-note')).toBe('Tarnwick uninstalled successfully.');
    // The record question waits until the success is confirmed.
    expect(await page.locator('.delete-confirm-dialog').count()).toBe(1);
    // The record is saved as uninstalled before the question is answered.
    await clock.runFor(2_000);
    expect((await ui.storedRecords())[0]).toMatchObject({
      status: 'uninstalled',
      card: { status: 'OFFLINE', metricLabel: 'STATUS', metricValue: 'UNINSTALLED' },
    });

    await dialog(page, 'uninstall-progress-dialog').getByRole('button', { name: 'Confirm' }).click();
    expect(await dialogTexts(page)).toEqual([
      'Delete instance record?',
      'Tarnwick has been removed from the target. You can delete this instance record or keep it for future reinstall.',
      'Studio Box',
      'Target type: Local Machine',
      'Target host: 127.0.0.1',
      'Keep record',
      'Delete record',
    ]);
    await page.getByRole('button', { name: choice }).click();
    await expect.poll(() => page.locator('.card.instance-card').count()).toBe(titles.length);
    expect(await page.locator('.instance-dashboard-menu').count()).toBe(0);
    expect(await page.locator('.delete-confirm-dialog').count()).toBe(0);
    expect((await cardTexts(page)).map((card) => card.title)).toEqual(titles);
    await clock.runFor(2_000);
    await expect.poll(async () => (await ui.storedRecords()).map((record) => [record.id, record.status])).toEqual(saved);
    if (choice === 'Keep record') expect((await cardTexts(page))[0]).toMatchObject({ status: 'Uninstalled', action: 'Reinstall' });
  });
});

describe('the upgrade dialog', () => {
  const openUpgrade = async (options) => {
    const ui = await openDashboard(options);
    await ui.clock.runFor(420);
    const button = ui.page.locator('.summary-status-update-btn');
    await expect.poll(() => button.innerText()).toBe('Update available: v2.4.0');
    await button.click();
    return ui;
  };
  const UPDATE = { updateAvailable: true, latestRuntimeVersion: '2.4.0' };

  it('runs the upgrade of a local record and shows the answer whatever its success', async () => {
    const ui = await openUpgrade({
      records: [localRecord()],
      commands: {
        ...serviceAnswers(UPDATE),
        upgrade_tarnwick_runtime: { ok: { success: false, message: 'npm ERR! code E404', log: null }, delayMs: 1_000 },
      },
    });
    const { page, stub, clock } = ui;
    expect(await dialogTexts(page)).toEqual([
      'Upgrade Tarnwick',
      'Target version: v2.4.0',
      'Upgrading can change runtime files, restart the gateway, or briefly interrupt service. Review release notes if you depend on a stable setup.',
      'For safety, back up your Tarnwick data before upgrading. In this instance, open the left sidebar and choose Backup (below Dashboard). Open Backup',
      'Open Backup',
      'Cancel',
      'I have backed up — start upgrade',
    ]);
    const services = stub.callsOf('load_tarnwick_dashboard_service_status').length;
    await page.getByRole('button', { name: 'I have backed up — start upgrade' }).click();
    await expect.poll(() => stub.callsOf('upgrade_tarnwick_runtime').map((call) => call.args)).toEqual([{ request: {} }]);
    expect(await dialogTexts(page)).toEqual(['Upgrade Tarnwick', 'Running the upgrade script (tarnwick update). This may take several minutes…']);
    await clock.runFor(1_000);
    await expect.poll(() => dialogTexts(page)).toEqual(['Upgrade Tarnwick', 'npm ERR! code E404', 'Close and refresh status']);
    // The answer is followed by a silent overview load, and so is closing.
    await expect.poll(() => stub.callsOf('load_tarnwick_dashboard_service_status').length).toBe(services + 1);
    await page.getByRole('button', { name: 'Close and refresh status' }).click();
    expect(await page.locator('.tarnwick-upgrade-dialog').count()).toBe(0);
    await expect.poll(() => stub.callsOf('load_tarnwick_dashboard_service_status').length).toBe(services + 2);
  });

  it('refuses a Windows server without a call, and sends a macOS host its family', async () => {
    const windows = vpsRecord({ systemInfo: { os: 'Windows Server 2022' } });
    const ui = await openUpgrade({ records: [windows], keyring: KEYRING(), commands: serviceAnswers(UPDATE) });
    const { page, stub } = ui;
    await page.getByRole('button', { name: 'I have backed up — start upgrade' }).click();
    await expect
      .poll(() => text(page, '.tarnwick-upgrade-dialog .backup-progress-error'))
      .toBe('Upgrading Tarnwick on a Windows server over SSH is not supported from Studio. Please run the upgrade on the server manually.');
    expect(await page.locator('.tarnwick-upgrade-dialog button').allInnerTexts()).toEqual(['Close and refresh status']);
    expect(stub.callsOf('upgrade_tarnwick_runtime')).toEqual([]);

    const mac = vpsRecord({ systemInfo: { os: 'Darwin 23.4.0' } });
    const macUi = await openUpgrade({ records: [mac], keyring: KEYRING(), commands: { ...serviceAnswers(UPDATE), upgrade_tarnwick_runtime: { hold: true } } });
    await macUi.page.getByRole('button', { name: 'I have backed up — start upgrade' }).click();
    await expect
      .poll(() => macUi.stub.callsOf('upgrade_tarnwick_runtime').map((call) => call.args))
      .toEqual([{ request: { remote: CONNECTION, remoteTargetOs: 'macos' } }]);
  });

  it('gives up after 600 s and ignores the late answer', async () => {
    const ui = await openUpgrade({ records: [localRecord()], commands: { ...serviceAnswers(UPDATE), upgrade_tarnwick_runtime: { hold: true } } });
    const { page, stub, clock } = ui;
    await page.getByRole('button', { name: 'I have backed up — start upgrade' }).click();
    await expect.poll(() => stub.heldCount('upgrade_tarnwick_runtime')).toBe(1);
    await clock.runFor(599_999);
    expect(await page.locator('.tarnwick-upgrade-dialog .backup-progress-error').count()).toBe(0);
    await clock.runFor(1);
    await expect.poll(() => text(page, '.tarnwick-upgrade-dialog .backup-progress-error')).toBe('Dashboard request timed out.');
    await stub.release('upgrade_tarnwick_runtime', { ok: { success: true, message: 'Upgraded to 2.4.0', log: null } });
    await clock.runFor(1_000);
    expect(await dialogTexts(page)).toEqual(['Upgrade Tarnwick', 'Dashboard request timed out.', 'Close and refresh status']);
  });

  it('"Open Backup" shows the Backup section and closes the dialog', async () => {
    const ui = await openUpgrade({ records: [localRecord()], commands: { ...serviceAnswers(UPDATE), list_tarnwick_backups: { ok: LOCAL_LIST } } });
    const { page } = ui;
    await page.getByRole('button', { name: 'Open Backup' }).click();
    await expect.poll(() => text(page, '.dashboard-main-header h2')).toBe('Backup');
    expect(await page.locator('.tarnwick-upgrade-dialog').count()).toBe(0);
    expect(await page.locator('.instance-dashboard-menu button.active').innerText()).toContain('Backup');
  });
});
