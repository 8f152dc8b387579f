// Uninstalling the runtime from the open instance (with its progress dialog and
// the question what becomes of the record) and the upgrade dialog.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { invoke } from '../../backend.js';
import { errorText, invokeWithTimeLimit } from '../../lib/calls.js';
import { isRemoteRecord } from '../../lib/connection.js';
import { findRecordForCard } from '../../pages/instances/cards.js';
import {
  UNINSTALL_START,
  UNINSTALL_TICK_MS,
  markUninstalled,
  nextUninstallProgress,
  uninstallCall,
  upgradeCall,
  upgradeTargetVersion,
} from './lifecycleRules.js';

const UNINSTALL_IDLE = Object.freeze({ status: 'idle', message: '' });
const PROGRESS_CLOSED = Object.freeze({ open: false, state: 'running', progress: 0, message: '' });
const answerMessage = (answer) => (typeof answer?.message === 'string' ? answer.message.trim() : '');

export function useLifecycle({ page, openCard, dashboard, recordsRef, updateRecord, commitRecords, closeDashboard, selectSection, secretsSettled, t }) {
  const [uninstall, setUninstall] = useState(UNINSTALL_IDLE);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [progress, setProgress] = useState(PROGRESS_CLOSED);
  const [uninstalledRecord, setUninstalledRecord] = useState(null);
  const [upgrade, setUpgrade] = useState(null);

  const live = useRef({});
  live.current = { openCard, dashboard, t };
  const epoch = useRef(0);
  const timer = useRef(null);
  const stopTimer = () => {
    clearInterval(timer.current);
    timer.current = null;
  };

  // Leaving the instance (or the page) puts every dialog away.
  useLayoutEffect(() => {
    epoch.current += 1;
    stopTimer();
    setUninstall(UNINSTALL_IDLE);
    setConfirmOpen(false);
    setProgress(PROGRESS_CLOSED);
    setUninstalledRecord(null);
  }, [page, openCard]);
  // The upgrade dialog stays through a visit to another page, not another instance.
  const upgradeEpoch = useRef(0);
  useLayoutEffect(() => {
    upgradeEpoch.current += 1;
    setUpgrade(null);
  }, [openCard]);
  useEffect(() => stopTimer, []);

  // The open card's record, else the first with its title or host.
  const currentRecord = useCallback(() => findRecordForCard(recordsRef.current, live.current.openCard), [recordsRef]);
  const failNoRecord = () =>
    setUninstall({ status: 'error', message: live.current.t('app.failed_to_locate_current_instance_record') });

  // ---- Uninstall ----
  const askUninstall = useCallback(() => {
    if (!currentRecord()) failNoRecord();
    else setConfirmOpen(true);
  }, [currentRecord]);
  const cancelUninstall = useCallback(() => setConfirmOpen(false), []);

  const runUninstall = useCallback(async () => {
    const found = currentRecord();
    setConfirmOpen(false);
    if (!found) {
      failNoRecord();
      return;
    }
    const mark = epoch.current;
    const current = () => epoch.current === mark;
    setUninstall({ status: 'running', message: '' });
    setProgress({ open: true, state: 'running', progress: UNINSTALL_START, message: live.current.t('app.uninstalling_tarnwick') });
    stopTimer();
    timer.current = setInterval(
      () => setProgress((previous) => (previous.state === 'running' ? { ...previous, progress: nextUninstallProgress(previous.progress) } : previous)),
      UNINSTALL_TICK_MS,
    );
    try {
      if (isRemoteRecord(found)) await secretsSettled();
      const record = recordsRef.current.find((candidate) => candidate?.id === found.id) ?? found;
      const answer = await invoke(...uninstallCall(record));
      // The runtime is gone whatever the screen shows by now: the record says so.
      updateRecord({ id: record.id }, markUninstalled);
      if (!current()) return;
      stopTimer();
      const message = answerMessage(answer);
      setUninstall({ status: 'success', message: message || live.current.t('app.tarnwick_uninstalled_successfully') });
      setProgress({ open: true, state: 'success', progress: 100, message: message || live.current.t('app.uninstall_completed') });
      setUninstalledRecord(record.id);
    } catch (failure) {
      if (!current()) return;
      stopTimer();
      const message = `${live.current.t('app.failed_to_uninstall_tarnwick')} ${errorText(failure)}`.trim();
      setUninstall({ status: 'error', message });
      setProgress({ open: true, state: 'error', progress: 100, message });
    }
  }, [currentRecord, recordsRef, secretsSettled, updateRecord]);

  const closeProgress = useCallback(() => {
    setProgress(PROGRESS_CLOSED);
    setUninstall((previous) => (previous.status === 'error' ? UNINSTALL_IDLE : previous));
  }, []);

  // "Keep record" or "Delete record"; either way back to the card list.
  const answerRecordQuestion = useCallback(
    (choice) => {
      const id = uninstalledRecord;
      if (choice === 'delete' && id) commitRecords(recordsRef.current.filter((record) => record?.id !== id));
      setUninstalledRecord(null);
      setUninstall(UNINSTALL_IDLE);
      closeDashboard();
    },
    [closeDashboard, commitRecords, recordsRef, uninstalledRecord],
  );

  // ---- Upgrade ----
  const openUpgrade = useCallback(
    (version) => {
      if (!currentRecord() || !version) return;
      setUpgrade({ phase: 'confirm', targetVersion: upgradeTargetVersion(version), message: null });
    },
    [currentRecord],
  );
  const closeUpgrade = useCallback(() => setUpgrade(null), []);
  const closeUpgradeAndRefresh = useCallback(() => {
    setUpgrade(null);
    live.current.dashboard.loadOverview({ silent: true });
  }, []);
  const openBackupFromUpgrade = useCallback(() => {
    setUpgrade(null);
    selectSection('backup');
  }, [selectSection]);

  const startUpgrade = useCallback(async () => {
    const found = currentRecord();
    if (!upgrade || !found) return;
    if (!upgradeCall(found)) {
      setUpgrade((previous) => previous && { ...previous, phase: 'error', message: live.current.t('app.tarnwick_upgrade_remote_windows_unsupported') });
      return;
    }
    const mark = upgradeEpoch.current;
    const current = () => upgradeEpoch.current === mark;
    setUpgrade((previous) => previous && { ...previous, phase: 'running', message: null });
    try {
      if (isRemoteRecord(found)) await secretsSettled();
      const record = recordsRef.current.find((candidate) => candidate?.id === found.id) ?? found;
      const answer = await invokeWithTimeLimit('upgrade_tarnwick_runtime', upgradeCall(record), live.current.t('app.dashboard_request_timed_out'));
      if (!current()) return;
      setUpgrade((previous) => previous && { ...previous, phase: 'done', message: typeof answer?.message === 'string' ? answer.message : null });
      live.current.dashboard.loadOverview({ silent: true });
    } catch (failure) {
      if (!current()) return;
      setUpgrade((previous) => previous && { ...previous, phase: 'error', message: errorText(failure) });
    }
  }, [currentRecord, recordsRef, secretsSettled, upgrade]);

  // The uninstalled record the question names.
  const questionRecord = useCallback(
    () => recordsRef.current.find((record) => record?.id === uninstalledRecord) ?? null,
    [recordsRef, uninstalledRecord],
  );

  return {
    currentRecord,
    questionRecord,
    uninstall,
    confirmOpen,
    progress,
    uninstalledRecord,
    askUninstall,
    cancelUninstall,
    runUninstall,
    closeProgress,
    answerRecordQuestion,
    upgrade,
    openUpgrade,
    closeUpgrade,
    closeUpgradeAndRefresh,
    openBackupFromUpgrade,
    startUpgrade,
  };
}
