// The dashboard's Skills section: the skill grid of the open instance with its
// toolbar and categories, and the dialog that shows and saves the instance's
// skill hub token.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import '../skills/skills.css';
import { useI18n } from '../i18n/I18nContext.jsx';
import { errorText, invokeWithTimeLimit } from '../lib/calls.js';
import { flowTargetOfRecord, withRemote } from '../flows/flowTarget.js';
import SkillGrid from '../skills/SkillGrid.jsx';
import { GRID_CATEGORIES, installedCountText, skillStateFromRecord } from '../skills/skillRules.js';
import { useSkillFlow } from '../skills/useSkillFlow.js';
import { sectionStatus } from './figures.js';
import { defineSection } from './sections.js';

const TOKEN_CLOSED = Object.freeze({ open: false, token: '', status: null, state: 'idle', text: '' });

// The section's state for the open instance: the skill flow and the token dialog.
export function useSkillsSection(dashboard, dashboardRef) {
  const { record, card } = dashboard;
  const live = dashboardRef;

  // Results of a call apply while the instance it was made for is still open.
  const currentCheck = useCallback(() => {
    const { generation, card: openCard, stillCurrent } = live.current;
    const gen = generation.current;
    return () => stillCurrent(gen, openCard);
  }, [live]);
  // The open record's address, once its secrets are in; null without a record.
  const target = useCallback(async () => {
    await live.current.secretsSettled();
    const record = live.current.currentRecord();
    if (!record) return null;
    return { ...flowTargetOfRecord(record), record };
  }, [live]);

  const flow = useSkillFlow({
    t: dashboard.t,
    current: currentCheck,
    target,
    enqueue: (task) => live.current.enqueue('skills', task),
    loaded: () => {
      live.current.stamps.current.skills = Date.now();
    },
    saveSkills: (change) => live.current.updateRecord((record) => ({ ...record, skills: change(record.skills) })),
  });

  const [token, setTokenState] = useState(TOKEN_CLOSED);
  const tokenLive = useRef(token);
  const setToken = useCallback((update) => {
    tokenLive.current = typeof update === 'function' ? update(tokenLive.current) : update;
    setTokenState(tokenLive.current);
  }, []);

  // Another instance: the state comes from its record.
  const { reset } = flow;
  const hasRecord = Boolean(record);
  useLayoutEffect(() => {
    const current = live.current.currentRecord();
    if (current) reset(skillStateFromRecord(current));
    setToken(TOKEN_CLOSED);
  }, [card, hasRecord, reset, setToken, live]);

  const timedOut = () => live.current.t('app.dashboard_request_timed_out');

  const openToken = useCallback(async () => {
    if (!live.current.currentRecord()) return;
    const current = currentCheck();
    setToken({ ...TOKEN_CLOSED, open: true, state: 'loading' });
    const found = await target();
    if (!found || !current()) return;
    try {
      const answer = await invokeWithTimeLimit('load_morvane_token_status', { request: withRemote({}, found) }, timedOut());
      if (!current() || !tokenLive.current.open) return;
      setToken((previous) => ({ ...previous, status: answer ?? null, state: 'idle', text: typeof answer?.message === 'string' ? answer.message : '' }));
    } catch (failure) {
      if (!current() || !tokenLive.current.open) return;
      setToken((previous) => ({ ...previous, state: 'error', text: errorText(failure) }));
    }
  }, [currentCheck, setToken, target]);

  const saveToken = useCallback(async () => {
    const typed = tokenLive.current.token.trim();
    if (!live.current.currentRecord() || !typed) return;
    const current = currentCheck();
    setToken((previous) => ({ ...previous, state: 'saving', text: live.current.t('app.installing_morvane_cli_if_needed_and_saving_token') }));
    const found = await target();
    if (!found || !current()) return;
    try {
      const answer = await invokeWithTimeLimit('save_morvane_token', { request: withRemote({ token: typed }, found) }, timedOut());
      if (!current()) return;
      setToken(TOKEN_CLOSED);
      flow.setSync('idle', typeof answer?.message === 'string' ? answer.message : '');
    } catch (failure) {
      if (!current()) return;
      setToken((previous) => ({ ...previous, state: 'error', text: errorText(failure) }));
    }
  }, [currentCheck, flow, setToken, target]);

  const keepToken = useCallback(() => {
    setToken(TOKEN_CLOSED);
    flow.setSync('idle', live.current.t('app.continuing_to_use_the_previously_configured_morvane_token'));
  }, [flow, setToken]);

  const closeToken = useCallback(() => {
    if (tokenLive.current.state === 'saving') return;
    setToken(TOKEN_CLOSED);
  }, [setToken]);

  const typeToken = useCallback((value) => setToken((previous) => ({ ...previous, token: value })), [setToken]);

  return { flow, token, openToken, saveToken, keepToken, closeToken, typeToken };
}

function SkillsToolbar({ flow, onOpenToken }) {
  const { t } = useI18n();
  return (
    <div className="skills-toolbar">
      <label className="skills-search">
        <span className="skills-search-glyph" aria-hidden="true">
          ⌕
        </span>
        <input
          type="search"
          value={flow.state.search}
          placeholder={t('app.search_skills_capabilities_or_authors')}
          onChange={(event) => flow.setSearch(event.target.value)}
        />
      </label>
      <button type="button" className="skills-filter-btn">
        {t('app.filters')}
      </button>
      <button type="button" className="skills-morvane-btn" onClick={onOpenToken}>
        {t('app.configure_morvane_token')}
      </button>
    </div>
  );
}

export default function SkillsSection({ dashboard }) {
  const { t } = useI18n();
  const section = dashboard.skills;
  if (!section) return null;
  const { flow } = section;
  const { sync, category } = flow.state;
  return (
    <div className="skills-page">
      <SkillsToolbar flow={flow} onOpenToken={section.openToken} />
      <div className="dashboard-skill-tags">
        {GRID_CATEGORIES.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={`dashboard-skill-tag${entry.id === category ? ' selected' : ''}`}
            onClick={() => flow.setCategory(entry.id)}
          >
            {t(entry.label)}
          </button>
        ))}
      </div>
      {sync.message && <div className={`skills-sync-note${sync.status === 'error' ? ' error' : ''}`}>{sync.message}</div>}
      <SkillGrid flow={flow} />
    </div>
  );
}

// The hub token dialog, in the page's modal layer.
export function MorvaneTokenDialog({ dashboard }) {
  const { t } = useI18n();
  const section = dashboard.skills;
  if (!section?.token.open) return null;
  const { token } = section;
  const configured = token.status?.configured === true;
  const account = typeof token.status?.accountLabel === 'string' ? token.status.accountLabel.trim() : '';
  const saving = token.state === 'saving';
  const canSave = token.state === 'idle' && token.token.trim() !== '';
  const title = t('app.configure_morvane_token');
  return (
    <div className="modal-backdrop">
      <div className="modal agent-dialog morvane-token-dialog" role="dialog" aria-modal="true" aria-label={title}>
        <div className="morvane-token-dialog-head">
          <h3>{title}</h3>
          <button type="button" className="dialog-close-btn" aria-label={t('app.close')} disabled={saving} onClick={section.closeToken}>
            ×
          </button>
        </div>
        <p className="morvane-token-dialog-description">{t('app.morvane_token_dialog_description')}</p>
        {configured ? (
          <p className="morvane-token-dialog-note error">{t('app.morvane_token_already_configured_prompt')}</p>
        ) : (
          <p className="morvane-token-dialog-note">{t('app.morvane_token_install_on_save_hint')}</p>
        )}
        {account && (
          <p className="morvane-token-dialog-identity">
            {t('app.current_morvane_identity')} {account}
          </p>
        )}
        <label className="morvane-token-field">
          <span>{t('app.morvane_token')}</span>
          <input
            type="password"
            autoComplete="off"
            value={token.token}
            placeholder="mrv_..."
            disabled={token.state === 'loading' || saving}
            onChange={(event) => section.typeToken(event.target.value)}
          />
        </label>
        <p className="morvane-token-dialog-hint">{t('app.morvane_token_input_hint')}</p>
        {token.text && <p className={`morvane-token-dialog-status${token.state === 'error' ? ' error' : ''}`}>{token.text}</p>}
        <div className="morvane-token-dialog-actions">
          {configured ? (
            <button type="button" className="secondary" disabled={saving} onClick={section.keepToken}>
              {t('app.continue_using_current_configuration')}
            </button>
          ) : (
            <button type="button" className="secondary" disabled={saving} onClick={section.closeToken}>
              {t('app.close')}
            </button>
          )}
          <button type="button" className="primary" disabled={!canSave} onClick={section.saveToken}>
            {saving ? t('app.saving') : configured ? t('app.update') : t('app.save_configuration')}
          </button>
        </div>
      </div>
    </div>
  );
}

defineSection('skills', {
  useSection: useSkillsSection,
  Component: SkillsSection,
  Dialog: MorvaneTokenDialog,
  loaders: [
    {
      stamp: 'skills',
      sections: ['skills'],
      delayMs: 180,
      silent: () => true,
      run: (dashboard, { silent }) => dashboard.skills.flow.load({ silent }),
    },
  ],
  refresh: (dashboard) => dashboard.skills.flow.load({ silent: false }),
  status: (dashboard) => sectionStatus('skills', dashboard.record, dashboard.skills?.flow.state.statusById),
  busy: (dashboard) => Boolean(dashboard.skills?.flow.state.loading),
  count: (dashboard, language) => installedCountText(dashboard.skills?.flow.state.installedIds.length ?? 0, language),
});
