import './dashboard.css';
import './OverviewSection.jsx';
import './SecuritySection.jsx';
import '../models/ModelsSection.jsx';
import '../channels/ChannelsSection.jsx';
import './SkillsSection.jsx';
import './WebToolsSection.jsx';
import './backup/BackupSection.jsx';
import './lifecycle/UninstallSection.jsx';
import './command/CommandSection.jsx';
import './agents/AgentsSection.jsx';
import ConfirmDialog from '../components/ConfirmDialog.jsx';
import { useI18n } from '../i18n/I18nContext.jsx';
import { BADGE_GLYPHS, sectionStatus } from './figures.js';
import RefreshButton from './RefreshButton.jsx';
import { MENU, STATUS_SECTIONS, allSectionRows, headerText, sectionRow } from './sections.js';

const STATUS_CHIP = { success: 'Configured', error: 'Error' };

// "<wick name> | Local Machine | 127.0.0.1"
function overviewSubtitle(record, card, t) {
  const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');
  const name = trimmed(record?.wick?.name) || trimmed(card?.title) || 'N/A';
  const place = record?.installType === 'vps' ? t('app.remote_cloud_server') : t('app.local_machine');
  const host = trimmed(record?.connection?.host) || trimmed(card?.ip) || 'N/A';
  return `${name} | ${place} | ${host}`;
}

function statusOf(id, dashboard) {
  const row = sectionRow(id);
  return row.status ? row.status(dashboard) : sectionStatus(id, dashboard.record);
}

function SideMenu({ dashboard, section, onSelect }) {
  const { t } = useI18n();
  return (
    <nav className="instance-dashboard-menu">
      {MENU.map((entry) => {
        const status = STATUS_SECTIONS.includes(entry.id) ? statusOf(entry.id, dashboard) : null;
        const busy = Boolean(sectionRow(entry.id).busy?.(dashboard));
        return (
          <button
            key={entry.id}
            type="button"
            className={entry.id === section ? 'active' : undefined}
            onClick={() => onSelect(entry.id)}
          >
            <span className="menu-icon">{entry.icon}</span>
            <span className="menu-label">{t(entry.label)}</span>
            {status && (
              <span className={`dashboard-menu-status ${status}${busy ? ' is-loading' : ''}`}>{BADGE_GLYPHS[status]}</span>
            )}
          </button>
        );
      })}
    </nav>
  );
}

function Header({ dashboard, section }) {
  const { language, t } = useI18n();
  const entry = MENU.find((candidate) => candidate.id === section) ?? MENU[0];
  const row = sectionRow(entry.id);
  const title = headerText(entry.title, t, language);
  const subtitle =
    entry.id === 'dashboard' ? overviewSubtitle(dashboard.record, dashboard.card, t) : headerText(entry.subtitle, t, language);
  const status = STATUS_SECTIONS.includes(entry.id) ? statusOf(entry.id, dashboard) : null;
  const count = row.count?.(dashboard, language);
  const Actions = row.actions;
  return (
    <header className="dashboard-main-header">
      <div className="dashboard-main-titles">
        <h2>{title}</h2>
        <p className="dashboard-main-subtitle">{subtitle}</p>
      </div>
      <div className="dashboard-main-side">
        {status && <span className={`dashboard-main-status ${status}`}>{t(STATUS_CHIP[status] ?? 'Pending')}</span>}
        {count !== undefined && count !== null && <span className="dashboard-main-count">{count}</span>}
        {row.refresh && (
          <RefreshButton
            label={title}
            busy={dashboard.sectionRefreshing}
            onClick={() => dashboard.refreshSection(row.refresh)}
          />
        )}
        {Actions && <Actions dashboard={dashboard} />}
      </div>
    </header>
  );
}

// The security repair's confirmation, above the page.
export function RepairDialog({ dashboard }) {
  const { t } = useI18n();
  const { repairDialog, repair } = dashboard;
  if (!repairDialog.open) return null;
  const running = repair.status === 'running';
  return (
    <ConfirmDialog
      title={t(repairDialog.title)}
      className="security-repair-dialog"
      actions={
        repairDialog.mode === 'auto-fix' ? (
          <>
            <button type="button" className="secondary" disabled={running} onClick={dashboard.cancelRepair}>
              {t('app.cancel')}
            </button>
            <button type="button" className="primary" disabled={running} onClick={dashboard.confirmRepair}>
              {running ? `${t('app.repairing')}...` : t('app.confirm')}
            </button>
          </>
        ) : (
          <button type="button" className="primary" onClick={dashboard.cancelRepair}>
            {t('app.confirm')}
          </button>
        )
      }
    >
      <p>{t(repairDialog.message)}</p>
    </ConfirmDialog>
  );
}

// The sections' own dialogs, above the page (each shows itself while open).
export function SectionDialogs({ dashboard }) {
  return allSectionRows()
    .filter((row) => row.Dialog)
    .map(({ id, Dialog }) => <Dialog key={id} dashboard={dashboard} />);
}

function ReservedSection() {
  const { t } = useI18n();
  return <p className="dashboard-section-reserved">{t('app.this_section_is_reserved_for_the_next_iteration')}</p>;
}

// The open instance's page: the side menu, the header, the section.
export default function InstanceDashboard({ dashboard, section, shownSection, onSelectSection }) {
  const Content = sectionRow(shownSection).Component;
  return (
    <section className="instance-dashboard">
      <SideMenu dashboard={dashboard} section={section} onSelect={onSelectSection} />
      <div className="instance-dashboard-main">
        <Header dashboard={dashboard} section={shownSection} />
        <div className={`instance-dashboard-workspace ${shownSection === 'dashboard' ? 'overview' : 'config'}`}>
          {shownSection === 'dashboard' ? (
            Content && <Content dashboard={dashboard} onSelectSection={onSelectSection} />
          ) : (
            <div className="dashboard-config-shell">
              {Content ? <Content dashboard={dashboard} onSelectSection={onSelectSection} /> : <ReservedSection />}
            </div>
          )}
        </div>
      </div>
    </section>
  );
}
