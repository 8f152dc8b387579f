// The skill hub page: search the hub and install a found skill into the
// instance chosen on the page. Hub texts are shown as text, never as markup.
import ExternalLink from '../components/ExternalLink.jsx';
import { useI18n } from '../i18n/I18nContext.jsx';
import { formatDate } from '../lib/format.js';
import { hubCandidates, hubOptionText, hubSkillUrl, hubSkillsUrl } from './hubRules.js';
import './skills.css';

function HubResultCard({ result, hub }) {
  const { language, t } = useI18n();
  const installing = hub.installing === result.slug;
  const noTarget = !hub.targetId;
  const label = installing
    ? t('app.installing')
    : result.installed
      ? t('app.installed')
      : noTarget
        ? t('app.select_instance')
        : t('app.install');
  return (
    <article className="skills-hub-card">
      <div className="skills-hub-card-head">
        <h3 className="skills-hub-card-name">{result.displayName}</h3>
        {result.installed && <span className="skills-hub-badge installed">{t('app.installed')}</span>}
      </div>
      <div className="skills-hub-card-slug">{result.slug}</div>
      <div className="skills-hub-card-meta">
        <span className="skills-hub-card-updated">
          {t('app.updated_at')} {formatDate(result.updatedAtMs, language)}
        </span>
        {result.version && <span className="skills-hub-card-version">v{result.version}</span>}
      </div>
      <p className="skills-hub-card-summary">{result.summary || t('app.no_skill_summary_available')}</p>
      <div className="skills-hub-card-foot">
        <ExternalLink href={hubSkillUrl(result.slug)} className="skills-hub-link">
          {t('app.open_in_browser')}
        </ExternalLink>
        <button
          type="button"
          className={`skills-hub-install-btn${result.installed ? ' installed' : ''}`}
          disabled={installing || result.installed || noTarget}
          onClick={() => hub.install(result)}
        >
          {label}
        </button>
      </div>
    </article>
  );
}

export default function SkillHubPage({ hub, records }) {
  const { t } = useI18n();
  const candidates = hubCandidates(records);
  const loading = hub.status === 'loading';
  const submit = (event) => {
    event.preventDefault();
    hub.search();
  };
  return (
    <section className="skills-hub-page">
      <div className="skills-hub-target-card">
        <h3>{t('app.target_tarnwick')}</h3>
        <select
          className="skills-hub-target-select"
          value={hub.targetId ?? ''}
          disabled={candidates.length === 0}
          onChange={(event) => hub.setTargetId(event.target.value)}
        >
          {candidates.length === 0 ? (
            <option value="">{t('app.no_available_instances')}</option>
          ) : (
            candidates.map((record) => (
              <option key={record.id} value={record.id}>
                {hubOptionText(record, t)}
              </option>
            ))
          )}
        </select>
      </div>
      <header className="skills-hub-header">
        <div>
          <h2>{t('app.skills')}</h2>
          <p>{t('app.search_morvane_skills_and_install_to_the_selected_instance')}</p>
        </div>
        <ExternalLink href={hubSkillsUrl()} className="skills-hub-link">
          {t('app.open_in_browser')}
        </ExternalLink>
      </header>
      <form className="skills-hub-search" aria-label={t('app.search_morvane_skills')} onSubmit={submit}>
        <input
          type="search"
          value={hub.query}
          placeholder={t('app.search_morvane_skills_placeholder')}
          onChange={(event) => hub.setQuery(event.target.value)}
        />
        <button type="submit" disabled={loading || !hub.query.trim()}>
          {loading ? t('app.searching') : t('app.search')}
        </button>
      </form>
      {!hub.targetId && candidates.length === 0 && (
        <p className="skills-hub-no-target">{t('app.no_available_instances_for_skill_install')}</p>
      )}
      {hub.message && <p className={`skills-hub-search-note${hub.status === 'error' ? ' error' : ''}`}>{hub.message}</p>}
      <div className="skills-hub-results">
        {hub.results.length === 0 ? (
          <div className="skills-hub-empty">
            <h3>{t('app.search_morvane_skills')}</h3>
            <p>{t('app.enter_keywords_to_search_morvane_skills')}</p>
          </div>
        ) : (
          hub.results.map((result) => <HubResultCard key={result.slug} result={result} hub={hub} />)
        )}
      </div>
    </section>
  );
}
