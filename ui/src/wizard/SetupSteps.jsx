// The wizard's model and channel steps: the catalogue list with status badges
// beside the shared model form and channel card.
import ChannelCard from '../channels/ChannelCard.jsx';
import { CHANNELS } from '../catalog/channels.js';
import { MODEL_PROVIDERS } from '../catalog/modelProviders.js';
import { BADGE_GLYPHS } from '../dashboard/figures.js';
import { useI18n } from '../i18n/I18nContext.jsx';
import ModelForm from '../models/ModelForm.jsx';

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
      {saving ? t('app.saving') : t('Apply to Tarnwick')}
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
