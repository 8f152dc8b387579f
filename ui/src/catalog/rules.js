// Rules shared by the catalogues: display order, and how the channel and
// web-tool forms read their fields.

// Listed ids by their place in `first`, the others after them in catalogue order.
export function displayOrder(entries, first) {
  const rank = (entry) => {
    const at = first.indexOf(entry.id);
    return at < 0 ? first.length : at;
  };
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort((x, y) => rank(x.entry) - rank(y.entry) || x.index - y.index)
    .map(({ entry }) => entry);
}

// entry id -> field key -> the field's default, or "".
export function initialSettings(entries) {
  const out = {};
  for (const entry of entries) {
    out[entry.id] = {};
    for (const field of entry.minimalFields) out[entry.id][field.key] = field.defaultValue ?? '';
  }
  return out;
}

// A condition holds when the named setting (absent counts as "") equals `equals` exactly.
function holds(condition, settings) {
  const value = settings?.[condition.key];
  return (value === undefined || value === null ? '' : value) === condition.equals;
}

export function visibleFields(entry, settings) {
  return (entry?.minimalFields ?? []).filter((field) => !field.visibleWhen || holds(field.visibleWhen, settings));
}

export function fieldRequired(field, settings) {
  return Boolean(field.required) && (!field.requiredWhen || holds(field.requiredWhen, settings));
}

// The shown fields that are required and empty after trimming.
export function missingRequiredFields(entry, settings) {
  return visibleFields(entry, settings).filter(
    (field) => fieldRequired(field, settings) && String(settings?.[field.key] ?? '').trim() === '',
  );
}

// How a field is rendered: "select", "textarea", "secret" (masked), "number" or "text".
export function inputKind(field, secret) {
  if (field.type === 'select') return 'select';
  if (field.type === 'textarea') return 'textarea';
  if (secret) return 'secret';
  if (field.type === 'number') return 'number';
  return 'text';
}

// The value an input shows: the setting, else the field's default, else "".
export function shownValue(field, settings) {
  const value = settings?.[field.key];
  if (value !== undefined && value !== null && value !== '') return String(value);
  return field.defaultValue ?? '';
}

// The runtime plugin an entry needs: none without `pluginRequired`, else its
// own `pluginId` or its id.
export function pluginIdOf(entry) {
  if (!entry?.pluginRequired) return null;
  const own = typeof entry.pluginId === 'string' ? entry.pluginId.trim() : '';
  return own || entry.id;
}

export function pluginInstallSpecOf(entry) {
  const spec = typeof entry?.pluginInstallSpec === 'string' ? entry.pluginInstallSpec.trim() : '';
  return spec || null;
}


const settingsMap = (value) => (value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {});
const blank = (value) => (value === undefined || value === null ? '' : String(value)).trim() === '';

// A record's saved settings per entry (its channel or tools part): the part's
// `settingsByProvider` with its current `settings` merged into its current
// entry's, blank values dropped.
export function savedSettingsByProvider(part) {
  const all = {};
  for (const [id, settings] of Object.entries(settingsMap(part?.settingsByProvider))) all[id] = { ...settingsMap(settings) };
  const provider = typeof part?.provider === 'string' ? part.provider.trim() : '';
  if (provider) all[provider] = { ...(all[provider] ?? {}), ...settingsMap(part?.settings) };
  for (const id of Object.keys(all)) all[id] = Object.fromEntries(Object.entries(all[id]).filter(([, value]) => !blank(value)));
  return all;
}
