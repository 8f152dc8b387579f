// The instance records: loaded from and saved to the web view's local storage,
// with every secret member kept in the system credential store instead.
import { secretDelete, secretGet, secretSet } from '../backend.js';
import { copyRecord, credentialAccount, secretMembers } from './secrets.js';

export const RECORDS_STORAGE_KEY = 'tarnwick.instanceRecords.v1';
export const SAVE_DELAY_MS = 120;
export const SAVE_IDLE_TIMEOUT_MS = 1500;
export const DEFAULT_SSH_PORT = 22;
export const DEFAULT_GATEWAY_PORT = 18789;

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function getStorage() {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

export const storageAvailable = () => getStorage() !== null;

export function newRecordId() {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `inst_${Date.now()}_${Math.random().toString(36).slice(2, 9)}`;
}

// A port as a positive number ("2222" counts by its number), else null.
function positivePort(value) {
  let number = Number.NaN;
  if (typeof value === 'number') number = value;
  else if (typeof value === 'string' && value.trim() !== '') number = Number(value);
  return Number.isFinite(number) && number > 0 ? number : null;
}

// Fixes the ports of a record; nothing else is changed or dropped.
export function normaliseRecord(record) {
  if (!isPlainObject(record)) return record;
  const connection = isPlainObject(record.connection) ? { ...record.connection } : {};
  const sshPort = positivePort(connection.sshPort) ?? positivePort(connection.port) ?? DEFAULT_SSH_PORT;
  connection.sshPort = sshPort;
  const gatewayPort = positivePort(connection.gatewayPort);
  if (gatewayPort !== null) connection.gatewayPort = gatewayPort;
  else if (record.installType === 'vps') connection.gatewayPort = DEFAULT_GATEWAY_PORT;
  else delete connection.gatewayPort;
  connection.port = sshPort;
  return { ...record, connection };
}

// ---- What the credential store holds, as far as this page knows ----

// account -> the secret last put into the store or read from it.
const knownSecrets = new Map();
// id -> record, as last written or loaded: a record that leaves the list takes its secrets along.
let writtenRecords = new Map();

function rememberWritten(records) {
  writtenRecords = new Map(records.filter((r) => typeof r?.id === 'string').map((r) => [r.id, r]));
}

function putSecret(account, secret) {
  if (knownSecrets.get(account) === secret) return;
  knownSecrets.set(account, secret);
  secretSet(account, secret).catch(() => {
    // Not stored (no Secret Service): it lives in memory only; the next save tries again.
    if (knownSecrets.get(account) === secret) knownSecrets.delete(account);
  });
}

function dropSecret(account) {
  const had = knownSecrets.get(account);
  knownSecrets.delete(account);
  secretDelete(account).catch(() => {
    if (had !== undefined && !knownSecrets.has(account)) knownSecrets.set(account, had);
  });
}

const recordAccounts = (record) =>
  typeof record?.id === 'string' ? secretMembers(record).map((m) => credentialAccount(record.id, m.path)) : [];

const knownAccountsOf = (id) => [...knownSecrets.keys()].filter((account) => account.startsWith(`${id}/`));

// ---- Loading ----

// The stored list, normalised, with its secret members as stored (normally
// empty texts: loadRecordSecrets fills them in). No storage, no value, text
// that is not JSON or JSON that is not an array: an empty list.
export function loadRecords() {
  const storage = getStorage();
  if (!storage) return [];
  let text = null;
  try {
    text = storage.getItem(RECORDS_STORAGE_KEY);
  } catch {
    return [];
  }
  if (!text) return [];
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const records = parsed.filter(isPlainObject).map(normaliseRecord);
  rememberWritten(records);
  // Secrets an older save left in the clear move into the credential store now.
  const inClear = records.some((record) => secretMembers(record).some((m) => m.owner[m.key] !== ''));
  if (inClear) saveRecords(records);
  return records;
}

// The secrets of the records' empty secret members, read from the credential
// store: account -> secret. One that cannot be read stays empty.
export async function loadRecordSecrets(records) {
  const found = new Map();
  const reads = [];
  for (const record of records) {
    if (typeof record?.id !== 'string') continue;
    for (const member of secretMembers(record)) {
      if (member.owner[member.key] !== '') continue;
      const account = credentialAccount(record.id, member.path);
      reads.push(
        secretGet(account).then(
          (secret) => {
            if (typeof secret === 'string' && secret !== '') {
              found.set(account, secret);
              knownSecrets.set(account, secret);
            }
          },
          () => {},
        ),
      );
    }
  }
  await Promise.all(reads);
  return found;
}

// The records with their empty secret members filled from `secrets` (account
// -> secret); records without a fill stay the same objects.
export function withSecrets(records, secrets) {
  if (!secrets || secrets.size === 0) return records;
  let changed = false;
  const next = records.map((record) => {
    if (typeof record?.id !== 'string') return record;
    const wanted = secretMembers(record).filter(
      (m) => m.owner[m.key] === '' && secrets.has(credentialAccount(record.id, m.path)),
    );
    if (wanted.length === 0) return record;
    changed = true;
    const copy = copyRecord(record);
    for (const member of secretMembers(copy)) {
      const secret = secrets.get(credentialAccount(record.id, member.path));
      if (member.owner[member.key] === '' && secret !== undefined) member.owner[member.key] = secret;
    }
    return copy;
  });
  return changed ? next : records;
}

// load() with the secrets filled in.
export async function loadRecordsWithSecrets() {
  const records = loadRecords();
  return withSecrets(records, await loadRecordSecrets(records));
}

// ---- Saving ----

let pendingList = null;
let delayTimer = null;
let idleRequest = null; // { idle: boolean, handle }

function cancelScheduledWrite() {
  if (delayTimer !== null) {
    clearTimeout(delayTimer);
    delayTimer = null;
  }
  if (idleRequest) {
    if (!idleRequest.idle) clearTimeout(idleRequest.handle);
    else if (typeof window.cancelIdleCallback === 'function') window.cancelIdleCallback(idleRequest.handle);
    idleRequest = null;
  }
}

function writePending() {
  if (!pendingList) return;
  const storage = getStorage();
  if (!storage) return;
  const list = pendingList;
  pendingList = null;

  const stripped = list.map((record) => (isPlainObject(record) ? copyRecord(record) : record));
  const emptied = [];
  const present = new Set();
  stripped.forEach((record, index) => {
    const id = list[index]?.id;
    for (const member of secretMembers(record)) {
      const secret = member.owner[member.key];
      member.owner[member.key] = '';
      if (typeof id !== 'string') continue;
      const account = credentialAccount(id, member.path);
      present.add(account);
      if (secret !== '') putSecret(account, secret);
      else if (knownSecrets.has(account)) emptied.push(account);
    }
  });

  try {
    storage.setItem(RECORDS_STORAGE_KEY, JSON.stringify(stripped));
  } catch {
    // Refused (storage full): the stored list stays as it was; the next save tries again.
    return;
  }

  // Secrets that became empty, members that left their record, and records
  // that left the list lose their items.
  for (const account of emptied) dropSecret(account);
  const ids = new Set(list.map((record) => record?.id).filter((id) => typeof id === 'string'));
  for (const id of ids) {
    for (const account of knownAccountsOf(id)) if (!present.has(account)) dropSecret(account);
  }
  for (const [id, old] of writtenRecords) {
    if (ids.has(id)) continue;
    for (const account of new Set([...recordAccounts(old), ...knownAccountsOf(id)])) dropSecret(account);
  }
  rememberWritten(list);
}

function runScheduledWrite() {
  idleRequest = null;
  writePending();
}

// Schedules the list for writing: 120 ms after the last save, then in an idle
// moment (at most 1.5 s later) or, where the platform has no idle callbacks,
// at once. Only the newest list is ever written.
export function saveRecords(list) {
  if (!storageAvailable()) return;
  pendingList = list;
  cancelScheduledWrite();
  delayTimer = setTimeout(() => {
    delayTimer = null;
    if (typeof window.requestIdleCallback === 'function') {
      idleRequest = { idle: true, handle: window.requestIdleCallback(runScheduledWrite, { timeout: SAVE_IDLE_TIMEOUT_MS }) };
    } else {
      idleRequest = { idle: false, handle: setTimeout(runScheduledWrite, 0) };
    }
  }, SAVE_DELAY_MS);
}

// Writes a pending list now.
export function flushPendingSave() {
  cancelScheduledWrite();
  writePending();
}

// The last change must not be lost: a pending list is written when the page is
// hidden or goes away (the window closing included).
export function flushSavesOnExit(win = window, doc = win.document) {
  const onVisibility = () => {
    if (doc.visibilityState === 'hidden') flushPendingSave();
  };
  win.addEventListener('pagehide', flushPendingSave);
  win.addEventListener('beforeunload', flushPendingSave);
  doc.addEventListener('visibilitychange', onVisibility);
  return () => {
    win.removeEventListener('pagehide', flushPendingSave);
    win.removeEventListener('beforeunload', flushPendingSave);
    doc.removeEventListener('visibilitychange', onVisibility);
  };
}

// ---- Building and changing records ----

// A record from the wizard's values, stamped with one time; a rewrite keeps
// the id and creation time it is given.
export function buildRecord(values, now = new Date()) {
  const at = now.toISOString();
  const install = isPlainObject(values.install) ? values.install : {};
  return normaliseRecord({
    id: values.id || newRecordId(),
    createdAt: values.createdAt || at,
    updatedAt: at,
    status: 'running',
    wick: values.wick,
    installType: values.installType,
    card: values.card,
    systemInfo: values.systemInfo,
    connection: values.connection,
    install: {
      currentStep: install.currentStep,
      progress: install.progress,
      tasks: install.tasks,
      logs: install.logs,
      completedAt: at,
    },
    models: values.models,
    channel: values.channel,
    skills: values.skills,
    tools: values.tools,
    role: values.role,
    agents: Array.isArray(values.agents) ? values.agents : [],
  });
}

// The list with one record replaced by change(record), found by `id` or, for
// the record of the open dashboard, by `cardId`; the new record gets a new
// `updatedAt`. The same list comes back when nothing changed.
export function replaceRecord(list, { id, cardId }, change, now = new Date()) {
  const index = list.findIndex((r) => (id !== undefined ? r?.id === id : r?.card?.id === cardId));
  if (index < 0) return list;
  const changed = change(list[index]);
  if (!changed || changed === list[index]) return list;
  const next = [...list];
  next[index] = { ...changed, updatedAt: now.toISOString() };
  return next;
}

// The card id of a new card: "#LC-" (local) or "#CV-" (remote) and three
// digits; the count of cards of its kind (local cards wear the theme "leaf" or
// "server") plus one, or the next number no card of that kind carries.
export function nextCardId(records, installType) {
  const local = installType === 'local';
  const prefix = local ? '#LC-' : '#CV-';
  const cards = records.map((record) => record?.card).filter(isPlainObject);
  const count = cards.filter((card) => (card.theme === 'leaf' || card.theme === 'server') === local).length;
  const taken = new Set(
    cards
      .map((card) => card.id)
      .filter((cardId) => typeof cardId === 'string' && cardId.startsWith(prefix))
      .map((cardId) => Number(cardId.slice(prefix.length))),
  );
  let number = count + 1;
  while (taken.has(number)) number += 1;
  return `${prefix}${String(number).padStart(3, '0')}`;
}

// The default agent "main" of a wick, named after its role; `idPart` makes its
// id "agent-<idPart>-main".
export function mainAgent(idPart, role = {}) {
  return {
    id: `agent-${idPart}-main`,
    name: 'main',
    appellation: (typeof role.name === 'string' ? role.name.trim() : '') || 'Assistant',
    role: role.title || 'Assistant',
    identity: role.responsibilities || role.traits || 'Default Tarnwick assistant agent.',
    channelProvider: 'none',
    linkedChannelProviderIds: [],
    channelBindings: ['default (no explicit rules)'],
    modelProvider: 'none',
    modelIds: [],
    workspace: '~/.tarnwick/workspace',
    agentDir: '~/.tarnwick/agents/main',
    isolated: false,
    status: 'ready',
    source: 'default',
  };
}

// The agent an older record without an `agents` member shows.
export const defaultAgent = (record) => mainAgent(record?.id, isPlainObject(record?.role) ? record.role : {});

export const recordAgents = (record) => (Array.isArray(record?.agents) ? record.agents : [defaultAgent(record)]);
