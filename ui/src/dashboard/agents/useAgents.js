// The Agents section's state: the runtime's list for the open instance (merged
// into the record), its status and message.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { invoke } from '../../backend.js';
import { errorText } from '../../lib/calls.js';
import { isRemoteRecord, remoteConnection, remoteMember } from '../../lib/connection.js';
import { recordAgents } from '../../store/instanceRecords.js';
import {
  createForm,
  createdEntry,
  editForm,
  editedEntry,
  formOutcome,
  mapRuntimeAgents,
  modelCandidates,
  sameName,
} from './agentRules.js';

const IDLE = Object.freeze({ status: 'idle', message: '' });
const DIALOG_CLOSED = Object.freeze({ open: false, mode: 'create', editId: null, editName: '', form: null, status: 'idle', message: '' });
const PICKER_CLOSED = Object.freeze({ open: false, selection: [] });

export function useAgents({ page, openCard, shownSection, dashboard, recordsRef, updateRecord, secretsSettled, t, language }) {
  const [runtimeList, setRuntimeList] = useState(null);
  const [state, setState] = useState(IDLE);
  const [dialog, setDialog] = useState(DIALOG_CLOSED);
  const [picker, setPicker] = useState(PICKER_CLOSED);
  const [deletePrompt, setDeletePrompt] = useState(null);
  const [detailsKey, setDetailsKey] = useState(null);
  const live = useRef({});
  live.current = { openCard, dashboard, t, language, runtimeList, dialog, picker, deletePrompt };

  // Another instance, another page, or leaving the section: the runtime list and messages go.
  const leftSection = shownSection !== 'agents';
  useLayoutEffect(() => {
    setRuntimeList(null);
    setState(IDLE);
    setDialog(DIALOG_CLOSED);
    setPicker(PICKER_CLOSED);
    setDeletePrompt(null);
    setDetailsKey(null);
  }, [page, openCard, leftSection]);

  const currentRecord = useCallback(() => {
    const card = live.current.openCard;
    return card ? recordsRef.current.find((candidate) => candidate?.card?.id === card.id) ?? null : null;
  }, [recordsRef]);

  const shownAgents = (record) => runtimeList ?? recordAgents(record);

  // One load at a time, after the ones queued before it.
  const loadList = useCallback(
    ({ silent = true, record: given } = {}) =>
      live.current.dashboard.enqueue('agents', async () => {
        const card = live.current.openCard;
        const stillOpen = () => live.current.openCard === card;
        let record = given ?? currentRecord();
        if (!record) return;
        const shown = live.current.runtimeList ?? recordAgents(record);
        if (!silent && shown.length === 0) setState({ status: 'loading', message: live.current.t('app.syncing_agents_from_tarnwick') });
        try {
          if (isRemoteRecord(record)) {
            await secretsSettled();
            record = recordsRef.current.find((candidate) => candidate?.id === record.id) ?? record;
          }
          const answer = isRemoteRecord(record)
            ? await invoke('load_tarnwick_remote_agents_list', { request: remoteConnection(record) })
            : await invoke('load_tarnwick_agents_list');
          const mapped = mapRuntimeAgents(answer, record);
          updateRecord({ cardId: record.card?.id }, (stored) =>
            JSON.stringify(stored.agents ?? null) === JSON.stringify(mapped) ? stored : { ...stored, agents: mapped },
          );
          if (!stillOpen()) return;
          live.current.dashboard.stamps.current.agents = Date.now();
          setRuntimeList(mapped);
          setState({ status: 'idle', message: silent ? '' : live.current.t('app.agents_loaded_from_tarnwick') });
        } catch {
          if (!stillOpen()) return;
          setRuntimeList(null);
          setState({ status: 'error', message: live.current.t('app.failed_to_load_agents_from_tarnwick_showing_local_record_data') });
        }
      }),
    [currentRecord, recordsRef, secretsSettled, updateRecord],
  );

  // ---- The create and edit dialog ----
  const openCreate = useCallback(() => {
    const record = currentRecord();
    if (!record) return;
    setDialog({ ...DIALOG_CLOSED, open: true, form: createForm(record) });
  }, [currentRecord]);

  const openEdit = useCallback(
    (agent) => {
      const record = currentRecord();
      if (!record) return;
      setDialog({ ...DIALOG_CLOSED, open: true, mode: 'edit', editId: agent.id, editName: String(agent.name ?? ''), form: editForm(record, agent) });
    },
    [currentRecord],
  );

  const changeForm = useCallback((patch) => setDialog((previous) => ({ ...previous, form: { ...previous.form, ...patch } })), []);

  // A provider keeps the model when it offers it, else takes its first candidate.
  const chooseProvider = useCallback(
    (providerId) =>
      setDialog((previous) => {
        const candidates = modelCandidates(currentRecord(), providerId);
        const modelId = candidates.includes(previous.form.modelId) ? previous.form.modelId : candidates[0] ?? '';
        return { ...previous, form: { ...previous.form, modelProvider: providerId, modelId } };
      }),
    [currentRecord],
  );

  const closeDialog = useCallback(() => {
    setDialog(DIALOG_CLOSED);
    setPicker(PICKER_CLOSED);
  }, []);

  // Replaces the record's list (the built-in default agent counts as its list when it has none).
  const changeAgents = useCallback(
    (record, change) => {
      const next = change(recordAgents(record));
      updateRecord({ id: record.id }, (stored) => ({ ...stored, agents: next }));
      return recordsRef.current.find((candidate) => candidate?.id === record.id) ?? { ...record, agents: next };
    },
    [recordsRef, updateRecord],
  );

  const save = useCallback(async () => {
    const current = live.current.dialog;
    let record = currentRecord();
    if (!current.open || !record || current.status === 'creating') return;
    const outcome = formOutcome(record, current.form, live.current.language);
    if (current.mode === 'edit') {
      const matches = (entry) => entry.id === current.editId || sameName(entry.name, current.editName);
      changeAgents(record, (list) => list.map((entry) => (matches(entry) ? editedEntry(entry, outcome) : entry)));
      setRuntimeList((list) =>
        list?.map((entry) =>
          matches(entry) || sameName(entry.name, current.editId) || sameName(entry.name, outcome.name) ? editedEntry(entry, outcome) : entry,
        ) ?? list,
      );
      setState((previous) => ({ ...previous, message: '' }));
      setDetailsKey(null);
      closeDialog();
      return;
    }
    setDialog((previous) => ({ ...previous, status: 'creating', message: live.current.t('app.creating_agent') }));
    try {
      if (isRemoteRecord(record)) {
        await secretsSettled();
        record = currentRecord() ?? record;
      }
      const request = { agentId: outcome.name, workspace: outcome.workspace, agentDir: outcome.agentDir, bindings: outcome.linked };
      if (outcome.model) request.model = outcome.model;
      Object.assign(request, remoteMember(record));
      await invoke('create_tarnwick_agent', { request });
      const entry = createdEntry(outcome);
      const updated = changeAgents(record, (list) => [entry, ...list.filter((other) => !sameName(other.name, entry.name))]);
      setDialog((previous) => ({ ...previous, status: 'idle', message: live.current.t('app.agent_created_and_synced_from_tarnwick') }));
      closeDialog();
      await loadList({ silent: false, record: updated });
      setState((previous) => ({ ...previous, message: '' }));
      setDetailsKey({ id: entry.id, name: entry.name });
    } catch (failure) {
      setDialog((previous) => ({
        ...previous,
        status: 'error',
        message: `${live.current.t('app.failed_to_create_tarnwick_agent')} ${errorText(failure)}`.trim(),
      }));
    }
  }, [changeAgents, closeDialog, currentRecord, loadList, secretsSettled]);

  // ---- The channel picker ----
  const openPicker = useCallback(() => setPicker({ open: true, selection: [...(live.current.dialog.form?.linkedChannelProviders ?? [])] }), []);
  const togglePicked = useCallback(
    (id) => setPicker((previous) => ({ ...previous, selection: previous.selection.includes(id) ? previous.selection.filter((c) => c !== id) : [...previous.selection, id] })),
    [],
  );
  const confirmPicker = useCallback(() => {
    changeForm({ linkedChannelProviders: live.current.picker.selection });
    setPicker(PICKER_CLOSED);
  }, [changeForm]);
  const cancelPicker = useCallback(() => setPicker(PICKER_CLOSED), []);

  // ---- Delete ----
  const askDelete = useCallback(() => {
    const current = live.current.dialog;
    const name = current.editName || current.form?.agentName || '';
    setDeletePrompt({ name, editId: current.editId, status: 'idle', message: '' });
  }, []);
  const cancelDelete = useCallback(() => setDeletePrompt(null), []);
  const confirmDelete = useCallback(async () => {
    const prompt = live.current.deletePrompt;
    let record = currentRecord();
    if (!prompt || !record) return;
    setDeletePrompt({ ...prompt, status: 'deleting', message: '' });
    try {
      if (isRemoteRecord(record)) {
        await secretsSettled();
        record = currentRecord() ?? record;
      }
      const request = { agentId: prompt.name };
      Object.assign(request, remoteMember(record));
      await invoke('delete_tarnwick_agent', { request });
      const gone = (entry) => entry.id === prompt.editId || sameName(entry.name, prompt.name);
      const updated = changeAgents(record, (list) => list.filter((entry) => !gone(entry)));
      setRuntimeList((list) => list?.filter((entry) => !gone(entry)) ?? list);
      setDetailsKey((key) => (key && sameName(key.name, prompt.name) ? null : key));
      setDeletePrompt(null);
      closeDialog();
      loadList({ silent: false, record: updated });
    } catch (failure) {
      setDeletePrompt({ ...prompt, status: 'error', message: `${live.current.t('app.failed_to_delete_tarnwick_agent')} ${errorText(failure)}`.trim() });
    }
  }, [changeAgents, closeDialog, currentRecord, loadList, secretsSettled]);

  // ---- Details: the shown entry of the same id, else of the same name ----
  const openDetails = useCallback((agent) => setDetailsKey({ id: agent.id, name: agent.name }), []);
  const closeDetails = useCallback(() => setDetailsKey(null), []);
  const detailsOf = (record) => {
    if (!detailsKey) return null;
    const list = shownAgents(record);
    return list.find((entry) => entry.id === detailsKey.id) ?? list.find((entry) => sameName(entry.name, detailsKey.name)) ?? null;
  };

  return {
    runtimeList,
    state,
    shownAgents,
    loadList,
    dialog,
    picker,
    deletePrompt,
    detailsOf,
    openCreate,
    openEdit,
    changeForm,
    chooseProvider,
    closeDialog,
    save,
    openPicker,
    togglePicked,
    confirmPicker,
    cancelPicker,
    askDelete,
    cancelDelete,
    confirmDelete,
    openDetails,
    closeDetails,
  };
}
