import ConfirmDialog, { CancelAndAct, DialogName } from '../../components/ConfirmDialog.jsx';
import { useI18n } from '../../i18n/I18nContext.jsx';
import { MODEL_PROVIDERS } from '../../catalog/modelProviders.js';
import { agentSetting, channelLabel, channelOptionLabel, configuredChannels, configuredProviders, modelCandidates, modelProviderLabel } from './agentRules.js';

const modelName = (providerId, modelId) =>
  MODEL_PROVIDERS.find((entry) => entry.id === providerId)?.models.find((model) => model.id === modelId)?.name ?? modelId;

function Field({ label, hint, children }) {
  return (
    <label className="agent-form-field">
      <span className="agent-form-label">{label}</span>
      {children}
      {hint && <span className="agent-form-hint">{hint}</span>}
    </label>
  );
}

function AgentDialog({ agents, record, working }) {
  const { language, t } = useI18n();
  const { dialog, picker } = agents;
  if (!dialog.open) return null;
  const { form } = dialog;
  const creating = dialog.status === 'creating';
  const providers = configuredProviders(record);
  const channels = configuredChannels(record);
  const shown = agents.shownAgents(record);
  const models = form.modelProvider && form.modelProvider === record?.models?.provider ? modelCandidates(record, form.modelProvider) : [];
  const blank = [form.agentName, form.role, form.appellation].some((value) => String(value ?? '').trim() === '');
  const label = (id) => channelOptionLabel(record, shown, id, t, language, working);
  return (
    <ConfirmDialog
      title={dialog.mode === 'edit' ? t('app.edit_agent') : t('app.add_agent')}
      className={`agent-dialog${picker.open ? ' with-channel-picker' : ''}`}
      actions={
        <>
          {dialog.mode === 'edit' && (
            <button type="button" className="danger agent-delete-btn" disabled={creating} onClick={agents.askDelete}>
              {t('app.delete_agent')}
            </button>
          )}
          <CancelAndAct
            cancelLabel={t('app.cancel')}
            onCancel={agents.closeDialog}
            label={creating ? t('app.creating_agent') : dialog.mode === 'edit' ? t('app.save_agent') : t('app.create_agent')}
            onAct={agents.save}
            disabled={creating || blank}
          />
        </>
      }
    >
      <Field label={t('app.agent_name_id')} hint={t('app.used_for_workspace_path_and_runtime_identifier')}>
        <input className="agent-name-input" value={form.agentName} placeholder="main-researcher" onChange={(event) => agents.changeForm({ agentName: event.target.value })} />
      </Field>
      <Field label={t('app.role_setting')} hint={t('app.defines_the_agent_s_capability_boundaries_and_behavior_profile')}>
        <textarea
          className="agent-role-input"
          value={form.role}
          placeholder={t('app.define_this_agent_s_mission_expertise_and_boundaries')}
          onChange={(event) => agents.changeForm({ role: event.target.value })}
        />
      </Field>
      <Field label={t('app.role_appellation')} hint={t('app.how_users_should_call_this_agent_during_chat')}>
        <input
          className="agent-appellation-input"
          value={form.appellation}
          placeholder={t('app.how_users_should_call_this_agent_in_conversations')}
          onChange={(event) => agents.changeForm({ appellation: event.target.value })}
        />
      </Field>
      <div className="agent-form-row">
        <Field label={t('app.default_model_provider')}>
          <select className="agent-provider-select" value={form.modelProvider} disabled={providers.length === 0} onChange={(event) => agents.chooseProvider(event.target.value)}>
            {providers.length === 0 ? <option value="">N/A</option> : providers.map((id) => <option key={id} value={id}>{t(modelProviderLabel(id))}</option>)}
          </select>
        </Field>
        <Field label={t('app.default_model')}>
          <select className="agent-model-select" value={form.modelId} disabled={models.length === 0} onChange={(event) => agents.changeForm({ modelId: event.target.value })}>
            {models.length === 0 ? <option value="">N/A</option> : models.map((id) => <option key={id} value={id}>{modelName(form.modelProvider, id)}</option>)}
          </select>
        </Field>
      </div>
      <div className="agent-form-field">
        <div className="agent-linked-head">
          <span className="agent-form-label">{t('app.linked_channel_object')}</span>
          <button type="button" className="mini-action-btn agent-link-add" disabled={channels.length === 0} onClick={agents.openPicker}>
            {t('app.add')}
          </button>
        </div>
        <div className="agent-linked-tags">
          {form.linkedChannelProviders.length > 0
            ? form.linkedChannelProviders.map((id) => (
                <span key={id} className="agent-linked-tag">
                  {label(id)}
                  <button
                    type="button"
                    aria-label={t('app.remove_linked_channel')}
                    onClick={() => agents.changeForm({ linkedChannelProviders: form.linkedChannelProviders.filter((other) => other !== id) })}
                  >
                    ×
                  </button>
                </span>
              ))
            : <span className="agent-form-hint">{channels.length > 0 ? t('app.no_linked_channels_selected') : t('app.no_configured_channels_yet')}</span>}
        </div>
        <span className="agent-form-hint">{t('app.channel_binding_is_optional_you_can_create_the_agent_first_and_bind_it_later')}</span>
      </div>
      <label className="agent-form-check">
        <input type="checkbox" checked={form.isolated} onChange={(event) => agents.changeForm({ isolated: event.target.checked })} />
        <span>
          <span className="agent-form-label">{t('app.independent_agent')}</span>
          <span className="agent-form-hint">{t('app.use_an_isolated_workspace_identity_and_long_term_memory_for_this_agent')}</span>
        </span>
      </label>
      {dialog.message && <p className={`agent-dialog-hint${dialog.status === 'error' ? ' error' : ''}`}>{dialog.message}</p>}
      {picker.open && (
        <div className="agent-channel-picker-overlay">
          <h4>{t('app.select_linked_channels')}</h4>
          {channels.map((id) => (
            <label key={id} className="agent-form-check">
              <input type="checkbox" checked={picker.selection.includes(id)} onChange={() => agents.togglePicked(id)} />
              <span>{label(id)}</span>
            </label>
          ))}
          <div className="delete-confirm-actions">
            <CancelAndAct cancelLabel={t('app.cancel')} onCancel={agents.cancelPicker} label={t('app.confirm_selection')} onAct={agents.confirmPicker} />
          </div>
        </div>
      )}
    </ConfirmDialog>
  );
}

function DeleteAgent({ agents }) {
  const { t } = useI18n();
  const prompt = agents.deletePrompt;
  if (!prompt) return null;
  const deleting = prompt.status === 'deleting';
  return (
    <ConfirmDialog
      title={t('app.delete_agent')}
      className="agent-delete-dialog"
      actions={
        <>
          <button type="button" className="secondary" disabled={deleting} onClick={agents.cancelDelete}>
            {t('app.cancel')}
          </button>
          <button type="button" className="danger" disabled={deleting} onClick={agents.confirmDelete}>
            {deleting ? t('app.deleting') : t('app.delete')}
          </button>
        </>
      }
    >
      <p>{t('app.delete_this_agent_and_all_related_data')}</p>
      <p>
        <DialogName name={prompt.name} />
      </p>
      <p className="dialog-note">{t('app.deleting_an_agent_will_remove_the_agent_and_all_of_its_related_data_from_tarnwick')}</p>
      {prompt.message && <p className="delete-confirm-error">{prompt.message}</p>}
    </ConfirmDialog>
  );
}

function Details({ agents, record }) {
  const { language, t } = useI18n();
  const agent = agents.detailsOf(record);
  if (!agent) return null;
  const bindings = (Array.isArray(agent.channelBindings) ? agent.channelBindings : []).join(', ');
  const row = (label, value, wide = false) => (
    <div className={`agent-details-row${wide ? ' wide' : ''}`}>
      <span className="agent-meta-label">{label}</span>
      <span className="agent-details-value">{value}</span>
    </div>
  );
  return (
    <ConfirmDialog
      title={t('app.tarnwick_agent_details')}
      className="agent-details-dialog"
      actions={
        <button type="button" className="primary" onClick={agents.closeDetails}>
          {t('app.close')}
        </button>
      }
    >
      <div className="agent-details-grid">
        {row(t('app.agent_name'), String(agent.name ?? ''))}
        {row(t('app.role'), String(agent.role ?? ''))}
        {row(t('app.role_appellation'), String(agent.appellation || agent.name || ''))}
        {row(t('app.source_type'), agent.source === 'default' ? t('app.default_agent') : t('app.custom_agent'))}
        {row(t('app.independent_agent'), agent.isolated === false ? t('app.no') : t('app.yes'))}
        {row(t('app.agent_setting'), agentSetting(agent, language), true)}
        {row(t('app.associated_channel'), t(channelLabel(agent.channelProvider)))}
        {row(t('app.model_provider'), t(modelProviderLabel(agent.modelProvider)))}
        {row(t('app.routing_bindings'), bindings)}
        {row(t('app.workspace'), String(agent.workspace ?? ''), true)}
        {row(t('app.agent_directory'), String(agent.agentDir ?? ''), true)}
      </div>
    </ConfirmDialog>
  );
}

// The section's dialogs: create/edit with its channel picker, delete, details.
export default function AgentsDialogs({ dashboard }) {
  const { agents, record } = dashboard;
  if (!agents) return null;
  return (
    <>
      <Details agents={agents} record={record} />
      <AgentDialog agents={agents} record={record} working={dashboard.channel?.flow?.allSettings} />
      <DeleteAgent agents={agents} />
    </>
  );
}
