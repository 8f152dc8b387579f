// The Backup section's state and its calls: the list (for "vps" records the
// host's archives and the local mirror), create, inspect, restore, delete.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { invoke } from '../../backend.js';
import { errorText } from '../../lib/calls.js';
import { isRemoteRecord } from '../../lib/connection.js';
import {
  COMPONENTS,
  createRequest,
  deleteRequest,
  inFixedOrder,
  inspectRequest,
  listLocalRequest,
  listRemoteRequest,
  localListing,
  mergedListing,
  restoreRequest,
  rowKey,
  toggleAll,
  toggleComponent,
} from './backupRules.js';

const LIST_IDLE = Object.freeze({ status: 'idle', message: '' });
const OPERATION_IDLE = Object.freeze({ status: 'idle', message: '', restoringKey: null, deletingKey: null });
const CONTENT_CLOSED = Object.freeze({
  open: false,
  mode: 'create',
  row: null,
  loading: false,
  available: COMPONENTS,
  selected: COMPONENTS,
  message: '',
});
const CONFIRM_CLOSED = Object.freeze({ open: false, row: null, components: [] });
const PROGRESS_CLOSED = Object.freeze({ open: false, operation: 'backup', state: 'running', message: '' });

const answerMessage = (answer) => (typeof answer?.message === 'string' ? answer.message.trim() : '');

export function useBackup({ page, openCard, dashboard, shownSection, recordsRef, secretsSettled, t }) {
  const [rows, setRows] = useState([]);
  const [folders, setFolders] = useState({ localDir: '', remoteDir: '' });
  const [list, setList] = useState(LIST_IDLE);
  const [refreshing, setRefreshing] = useState(false);
  const [operation, setOperation] = useState(OPERATION_IDLE);
  const [deletePrompt, setDeletePrompt] = useState(null);
  const [content, setContent] = useState(CONTENT_CLOSED);
  const [confirm, setConfirm] = useState(CONFIRM_CLOSED);
  const [progress, setProgress] = useState(PROGRESS_CLOSED);

  const live = useRef({});
  live.current = { openCard, dashboard, shownSection, t, rows };
  // Raised at every reset: answers of calls made before it change nothing.
  const epoch = useRef(0);

  useLayoutEffect(() => {
    epoch.current += 1;
    setRows([]);
    setFolders({ localDir: '', remoteDir: '' });
    setList(LIST_IDLE);
    setRefreshing(false);
    setOperation(OPERATION_IDLE);
    setDeletePrompt(null);
    setContent(CONTENT_CLOSED);
    setConfirm(CONFIRM_CLOSED);
    setProgress(PROGRESS_CLOSED);
  }, [page, openCard]);

  // The open record as the store holds it now (with its secrets once they are read).
  const currentRecord = useCallback(() => {
    const card = live.current.openCard;
    return card ? recordsRef.current.find((candidate) => candidate?.card?.id === card.id) ?? null : null;
  }, [recordsRef]);

  // The record for a call, after the secrets when it sends its connection; null
  // when another instance was opened meanwhile.
  const begin = useCallback(async () => {
    const mark = epoch.current;
    const record = currentRecord();
    if (!record) return null;
    if (isRemoteRecord(record)) await secretsSettled();
    if (epoch.current !== mark) return null;
    return { record: currentRecord() ?? record, current: () => epoch.current === mark };
  }, [currentRecord, secretsSettled]);

  const loadList = useCallback(
    async ({ silent = true } = {}) => {
      const mark = epoch.current;
      if (!currentRecord()) return;
      setRefreshing(true);
      if (!silent && live.current.rows.length === 0) setList({ status: 'loading', message: '' });
      try {
        const call = await begin();
        if (!call) return;
        const { record, current } = call;
        let listing;
        try {
          if (isRemoteRecord(record)) {
            const [remoteAnswer, localAnswer] = await Promise.all([
              invoke('list_tarnwick_backups', { request: listRemoteRequest(record) }),
              invoke('list_tarnwick_backups', { request: listLocalRequest(record) }),
            ]);
            listing = mergedListing(remoteAnswer, localAnswer);
          } else {
            listing = localListing(await invoke('list_tarnwick_backups', { request: listLocalRequest(record) }));
          }
        } catch (failure) {
          if (current()) {
            setList({ status: 'error', message: `${live.current.t('app.failed_to_load_backup_list')} ${errorText(failure)}`.trim() });
          }
          return;
        }
        if (!current()) return;
        setRows(listing.rows);
        setFolders({ localDir: listing.localDir, remoteDir: listing.remoteDir });
        setList(LIST_IDLE);
        live.current.dashboard.stamps.current.backups = Date.now();
      } finally {
        if (epoch.current === mark) setRefreshing(false);
      }
    },
    [begin, currentRecord],
  );

  // ---- The content dialog ----
  const openCreate = useCallback(() => setContent({ ...CONTENT_CLOSED, open: true }), []);

  const openRestore = useCallback(
    async (row) => {
      const dialog = { ...CONTENT_CLOSED, open: true, mode: 'restore', row, loading: true, available: [], selected: [] };
      setContent(dialog);
      // The answer belongs to this opening of the dialog only.
      const mine = (previous) => previous.open && previous.mode === 'restore' && previous.row === row;
      const call = await begin();
      if (!call) return;
      try {
        const answer = await invoke('inspect_tarnwick_backup', { request: inspectRequest(call.record, row) });
        if (!call.current()) return;
        const available = inFixedOrder(answer?.availableComponents);
        setContent((previous) => (mine(previous) ? { ...previous, loading: false, available, selected: available } : previous));
      } catch (failure) {
        if (!call.current()) return;
        setContent((previous) => (mine(previous) ? { ...previous, loading: false, message: errorText(failure) } : previous));
      }
    },
    [begin],
  );

  const toggle = useCallback(
    (component) => setContent((previous) => ({ ...previous, selected: toggleComponent(previous.selected, component), message: '' })),
    [],
  );
  const toggleEverything = useCallback(
    () => setContent((previous) => ({ ...previous, selected: toggleAll(previous.available, previous.selected), message: '' })),
    [],
  );
  const closeContent = useCallback(() => setContent(CONTENT_CLOSED), []);

  const create = useCallback(
    async (components) => {
      const { t: tr } = live.current;
      setOperation((previous) => ({ ...previous, status: 'running', message: '' }));
      setProgress({ open: true, operation: 'backup', state: 'running', message: tr('app.backup_in_progress') });
      const call = await begin();
      if (!call) return;
      try {
        const answer = await invoke('create_tarnwick_backup', { request: createRequest(call.record, components) });
        if (!call.current()) return;
        setOperation((previous) => ({ ...previous, status: 'success' }));
        setProgress({
          open: true,
          operation: 'backup',
          state: 'success',
          message: answerMessage(answer) || live.current.t('app.backup_completed_successfully'),
        });
        loadList({ silent: true });
      } catch (failure) {
        if (!call.current()) return;
        const message = `${live.current.t('app.failed_to_create_backup')} ${errorText(failure)}`.trim();
        setOperation((previous) => ({ ...previous, status: 'error', message }));
        setProgress({ open: true, operation: 'backup', state: 'error', message });
      }
    },
    [begin, loadList],
  );

  const confirmContent = useCallback(() => {
    const dialog = content;
    if (!dialog.open || dialog.loading) return;
    if (dialog.selected.length === 0) {
      setContent({ ...dialog, message: live.current.t('app.no_backup_content_selected') });
      return;
    }
    setContent(CONTENT_CLOSED);
    if (dialog.mode === 'create') create(dialog.selected);
    else setConfirm({ open: true, row: dialog.row, components: dialog.selected });
  }, [content, create]);

  // ---- Restore ----
  const cancelRestore = useCallback(() => setConfirm(CONFIRM_CLOSED), []);

  const restore = useCallback(async () => {
    const { row, components } = confirm;
    if (!row) return;
    const key = rowKey(row);
    setOperation((previous) => ({ ...previous, restoringKey: key, message: '' }));
    setProgress({ open: true, operation: 'restore', state: 'running', message: live.current.t('app.restoring') });
    setConfirm(CONFIRM_CLOSED);
    const call = await begin();
    if (!call) return;
    try {
      const answer = await invoke('restore_tarnwick_backup', { request: restoreRequest(call.record, row, components) });
      if (!call.current()) return;
      const message = answerMessage(answer) || live.current.t('app.restore_completed');
      setOperation((previous) => ({ ...previous, message }));
      setProgress({ open: true, operation: 'restore', state: 'success', message });
      await loadList({ silent: true });
      if (!call.current()) return;
      // Restored data shows on the overview and the security findings at once.
      const { shownSection: section, dashboard: frame } = live.current;
      if (section === 'dashboard' || section === 'security') frame.loadOverview({ silent: true });
      if (section === 'dashboard') frame.loadHealth({ silent: true });
    } catch (failure) {
      if (!call.current()) return;
      const message = `${live.current.t('app.failed_to_restore_backup')} ${errorText(failure)}`.trim();
      setOperation((previous) => ({ ...previous, message }));
      setProgress({ open: true, operation: 'restore', state: 'error', message });
    } finally {
      if (call.current()) setOperation((previous) => ({ ...previous, restoringKey: null }));
    }
  }, [begin, confirm, loadList]);

  // ---- Delete ----
  const askDelete = useCallback((row) => setDeletePrompt(row), []);
  const cancelDelete = useCallback(() => setDeletePrompt(null), []);

  const remove = useCallback(async () => {
    const row = deletePrompt;
    if (!row) return;
    setDeletePrompt(null);
    setOperation((previous) => ({ ...previous, deletingKey: rowKey(row), message: '' }));
    const call = await begin();
    if (!call) return;
    try {
      const answer = await invoke('delete_tarnwick_backup', { request: deleteRequest(call.record, row) });
      if (!call.current()) return;
      setOperation((previous) => ({
        ...previous,
        message: answerMessage(answer) || live.current.t('app.backup_deleted_successfully'),
      }));
      loadList({ silent: true });
    } catch (failure) {
      if (!call.current()) return;
      setOperation((previous) => ({
        ...previous,
        message: `${live.current.t('app.failed_to_delete_backup')} ${errorText(failure)}`.trim(),
      }));
    } finally {
      if (call.current()) setOperation((previous) => ({ ...previous, deletingKey: null }));
    }
  }, [begin, deletePrompt, loadList]);

  // The progress dialog's "Confirm", shown once the operation has ended.
  const closeProgress = useCallback(() => {
    setProgress(PROGRESS_CLOSED);
    setOperation((previous) => ({ ...previous, status: 'idle' }));
  }, []);

  const creating = operation.status === 'running';
  const busy = creating || operation.restoringKey !== null || operation.deletingKey !== null;

  return {
    rows,
    folders,
    list,
    refreshing,
    operation,
    creating,
    busy,
    content,
    confirm,
    progress,
    deletePrompt,
    loadList,
    openCreate,
    openRestore,
    toggle,
    toggleEverything,
    closeContent,
    confirmContent,
    cancelRestore,
    restore,
    askDelete,
    cancelDelete,
    remove,
    closeProgress,
  };
}
