import { useI18n } from '../i18n/I18nContext.jsx';
import { relativeTime } from '../lib/format.js';
import { OverviewMessage, UNREAD, activeCountText, loadingFlags } from './OverviewSection.jsx';
import { defineSection } from './sections.js';

// The runtime's security findings, with the automatic repair for local instances.
export default function SecuritySection({ dashboard }) {
  const { language, t } = useI18n();
  const { overview, repair } = dashboard;
  const running = repair.status === 'running';
  const { alerts } = overview;
  const flags = loadingFlags(dashboard);
  return (
    <div className="security-page">
      <OverviewMessage dashboard={dashboard} />
      {repair.message && (
        <div className={`skills-sync-note${repair.status === 'error' ? ' error' : ''}`}>{repair.message}</div>
      )}
      <section className="dashboard-panel alerts-panel security-alerts-panel">
        <div className="dashboard-panel-head">
          <h3>{t('app.security_alerts')}</h3>
          <span className="alert-count">{activeCountText(flags.alertsUnread ? UNREAD : alerts.length, t, language)}</span>
        </div>
        {flags.alerts ? (
          <div className="security-state-center">{t('app.running_security_scan')}</div>
        ) : flags.alertsUnread ? (
          <div className="security-state-center">{UNREAD}</div>
        ) : alerts.length === 0 ? (
          <div className="security-state-center">{t('app.no_security_issues')}</div>
        ) : (
          alerts.map((alert, index) => (
            <div key={`${alert.id}-${index}`} className={`alert-item ${alert.tone ?? ''}`.trim()}>
              <div className="alert-text">
                <span className="alert-title">{t(alert.title ?? '')}</span>
                <span className="alert-detail">{t(alert.detail ?? '')}</span>
              </div>
              <span className="alert-time">{relativeTime(alert.timestampMs, language)}</span>
              {alert.autoFixSupported ? (
                <button
                  type="button"
                  className="security-alert-repair-btn auto-fix"
                  disabled={running}
                  onClick={() => dashboard.askRepair(alert.id)}
                >
                  {running ? `${t('app.repairing')}...` : t('app.repaired')}
                </button>
              ) : (
                <button type="button" className="security-alert-repair-btn manual" onClick={dashboard.showManualRepair}>
                  {t('app.manual_repair')}
                </button>
              )}
            </div>
          ))
        )}
      </section>
    </div>
  );
}

function SecurityActions({ dashboard }) {
  const { t } = useI18n();
  const { overview, repair } = dashboard;
  if (!overview.alerts.some((alert) => alert.autoFixSupported)) return null;
  const running = repair.status === 'running';
  return (
    <button type="button" className="dashboard-add-agent-btn" disabled={running} onClick={() => dashboard.askRepair('all')}>
      {running && repair.target === 'all' ? `${t('app.repairing')}...` : t('app.repaire_all')}
    </button>
  );
}

defineSection('security', {
  Component: SecuritySection,
  actions: SecurityActions,
  refresh: (dashboard) => dashboard.loadOverview({ silent: false }),
});
