// The open instance's dashboard: its figures, the lazy loading of each
// section, the overview and system health loads, and the security repair.
import { startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../backend.js';
import { isRemoteRecord, remoteConnection } from '../lib/connection.js';
import { errorText, invokeWithTimeLimit } from '../lib/calls.js';
import {
  DEFAULT_HEALTH,
  DEFAULT_OVERVIEW,
  OVERVIEW_SKILLS_REQUEST,
  SNAPSHOT_IDS,
  alertFigures,
  appendSourceError,
  errorSummary,
  healthFigures,
  providerStatusChange,
  serviceFigures,
  skillFigures,
  snapshotFigures,
  tokenFigures,
} from './figures.js';
import { enqueueLoad } from './loadQueue.js';
import { allSectionRows } from './sections.js';

export const FRESH_FOR_MS = 300_000;
const STAMPS = ['overview', 'health', 'agents', 'skills', 'backups', 'setup'];
const zeroStamps = () => Object.fromEntries(STAMPS.map((name) => [name, 0]));
export const isFresh = (stamp, now = Date.now()) => stamp > 0 && now - stamp < FRESH_FOR_MS;

const IDLE = Object.freeze({ status: 'idle', message: '' });
const REPAIR_IDLE = Object.freeze({ status: 'idle', message: '', target: null });
const DIALOG_CLOSED = Object.freeze({ open: false, mode: 'manual', target: null, title: '', message: '' });

// A command in its local form, or its remote form with the record's connection
// at the top level of `request`.
function addressed(record, localCommand, remoteCommand, request) {
  if (isRemoteRecord(record)) return [remoteCommand, { request: { ...remoteConnection(record), ...(request ?? {}) } }];
  return [localCommand, request === undefined ? {} : { request }];
}

export function useInstanceDashboard({ page, openCard, wizardOpen, shownSection, records, recordsRef, updateRecord, secretsSettled, t, language, eventHandlers }) {
  const record = useMemo(
    () => (openCard ? records.find((candidate) => candidate?.card?.id === openCard.id) ?? null : null),
    [records, openCard],
  );

  const [overview, setOverview] = useState(DEFAULT_OVERVIEW);
  const [health, setHealth] = useState(DEFAULT_HEALTH);
  const [overviewState, setOverviewState] = useState(IDLE);
  const [healthState, setHealthState] = useState(IDLE);
  const [refreshing, setRefreshing] = useState(false);
  const [healthLoading, setHealthLoading] = useState(false);
  const [sectionRefreshing, setSectionRefreshing] = useState(false);
  const [tokenHelpOpen, setTokenHelpOpen] = useState(false);
  const [repair, setRepair] = useState(REPAIR_IDLE);
  const [repairDialog, setRepairDialog] = useState(DIALOG_CLOSED);

  // What async loads read at the moment they settle.
  const live = useRef({});
  live.current = { openCard, overview, health, t };
  const stamps = useRef(zeroStamps());
  const inFlight = useRef({ overview: false, health: false });
  const generation = useRef(0);
  const queues = useRef({});
  // Sections whose live status maps follow the setup snapshot refreshes.
  const snapshotWatchers = useRef(new Set());

  const currentRecord = useCallback(() => {
    const card = live.current.openCard;
    return card ? recordsRef.current.find((candidate) => candidate?.card?.id === card.id) ?? null : null;
  }, [recordsRef]);

  // A load's result still applies when no other instance was opened meanwhile.
  const stillCurrent = useCallback((gen, card) => generation.current === gen && live.current.openCard === card, []);

  // Another instance (or none): everything of the previous one goes, before the page paints.
  useLayoutEffect(() => {
    generation.current += 1;
    inFlight.current = { overview: false, health: false };
    queues.current = {};
    stamps.current = zeroStamps();
    setOverview(DEFAULT_OVERVIEW);
    setHealth(DEFAULT_HEALTH);
    setOverviewState(IDLE);
    setHealthState(IDLE);
    setRefreshing(false);
    setHealthLoading(false);
    setSectionRefreshing(false);
    setTokenHelpOpen(false);
    setRepair(REPAIR_IDLE);
    setRepairDialog(DIALOG_CLOSED);
  }, [openCard]);

  // A local instance's provider, channel and tool status, into the record's
  // status maps (saved only when a value changes).
  const installType = record?.installType;
  useEffect(() => {
    if (page !== 'instances' || !openCard || installType !== 'local') return undefined;
    let gone = false;
    invoke('load_tarnwick_local_provider_status', { request: SNAPSHOT_IDS }).then(
      (answer) => {
        if (gone) return;
        const current = currentRecord();
        const change = current && providerStatusChange(current, answer);
        if (change) updateRecord({ cardId: openCard.id }, change);
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [page, openCard, installType, currentRecord, updateRecord]);

  // Starts a load that runs once at a time ("overview" or "health"): nothing
  // without a record or while one runs; a loud load of figures never filled
  // shows its loading state. Its `current()` tells whether results still apply.
  const beginLoad = useCallback(
    (kind, silent, figures, setBusy, setState) => {
      if (!currentRecord() || inFlight.current[kind]) return null;
      const gen = generation.current;
      const card = live.current.openCard;
      inFlight.current[kind] = true;
      setBusy(true);
      if (!silent && figures.lastUpdatedMs === null) setState({ status: 'loading', message: '' });
      return { gen, current: () => stillCurrent(gen, card) };
    },
    [currentRecord, stillCurrent],
  );
  const endLoad = useCallback((kind, load, setBusy) => {
    if (generation.current === load.gen) inFlight.current[kind] = false;
    if (load.current()) setBusy(false);
  }, []);

  const merge = useCallback((patch) => startTransition(() => setOverview((previous) => ({ ...previous, ...patch }))), []);

  // ---- The overview: service status, then the setup snapshot, then token
  // use, security alerts and installed skills side by side ----
  const loadOverview = useCallback(
    async ({ silent = true } = {}) => {
      const load = beginLoad('overview', silent, live.current.overview, setRefreshing, setOverviewState);
      if (!load) return;
      const { current } = load;
      const sentence = () => live.current.t('app.failed_to_load_dashboard_data_from_tarnwick');
      const timedOut = () => live.current.t('app.dashboard_request_timed_out');
      let accumulated = '';
      const showAccumulated = () =>
        setOverviewState({ status: 'error', message: `${sentence()} ${errorSummary(accumulated)}`.trim() });
      try {
        await secretsSettled();
        const target = currentRecord();
        if (!target || !current()) return;

        let status;
        try {
          status = await invokeWithTimeLimit(
            ...addressed(target, 'load_tarnwick_dashboard_service_status', 'load_tarnwick_remote_dashboard_service_status'),
            timedOut(),
          );
        } catch (failure) {
          if (current()) setOverviewState({ status: 'error', message: `${sentence()} ${errorText(failure)}`.trim() });
          return;
        }
        if (!current()) return;
        accumulated = appendSourceError(accumulated, status?.sourceError);
        merge({ ...serviceFigures(status, Date.now()), sourceError: accumulated });
        if (accumulated) showAccumulated();
        else setOverviewState(IDLE);

        try {
          const snapshot = await invokeWithTimeLimit(
            ...addressed(target, 'load_tarnwick_local_setup_snapshot', 'load_tarnwick_remote_setup_snapshot', SNAPSHOT_IDS),
            timedOut(),
          );
          if (!current()) return;
          const figures = snapshotFigures(snapshot);
          if (figures) merge(figures);
        } catch (failure) {
          if (!current()) return;
          accumulated = appendSourceError(accumulated, errorText(failure));
          merge({ sourceError: accumulated });
          showAccumulated();
        }

        const part = async (call, figures, loadedFlag, joinsSourceError) => {
          try {
            const answer = await invokeWithTimeLimit(...call, timedOut());
            if (!current()) return;
            if (joinsSourceError) accumulated = appendSourceError(accumulated, answer?.sourceError);
            merge(joinsSourceError ? { ...figures(answer, Date.now()), sourceError: accumulated } : figures(answer, Date.now()));
            if (joinsSourceError && accumulated) showAccumulated();
          } catch (failure) {
            if (!current()) return;
            accumulated = appendSourceError(accumulated, errorText(failure));
            merge({ [loadedFlag]: true, sourceError: accumulated });
            showAccumulated();
          }
        };
        await Promise.all([
          part(
            addressed(target, 'load_tarnwick_dashboard_token_stats', 'load_tarnwick_remote_dashboard_token_stats'),
            tokenFigures,
            'tokenStatsLoaded',
            true,
          ),
          part(
            addressed(target, 'load_tarnwick_dashboard_security_alerts', 'load_tarnwick_remote_dashboard_security_alerts'),
            alertFigures,
            'securityAlertsLoaded',
            true,
          ),
          part(
            addressed(target, 'load_tarnwick_skills_status', 'load_tarnwick_remote_skills_status', OVERVIEW_SKILLS_REQUEST),
            skillFigures,
            'installedSkillsLoaded',
            false,
          ),
        ]);
        if (current()) stamps.current.overview = Date.now();
      } finally {
        endLoad('overview', load, setRefreshing);
      }
    },
    [beginLoad, currentRecord, endLoad, merge, secretsSettled],
  );

  // ---- System health ----
  const loadHealth = useCallback(
    async ({ silent = true } = {}) => {
      const load = beginLoad('health', silent, live.current.health, setHealthLoading, setHealthState);
      if (!load) return;
      const { current } = load;
      try {
        await secretsSettled();
        const target = currentRecord();
        if (!target || !current()) return;
        try {
          const answer = await invokeWithTimeLimit(
            ...addressed(target, 'load_tarnwick_system_health', 'load_tarnwick_remote_system_health'),
            live.current.t('app.dashboard_request_timed_out'),
          );
          if (!current()) return;
          const figures = healthFigures(answer, Date.now());
          startTransition(() => setHealth(figures));
          setHealthState(figures.sourceError ? { status: 'error', message: figures.sourceError } : IDLE);
          stamps.current.health = Date.now();
        } catch (failure) {
          if (!current()) return;
          const text = errorText(failure);
          setHealthState({ status: 'error', message: text });
          startTransition(() => setHealth((previous) => ({ ...previous, sourceError: text })));
        }
      } finally {
        endLoad('health', load, setHealthLoading);
      }
    },
    [beginLoad, currentRecord, endLoad, secretsSettled],
  );

  // ---- Security repair ----
  const askRepair = useCallback(
    (target) =>
      setRepairDialog({
        open: true,
        mode: 'auto-fix',
        target: target ?? 'all',
        title: 'app.security_auto_fix_title',
        message: 'app.security_auto_fix_warning',
      }),
    [],
  );
  const showManualRepair = useCallback(
    () =>
      setRepairDialog({ open: true, mode: 'manual', target: null, title: 'app.manual_repair', message: 'app.manual_security_repair_notice' }),
    [],
  );
  const cancelRepair = useCallback(() => setRepairDialog(DIALOG_CLOSED), []);

  const runRepair = useCallback(
    async (target) => {
      const subject = currentRecord();
      if (subject?.installType !== 'local') {
        setRepair({ status: 'error', message: live.current.t('app.local_security_repair_is_only_available_for_local_installation_mode'), target: null });
        return;
      }
      const gen = generation.current;
      setRepair({ status: 'running', message: '', target });
      try {
        const answer = await invoke('repair_tarnwick_security_config_with_request', { request: {} });
        if (generation.current !== gen) return;
        const message = typeof answer?.message === 'string' ? answer.message.trim() : '';
        setRepair({ status: 'success', message: message || live.current.t('app.security_repair_completed'), target: null });
        loadOverview({ silent: true });
      } catch (failure) {
        if (generation.current !== gen) return;
        setRepair({
          status: 'error',
          message: `${live.current.t('app.failed_to_repair_security_settings')} ${errorText(failure)}`.trim(),
          target: null,
        });
      }
    },
    [currentRecord, loadOverview],
  );

  const confirmRepair = useCallback(() => {
    const dialog = repairDialog;
    setRepairDialog(DIALOG_CLOSED);
    if (dialog.mode === 'auto-fix') runRepair(dialog.target ?? 'all');
  }, [repairDialog, runRepair]);

  // Runs `task` after the queued loads of the same name (see loadQueue.js).
  const enqueue = useCallback((name, task) => {
    const gen = generation.current;
    return enqueueLoad(queues.current, name, task, () => generation.current === gen);
  }, []);

  // Changes the open instance's record (nothing when none is open).
  const updateOpenRecord = useCallback(
    (change) => {
      const card = live.current.openCard;
      if (card) updateRecord({ cardId: card.id }, change);
    },
    [updateRecord],
  );
  const isOpenCard = useCallback((card) => live.current.openCard === card, []);

  const dashboard = {
    record,
    t,
    language,
    secretsSettled,
    currentRecord,
    updateRecord: updateOpenRecord,
    isOpenCard,
    snapshotWatchers: snapshotWatchers.current,
    eventHandlers,
    enqueue,
    generation,
    stillCurrent,
    card: openCard,
    overview,
    health,
    overviewState,
    healthState,
    refreshing,
    healthLoading,
    sectionRefreshing,
    tokenHelpOpen,
    setTokenHelpOpen,
    repair,
    repairDialog,
    askRepair,
    showManualRepair,
    cancelRepair,
    confirmRepair,
    loadOverview,
    loadHealth,
    stamps,
  };
  const dashboardRef = useRef(dashboard);
  dashboardRef.current = dashboard;
  // The sections' own state, kept while the instance is open (the rows are
  // registered when their modules load, so the same hooks run every time).
  for (const row of allSectionRows()) {
    if (row.useSection) dashboard[row.id] = row.useSection(dashboard, dashboardRef);
  }

  // ---- Lazy loading: the shown section's loads, after their delay, unless fresh ----
  // Timers armed as part of the change that shows the section.
  const active = page === 'instances' && Boolean(openCard) && !wizardOpen;
  useLayoutEffect(() => {
    if (!active) return undefined;
    const timers = [];
    for (const row of allSectionRows()) {
      for (const loader of row.loaders ?? []) {
        if (!loader.sections.includes(shownSection)) continue;
        const due = () => !isFresh(stamps.current[loader.stamp]) || Boolean(loader.dueWhenFresh?.(dashboardRef.current));
        if (!due()) continue;
        timers.push(
          setTimeout(() => {
            if (!due()) return;
            const current = dashboardRef.current;
            loader.run(current, { silent: loader.silent(current), fresh: isFresh(stamps.current[loader.stamp]) });
          }, loader.delayMs),
        );
      }
    }
    return () => timers.forEach(clearTimeout);
  }, [active, openCard, shownSection, record]);

  // The header's refresh button: one refresh at a time.
  const refreshSection = useCallback(async (refresh) => {
    setSectionRefreshing(true);
    try {
      await refresh(dashboardRef.current);
    } finally {
      setSectionRefreshing(false);
    }
  }, []);
  dashboard.refreshSection = refreshSection;

  return dashboard;
}
