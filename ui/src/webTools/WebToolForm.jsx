// The web-tool form, shared by the dashboard's Web Tools section and the
// wizard's web-tool step: the providers with their status badges, the chosen
// one's card with its fields, and the apply button.
import CatalogueField from '../components/CatalogueField.jsx';
import ExternalLink from '../components/ExternalLink.jsx';
import { visibleFields } from '../catalog/rules.js';
import { WEB_TOOLS, webToolById } from '../catalog/webTools.js';
import { BADGE_GLYPHS } from '../dashboard/figures.js';
import { useI18n } from '../i18n/I18nContext.jsx';
import '../skills/skills.css';

const STATUS_WORDS = { success: 'Configured', error: 'Error' };

export default function WebToolForm({ flow, loading = false }) {
  const { t } = useI18n();
  const { state } = flow;
  const tool = webToolById(state.toolId);
  const settings = state.settings[tool.id] ?? {};
  const fields = visibleFields(tool, settings);
  const saving = state.save.status === 'saving';
  const status = state.statusById[tool.id];
  return (
    <div className={`web-tool-form${loading ? ' is-loading' : ''}`}>
      <aside className="web-tool-providers">
        <h4>{t('app.available_providers')}</h4>
        {WEB_TOOLS.map((entry) => {
          const entryStatus = state.statusById[entry.id] ?? 'pending';
          return (
            <button
              key={entry.id}
              type="button"
              className={`web-tool-provider${entry.id === tool.id ? ' active' : ''}`}
              onClick={() => flow.choose(entry.id)}
            >
              <span className={`web-tool-badge ${entryStatus}`}>{BADGE_GLYPHS[entryStatus] ?? BADGE_GLYPHS.pending}</span>
              <span className="web-tool-provider-label">{t(entry.label)}</span>
            </button>
          );
        })}
      </aside>
      <section className="web-tool-card">
        <header className="web-tool-card-head">
          <span className="web-tool-icon" aria-hidden="true">
            {tool.icon}
          </span>
          <div className="web-tool-card-titles">
            <h3>{t(tool.label)}</h3>
            <ExternalLink href={tool.docsUrl} className="web-tool-docs">
              {t('app.provider_docs')}
            </ExternalLink>
            <p>{t(tool.description)}</p>
          </div>
          <button type="button" className="web-tool-apply-btn" disabled={saving} onClick={() => flow.apply()}>
            {saving ? t('app.saving') : t('app.apply_to_tarnwick')}
          </button>
        </header>
        <div className="web-tool-card-body">
          {tool.pluginRequired && <p className="web-tool-plugin-note">{t('app.this_provider_requires_plugin_installation')}</p>}
          {fields.length === 0 ? (
            <p className="web-tool-no-fields">{t('app.no_required_fields_for_this_provider_you_can_apply_default_settings_directly')}</p>
          ) : (
            fields.map((field) => (
              <CatalogueField
                key={field.key}
                family="tool_provider"
                entryId={tool.id}
                field={field}
                settings={settings}
                onChange={flow.setField}
                prefix="web-tool"
              />
            ))
          )}
        </div>
        <footer className="web-tool-card-foot">
          <span className={`web-tool-pill ${state.save.status === 'success' ? 'success' : status ?? 'pending'}`}>
            {state.save.status === 'success' ? t('app.configuration_saved') : t(STATUS_WORDS[status] ?? 'Pending')}
          </span>
          <span className={`web-tool-save-message${state.save.status === 'error' ? ' error' : ''}`}>
            {state.save.message || t('app.only_required_fields_are_shown_to_keep_setup_simple')}
          </span>
        </footer>
      </section>
    </div>
  );
}
