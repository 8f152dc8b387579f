import ConfirmDialog, { CancelAndAct, ProgressDialog } from '../../components/ConfirmDialog.jsx';
import { useI18n } from '../../i18n/I18nContext.jsx';
import { defineSection } from '../sections.js';
import { uninstallTarget } from './lifecycleRules.js';
import './lifecycle.css';

// Removes the runtime from the open instance's machine, after a confirmation.
export default function UninstallSection({ dashboard }) {
  const { t } = useI18n();
  const { lifecycle } = dashboard;
  if (!lifecycle) return null;
  const record = lifecycle.currentRecord();
  const target = uninstallTarget(record, dashboard.card);
  const { uninstall } = lifecycle;
  const running = uninstall.status === 'running';
  return (
    <div className="uninstall-page">
      <section className="dashboard-panel uninstall-panel">
        <h3>{t('app.uninstall_warning')}</h3>
        <p className="uninstall-warning">
          {t('app.this_operation_will_permanently_delete_tarnwick_and_all_user_data_on_the_target_machine_server')}
        </p>
        <ul className="uninstall-target-list">
          <li>
            {t('app.target_instance')}: <strong>{target.name}</strong>
          </li>
          <li>
            {t('app.target_type')}: <strong>{t(target.typeKey)}</strong>
          </li>
          <li>
            {t('app.target_host')}: <strong>{target.host}</strong>
          </li>
        </ul>
        <p className="uninstall-caution">{t('app.please_proceed_with_extreme_caution_this_action_cannot_be_undone')}</p>
        {uninstall.message && (
          <div className={`skills-sync-note${uninstall.status === 'error' ? ' error' : ''}`}>{uninstall.message}</div>
        )}
        <button type="button" className="uninstall-btn" disabled={running || !record} onClick={lifecycle.askUninstall}>
          {running ? t('app.uninstalling') : t('app.uninstall_tarnwick')}
        </button>
      </section>
    </div>
  );
}

// Name, type and host of a record (no card fallback: the dialogs name the record).
function TargetLines({ record }) {
  const { t } = useI18n();
  const target = uninstallTarget(record, null);
  return (
    <>
      <p>
        <strong>{target.name}</strong>
      </p>
      <p className="dialog-detail">
        {t('app.target_type')}: {t(target.typeKey)}
      </p>
      <p className="dialog-detail">
        {t('app.target_host')}: {target.host}
      </p>
    </>
  );
}

function UninstallConfirmation({ lifecycle }) {
  const { t } = useI18n();
  if (!lifecycle.confirmOpen) return null;
  return (
    <ConfirmDialog
      title={t('app.confirm_uninstall')}
      className="uninstall-confirm-dialog"
      actions={
        <CancelAndAct
          cancelLabel={t('app.cancel')}
          onCancel={lifecycle.cancelUninstall}
          label={t('app.uninstall_tarnwick')}
          onAct={lifecycle.runUninstall}
          kind="danger"
        />
      }
    >
      <p>{t('app.are_you_sure_you_want_to_uninstall_tarnwick_from_this_target')}</p>
      <TargetLines record={lifecycle.currentRecord()} />
    </ConfirmDialog>
  );
}

function UninstallProgress({ lifecycle }) {
  const { t } = useI18n();
  const { progress } = lifecycle;
  if (!progress.open) return null;
  return (
    <ProgressDialog
      title={t('app.uninstall_tarnwick')}
      className="uninstall-progress-dialog"
      state={progress.state}
      message={progress.message}
      messageClass="uninstall-progress-message"
      confirmLabel={t('app.confirm')}
      onConfirm={lifecycle.closeProgress}
    >
      <p className="uninstall-progress-label">
        {t('app.uninstall_progress')} <span className="uninstall-progress-value">{progress.progress}%</span>
      </p>
      <div className="uninstall-progress-track">
        <div className="uninstall-progress-fill" style={{ width: `${progress.progress}%` }} />
      </div>
    </ProgressDialog>
  );
}

function RecordQuestion({ lifecycle }) {
  const { t } = useI18n();
  if (!lifecycle.uninstalledRecord || lifecycle.progress.open) return null;
  const record = lifecycle.questionRecord();
  return (
    <ConfirmDialog
      title={t('app.delete_instance_record')}
      className="uninstall-confirm-dialog uninstall-record-dialog"
      actions={
        <CancelAndAct
          cancelLabel={t('app.keep_record')}
          onCancel={() => lifecycle.answerRecordQuestion('keep')}
          label={t('app.delete_record')}
          onAct={() => lifecycle.answerRecordQuestion('delete')}
          kind="danger"
        />
      }
    >
      <p>
        {t(
          'app.tarnwick_has_been_removed_from_the_target_you_can_delete_this_instance_record_or_keep_it_for_future_reinstall',
        )}
      </p>
      <TargetLines record={record} />
    </ConfirmDialog>
  );
}

function UpgradeDialog({ lifecycle }) {
  const { t } = useI18n();
  const { upgrade } = lifecycle;
  if (!upgrade) return null;
  const { phase } = upgrade;
  const message = typeof upgrade.message === 'string' ? upgrade.message.trim() : '';
  let body;
  let actions;
  if (phase === 'confirm') {
    body = (
      <>
        <p className="tarnwick-upgrade-target">
          {t('app.tarnwick_upgrade_target_prefix')} v{upgrade.targetVersion}
        </p>
        <p>{t('app.tarnwick_upgrade_risk')}</p>
        <p>
          {t('app.tarnwick_upgrade_backup')}
          <button type="button" className="link-button tarnwick-upgrade-open-backup" onClick={lifecycle.openBackupFromUpgrade}>
            {t('app.tarnwick_upgrade_open_backup')}
          </button>
        </p>
      </>
    );
    actions = (
      <CancelAndAct
        cancelLabel={t('app.cancel')}
        onCancel={lifecycle.closeUpgrade}
        label={t('app.tarnwick_upgrade_start')}
        onAct={lifecycle.startUpgrade}
      />
    );
  } else if (phase === 'running') {
    body = (
      <>
        <p>{t('app.tarnwick_upgrade_running')}</p>
        <div className="tarnwick-upgrade-progress" role="progressbar" aria-label={t('app.tarnwick_upgrade_title')}>
          <div className="tarnwick-upgrade-progress-bar" />
        </div>
      </>
    );
    actions = null;
  } else {
    body =
      phase === 'done' ? (
        <p className="tarnwick-upgrade-message">{message || t('app.tarnwick_upgrade_success_short')}</p>
      ) : (
        <p className="backup-progress-error">{message || t('app.tarnwick_upgrade_failed')}</p>
      );
    actions = (
      <button type="button" className="primary" onClick={lifecycle.closeUpgradeAndRefresh}>
        {t('app.tarnwick_upgrade_close')}
      </button>
    );
  }
  return (
    <ConfirmDialog title={t('app.tarnwick_upgrade_title')} className="tarnwick-upgrade-dialog" actions={actions}>
      {body}
    </ConfirmDialog>
  );
}

// The dialogs of uninstalling and upgrading, in the page's modal layer. The
// record question follows the progress once that is confirmed.
function LifecycleDialogs({ dashboard }) {
  const { lifecycle } = dashboard;
  if (!lifecycle) return null;
  return (
    <>
      <UninstallConfirmation lifecycle={lifecycle} />
      <RecordQuestion lifecycle={lifecycle} />
      <UninstallProgress lifecycle={lifecycle} />
      <UpgradeDialog lifecycle={lifecycle} />
    </>
  );
}

defineSection('uninstall', { Component: UninstallSection, Dialog: LifecycleDialogs });
