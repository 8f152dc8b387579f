import { useI18n } from '../i18n/I18nContext.jsx';
import { fillPlaceholders } from '../i18n/translate.js';

export const SUPPORT_EMAIL = 'support@qorvu.app';

// What the application is for, where to get support, and which version runs.
export default function AboutPage({ version }) {
  const { t } = useI18n();
  return (
    <section className="about-root">
      <section className="about-page">
        <article className="about-panel">
          <header className="about-panel-header">
            <h1>{t('app.about')}</h1>
          </header>
          <div className="about-panel-body">
            <p>
              {t(
                'app.tarnwick_studio_is_a_local_first_control_console_for_tarnwick_it_gives_you_a_visual_workflow_for_installation_model_channel_setup_skills_and_web_tools_security_checks_and_backup_restore',
              )}
            </p>
            <p>
              {t(
                'app.it_s_designed_for_solo_builders_and_small_teams_who_want_the_flexibility_of_tarnwick_cli_with_a_clearer_more_reliable_day_to_day_operations_experience',
              )}
            </p>
            <p className="about-support">{fillPlaceholders(t('app.about_support_line'), { email: SUPPORT_EMAIL })}</p>
          </div>
        </article>
      </section>
      <footer className="about-global-footer">
        <span className="about-version">
          {t('app.version')} {version === 'N/A' ? 'N/A' : `v${version}`}
        </span>
        <span className="about-mark">Tarnwick Studio · Qorvu</span>
      </footer>
    </section>
  );
}
