import { useI18n } from '../i18n/I18nContext.jsx';

// "↻", named "Refresh <what>", disabled and spinning while busy.
export default function RefreshButton({ label, busy, onClick }) {
  const { t } = useI18n();
  return (
    <button
      type="button"
      className={`mini-action-btn${busy ? ' is-loading' : ''}`}
      title={t('app.refresh')}
      aria-label={`${t('app.refresh')} ${label}`}
      aria-busy={busy}
      disabled={busy}
      onClick={onClick}
    >
      <span className="dashboard-module-refresh-icon" aria-hidden="true">
        ↻
      </span>
    </button>
  );
}
