// The model form: provider, sign-in method, credential, base URL, sign-in
// panel and models. The dashboard's "Add Model" dialog hosts it with a
// provider select (`variant` "dialog"); the wizard's model step hosts it with
// its own provider list and apply button (`header` is placed beside the docs link).
import ExternalLink from '../components/ExternalLink.jsx';
import { MODEL_PROVIDERS } from '../catalog/modelProviders.js';
import { useI18n } from '../i18n/I18nContext.jsx';
import { credentialNeeded } from './rules.js';
import SignInPanel from './SignInPanel.jsx';
import './models.css';

const noteClass = (status) => `model-form-note${status === 'error' ? ' error' : status === 'success' ? ' success' : ''}`;

export default function ModelForm({ flow, variant = 'dialog', header = null }) {
  const { t } = useI18n();
  const { provider, form, option, spec, selectedIds, save, signIn } = flow;
  const signingIn = signIn.status === 'running';
  const catalogueIds = new Set(provider.models.map((model) => model.id));
  const extraIds = selectedIds.filter((id) => !catalogueIds.has(id));
  const custom = provider.id === 'custom-provider';
  return (
    <div className="model-form">
      {variant === 'dialog' && (
        <label className="model-form-field">
          <span className="model-form-label">{t('app.model_provider')}</span>
          <select className="model-provider-select" value={provider.id} onChange={(event) => flow.chooseProvider(event.target.value)}>
            {MODEL_PROVIDERS.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {t(entry.label)}
              </option>
            ))}
          </select>
        </label>
      )}

      <div className="model-form-head">
        <span className="model-form-provider">
          <span className="model-form-icon">{provider.icon}</span>
          {t(provider.label)}
        </span>
        <ExternalLink href={provider.docsUrl} className="model-form-docs">
          {t('app.provider_docs')}
        </ExternalLink>
        {spec && (
          <button type="button" className="model-sign-in-btn" disabled={signingIn} onClick={flow.signInNow}>
            {signingIn ? t('app.signing_in') : t('app.sign_in')}
          </button>
        )}
        {header}
      </div>

      {provider.authOptions.length > 1 && (
        <label className="model-form-field">
          <span className="model-form-label">{t('app.authentication_method')}</span>
          <select className="model-auth-select" value={option.id} onChange={(event) => flow.chooseAuthOption(event.target.value)}>
            {provider.authOptions.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {t(entry.label)}
              </option>
            ))}
          </select>
        </label>
      )}

      {credentialNeeded(option) && (
        <label className="model-form-field">
          <span className="model-form-label">
            {t('app.credential')}
            <span className="model-form-env">{option.envVar || t('app.no_env_var_required')}</span>
          </span>
          <input
            type="password"
            className="model-credential-input"
            autoComplete="off"
            value={form.credential}
            placeholder={option.placeholder ? t(option.placeholder) : t('app.enter_credential')}
            onChange={(event) => flow.setField('credential', event.target.value)}
          />
        </label>
      )}

      {form.baseUrl !== '' &&
        (custom ? (
          <label className="model-form-field">
            <span className="model-form-label">{t('app.base_url')}</span>
            <input
              type="text"
              className="model-base-url-input"
              value={form.baseUrl}
              placeholder="http://localhost:4000/v1"
              onChange={(event) => flow.setField('baseUrl', event.target.value)}
            />
          </label>
        ) : (
          !spec && (
            <div className="model-form-endpoint">
              {t('app.endpoint')} <span className="mono">{form.baseUrl}</span>
            </div>
          )
        ))}

      {spec ? (
        <SignInPanel signIn={signIn} onInput={flow.setInput} onSubmit={flow.submitInput} />
      ) : (
        <>
          {option.hint && <div className="model-form-hint">{t(option.hint)}</div>}
          {signIn.message && <div className={noteClass(signIn.status)}>{signIn.message}</div>}
        </>
      )}

      {save.message && <div className={`model-save-message ${noteClass(save.status)}`}>{save.message}</div>}

      <div className="model-form-models">
        <span className="model-form-label">{t('app.available_models')}</span>
        <div className="model-toggle-list">
          {provider.models.map((model) => {
            const on = selectedIds.includes(model.id);
            return (
              <button
                key={model.id}
                type="button"
                className={`model-toggle${on ? ' selected' : ''}`}
                aria-pressed={on}
                onClick={() => flow.toggleModel(model.id)}
              >
                <span className="model-toggle-check">{on ? '✓' : ''}</span>
                <span className="model-toggle-name">{model.name}</span>
                {model.recommended && <span className="model-toggle-recommended">{t('app.recommended')}</span>}
              </button>
            );
          })}
        </div>
        {custom && (
          <div className="model-custom-row">
            <input
              type="text"
              className="model-custom-id"
              placeholder={t('app.custom_model_id')}
              value={form.customModelId}
              onChange={(event) => flow.setField('customModelId', event.target.value)}
            />
            <input
              type="text"
              className="model-custom-name"
              placeholder={t('app.custom_display_name')}
              value={form.customModelName}
              onChange={(event) => flow.setField('customModelName', event.target.value)}
            />
            <button type="button" className="model-custom-add" onClick={flow.addCustomModel}>
              {t('app.add_model')}
            </button>
          </div>
        )}
        {extraIds.length > 0 && (
          <div className="model-extra-tags">
            {extraIds.map((id) => (
              <button key={id} type="button" className="model-extra-tag" onClick={() => flow.removeModel(id)}>
                {`${id} ×`}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
