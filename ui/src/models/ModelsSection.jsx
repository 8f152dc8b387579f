// The dashboard's Models section: the configured models of the instance, the
// default-model switch, the "Add Model" dialog, and the models refresh.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { invoke } from '../backend.js';
import ExternalLink from '../components/ExternalLink.jsx';
import { modelProviderById } from '../catalog/modelProviders.js';
import { sectionStatus } from '../dashboard/figures.js';
import { defineSection } from '../dashboard/sections.js';
import { flowTargetOfRecord, withRemote } from '../flows/flowTarget.js';
import { refreshSetupSnapshot } from '../flows/setupSnapshot.js';
import { useI18n } from '../i18n/I18nContext.jsx';
import { errorText } from '../lib/calls.js';
import ModelForm from './ModelForm.jsx';
import { defaultModelRefOf, modelRef, ownsReference, referenceOf, replaceCachedProvider } from './rules.js';
import { useModelFlow } from './useModelFlow.js';
import './models.css';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');
const joined = (sentence, detail) => `${sentence} ${detail ?? ''}`.trim();

// The record's `models` with one provider's status set.
const withProviderStatus = (record, providerId, status, ownProvider) => {
  const models = record.models ?? {};
  return {
    ...record,
    models: {
      ...models,
      ...(ownProvider ? { provider: providerId } : {}),
      providerStatus: { ...(models.providerStatus ?? {}), [providerId]: status },
    },
  };
};

// The runtime's model names by lower-cased reference, and the record's cached
// providers with the runtime's groups written in.
export function applyRuntimeCatalog(record, answer, now) {
  const names = {};
  let cached = Array.isArray(record?.models?.cachedProviders) ? record.models.cachedProviders : [];
  for (const group of Array.isArray(answer?.providers) ? answer.providers : []) {
    const providerId = trimmed(group?.providerId);
    if (!providerId) continue;
    const models = Array.isArray(group.models) ? group.models : [];
    for (const model of models) {
      const id = trimmed(model?.id);
      if (id) names[modelRef(providerId, id).toLowerCase()] = trimmed(model.name) || id;
    }
    const old = cached.find((entry) => entry?.providerId === providerId) ?? {};
    cached = replaceCachedProvider(cached, {
      providerId,
      authMode: old.authMode,
      baseUrl: old.baseUrl,
      hasCredential: old.hasCredential,
      selectedModelIds: models.map((model) => model?.id),
    });
  }
  return { names, record: { ...record, models: { ...(record.models ?? {}), cachedProviders: cached, lastRefreshedAt: now } } };
}

// The section's state, held by the dashboard while the instance is open.
function useModelsSection(dashboard, dashboardRef) {
  const { record, card, t, language } = dashboard;
  const [dialogOpen, setDialogOpen] = useState(false);
  const [loading, setLoading] = useState(false);
  const [runtimeNames, setRuntimeNames] = useState({});
  const defaultRef = record?.models?.defaultModelRef ?? '';
  const [pendingRef, setPendingRef] = useState(defaultRef);

  // The flow target once the records' secrets are in.
  const target = useCallback(async () => {
    const current = dashboardRef.current;
    await current.secretsSettled();
    return flowTargetOfRecord(current.currentRecord());
  }, [dashboardRef]);

  const flow = useModelFlow({
    target,
    t,
    language,
    onProviderStatus: (providerId, status, applied) =>
      dashboardRef.current.updateRecord((current) => withProviderStatus(current, providerId, status, applied)),
    onSaved: ({ provider, form, option, request, selectedIds }) => {
      const current = dashboardRef.current;
      const now = Date.now();
      const firstId = selectedIds[0];
      current.updateRecord((previous) => {
        const models = previous.models ?? {};
        return {
          ...previous,
          models: {
            ...models,
            provider: provider.id,
            apiKey: form.credential,
            authMode: option.mode,
            envVar: option.envVar ?? '',
            baseUrl: trimmed(form.baseUrl),
            apiAdapter: provider.apiAdapter,
            usesProviderConfig: request.writeProviderConfig,
            selectedModelIds: [...selectedIds],
            defaultModelRef: firstId ? modelRef(request.providerId, firstId) : models.defaultModelRef,
            lastRefreshedAt: now,
            cachedProviders: replaceCachedProvider(models.cachedProviders, {
              providerId: provider.id,
              authMode: option.mode,
              baseUrl: trimmed(form.baseUrl),
              hasCredential: trimmed(form.credential) !== '',
              selectedModelIds: selectedIds,
            }),
            providerStatus: { ...(models.providerStatus ?? {}), [provider.id]: 'success' },
          },
        };
      });
      refreshSetupSnapshot(current);
    },
  });
  const flowRef = useRef(flow);
  flowRef.current = flow;

  // Another instance: the forms as its record holds them.
  const hasRecord = Boolean(record);
  useLayoutEffect(() => {
    setDialogOpen(false);
    setRuntimeNames({});
    setLoading(false);
    const current = dashboardRef.current.currentRecord();
    if (current) flowRef.current.loadFromRecord(current);
  }, [card, hasRecord, dashboardRef]);

  useEffect(() => setPendingRef(defaultRef), [record?.id, defaultRef]);

  // Snapshot refreshes of any section bring their statuses into the live map.
  useEffect(() => {
    const watchers = dashboard.snapshotWatchers;
    const watcher = (statuses) => flowRef.current.overlayStatuses(statuses.models);
    watchers.add(watcher);
    return () => watchers.delete(watcher);
  }, [dashboard.snapshotWatchers]);

  // The instance whose catalogue this section has asked for. The shared
  // snapshot stamp may be fresh from another section; the catalogue is ours.
  const catalogueAskedFor = useRef(null);

  // The setup snapshot (unless `snapshot` is false), then the runtime's models
  // catalogue; failures are silent.
  const refresh = useCallback(async ({ snapshot = true } = {}) => {
    const current = dashboardRef.current;
    const card = current.card;
    catalogueAskedFor.current = card;
    setLoading(true);
    try {
      if (snapshot) await refreshSetupSnapshot(current);
      await current.secretsSettled();
      const subject = current.currentRecord();
      if (!subject || !current.isOpenCard(card)) return;
      const answer = await invoke('load_tarnwick_runtime_models_catalog', {
        request: withRemote({}, flowTargetOfRecord(subject)),
      });
      if (!current.isOpenCard(card)) return;
      let names = {};
      current.updateRecord((previous) => {
        const applied = applyRuntimeCatalog(previous, answer, Date.now());
        names = applied.names;
        return applied.record;
      });
      setRuntimeNames(names);
    } catch {
      // The section keeps what it shows.
    } finally {
      if (current.isOpenCard(card)) setLoading(false);
    }
  }, [dashboardRef]);

  const openDialog = useCallback(() => {
    flowRef.current.chooseProvider(undefined);
    setDialogOpen(true);
  }, []);

  const updateDefault = useCallback(async () => {
    const current = dashboardRef.current;
    const reference = pendingRef;
    const { setSave } = flowRef.current;
    setSave({ status: 'saving', message: t('app.saving') });
    try {
      const flowTarget = await target();
      const answer = await invoke('save_tarnwick_primary_model', { request: withRemote({ primaryModelRef: reference }, flowTarget) });
      setSave({ status: 'success', message: joined(t('app.updated_default_model'), answer?.configPath) });
      current.updateRecord((previous) => ({
        ...previous,
        models: { ...(previous.models ?? {}), defaultModelRef: reference, lastRefreshedAt: Date.now() },
      }));
      refreshSetupSnapshot(current);
    } catch (failure) {
      setSave({ status: 'error', message: joined(t('app.failed_to_update_default_model'), errorText(failure)) });
    }
  }, [dashboardRef, pendingRef, t, target]);

  const catalogueAsked = useCallback(() => catalogueAskedFor.current === dashboardRef.current.card, [dashboardRef]);

  return { flow, dialogOpen, setDialogOpen, openDialog, loading, runtimeNames, pendingRef, setPendingRef, refresh, catalogueAsked, updateDefault };
}

function ModelsSection({ dashboard }) {
  const { language, t } = useI18n();
  const { record } = dashboard;
  const section = dashboard.models;
  const { flow, runtimeNames, pendingRef } = section;
  const defaultRef = defaultModelRefOf(record);
  const cached = Array.isArray(record?.models?.cachedProviders) ? record.models.cachedProviders : [];
  const label = (providerId) => t(modelProviderById(providerId).label);
  const entries = [...cached].sort((a, b) => label(a.providerId).localeCompare(label(b.providerId)));
  const saveNote = flow.save.message && (
    <div className={`skills-sync-note${flow.save.status === 'error' ? ' error' : ''}`}>{flow.save.message}</div>
  );
  if (entries.length === 0) {
    return (
      <div className="models-page">
        {saveNote}
        <div className="models-empty">
          <strong>{t('app.no_configured_models_yet')}</strong>
          <span>{t('app.add_your_first_model_provider_to_start_using_tarnwick')}</span>
        </div>
      </div>
    );
  }
  return (
    <div className="models-page">
      {saveNote}
      {entries.map((entry) => {
        const provider = modelProviderById(entry.providerId);
        const ids = Array.isArray(entry.selectedModelIds) ? entry.selectedModelIds : [];
        return (
          <article key={entry.providerId} className="model-provider-card">
            <div className="model-provider-card-head">
              <span className="model-provider-card-icon">{provider.icon}</span>
              <span className="model-provider-card-label">{t(provider.label)}</span>
              {ownsReference(entry.providerId, defaultRef) && (
                <span className="model-provider-active">{language === 'zh-CN' ? '使用中' : 'ACTIVE'}</span>
              )}
              <ExternalLink href={provider.docsUrl} className="model-form-docs">
                {t('app.provider_docs')}
              </ExternalLink>
              <span className="model-provider-count">
                {language === 'zh-CN' ? `${ids.length} 个模型` : `${ids.length} models`}
              </span>
            </div>
            {trimmed(entry.baseUrl) && <div className="model-provider-base mono">{entry.baseUrl}</div>}
            <div className="model-tags">
              {ids.map((id) => {
                const reference = referenceOf(entry.providerId, id, defaultRef);
                const isDefault = reference === defaultRef;
                const isPending = !isDefault && reference === pendingRef;
                const name =
                  runtimeNames[reference.toLowerCase()] ?? provider.models.find((model) => model.id === id)?.name ?? id;
                return (
                  <button
                    key={id}
                    type="button"
                    className={`model-tag${isDefault ? ' default' : ''}${isPending ? ' pending' : ''}`}
                    onClick={() => section.setPendingRef(reference)}
                  >
                    <span className="model-tag-name">{name}</span>
                    {isDefault && <span className="model-tag-badge">{t('app.default')}</span>}
                    {isPending && <span className="model-tag-badge pending">{t('app.as_default')}</span>}
                  </button>
                );
              })}
            </div>
          </article>
        );
      })}
    </div>
  );
}

function ModelsActions({ dashboard }) {
  const { t } = useI18n();
  const section = dashboard.models;
  const saving = section.flow.save.status === 'saving';
  const pending = trimmed(section.pendingRef);
  const canUpdate = pending !== '' && pending !== defaultModelRefOf(dashboard.record) && !saving;
  return (
    <>
      <button type="button" className="dashboard-add-agent-btn secondary models-update-btn" disabled={!canUpdate} onClick={section.updateDefault}>
        {saving ? t('app.saving') : t('app.update')}
      </button>
      <button type="button" className="dashboard-add-agent-btn models-add-btn" onClick={section.openDialog}>
        {t('app.add_model')}
      </button>
    </>
  );
}

function AddModelDialog({ dashboard }) {
  const { t } = useI18n();
  const section = dashboard.models;
  if (!section?.dialogOpen) return null;
  const { flow } = section;
  const saving = flow.save.status === 'saving';
  const signingIn = flow.signIn.status === 'running';
  const add = async () => {
    if (await flow.apply()) section.setDialogOpen(false);
  };
  return (
    <div className="modal-backdrop">
      <div className="modal model-dialog" role="dialog" aria-modal="true" aria-label={t('app.add_model')}>
        <h3>{t('app.add_model')}</h3>
        <p className="model-dialog-lead">{t('app.select_a_model_provider_then_configure_credentials_and_models_to_add')}</p>
        <ModelForm flow={flow} variant="dialog" />
        <div className="model-dialog-actions">
          <button type="button" className="secondary" disabled={saving} onClick={() => section.setDialogOpen(false)}>
            {t('app.cancel')}
          </button>
          <button type="button" className="primary" disabled={saving || signingIn} onClick={add}>
            {saving ? t('app.saving') : t('app.add_model')}
          </button>
        </div>
      </div>
    </div>
  );
}

defineSection('models', {
  Component: ModelsSection,
  Dialog: AddModelDialog,
  actions: ModelsActions,
  useSection: useModelsSection,
  loaders: [
    {
      stamp: 'setup',
      sections: ['models'],
      delayMs: 180,
      silent: () => true,
      // A snapshot another section loaded still leaves the catalogue to ask.
      dueWhenFresh: (dashboard) => !dashboard.models.catalogueAsked(),
      run: (dashboard, { fresh }) => dashboard.models.refresh({ snapshot: !fresh }),
    },
  ],
  refresh: (dashboard) => dashboard.models.refresh(),
  status: (dashboard) => sectionStatus('models', dashboard.record, dashboard.models?.flow.providerStatus),
  busy: (dashboard) => Boolean(dashboard.models?.loading || dashboard.models?.flow.save.status === 'saving'),
});
