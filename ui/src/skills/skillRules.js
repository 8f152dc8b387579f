// What the skill grid shows and sends: the categories, the filter and order of
// the grid, the status answer read into the flow's state, the pending text of
// an install or removal, and the record's `skills` part.
import {
  RUNTIME_SKILL_CATEGORY,
  SKILL_CATALOGUE,
  SKILL_CATEGORIES,
  SKILL_LOOKUP_ITEMS,
  runtimeSkillItem,
  skillLookupItem,
} from '../catalog/skills.js';

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');
const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

const CATALOGUE_IDS = new Set(SKILL_CATALOGUE.map((skill) => skill.id));
export const isCatalogueSkill = (id) => CATALOGUE_IDS.has(id);

// The catalogue's categories, then the runtime one unless the catalogue has it.
export const GRID_CATEGORIES = SKILL_CATEGORIES.some((category) => category.id === RUNTIME_SKILL_CATEGORY.id)
  ? SKILL_CATEGORIES
  : [...SKILL_CATEGORIES, RUNTIME_SKILL_CATEGORY];

// Every catalogue skill "pending".
export const pendingStatuses = () => Object.fromEntries(SKILL_CATALOGUE.map((skill) => [skill.id, 'pending']));

// The request of both status commands (the remote one adds the connection).
export const SKILLS_STATUS_REQUEST = Object.freeze({ skills: SKILL_LOOKUP_ITEMS, includeAllRuntimeSkills: true });

// A runtime skill as kept in the flow and the record: { id, name, skillKey }.
function runtimeEntry(value) {
  if (!isPlainObject(value)) return null;
  const id = typeof value.id === 'string' ? value.id : '';
  if (!id) return null;
  const name = typeof value.name === 'string' ? value.name : id;
  const skillKey = trimmed(value.skillKey) || name || id;
  return { id, name, skillKey };
}

// The flow's state at the start: nothing known beyond the catalogue.
export function emptySkillState() {
  return {
    category: 'all',
    search: '',
    installedIds: [],
    statusById: pendingStatuses(),
    messageById: {},
    installIdById: {},
    runtimeSkills: [],
    busyId: null,
    loading: false,
    sync: { status: 'idle', message: '' },
  };
}

// The flow's state as a record's `skills` leaves it.
export function skillStateFromRecord(record) {
  const skills = isPlainObject(record?.skills) ? record.skills : {};
  const state = emptySkillState();
  if (trimmed(skills.selectedCategory)) state.category = skills.selectedCategory;
  if (Array.isArray(skills.installedSkillIds) && skills.installedSkillIds.length > 0) {
    state.installedIds = skills.installedSkillIds.filter((id) => typeof id === 'string');
  } else {
    state.installedIds = SKILL_CATALOGUE.filter((skill) => skill.installed).map((skill) => skill.id);
  }
  if (isPlainObject(skills.statusBySkillId)) Object.assign(state.statusById, skills.statusBySkillId);
  if (Array.isArray(skills.morvaneRuntimeSkills)) state.runtimeSkills = skills.morvaneRuntimeSkills.map(runtimeEntry).filter(Boolean);
  return state;
}

// A status answer read: the status map (every catalogue skill "pending", then
// each answer), the installed ids, the messages and install ids (trimmed,
// non-blank), and the skills the catalogue lacks.
export function readSkillStatuses(answer) {
  const statuses = Array.isArray(answer?.statuses) ? answer.statuses.filter(isPlainObject) : [];
  const statusById = pendingStatuses();
  const installedIds = [];
  const messageById = {};
  const installIdById = {};
  const runtimeSkills = [];
  for (const entry of statuses) {
    const id = typeof entry.id === 'string' ? entry.id : '';
    if (!id) continue;
    if (typeof entry.status === 'string') statusById[id] = entry.status;
    if (entry.installed === true && !installedIds.includes(id)) installedIds.push(id);
    if (trimmed(entry.message)) messageById[id] = trimmed(entry.message);
    if (trimmed(entry.recommendedInstallId)) installIdById[id] = trimmed(entry.recommendedInstallId);
    if (!isCatalogueSkill(id) && !runtimeSkills.some((skill) => skill.id === id)) runtimeSkills.push(runtimeEntry(entry));
  }
  return { statusById, installedIds, messageById, installIdById, runtimeSkills };
}

// The record's `skills` after a status load.
export function recordSkillsAfterLoad(previous, state) {
  return {
    ...(isPlainObject(previous) ? previous : {}),
    selectedCategory: state.category,
    installedSkillIds: state.installedIds,
    statusBySkillId: state.statusById,
    morvaneRuntimeSkills: state.runtimeSkills.map(({ id, name, skillKey }) => ({ id, name, skillKey })),
  };
}

// The record's `skills` after one skill's change ended with `status`.
export function recordSkillsAfterApply(previous, { category, installedIds }, id, status) {
  const skills = isPlainObject(previous) ? previous : {};
  const statusBySkillId = { ...(isPlainObject(skills.statusBySkillId) ? skills.statusBySkillId : {}), [id]: status };
  const next = { ...skills, selectedCategory: category, statusBySkillId };
  if (installedIds) next.installedSkillIds = installedIds;
  return next;
}

// Catalogue skills and the runtime ones as grid entries.
export function gridSkills(runtimeSkills) {
  return [...SKILL_CATALOGUE, ...(runtimeSkills ?? []).map(runtimeSkillItem)];
}

const isRuntime = (skill) => Boolean(skill?.fromRuntime);

// The name a card shows: a runtime skill's as it is, a catalogue one's translated.
export const shownName = (skill, t) => (isRuntime(skill) ? skill.name : t(skill.name));

// What the grid holds for a category and a search text, in its order:
// catalogue skills first, recommended first, then by the shown name.
export function filterSkills(skills, { category, search }, t, language) {
  const query = trimmed(search).toLowerCase();
  const inCategory = (skill) =>
    category === 'all' || skill.category === category || (category === RUNTIME_SKILL_CATEGORY.id && isRuntime(skill));
  const matches = (skill) => {
    if (!query) return true;
    const texts = isRuntime(skill)
      ? [skill.name, skill.description, skill.author, skill.tarnwickSkillKey]
      : [skill.name, skill.description, skill.author, t(skill.name), t(skill.description), t(skill.author)];
    return texts.some((text) => typeof text === 'string' && text.toLowerCase().includes(query));
  };
  const locale = language === 'zh-CN' ? 'zh-CN' : 'en-US';
  return skills
    .filter((skill) => inCategory(skill) && matches(skill))
    .sort(
      (a, b) =>
        Number(isRuntime(a)) - Number(isRuntime(b)) ||
        Number(Boolean(b.recommended)) - Number(Boolean(a.recommended)) ||
        shownName(a, t).localeCompare(shownName(b, t), locale),
    );
}

// The skill with that id among the catalogue and the runtime skills, or null.
export function findSkill(id, runtimeSkills) {
  const catalogue = SKILL_CATALOGUE.find((skill) => skill.id === id);
  if (catalogue) return catalogue;
  const runtime = (runtimeSkills ?? []).find((skill) => skill.id === id);
  return runtime ? runtimeSkillItem(runtime) : null;
}

// How an install or removal names the skill to the back end.
export function applyLookup(skill) {
  if (isRuntime(skill)) {
    return {
      id: skill.id,
      name: trimmed(skill.tarnwickName) || skill.name,
      skillKey: trimmed(skill.tarnwickSkillKey) || skill.id,
    };
  }
  return skillLookupItem(skill);
}

// The text a card shows while its change runs.
export function pendingText(action, installId, message) {
  if (action === 'remove') return 'app.removing';
  const lowered = typeof message === 'string' ? message.toLowerCase() : '';
  if (trimmed(installId) || lowered.includes('missing requirements') || lowered.includes('bins:')) return 'app.installing_dependencies';
  return 'app.installing_skill';
}

// The installed ids with `id` added or taken out.
export function withInstalled(ids, id, installed) {
  const rest = ids.filter((other) => other !== id);
  return installed ? [...rest, id] : rest;
}

// "2 installed" / "已安装 2 个".
export const installedCountText = (count, language) => (language === 'zh-CN' ? `已安装 ${count} 个` : `${count} installed`);
