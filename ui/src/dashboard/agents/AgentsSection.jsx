import { useI18n } from '../../i18n/I18nContext.jsx';
import { defineSection } from '../sections.js';
import AgentsDialogs from './AgentsDialogs.jsx';
import { agentSetting, bindingTags, channelLabel, modelProviderLabel } from './agentRules.js';
import './agents.css';

function MetaRow({ label, value }) {
  return (
    <div className="agent-meta-row">
      <span className="agent-meta-label">{label}</span>
      <span className="agent-meta-value">{value}</span>
    </div>
  );
}

function AgentCard({ agent, agents }) {
  const { language, t } = useI18n();
  const models = Array.isArray(agent.modelIds) ? agent.modelIds.filter(Boolean) : [];
  const ready = agent.status === 'ready';
  return (
    <article className="agent-card" onClick={() => agents.openDetails(agent)}>
      <div className="agent-card-head">
        <div className="agent-card-titles">
          <h4 className="agent-card-name">{String(agent.name ?? '')}</h4>
          <span className="agent-card-role">{t(String(agent.role ?? ''))}</span>
        </div>
        <button
          type="button"
          className={`agent-card-status agent-card-status-btn ${agent.status ?? ''}`.trim()}
          onClick={(event) => {
            event.stopPropagation();
            agents.openEdit(agent);
          }}
        >
          {ready ? t('app.configured') : t('app.pending')}
        </button>
      </div>
      <div className="agent-meta-list">
        <MetaRow label={t('app.agent_setting')} value={agentSetting(agent, language)} />
        <MetaRow label={t('app.associated_channel')} value={t(channelLabel(agent.channelProvider))} />
        <MetaRow label={t('app.model_provider')} value={t(modelProviderLabel(agent.modelProvider))} />
        <MetaRow label={t('app.default_model')} value={models.length > 0 ? models.join(', ') : 'N/A'} />
      </div>
      <div className="agent-bindings">
        <span className="agent-meta-label">{t('app.routing_bindings')}</span>
        <div className="agent-binding-tags">
          {bindingTags(agent).map((tag, index) => (
            <span key={`${tag}-${index}`} className="agent-binding-tag">
              {tag}
            </span>
          ))}
        </div>
      </div>
      <div className="agent-card-foot">
        <span>
          {t('app.workspace')}: {String(agent.workspace ?? '')}
        </span>
        <span>
          {t('app.agent_directory')}: {String(agent.agentDir ?? '')}
        </span>
        <span>
          {t('app.independent_agent')}: {agent.isolated === false ? t('app.no') : t('app.yes')}
        </span>
        <span>
          {t('app.source_type')}: {agent.source === 'default' ? t('app.default_agent') : t('app.custom_agent')}
        </span>
      </div>
    </article>
  );
}

// The open instance's agents as the runtime reports them, merged with the record.
export default function AgentsSection({ dashboard }) {
  const { t } = useI18n();
  const { agents, record } = dashboard;
  if (!agents) return null;
  const shown = agents.shownAgents(record);
  return (
    <div className="agents-page">
      {agents.state.message && (
        <div className={`skills-sync-note${agents.state.status === 'error' ? ' error' : ''}`}>{agents.state.message}</div>
      )}
      {shown.length === 0 ? (
        <section className="dashboard-panel agents-empty-panel">
          <h3>{t('app.agents')}</h3>
          <p>{t('app.no_agents_yet_click_add_agent_to_create_one')}</p>
        </section>
      ) : (
        <div className="agents-grid">
          {shown.map((agent, index) => (
            <AgentCard key={`${agent.id}-${index}`} agent={agent} agents={agents} />
          ))}
        </div>
      )}
    </div>
  );
}

function AgentsActions({ dashboard }) {
  const { t } = useI18n();
  return (
    <button type="button" className="dashboard-add-agent-btn" onClick={() => dashboard.agents?.openCreate()}>
      {t('app.add_agent')}
    </button>
  );
}

defineSection('agents', {
  Component: AgentsSection,
  Dialog: AgentsDialogs,
  actions: AgentsActions,
  refresh: (dashboard) => dashboard.agents?.loadList({ silent: false }),
  count: (dashboard, language) => {
    const n = dashboard.agents ? dashboard.agents.shownAgents(dashboard.record).length : 0;
    return language === 'zh-CN' ? `${n} 个 Agent` : `${n} agents`;
  },
  loaders: [
    {
      stamp: 'agents',
      sections: ['agents'],
      delayMs: 650,
      silent: (dashboard) => dashboard.stamps.current.agents !== 0,
      run: (dashboard, options) => dashboard.agents?.loadList(options),
    },
  ],
});
