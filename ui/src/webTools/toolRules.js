// The web-tool form's rules: its state from a record, the settings an apply
// sends, and the record's `tools` after a save.
import { initialSettings, savedSettingsByProvider, visibleFields } from '../catalog/rules.js';
import { DEFAULT_TOOL_ID, WEB_TOOLS, WEB_TOOL_IDS } from '../catalog/webTools.js';

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const map = (value) => (isPlainObject(value) ? value : {});
const text = (value) => (value === undefined || value === null ? '' : String(value));

export const pendingToolStatuses = () => Object.fromEntries(WEB_TOOL_IDS.map((id) => [id, 'pending']));

export const SAVE_IDLE = Object.freeze({ status: 'idle', message: '' });

// The form at the start: the default tool, every field at its default.
export function emptyToolState() {
  return { toolId: DEFAULT_TOOL_ID, settings: initialSettings(WEB_TOOLS), statusById: pendingToolStatuses(), save: SAVE_IDLE };
}

// The form as a record leaves it.
export function toolStateFromRecord(record) {
  const tools = map(record?.tools);
  const state = emptyToolState();
  if (WEB_TOOL_IDS.includes(tools.provider)) state.toolId = tools.provider;
  const saved = savedSettingsByProvider(tools);
  for (const id of WEB_TOOL_IDS) {
    for (const [key, value] of Object.entries(saved[id] ?? {})) state.settings[id][key] = text(value);
  }
  for (const [id, status] of Object.entries(map(tools.providerStatus))) {
    if (typeof status === 'string') state.statusById[id] = status;
  }
  return state;
}

// What an apply sends: the shown fields' trimmed, non-empty values in catalogue order.
export function toolSettingsToSend(tool, settings) {
  return visibleFields(tool, settings)
    .map((field) => ({ key: field.key, value: text(settings?.[field.key]).trim() }))
    .filter((setting) => setting.value !== '');
}

// The record's `tools` after a successful save of `toolId` with its whole form map.
export function recordToolsAfterSave(previous, toolId, form, now) {
  const tools = map(previous);
  return {
    ...tools,
    provider: toolId,
    settings: { ...form },
    settingsByProvider: { ...map(tools.settingsByProvider), [toolId]: { ...form } },
    lastRefreshedAt: now,
    providerStatus: { ...map(tools.providerStatus), [toolId]: 'success' },
  };
}

// The record's `tools` with one tool's status.
export function recordToolsWithStatus(previous, toolId, status) {
  const tools = map(previous);
  return { ...tools, providerStatus: { ...map(tools.providerStatus), [toolId]: status } };
}
