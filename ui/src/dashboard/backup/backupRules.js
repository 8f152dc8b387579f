// What the Backup section derives from the open record and the back end's
// answers: the content components, the rows of the list, their contents, and
// the request each backup command gets.
import { remoteConnection, remoteMember } from '../../lib/connection.js';

// The content of an archive, in the one order every list and request keeps.
export const COMPONENTS = ['config', 'skills', 'workspace', 'sessions', 'credentials'];

export const COMPONENT_TEXTS = {
  config: { label: 'app.configuration_files', description: 'app.backup_item_desc_config' },
  skills: { label: 'app.skills', description: 'app.backup_item_desc_skills' },
  workspace: { label: 'app.workspace', description: 'app.backup_item_desc_workspace' },
  sessions: { label: 'app.session_data', description: 'app.backup_item_desc_sessions' },
  credentials: { label: 'app.login_credentials', description: 'app.backup_item_desc_credentials' },
};

// The components of a list that are known, in the fixed order.
export const inFixedOrder = (components) =>
  COMPONENTS.filter((component) => Array.isArray(components) && components.includes(component));

// Ticking a component: on or off, the selection staying in the fixed order.
export function toggleComponent(selected, component) {
  const next = selected.includes(component) ? selected.filter((c) => c !== component) : [...selected, component];
  return inFixedOrder(next);
}

// Every available component selected (at least one).
export const allSelected = (available, selected) =>
  available.length > 0 && available.every((component) => selected.includes(component));

// The "All data" box: clears a full selection, otherwise selects everything available.
export const toggleAll = (available, selected) => (allSelected(available, selected) ? [] : inFixedOrder(available));

// ---- Rows ----

export const rowKey = (row) => `${row.source}:${row.fileName}`;

const markRows = (answer, source) =>
  (Array.isArray(answer?.backups) ? answer.backups : []).map((item) => ({ ...item, source }));

const trimmedText = (value) => (typeof value === 'string' ? value.trim() : '');
const createdAt = (row) => {
  const value = Number(row?.createdAtMs);
  return Number.isFinite(value) ? value : 0;
};
const text = (value) => (typeof value === 'string' ? value : String(value ?? ''));

// Newest first, then by file name, then by source ("local" before "remote").
export function compareRows(a, b) {
  return (
    createdAt(b) - createdAt(a) ||
    text(a.fileName).localeCompare(text(b.fileName)) ||
    text(a.source).localeCompare(text(b.source))
  );
}

// The list of a local record: the answer's rows in the order they came.
export function localListing(answer) {
  return { rows: markRows(answer, 'local'), localDir: trimmedText(answer?.backupDir), remoteDir: '' };
}

// The list of a record reached by SSH: the host's archives and the local
// mirror copies together, sorted.
export function mergedListing(remoteAnswer, localAnswer) {
  const rows = [...markRows(remoteAnswer, 'remote'), ...markRows(localAnswer, 'local')].sort(compareRows);
  return { rows, localDir: trimmedText(localAnswer?.backupDir), remoteDir: trimmedText(remoteAnswer?.backupDir) };
}

// What the contents cell shows: "none", "all", or one badge per component
// (unknown components show their own text).
export function rowContents(row) {
  const listed = Array.isArray(row?.availableComponents) ? row.availableComponents : [];
  const known = inFixedOrder(listed);
  const unknown = listed.filter((component) => !COMPONENTS.includes(component));
  const badges = [...known, ...unknown.filter((component, index) => unknown.indexOf(component) === index)];
  if (badges.length === 0) return { kind: 'none', components: [] };
  if (known.length === COMPONENTS.length) return { kind: 'all', components: COMPONENTS };
  return { kind: 'some', components: badges };
}

// ---- Requests ----

// The scope of the record's local backups; absent for a record without an id.
export function backupScope(record) {
  const id = trimmedText(record?.id);
  return id ? { instanceId: id } : undefined;
}

const withScope = (record, request) => {
  const scope = backupScope(record);
  return scope ? { ...request, backupScope: scope } : request;
};

const connectionFor = (record, sendIt) => (sendIt ? remoteMember(record) : {});

// `request` of each call. A "vps" record sends its connection as `remote` to
// create and restore, and to inspect and delete only for the host's own archives.
export const listRemoteRequest = (record) => ({ remote: remoteConnection(record) });
export const listLocalRequest = (record) => withScope(record, {});

export const createRequest = (record, components) =>
  withScope(record, { ...connectionFor(record, true), components: [...components] });

export const inspectRequest = (record, row) => ({
  ...withScope(record, { fileName: row.fileName, ...connectionFor(record, row.source === 'remote') }),
  archiveSource: row.source,
});

export const restoreRequest = (record, row, components) => ({
  ...withScope(record, { fileName: row.fileName, ...connectionFor(record, true) }),
  archiveSource: row.source,
  components: [...components],
});

export const deleteRequest = (record, row) =>
  withScope(record, { fileName: row.fileName, ...connectionFor(record, row.source === 'remote') });
