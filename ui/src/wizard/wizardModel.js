// The add-instance wizard's values: defaults, its two connection forms, and
// the record it writes when it finishes.
import { weixinScope } from '../channels/rules.js';
import { flowTargetOfWizard } from '../flows/flowTarget.js';
import { DEFAULT_GATEWAY_PORT, DEFAULT_SSH_PORT, mainAgent, nextCardId } from '../store/instanceRecords.js';
import { installRecord } from './installRun.js';

export const LANGUAGE_DEFAULTS = {
  'en-US': { name: 'My New Wick', description: 'A reusable Tarnwick assistant setup.' },
  'zh-CN': { name: '我的新 Wick', description: '一个可复用的 Tarnwick 助手配置。' },
};
const defaultsOf = (language) => LANGUAGE_DEFAULTS[language] ?? LANGUAGE_DEFAULTS['en-US'];

export const ROLE_FIELDS = ['name', 'title', 'responsibilities', 'traits'];
// The role fields start empty in both languages.
const ROLE_DEFAULTS = { name: '', title: '', responsibilities: '', traits: '' };

export function freshWizard(language) {
  const texts = defaultsOf(language);
  return {
    step: 0,
    name: texts.name,
    description: texts.description,
    installType: 'local',
    host: '',
    sshPort: '22',
    gatewayPort: String(DEFAULT_GATEWAY_PORT),
    username: 'root',
    authMethod: 'password',
    password: '',
    sshPrivateKey: '',
    keyVisible: false,
    editingRecordId: null,
    role: { ...ROLE_DEFAULTS },
  };
}

const text = (value) => (value === null || value === undefined ? '' : String(value));

// The wizard opened for reinstalling: from the card's record, or from the card alone.
export function reinstallWizard(language, request, record) {
  const wizard = { ...freshWizard(language), step: 2 };
  const texts = defaultsOf(language);
  if (record) {
    const connection = record.connection ?? {};
    return {
      ...wizard,
      editingRecordId: record.id,
      name: text(record.wick?.name) || texts.name,
      description: text(record.wick?.description) || texts.description,
      installType: record.installType === 'vps' ? 'vps' : 'local',
      authMethod: connection.authMethod === 'ssh' ? 'ssh' : 'password',
      host: text(connection.host),
      sshPort: text(connection.sshPort || connection.port || DEFAULT_SSH_PORT),
      gatewayPort: text(connection.gatewayPort || DEFAULT_GATEWAY_PORT),
      username: text(connection.username) || 'root',
      password: text(connection.password),
      sshPrivateKey: text(connection.sshPrivateKey),
    };
  }
  return {
    ...wizard,
    name: text(request?.name) || texts.name,
    description: '',
    installType: request?.installType === 'vps' ? 'vps' : 'local',
  };
}

// Names, descriptions and role fields still at the old language's default take the new one's.
export function switchLanguageDefaults(wizard, from, to) {
  const before = defaultsOf(from);
  const after = defaultsOf(to);
  const next = { ...wizard, role: { ...wizard.role } };
  if (wizard.name === before.name) next.name = after.name;
  if (wizard.description === before.description) next.description = after.description;
  for (const field of ROLE_FIELDS) if (wizard.role[field] === ROLE_DEFAULTS[field]) next.role[field] = ROLE_DEFAULTS[field];
  return next;
}

// A port text as its positive whole number, else null ("abc", "0", "").
export function portNumber(value) {
  const trimmed = text(value).trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const number = Number(trimmed);
  return number > 0 ? number : null;
}

// The connection the install run and the configuration sync send.
export function normalisedConnection(wizard) {
  const connection = {
    host: wizard.host.trim(),
    port: portNumber(wizard.sshPort) ?? DEFAULT_SSH_PORT,
    username: wizard.username.trim() || 'root',
    authMethod: wizard.authMethod,
  };
  if (wizard.authMethod === 'password') connection.password = wizard.password;
  else connection.sshPrivateKey = wizard.sshPrivateKey;
  return connection;
}

// The target the setup steps' forms work on: the wizard's type and, for a
// server, its connection as typed; and the sign-in scope of its sessions.
export const wizardFlowTarget = (wizard) => flowTargetOfWizard(wizard.installType, wizard);
export const wizardScope = (wizard) =>
  weixinScope({ installType: wizard.installType, host: wizard.host, port: wizard.sshPort, username: wizard.username });

const isLocalTheme = (theme) => theme === 'leaf' || theme === 'server';

export function cardCounts(records) {
  let local = 0;
  let remote = 0;
  for (const record of records) {
    if (!record?.card) continue;
    if (isLocalTheme(record.card.theme)) local += 1;
    else remote += 1;
  }
  return { local, remote };
}

export function defaultWickName(installType, records) {
  const counts = cardCounts(records);
  const number = String((installType === 'local' ? counts.local : counts.remote) + 1).padStart(2, '0');
  return installType === 'local' ? `Local Node ${number}` : `Cloud VPS - ${number}`;
}

// The record the wizard rewrites: the one it was opened for, else for a local
// install the local instance there is. `alert` when that local one was found
// without being asked for.
export function existingRecordFor(wizard, records) {
  if (wizard.editingRecordId) {
    const edited = records.find((record) => record?.id === wizard.editingRecordId);
    if (edited) return { record: edited, alert: false };
  }
  if (wizard.installType === 'local') {
    const local = records.find((record) => record?.installType === 'local');
    if (local) return { record: local, alert: true };
  }
  return { record: null, alert: false };
}

export const finalWickName = (wizard, records) => wizard.name.trim() || defaultWickName(wizard.installType, records);

function cardFor(wizard, records, existing, title) {
  const local = wizard.installType === 'local';
  const shared = { status: 'ONLINE', metricLabel: 'STATUS', metricValue: 'ONLINE' };
  const ip = local ? '127.0.0.1' : wizard.host.trim() || 'N/A';
  const location = local ? 'This Machine' : 'Remote Data Center';
  if (existing?.card) {
    const old = existing.card;
    let theme = old.theme;
    if (local) theme = old.theme === 'server' ? 'server' : 'leaf';
    else if (old.theme === 'leaf') theme = 'globe';
    return { ...old, title, ip, location, ...shared, theme };
  }
  return {
    id: nextCardId(records, wizard.installType),
    title,
    ip,
    location,
    ...shared,
    theme: local ? 'leaf' : 'globe',
  };
}

// The values for the store's record builder at finish. `title` is the final
// name (after the rename question); `flows` holds the setup steps' members.
export function recordValues({ wizard, records, existing, title, systemInfo, run, nowMs, flows = {} }) {
  const local = wizard.installType === 'local';
  const sshPort = portNumber(wizard.sshPort) ?? DEFAULT_SSH_PORT;
  const connection = {
    host: local ? '127.0.0.1' : wizard.host.trim() || text(existing?.connection?.host) || 'N/A',
    sshPort,
    port: sshPort,
    gatewayPort: portNumber(wizard.gatewayPort) ?? DEFAULT_GATEWAY_PORT,
    authMethod: wizard.authMethod,
    username: wizard.username.trim() || 'root',
  };
  if (wizard.authMethod === 'password') connection.password = wizard.password;
  else connection.sshPrivateKey = wizard.sshPrivateKey;
  const role = {};
  for (const field of ROLE_FIELDS) role[field] = wizard.role[field].trim() || text(existing?.role?.[field]);
  return {
    id: existing?.id,
    createdAt: existing?.createdAt,
    wick: { name: title, description: wizard.description.trim() },
    card: cardFor(wizard, records, existing, title),
    installType: wizard.installType,
    systemInfo: {
      computerName: systemInfo.computerName,
      os: systemInfo.operatingSystem,
      cpu: systemInfo.cpu,
      memory: systemInfo.memory,
      availableStorage: systemInfo.availableStorage,
    },
    connection,
    install: installRecord(run, wizard.step),
    ...flows,
    role,
    agents: [mainAgent(nowMs, role)],
  };
}
