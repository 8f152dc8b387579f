import { useEffect, useRef } from 'react';
import { useI18n } from '../i18n/I18nContext.jsx';
import { relativeTime } from '../lib/format.js';
import {
  SERVICE_STATUS_KEYS,
  channelShown,
  clampPercent,
  dailyTokenText,
  serviceTone,
  tokenTotalText,
} from './figures.js';
import RefreshButton from './RefreshButton.jsx';
import { defineSection } from './sections.js';

// What is still loading, from the figures and the load flags. A load that
// ended in failure leaves nothing loading: a failed service status skips the
// later calls, whose panels then show their empty form beside the message.
// Alerts and skills no answer has read (`*Unread`) show "--", never the
// texts of a host that answered with none.
export function loadingFlags(dashboard) {
  const { overview, overviewState, refreshing, health, healthLoading } = dashboard;
  const neverFilled = overview.lastUpdatedMs === null;
  const loading = neverFilled && overviewState.status !== 'error';
  const failed = overviewState.status === 'error' && !refreshing;
  const skills = !failed && (loading || !overview.installedSkillsLoaded);
  const alerts = !failed && ((neverFilled && refreshing) || !overview.securityAlertsLoaded);
  return {
    overview: loading,
    tokens: !failed && (loading || !overview.tokenStatsLoaded),
    skills,
    alerts,
    skillsUnread: !skills && !overview.installedSkillsRead,
    alertsUnread: !alerts && !overview.securityAlertsRead,
    healthFirst: health.lastUpdatedMs === null && healthLoading,
  };
}

// The overview's failure sentence and error summary, when its last load failed.
export function OverviewMessage({ dashboard }) {
  const { overviewState } = dashboard;
  if (overviewState.status !== 'error' || !overviewState.message) return null;
  return <div className="skills-sync-note error">{overviewState.message}</div>;
}

export const UNREAD = '--';

function ServiceStatusCard({ dashboard, loading, onOpenUpgrade }) {
  const { t } = useI18n();
  const { overview, refreshing } = dashboard;
  const tone = serviceTone(overview.serviceStatus, loading);
  const title = t('app.service_status');
  const value = loading ? t('app.loading') : t(SERVICE_STATUS_KEYS[overview.serviceStatus] ?? overview.serviceStatus);
  const detail = loading
    ? t('app.gateway_loading')
    : overview.gatewayReachable || overview.serviceRunning
      ? t('app.gateway_connected')
      : t('app.gateway_unavailable');
  const version = overview.runtimeVersion;
  const versionText = loading ? t('app.loading') : !version || version === 'N/A' ? 'N/A' : `v${version}`;
  const latest = overview.latestRuntimeVersion;
  return (
    <article className="dashboard-summary-card dashboard-summary-card--service">
      <div className="summary-card-head">
        <span className="summary-card-title">{title}</span>
        <span className="summary-card-tools">
          <span className={`status-dot ${tone}`} aria-hidden="true">
            ●
          </span>
          <RefreshButton label={title} busy={refreshing} onClick={() => dashboard.loadOverview({ silent: false })} />
        </span>
      </div>
      <div className={`summary-status-value ${tone}`}>{value}</div>
      <div className={`summary-status-detail ${tone}`}>{detail}</div>
      <div className="summary-status-version">{versionText}</div>
      {overview.updateAvailable && latest && latest !== 'N/A' && (
        <button type="button" className="summary-status-update-btn" onClick={() => onOpenUpgrade?.(latest)}>
          {t('app.update_available')} v{latest}
        </button>
      )}
    </article>
  );
}

function DefaultModelCard({ dashboard, loading }) {
  const { t } = useI18n();
  const { overview } = dashboard;
  const model = overview.activeModel !== 'N/A' ? overview.activeModel : loading ? t('app.loading') : 'N/A';
  const channel = channelShown(overview.activeChannel);
  const channelText = channel === 'N/A' && loading ? t('app.loading') : t(channel);
  const latency = typeof overview.latencyMs === 'number' ? `${overview.latencyMs}ms` : 'N/A';
  return (
    <article className="dashboard-summary-card dashboard-summary-card--model">
      <div className="summary-card-head">
        <span className="summary-card-title">{t('app.default_model')}</span>
        <span className="summary-card-icon">✣</span>
      </div>
      <div className="summary-model-value">{model}</div>
      <div className="summary-model-channel">
        <span>{t('app.active_channel')}</span> <strong className="summary-model-channel-value">{channelText}</strong>
      </div>
      <div className="summary-model-latency">
        {t('app.latency')}: {latency}
      </div>
    </article>
  );
}

function TokenStatsCard({ dashboard, loading }) {
  const { language, t } = useI18n();
  const { overview, tokenHelpOpen, setTokenHelpOpen } = dashboard;
  const anchor = useRef(null);

  // The bubble closes on a press outside its anchor or on Escape.
  useEffect(() => {
    if (!tokenHelpOpen) return undefined;
    const onPointer = (event) => {
      if (anchor.current && !anchor.current.contains(event.target)) setTokenHelpOpen(false);
    };
    const onKey = (event) => {
      if (event.key === 'Escape') setTokenHelpOpen(false);
    };
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [tokenHelpOpen, setTokenHelpOpen]);

  const total = loading ? t('app.loading') : tokenTotalText(overview.tokensTotal, language);
  return (
    <article className="dashboard-summary-card dashboard-summary-card--token-stats">
      <div className="summary-card-head">
        <span className="summary-card-title">{t('app.token_stats')}</span>
        <span className="token-stats-help-anchor" ref={anchor}>
          <button
            type="button"
            className="token-stats-help-btn"
            aria-label={t('app.token_stats_help_button')}
            aria-expanded={tokenHelpOpen}
            aria-describedby={tokenHelpOpen ? 'token-stats-help-bubble' : undefined}
            onClick={() => setTokenHelpOpen(!tokenHelpOpen)}
          >
            ?
          </button>
          {tokenHelpOpen && (
            <span id="token-stats-help-bubble" role="tooltip" className="token-stats-help-bubble">
              {t('app.token_stats_help_tip')}
            </span>
          )}
        </span>
      </div>
      <div className="summary-token-total">{total}</div>
      <div className="summary-token-days">
        <span className="summary-token-today">
          {t('app.today')}: {t(dailyTokenText(overview.tokensToday, loading, language))}
        </span>
        <span className="summary-token-yesterday">
          {t('app.yesterday')}: {t(dailyTokenText(overview.tokensYesterday, loading, language))}
        </span>
      </div>
    </article>
  );
}

function HealthPanel({ dashboard, firstLoad }) {
  const { t } = useI18n();
  const { health, healthState, healthLoading } = dashboard;
  const title = t('app.system_health');
  const rows = [
    ['app.cpu_usage', health.cpuUsage],
    ['app.ram_utilization', health.ramUsage],
    ['app.disk_storage', health.diskUsage],
  ];
  return (
    <section className="dashboard-panel system-health-panel">
      <div className="dashboard-panel-head">
        <h3>{title}</h3>
        <RefreshButton label={title} busy={healthLoading} onClick={() => dashboard.loadHealth({ silent: false })} />
      </div>
      {healthState.status === 'error' && healthState.message && (
        <div className="dashboard-panel-sync-error">{healthState.message}</div>
      )}
      {firstLoad
        ? rows.map(([key]) => <div key={key} className="health-row skeleton" aria-hidden="true" />)
        : rows.map(([key, value]) => {
            const percent = clampPercent(value);
            return (
              <div key={key} className="health-row">
                <div className="health-row-head">
                  <span className="health-row-label">{t(key)}</span>
                  <span className="health-row-value">{percent}%</span>
                </div>
                <div className="health-bar">
                  <span className="health-bar-fill" style={{ width: `${percent}%` }} />
                </div>
              </div>
            );
          })}
    </section>
  );
}

// "3 ACTIVE" / "3 条"
export function activeCountText(count, t, language) {
  return language === 'zh-CN' ? `${count} 条` : `${count} ${t('app.active')}`;
}

function AlertsPanel({ dashboard, loading, unread, onSelectSection }) {
  const { language, t } = useI18n();
  const { alerts } = dashboard.overview;
  return (
    <section className="dashboard-panel alerts-panel">
      <div className="dashboard-panel-head">
        <h3>{t('app.security_alerts')}</h3>
        <button type="button" className="alert-count alert-count-button" onClick={() => onSelectSection('security')}>
          {loading && <span className="spinner" aria-hidden="true" />}
          {activeCountText(unread ? UNREAD : alerts.length, t, language)}
        </button>
      </div>
      {loading ? (
        [0, 1, 2, 3].map((index) => <div key={index} className="alert-item skeleton" aria-hidden="true" />)
      ) : unread ? (
        <div className="alert-item neutral">
          <span className="alert-title">{UNREAD}</span>
        </div>
      ) : alerts.length === 0 ? (
        <div className="alert-item neutral">
          <span className="alert-title">{t('app.no_security_issues')}</span>
          <span className="alert-time">{t('app.synced_now')}</span>
        </div>
      ) : (
        alerts.map((alert, index) => (
          <div key={`${alert.id}-${index}`} className={`alert-item ${alert.tone ?? ''}`.trim()}>
            <span className="alert-title">{t(alert.title ?? '')}</span>
            <span className="alert-time">{relativeTime(alert.timestampMs, language)}</span>
          </div>
        ))
      )}
    </section>
  );
}

function InstalledSkillsPanel({ dashboard, loading, unread, onSelectSection }) {
  const { language, t } = useI18n();
  const { installedSkills, skillsInstalledCount, skillsTotalCount } = dashboard.overview;
  const countText = loading
    ? t('app.loading')
    : unread
      ? UNREAD
      : skillsTotalCount > 0
        ? `${skillsInstalledCount}/${skillsTotalCount}`
        : String(skillsInstalledCount);
  return (
    <section className="dashboard-panel installed-skills-panel">
      <div className="dashboard-panel-head">
        <h3>{t('app.installed_skills')}</h3>
        <button type="button" className="link-button manage-skills-link" onClick={() => onSelectSection('skills')}>
          {loading && <span className="spinner" aria-hidden="true" />}
          {t('app.manage_all_skills')}
        </button>
      </div>
      <table className="installed-skills-table">
        <thead>
          <tr>
            <th>{t('app.skill_name')}</th>
            <th>{t('app.version_2')}</th>
            <th>{t('app.permissions')}</th>
            <th>{t('app.last_active')}</th>
            <th>{t('app.actions')}</th>
          </tr>
        </thead>
        <tbody>
          {loading ? (
            <tr>
              <td colSpan={5}>{t('app.loading')}</td>
            </tr>
          ) : unread ? (
            <tr>
              <td colSpan={5}>{UNREAD}</td>
            </tr>
          ) : installedSkills.length === 0 ? (
            <tr>
              <td colSpan={5}>{t('app.no_installed_skills_detected')}</td>
            </tr>
          ) : (
            installedSkills.map((skill) => (
              <tr key={skill.id}>
                <td className="skill-name">{skill.name}</td>
                <td>{skill.version || 'N/A'}</td>
                <td>
                  {(skill.permissions?.length ? skill.permissions : ['READY']).map((permission) => (
                    <span key={permission} className={`permission-badge ${permission.toLowerCase()}`}>
                      {t(permission)}
                    </span>
                  ))}
                </td>
                <td>{relativeTime(skill.lastActiveMs, language)}</td>
                <td>
                  <button type="button" className="skill-gear" aria-label="⚙">
                    ⚙
                  </button>
                </td>
              </tr>
            ))
          )}
        </tbody>
      </table>
      <div className="installed-skills-count">
        {language === 'zh-CN' ? '已安装技能: ' : 'Installed skills: '}
        {countText}
      </div>
    </section>
  );
}

// The dashboard's first section.
export default function OverviewSection({ dashboard, onSelectSection }) {
  const flags = loadingFlags(dashboard);
  return (
    <div className="dashboard-overview">
      <OverviewMessage dashboard={dashboard} />
      <div className="dashboard-summary-grid">
        <ServiceStatusCard dashboard={dashboard} loading={flags.overview} onOpenUpgrade={dashboard.openUpgrade} />
        <DefaultModelCard dashboard={dashboard} loading={flags.overview} />
        <TokenStatsCard dashboard={dashboard} loading={flags.tokens} />
      </div>
      <div className="dashboard-system-grid">
        <HealthPanel dashboard={dashboard} firstLoad={flags.healthFirst} />
        <AlertsPanel dashboard={dashboard} loading={flags.alerts} unread={flags.alertsUnread} onSelectSection={onSelectSection} />
      </div>
      <InstalledSkillsPanel dashboard={dashboard} loading={flags.skills} unread={flags.skillsUnread} onSelectSection={onSelectSection} />
    </div>
  );
}

defineSection('dashboard', {
  Component: OverviewSection,
  loaders: [
    {
      stamp: 'overview',
      sections: ['dashboard', 'security'],
      delayMs: 420,
      silent: (dashboard) => dashboard.overview.lastUpdatedMs !== null,
      run: (dashboard, options) => dashboard.loadOverview(options),
    },
    {
      stamp: 'health',
      sections: ['dashboard'],
      delayMs: 520,
      silent: (dashboard) => dashboard.health.lastUpdatedMs !== null,
      run: (dashboard, options) => dashboard.loadHealth(options),
    },
  ],
});
