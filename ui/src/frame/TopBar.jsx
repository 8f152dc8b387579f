import logo from '../assets/tarnwick_studio_alpha.png';
import { useI18n } from '../i18n/I18nContext.jsx';
import { LANGUAGE_OPTIONS } from '../i18n/languages.js';

const TABS = [
  { page: 'instances', key: 'app.all_wicks' },
  { page: 'logs', key: 'app.skills' },
  { page: 'about', key: 'app.about' },
];

export default function TopBar({ page, onNavigate, onLanguageChange }) {
  const { language, t } = useI18n();
  return (
    <header className="topbar">
      <div className="brand">
        <img src={logo} alt="" className="brand-logo" />
        <span className="brand-name">{t('app.tarnwick')}</span>
      </div>
      <nav className="nav-tabs">
        {TABS.map((tab) => (
          <button
            key={tab.page}
            type="button"
            className={page === tab.page ? 'active' : undefined}
            onClick={() => onNavigate(tab.page)}
          >
            {t(tab.key)}
          </button>
        ))}
      </nav>
      <div className="topbar-actions">
        <label className="lang-label" htmlFor="ui-language">
          {t('app.language')}
        </label>
        <select
          id="ui-language"
          className="lang-select"
          value={language}
          onChange={(event) => onLanguageChange(event.target.value)}
        >
          {LANGUAGE_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </div>
    </header>
  );
}
