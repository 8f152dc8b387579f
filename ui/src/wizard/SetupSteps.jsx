// The wizard's setup steps: the model form and the channel card beside their
// lists with status badges, the skill grid with its categories, the web-tool form.
import ChannelCard from '../channels/ChannelCard.jsx';
import { CHANNELS } from '../catalog/channels.js';
import { MODEL_PROVIDERS } from '../catalog/modelProviders.js';
import { BADGE_GLYPHS } from '../dashboard/figures.js';
import { useI18n } from '../i18n/I18nContext.jsx';
import ModelForm from '../models/ModelForm.jsx';
import SkillGrid from '../skills/SkillGrid.jsx';
import { GRID_CATEGORIES, gridSkills } from '../skills/skillRules.js';
import WebToolForm from '../webTools/WebToolForm.jsx';

function ProviderList({ heading, entries, current, status, onChoose }) {
  const { t } = useI18n();
  return (
    <nav className="wizard-provider-list">
      <h4>{heading}</h4>
      {entries.map((entry) => {
        const state = status[entry.id] ?? 'pending';
        return (
          <button
            key={entry.id}
            type="button"
            className={`wizard-provider${entry.id === current ? ' selected' : ''}`}
            onClick={() => onChoose(entry.id)}
          >
            <span className={`wizard-provider-badge ${state}`}>{BADGE_GLYPHS[state] ?? BADGE_GLYPHS.pending}</span>
            <span className="wizard-provider-label">{t(entry.label)}</span>
          </button>
        );
      })}
    </nav>
  );
}

export function ModelStep({ controller }) {
  const { t } = useI18n();
  const flow = controller.modelFlow;
  const saving = flow.save.status === 'saving';
  const apply = (
    <button
      type="button"
      className="wizard-apply"
      disabled={saving || flow.signIn.status === 'running'}
      onClick={() => flow.apply()}
    >
      {saving ? t('app.saving') : t('app.apply_to_tarnwick')}
    </button>
  );
  return (
    <>
      <ProviderList
        heading={t('app.model_providers')}
        entries={MODEL_PROVIDERS}
        current={flow.provider.id}
        status={flow.providerStatus}
        onChoose={flow.chooseProvider}
      />
      <div className="wizard-setup-form">
        <ModelForm flow={flow} variant="wizard" header={apply} />
      </div>
    </>
  );
}

export function ChannelStep({ controller }) {
  const { t } = useI18n();
  const flow = controller.channelFlow;
  return (
    <>
      <ProviderList heading={t('app.channel_type')} entries={CHANNELS} current={flow.channelId} status={flow.status} onChoose={flow.choose} />
      <div className="wizard-setup-form">
        <ChannelCard flow={flow} variant="wizard" remote={controller.wizard.installType === 'vps'} />
      </div>
    </>
  );
}

export function SkillStep({ controller }) {
  const { t } = useI18n();
  const flow = controller.skillFlow;
  const { category, installedIds, runtimeSkills, search, sync } = flow.state;
  const total = gridSkills(runtimeSkills).length;
  const percent = total === 0 ? 0 : Math.min(100, Math.round((100 * installedIds.length) / total));
  return (
    <>
      <nav className="wizard-provider-list wizard-skill-categories">
        <h4>{t('app.categories')}</h4>
        {GRID_CATEGORIES.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={`wizard-provider${entry.id === category ? ' selected' : ''}`}
            onClick={() => flow.setCategory(entry.id)}
          >
            <span className="wizard-provider-badge">{entry.icon}</span>
            <span className="wizard-provider-label">{t(entry.label)}</span>
          </button>
        ))}
      </nav>
      <div className="wizard-setup-form wizard-skills">
        <section className="wizard-panel wizard-skill-count">
          <strong>{t('app.installed_skills')}</strong>
          <span className="wizard-skill-count-value">{`${installedIds.length} / ${total}`}</span>
          <div className="install-progress-bar">
            <div className="install-progress-fill" style={{ width: `${percent}%` }} />
          </div>
          <p className="wizard-note">{t('app.install_and_remove_apply_directly_to_tarnwick_in_real_time')}</p>
        </section>
        <input
          type="search"
          className="wizard-skill-search"
          value={search}
          placeholder={t('app.search_skills_capabilities_or_authors')}
          onChange={(event) => flow.setSearch(event.target.value)}
        />
        {sync.message && <div className={`skills-sync-note${sync.status === 'error' ? ' error' : ''}`}>{sync.message}</div>}
        <SkillGrid flow={flow} />
      </div>
    </>
  );
}

export function ToolStep({ controller }) {
  return (
    <div className="wizard-setup-form">
      <WebToolForm flow={controller.toolFlow} />
    </div>
  );
}
