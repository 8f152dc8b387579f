import ConfirmDialog from '../../components/ConfirmDialog.jsx';
import { useI18n } from '../../i18n/I18nContext.jsx';
import { targetTypeKey } from './cards.js';

// Offered instead of the dashboard for an instance that was uninstalled.
export function ReinstallDialog({ card, onCancel, onReinstall }) {
  const { t } = useI18n();
  const ip = typeof card.ip === 'string' && card.ip.trim() ? card.ip : 'N/A';
  return (
    <ConfirmDialog
      title={t('app.uninstall_wick')}
      className="reinstall-dialog"
      actions={
        <>
          <button type="button" className="secondary" onClick={onCancel}>
            {t('app.cancel')}
          </button>
          <button type="button" className="primary" onClick={onReinstall}>
            {t('app.reinstall_now')}
          </button>
        </>
      }
    >
      <p>{t('app.this_wick_has_been_uninstalled_from_target_machine_server_do_you_want_to_reinstall_now')}</p>
      <p>
        <strong>{t(card.title ?? '')}</strong>
      </p>
      <p className="dialog-detail">
        {t('app.target_type')}: {t(targetTypeKey(card))}
      </p>
      <p className="dialog-detail">
        {t('app.target_host')}: {ip}
      </p>
    </ConfirmDialog>
  );
}

export function DeleteDialog({ card, onCancel, onDelete }) {
  const { t } = useI18n();
  return (
    <ConfirmDialog
      title={t('app.delete_wick')}
      actions={
        <>
          <button type="button" className="secondary" onClick={onCancel}>
            {t('app.cancel')}
          </button>
          <button type="button" className="danger" onClick={onDelete}>
            {t('app.delete')}
          </button>
        </>
      }
    >
      <p>{t('app.delete_this_wick_and_all_related_data')}</p>
      <p>
        <strong>{t(card.title ?? '')}</strong>
      </p>
      <p className="dialog-note">
        <small>{t('app.this_action_cannot_be_undone')}</small>
      </p>
    </ConfirmDialog>
  );
}
