import { useEffect, useRef } from 'react';
import appIcon from '../assets/tarnwick_studio_alpha.png';
import ConfirmDialog, { CancelAndAct } from '../components/ConfirmDialog.jsx';
import { useI18n } from '../i18n/I18nContext.jsx';
import { fillPlaceholders } from '../i18n/translate.js';
import { INSTALL_STEP_LABELS } from './installRun.js';
import { ChannelStep, ModelStep, SkillStep, ToolStep } from './SetupSteps.jsx';
import { LAST_STEP } from './useWizard.js';
import './wizard.css';

// Strip label, title and description of steps 1 to 7 (English texts, translated when shown).
const STEPS = [
  null,
  ['Type', 'How do you want to install?', 'Choose an installation mode and review the required settings.'],
  ['Install', 'Installing Tarnwick...', 'Please keep this window open until all installation steps complete.'],
  ['Models', 'Configure Models', 'Set provider credentials and choose available model versions.'],
  ['Channel', 'Configure Messaging Channel', 'Connect your assistant to your preferred communication platform.'],
  ['Skills', 'Select Skills', 'Search and enable the skills you want for this wick.'],
  ['Web Tools', 'Configure Tools', 'Configure external tools and runtime options.'],
  ['Role', 'Role Setup', 'Define role identity, responsibilities, and personality.'],
];

function StepStrip({ step }) {
  const { t, language } = useI18n();
  return (
    <ol className="wizard-strip" aria-label={t('app.add_instance_steps')}>
      {STEPS.slice(1).map(([label], index) => {
        const number = index + 1;
        const state = number < step ? 'done' : number === step ? 'active' : 'pending';
        const shown = language === 'en-US' ? label.toUpperCase() : t(label);
        return (
          <li key={label} className={`wizard-strip-item ${state}`}>
            {`${number}. ${shown}`}
          </li>
        );
      })}
    </ol>
  );
}

function NameStep({ wizard, update }) {
  const { t } = useI18n();
  return (
    <div className="wizard-body wizard-name-step">
      <h2>{t('app.add_a_new_wick')}</h2>
      <label className="wizard-field">
        <span>{t('app.wick_name')}</span>
        <input value={wizard.name} placeholder={t('app.my_new_wick')} onChange={(e) => update({ name: e.target.value })} />
      </label>
      <label className="wizard-field">
        <span>{t('app.wick_description')}</span>
        <textarea
          rows={4}
          value={wizard.description}
          placeholder={t('app.describe_this_wick')}
          onChange={(e) => update({ description: e.target.value })}
        />
      </label>
      <p className="wizard-note">{t('app.a_short_name_and_description_help_you_manage_multiple_wicks')}</p>
    </div>
  );
}

const SYSTEM_ROWS = [
  ['app.computer_name', 'computerName'],
  ['app.operating_system', 'operatingSystem'],
  ['app.processor', 'cpu'],
  ['app.memory', 'memory'],
  ['app.available_storage', 'availableStorage'],
];

function TypeStep({ wizard, update, systemInfo, readingSystemInfo }) {
  const { t } = useI18n();
  const types = [
    ['local', 'app.local_installation', 'app.install_directly_on_this_machine_for_development_or_testing'],
    ['vps', 'app.cloud_server_install', 'app.connect_to_an_existing_cloud_server_via_ssh_aws_digitalocean_etc'],
  ];
  const field = (label, key, props = {}) => (
    <label className="wizard-field">
      <span>{t(label)}</span>
      <input value={wizard[key]} onChange={(e) => update({ [key]: e.target.value })} {...props} />
    </label>
  );
  return (
    <div className="wizard-body wizard-type-step">
      <div className="wizard-type-cards">
        {types.map(([value, title, line]) => (
          <button
            key={value}
            type="button"
            className={`wizard-type-card${wizard.installType === value ? ' selected' : ''}`}
            aria-pressed={wizard.installType === value}
            onClick={() => update({ installType: value })}
          >
            <strong>{t(title)}</strong>
            <span>{t(line)}</span>
          </button>
        ))}
      </div>
      {wizard.installType === 'local' ? (
        <section className="wizard-panel wizard-system-info">
          <h3>{t('app.system_info')}</h3>
          <dl>
            {SYSTEM_ROWS.map(([label, key]) => (
              <div key={key}>
                <dt>{t(label)}</dt>
                <dd>{t(systemInfo[key])}</dd>
              </div>
            ))}
          </dl>
          <p className="wizard-note">
            {t(readingSystemInfo ? 'app.reading_local_system_information' : 'app.this_information_is_detected_from_your_current_device')}
          </p>
        </section>
      ) : (
        <section className="wizard-panel wizard-vps-form">
          <h3>{t('app.vps_connection_details')}</h3>
          <div className="wizard-row">
            {field('app.ip_address_or_hostname', 'host', { placeholder: t('app.value_192_168_1_1_or_example_com') })}
            {field('app.ssh_port', 'sshPort', { inputMode: 'numeric' })}
          </div>
          <label className="wizard-field">
            <span>{t('app.authentication_method')}</span>
            <select value={wizard.authMethod} onChange={(e) => update({ authMethod: e.target.value })}>
              <option value="ssh">{t('app.ssh_key')}</option>
              <option value="password">{t('app.password')}</option>
            </select>
          </label>
          <div className="wizard-row">
            {field('app.username', 'username')}
            {wizard.authMethod === 'password' &&
              field('app.password', 'password', { type: 'password', placeholder: t('app.enter_password'), autoComplete: 'off' })}
          </div>
          {wizard.authMethod === 'ssh' && (
            <label className="wizard-field wizard-key-field">
              <span>{t('app.ssh_private_key')}</span>
              <textarea
                rows={4}
                className={wizard.keyVisible ? '' : 'masked'}
                value={wizard.sshPrivateKey}
                placeholder="-----BEGIN OPENSSH PRIVATE KEY-----"
                spellCheck={false}
                autoComplete="off"
                onChange={(e) => update({ sshPrivateKey: e.target.value })}
              />
              <button
                type="button"
                className="wizard-key-toggle"
                aria-label={t('app.toggle_key_visibility')}
                onClick={() => update({ keyVisible: !wizard.keyVisible })}
              >
                {wizard.keyVisible ? '🙈' : '👁'}
              </button>
            </label>
          )}
          <p className="wizard-note">
            {t(
              wizard.authMethod === 'ssh'
                ? 'app.your_ssh_private_key_is_encrypted_and_stored_securely'
                : 'app.use_a_dedicated_low_privilege_account_whenever_possible',
            )}
          </p>
        </section>
      )}
    </div>
  );
}

function InstallStep({ wizard, run }) {
  const { t } = useI18n();
  const logRef = useRef(null);
  useEffect(() => {
    const body = logRef.current;
    if (body) body.scrollTop = body.scrollHeight;
  }, [run.log]);
  const progress = run.status === 'idle' ? 0 : run.progress;
  const note =
    wizard.installType === 'local'
      ? t('app.this_machine_already_has_tarnwick_installed_initial_setup_will_be_skipped_and_you_will_enter_the_management_dashboard_directly')
      : fillPlaceholders(
          t('app.cloud_server_ip_already_has_tarnwick_installed_initial_setup_will_be_skipped_and_you_will_enter_the_management_dashboard_directly'),
          { ip: wizard.host.trim() || 'N/A' },
        );
  const log = run.log.length > 0 ? run.log : [{ text: '[installer] Ready to start installation.', tone: 'muted', timestamp: null }];
  return (
    <div className="wizard-body wizard-install-step">
      <section className="wizard-panel install-progress-card">
        <div className="install-progress-head">
          <span>{t('app.overall_progress')}</span>
          <strong className="install-progress-value">{`${progress}%`}</strong>
        </div>
        <div className="install-progress-bar">
          <div className="install-progress-fill" style={{ width: `${progress}%` }} />
        </div>
        <ul className="install-steps">
          {INSTALL_STEP_LABELS.map((label, index) => (
            <li key={label} className={`install-step ${run.steps[index]}`}>
              {t(label)}
            </li>
          ))}
        </ul>
      </section>
      {run.existingInstall && (
        <section className={`wizard-panel install-existing-note ${run.syncStatus}`}>
          <p>{note}</p>
          {run.syncMessage && <p className="install-sync-message">{t(run.syncMessage)}</p>}
        </section>
      )}
      <section className="wizard-panel install-log-card">
        <span className="install-log-label">{t('app.installation_log')}</span>
        <div className="install-log" ref={logRef}>
          {log.map((entry, index) => (
            // eslint-disable-next-line react/no-array-index-key
            <div key={index} className={`install-log-line ${entry.tone}`}>
              {entry.timestamp ? `[${entry.timestamp}] ` : ''}
              {t(entry.text)}
            </div>
          ))}
        </div>
      </section>
    </div>
  );
}

const ROLE_ROWS = [
  ['name', 'app.role_name', 'app.enter_a_role_identity_name_for_example_research_assistant', 'app.used_as_the_primary_identity_of_this_wick_role', false],
  ['title', 'app.title_appellation', 'app.enter_how_this_role_should_be_addressed_in_conversation', 'app.used_as_the_display_appellation_in_conversations', false],
  ['responsibilities', 'app.main_responsibilities', 'app.describe_responsibilities_boundaries_and_expected_outputs', 'app.clarify_what_this_role_should_do_and_avoid', true],
  ['traits', 'app.personality_traits', 'app.describe_personality_tone_and_communication_style', 'app.define_preferred_tone_style_and_behavioral_traits', true],
];

function RoleStep({ wizard, updateRole }) {
  const { t } = useI18n();
  return (
    <div className="wizard-body wizard-role-step">
      {ROLE_ROWS.map(([field, label, placeholder, help, long]) => {
        const props = {
          value: wizard.role[field],
          placeholder: t(placeholder),
          onChange: (e) => updateRole(field, e.target.value),
        };
        return (
          <label key={field} className="wizard-field">
            <span>{t(label)}</span>
            {long ? <textarea rows={4} {...props} /> : <input {...props} />}
            <small>{t(help)}</small>
          </label>
        );
      })}
    </div>
  );
}

// The add-instance wizard's modal; `controller` is App's useWizard().
const HOSTED_STEPS = { 3: ModelStep, 4: ChannelStep, 5: SkillStep, 6: ToolStep };

export default function Wizard({ controller, systemInfo, readingSystemInfo }) {
  const { t } = useI18n();
  const { wizard, run, update, updateRole, close, next, back, canContinue } = controller;
  const { step } = wizard;
  const running = run.status === 'running';
  let continueLabel = step === LAST_STEP ? t('app.finish') : t('app.continue');
  // The shared "Installing..." word with its dots counting the ticks instead.
  if (running) continueLabel = `${t('app.installing').replace(/[.\s]+$/, '')}${'.'.repeat((run.tick % 3) + 1)}`;
  const SetupStep = HOSTED_STEPS[step];
  return (
    <>
      <div className="modal-backdrop">
        <div className="modal modal-wizard wizard" role="dialog" aria-modal="true" aria-label={t('app.add_new_wick')}>
          <header className="wizard-head">
            <img src={appIcon} alt="" className="wizard-icon" />
            <h2>{t('app.add_new_wick')}</h2>
            <button type="button" className="wizard-close" aria-label={t('app.close')} onClick={close}>
              ✕
            </button>
          </header>
          {step > 0 && (
            <>
              <StepStrip step={step} />
              <div className="wizard-frame-head">
                <h3 className="wizard-step-title">{t(STEPS[step][1])}</h3>
                <p className="wizard-step-description">{t(STEPS[step][2])}</p>
              </div>
            </>
          )}
          {step === 0 && <NameStep wizard={wizard} update={update} />}
          {step === 1 && (
            <TypeStep wizard={wizard} update={update} systemInfo={systemInfo} readingSystemInfo={readingSystemInfo} />
          )}
          {step === 2 && <InstallStep wizard={wizard} run={run} />}
          {step >= 3 && step <= 6 && (
            <div className={`wizard-body wizard-setup-body wizard-setup-step-${step}`}>
              {SetupStep && <SetupStep controller={controller} />}
            </div>
          )}
          {step === LAST_STEP && <RoleStep wizard={wizard} updateRole={updateRole} />}
          <footer className="wizard-footer">
            <span className="wizard-hint">{step === 3 ? t('app.your_api_keys_are_stored_locally_and_never_shared') : ''}</span>
            {step >= 1 && (
              <button type="button" className="wizard-back" disabled={running} onClick={back}>
                {t('app.back')}
              </button>
            )}
            <button type="button" className="wizard-continue primary" disabled={!canContinue} onClick={next}>
              {continueLabel}
            </button>
          </footer>
        </div>
      </div>
      <WizardNotice notice={controller.notice} onAnswer={controller.answerNotice} />
    </>
  );
}

// The wizard's message or question, in the interface's own dialog above it.
function WizardNotice({ notice, onAnswer }) {
  const { t } = useI18n();
  if (!notice) return null;
  const ok = () => onAnswer(true);
  return (
    <ConfirmDialog
      title={t('app.add_new_wick')}
      className="wizard-notice-dialog"
      actions={
        notice.question ? (
          <CancelAndAct cancelLabel={t('app.cancel')} onCancel={() => onAnswer(false)} label={t('OK')} onAct={ok} />
        ) : (
          <button type="button" className="primary" onClick={ok}>
            {t('OK')}
          </button>
        )
      }
    >
      <p className="wizard-notice-text">{notice.message}</p>
    </ConfirmDialog>
  );
}
