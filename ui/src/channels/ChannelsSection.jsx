// The dashboard's Channel section: the configured channels of the instance,
// the "Add Channel" dialog with the channel card, and the snapshot refresh.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import ExternalLink from '../components/ExternalLink.jsx';
import { CHANNELS } from '../catalog/channels.js';
import { sectionStatus } from '../dashboard/figures.js';
import { defineSection } from '../dashboard/sections.js';
import { flowTargetOfRecord } from '../flows/flowTarget.js';
import { useSnapshotRefresh } from '../flows/useSnapshotRefresh.js';
import { useI18n } from '../i18n/I18nContext.jsx';
import { isRemoteRecord } from '../lib/connection.js';
import { recordAgents } from '../store/instanceRecords.js';
import ChannelCard, { channelBlocked } from './ChannelCard.jsx';
import { channelPlatform, overviewCard, recordChannelSettings, savedChannel, weixinScope } from './rules.js';
import { useChannelFlow } from './useChannelFlow.js';
import './channels.css';

const STATUS_WORDS = { success: 'app.configured', error: 'app.error' };

// The channels the overview shows: those with a saved value or a known status.
export function configuredChannels(record, liveStatus) {
  const settings = recordChannelSettings(record);
  const recordStatus = record?.channel?.providerStatus ?? {};
  return CHANNELS.filter((entry) => {
    const own = liveStatus?.[entry.id] && liveStatus[entry.id] !== 'pending' ? liveStatus[entry.id] : recordStatus[entry.id];
    return Object.keys(settings[entry.id] ?? {}).length > 0 || (own && own !== 'pending');
  }).map((entry) => {
    const own = liveStatus?.[entry.id] && liveStatus[entry.id] !== 'pending' ? liveStatus[entry.id] : recordStatus[entry.id] ?? 'pending';
    return { entry, status: own, settings: settings[entry.id] ?? {} };
  });
}

function useChannelsSection(dashboard, dashboardRef) {
  const { record, card, t } = dashboard;
  const [dialogOpen, setDialogOpen] = useState(false);
  const { loading, setLoading, refresh } = useSnapshotRefresh(dashboard, dashboardRef, (statuses) =>
    flowRef.current?.overlayStatuses(statuses.channels),
  );

  const target = useCallback(async () => {
    const current = dashboardRef.current;
    await current.secretsSettled();
    return flowTargetOfRecord(current.currentRecord());
  }, [dashboardRef]);
  const scope = useCallback(() => {
    const current = dashboardRef.current;
    return weixinScope({ recordId: current.currentRecord()?.id, cardId: current.card?.id });
  }, [dashboardRef]);

  const flow = useChannelFlow({
    target,
    scope,
    platform: channelPlatform(flowTargetOfRecord(record), record?.systemInfo?.os),
    eventHandlers: dashboard.eventHandlers,
    t,
    onRecord: (change) => dashboardRef.current.updateRecord((current) => ({ ...current, channel: change(current.channel) })),
    onSaved: (channelId, settings) => {
      dashboardRef.current.updateRecord((current) => ({ ...current, channel: savedChannel(current.channel, channelId, settings) }));
      setDialogOpen(false);
    },
  });
  const flowRef = useRef(flow);
  flowRef.current = flow;

  const hasRecord = Boolean(record);
  useLayoutEffect(() => {
    setDialogOpen(false);
    setLoading(false);
    const current = dashboardRef.current.currentRecord();
    if (current) flowRef.current.loadFromRecord(current);
  }, [card, hasRecord, dashboardRef]);

  const openDialog = useCallback((channelId) => {
    flowRef.current.choose(channelId ?? CHANNELS[0].id);
    setDialogOpen(true);
  }, []);

  return { flow, dialogOpen, setDialogOpen, openDialog, loading, refresh };
}

function OverviewCard({ item, agents, onOpen }) {
  const { t } = useI18n();
  const { entry, status, settings } = item;
  const card = overviewCard(entry, settings, agents);
  const open = (event) => {
    if (event.type === 'keydown' && event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    onOpen(entry.id);
  };
  return (
    <article className="channel-overview-card" role="button" tabIndex={0} onClick={open} onKeyDown={open}>
      <div className="channel-overview-head">
        <span className="channel-card-icon">{entry.icon}</span>
        <span className="channel-card-label">{t(entry.label)}</span>
        <ExternalLink href={entry.docsUrl} className="channel-card-docs">
          {t('app.provider_docs')}
        </ExternalLink>
        <span className={`channel-status-pill ${status}`}>{t(STATUS_WORDS[status] ?? 'app.pending')}</span>
      </div>
      <p className="channel-card-description">{t(entry.description)}</p>
      <dl className="channel-overview-facts">
        <dt>{t('app.bot_name')}</dt>
        <dd className="channel-bot-name">{card.botName ?? 'N/A'}</dd>
        <dt>{t('app.channel_conversation_id')}</dt>
        <dd className="channel-overview-conversation">{card.conversationId}</dd>
        <dt>{t('app.bound_agents')}</dt>
        <dd className="channel-bound-agents">{card.boundAgents ?? t('app.unbound')}</dd>
        {card.identifier ? (
          <>
            <dt>{t(card.identifier.label)}</dt>
            <dd className="channel-identifier">{card.identifier.value}</dd>
          </>
        ) : (
          <dd className="channel-identifier-none">{t('app.channel_card_click_to_edit_details')}</dd>
        )}
      </dl>
    </article>
  );
}

function ChannelsSection({ dashboard }) {
  const { t } = useI18n();
  const section = dashboard.channel;
  const items = configuredChannels(dashboard.record, section.flow.status);
  const { save } = section.flow;
  return (
    <div className="channels-page">
      {save.message && !section.dialogOpen && (
        <div className={`skills-sync-note${save.status === 'error' ? ' error' : ''}`}>{save.message}</div>
      )}
      {items.length === 0 ? (
        <div className="models-empty channels-empty">
          <strong>{t('app.no_configured_channels_yet')}</strong>
          <span>{t('app.add_your_first_channel_to_start_receiving_messages')}</span>
        </div>
      ) : (
        <div className="channel-overview-grid">
          {items.map((item) => (
            <OverviewCard key={item.entry.id} item={item} agents={recordAgents(dashboard.record)} onOpen={section.openDialog} />
          ))}
        </div>
      )}
    </div>
  );
}

function ChannelsActions({ dashboard }) {
  const { t } = useI18n();
  return (
    <button type="button" className="dashboard-add-agent-btn channels-add-btn" onClick={() => dashboard.channel.openDialog()}>
      {t('app.add_channel')}
    </button>
  );
}

function AddChannelDialog({ dashboard }) {
  const { t } = useI18n();
  const section = dashboard.channel;
  if (!section?.dialogOpen) return null;
  const { flow } = section;
  const saving = flow.save.status === 'saving';
  const add = async () => {
    if (await flow.saveWithPreparation()) section.setDialogOpen(false);
  };
  return (
    <div className="modal-backdrop">
      <div className="modal channel-dialog" role="dialog" aria-modal="true" aria-label={t('app.add_channel')}>
        <h3>{t('app.add_channel')}</h3>
        <p className="model-dialog-lead">{t('app.select_a_channel_provider_then_configure_the_channel_object_and_connection_settings')}</p>
        <ChannelCard flow={flow} variant="dialog" remote={isRemoteRecord(dashboard.record)} />
        <div className="model-dialog-actions">
          <button type="button" className="secondary" disabled={saving} onClick={() => section.setDialogOpen(false)}>
            {t('app.cancel')}
          </button>
          <button type="button" className="primary" disabled={saving || channelBlocked(flow)} onClick={add}>
            {saving ? t('app.saving') : t('app.add_channel')}
          </button>
        </div>
      </div>
    </div>
  );
}

defineSection('channel', {
  Component: ChannelsSection,
  Dialog: AddChannelDialog,
  actions: ChannelsActions,
  useSection: useChannelsSection,
  loaders: [{ stamp: 'setup', sections: ['channel'], delayMs: 180, silent: () => true, run: (dashboard) => dashboard.channel.refresh() }],
  refresh: (dashboard) => dashboard.channel.refresh(),
  status: (dashboard) => sectionStatus('channel', dashboard.record, dashboard.channel?.flow.status),
  busy: (dashboard) => Boolean(dashboard.channel?.loading || dashboard.channel?.flow.save.status === 'saving'),
  count: (dashboard, language) => {
    const n = configuredChannels(dashboard.record, dashboard.channel?.flow.status).length;
    return language === 'zh-CN' ? `${n} 个 Channel` : `${n} channels`;
  },
});
