import ConfirmDialog, { CancelAndAct, DialogName, ProgressDialog } from '../../components/ConfirmDialog.jsx';
import { useI18n } from '../../i18n/I18nContext.jsx';
import { formatBytes, formatDateTime } from '../../lib/format.js';
import RefreshButton from '../RefreshButton.jsx';
import { defineSection } from '../sections.js';
import { COMPONENT_TEXTS, allSelected, rowContents, rowKey } from './backupRules.js';
import './backup.css';

const componentLabel = (component) => COMPONENT_TEXTS[component]?.label ?? component;

function Contents({ row }) {
  const { t } = useI18n();
  const contents = rowContents(row);
  if (contents.kind === 'none') {
    return (
      <span className="backup-content-empty" title={t('app.backup_contents_unavailable')}>
        N/A
      </span>
    );
  }
  if (contents.kind === 'all') {
    return (
      <span className="backup-content-badge all" title={t('app.backup_item_desc_all')}>
        {t('app.all_data')}
      </span>
    );
  }
  const labels = contents.components.map((component) => t(componentLabel(component)));
  return (
    <span className="backup-content-badges" title={labels.join(', ')}>
      {contents.components.map((component, index) => {
        const description = COMPONENT_TEXTS[component]?.description;
        return (
          <span
            key={component}
            className="backup-content-badge"
            title={description ? `${labels[index]}: ${t(description)}` : labels[index]}
          >
            {labels[index]}
          </span>
        );
      })}
    </span>
  );
}

function BackupTable({ backup, language }) {
  const { t } = useI18n();
  const { rows, operation, busy } = backup;
  return (
    <table className="skills-table backup-table">
      <thead>
        <tr>
          <th>{t('app.file_name')}</th>
          <th>{t('app.source')}</th>
          <th>{t('app.backup_time')}</th>
          <th>{t('app.backup_size')}</th>
          <th>{t('app.backup_contents')}</th>
          <th>{t('app.actions')}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => {
          const key = rowKey(row);
          return (
            <tr key={key}>
              <td className="backup-file-name">{String(row.fileName ?? '')}</td>
              <td>
                <span
                  className={`backup-source-badge ${row.source}`}
                  title={t(row.source === 'remote' ? 'app.backup_source_remote_desc' : 'app.backup_source_local_desc')}
                >
                  {t(row.source === 'remote' ? 'app.remote' : 'app.local')}
                </span>
              </td>
              <td className="backup-time">{formatDateTime(row.createdAtMs, language)}</td>
              <td className="backup-size">{formatBytes(row.sizeBytes)}</td>
              <td className="backup-contents">
                <Contents row={row} />
              </td>
              <td>
                <div className="backup-actions">
                  <button type="button" className="security-alert-repair-btn" disabled={busy} onClick={() => backup.openRestore(row)}>
                    {operation.restoringKey === key ? t('app.restoring') : t('app.restore')}
                  </button>
                  <button type="button" className="security-alert-repair-btn danger" disabled={busy} onClick={() => backup.askDelete(row)}>
                    {operation.deletingKey === key ? t('app.deleting') : t('app.delete')}
                  </button>
                </div>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

// The archives of the open instance, with create, restore and delete.
export default function BackupSection({ dashboard }) {
  const { language, t } = useI18n();
  const { backup } = dashboard;
  const { rows, list, operation, folders } = backup;
  const count = language === 'zh-CN' ? `${rows.length} 个` : `${rows.length} files`;
  return (
    <div className="backup-page">
      {list.status === 'error' && list.message && <div className="skills-sync-note error">{list.message}</div>}
      {operation.message && !backup.creating && (
        <div className={`skills-sync-note${operation.status === 'error' ? ' error' : ''}`}>{operation.message}</div>
      )}
      <section className="dashboard-panel backup-panel">
        <div className="dashboard-panel-head">
          <h3>{t('app.backup_files')}</h3>
          <span className="alert-count">{count}</span>
        </div>
        {rows.length > 0 ? (
          <BackupTable backup={backup} language={language} />
        ) : backup.refreshing ? (
          <div className="security-state-center">{t('app.refreshing_backup_list')}</div>
        ) : (
          <div className="security-state-center">{t('app.no_backups_yet')}</div>
        )}
        {folders.remoteDir && (
          <p className="backup-dir">
            {t('app.remote_backup_directory')}: {folders.remoteDir}
          </p>
        )}
        {folders.localDir && (
          <p className="backup-dir">
            {t('app.local_backup_directory')}: {folders.localDir}
          </p>
        )}
      </section>
    </div>
  );
}

function BackupActions({ dashboard }) {
  const { t } = useI18n();
  const { backup } = dashboard;
  return (
    <>
      <RefreshButton label={t('app.backup')} busy={backup.refreshing} onClick={() => backup.loadList({ silent: false })} />
      <button type="button" className="dashboard-add-agent-btn" disabled={backup.busy} onClick={backup.openCreate}>
        {backup.creating ? t('app.backing_up') : t('app.backup_now')}
      </button>
    </>
  );
}

function ComponentBox({ checked, onChange, label, description }) {
  return (
    <label className="backup-component-option">
      <input type="checkbox" checked={checked} onChange={onChange} />
      <span className="backup-component-text">
        <span className="backup-component-label">{label}</span>
        {description && <span className="backup-component-desc">{description}</span>}
      </span>
    </label>
  );
}

function ContentDialog({ backup }) {
  const { t } = useI18n();
  const { content } = backup;
  if (!content.open) return null;
  const restoring = content.mode !== 'create';
  return (
    <ConfirmDialog
      title={restoring ? t('app.select_restore_content') : t('app.select_backup_content')}
      name={restoring ? String(content.row?.fileName ?? '') : undefined}
      className="backup-content-dialog"
      actions={
        <CancelAndAct
          cancelLabel={t('app.cancel')}
          onCancel={backup.closeContent}
          label={content.mode === 'create' ? t('app.backup') : t('app.restore')}
          onAct={backup.confirmContent}
          disabled={content.loading}
        />
      }
    >
      {content.loading ? (
        <p>{t('app.loading_backup_contents')}</p>
      ) : (
        <div className="backup-component-list">
          <ComponentBox
            checked={allSelected(content.available, content.selected)}
            onChange={backup.toggleEverything}
            label={t('app.all_data')}
            description={t('app.backup_item_desc_all')}
          />
          {content.available.map((component) => (
            <ComponentBox
              key={component}
              checked={content.selected.includes(component)}
              onChange={() => backup.toggle(component)}
              label={t(componentLabel(component))}
              description={COMPONENT_TEXTS[component] ? t(COMPONENT_TEXTS[component].description) : ''}
            />
          ))}
        </div>
      )}
      {content.message && <p className="backup-progress-error">{content.message}</p>}
    </ConfirmDialog>
  );
}

function RestoreConfirmation({ backup }) {
  const { t } = useI18n();
  const { confirm } = backup;
  if (!confirm.open) return null;
  return (
    <ConfirmDialog
      title={t('app.restore')}
      className="backup-restore-dialog"
      actions={
        <CancelAndAct cancelLabel={t('app.cancel')} onCancel={backup.cancelRestore} label={t('app.confirm')} onAct={backup.restore} />
      }
    >
      <p>{t('app.restore_this_backup_current_tarnwick_data_will_be_replaced')}</p>
      <p>
        <DialogName name={String(confirm.row?.fileName ?? '')} />
      </p>
    </ConfirmDialog>
  );
}

function DeleteConfirmation({ backup }) {
  const { t } = useI18n();
  const row = backup.deletePrompt;
  if (!row) return null;
  const deleting = backup.operation.deletingKey === rowKey(row);
  return (
    <ConfirmDialog
      title={t('app.delete')}
      className="backup-delete-dialog"
      actions={
        <CancelAndAct
          cancelLabel={t('app.cancel')}
          onCancel={backup.cancelDelete}
          label={deleting ? t('app.deleting') : t('app.delete')}
          onAct={backup.remove}
          kind="danger"
          disabled={deleting}
        />
      }
    >
      <p>{t('app.delete_this_backup_file')}</p>
      <p>
        <DialogName name={String(row.fileName ?? '')} />
      </p>
      <p className="dialog-note">{t('app.this_backup_file_will_be_permanently_removed')}</p>
    </ConfirmDialog>
  );
}

function BackupProgress({ backup }) {
  const { t } = useI18n();
  const { progress } = backup;
  if (!progress.open) return null;
  const running = progress.state === 'running';
  const title =
    progress.operation === 'restore'
      ? running
        ? t('app.restoring')
        : t('app.restore')
      : running
        ? t('app.backup_in_progress')
        : t('app.backup');
  return (
    <ProgressDialog
      title={title}
      className="backup-progress-dialog"
      state={progress.state}
      message={progress.message}
      messageClass="backup-progress-message"
      confirmLabel={t('app.confirm')}
      onConfirm={backup.closeProgress}
    />
  );
}

// The section's dialogs, in the page's modal layer.
function BackupDialogs({ dashboard }) {
  const { backup } = dashboard;
  if (!backup) return null;
  return (
    <>
      <ContentDialog backup={backup} />
      <RestoreConfirmation backup={backup} />
      <DeleteConfirmation backup={backup} />
      <BackupProgress backup={backup} />
    </>
  );
}

defineSection('backup', {
  Component: BackupSection,
  Dialog: BackupDialogs,
  actions: BackupActions,
  count: (dashboard, language) => {
    const n = dashboard.backup?.rows.length ?? 0;
    return language === 'zh-CN' ? `${n} 个备份` : `${n} backups`;
  },
  loaders: [
    {
      stamp: 'backups',
      sections: ['backup'],
      delayMs: 650,
      silent: () => true,
      run: (dashboard, options) => dashboard.backup?.loadList(options),
    },
  ],
});
