import { describe, expect, it } from 'vitest';
import { SKILL_CATALOGUE } from '../../../src/catalog/skills.js';
import { translate } from '../../../src/i18n/translate.js';
import {
  GRID_CATEGORIES,
  applyLookup,
  filterSkills,
  findSkill,
  gridSkills,
  pendingText,
  readSkillStatuses,
  recordSkillsAfterApply,
  skillStateFromRecord,
} from '../../../src/skills/skillRules.js';

const RUNTIME = [
  { id: 'morvane-runtime-pdf-kit', name: 'pdf-kit', skillKey: 'pdf.kit' },
  { id: 'morvane-runtime-alpha', name: 'alpha', skillKey: 'alpha' },
];
const ids = (skills) => skills.map((skill) => skill.id);

describe('the grid', () => {
  const en = (key) => translate(key, 'en-US');
  const zh = (key) => translate(key, 'zh-CN');
  const all = gridSkills(RUNTIME);

  it('lists the catalogue categories, then the runtime one', () => {
    expect(GRID_CATEGORIES.map((category) => category.id)).toEqual(['all', 'productivity', 'information', 'developer', 'social', 'morvane']);
    expect(en(GRID_CATEGORIES.at(-1).label)).toBe('Morvane / runtime');
  });

  it('puts catalogue skills first, recommended first, then by the shown name', () => {
    const shown = filterSkills(all, { category: 'all', search: '' }, en, 'en-US');
    expect(shown).toHaveLength(SKILL_CATALOGUE.length + 2);
    const recommended = SKILL_CATALOGUE.filter((skill) => skill.recommended).map((skill) => en(skill.name)).sort((a, b) => a.localeCompare(b, 'en-US'));
    expect(shown.slice(0, recommended.length).map((skill) => en(skill.name))).toEqual(recommended);
    expect(ids(shown.slice(-2))).toEqual(['morvane-runtime-alpha', 'morvane-runtime-pdf-kit']);
    const rest = shown.slice(recommended.length, -2).map((skill) => en(skill.name));
    expect(rest).toEqual([...rest].sort((a, b) => a.localeCompare(b, 'en-US')));
  });

  const cases = [
    // [what, category, search, translate, expected ids (in order) or a check]
    ['the runtime category holds only runtime skills', 'morvane', '', en, ['morvane-runtime-alpha', 'morvane-runtime-pdf-kit']],
    ['a catalogue category holds no runtime skill', 'developer', 'pdf', en, []],
    ['a runtime skill is found by its key', 'all', 'PDF.KIT', en, ['morvane-runtime-pdf-kit']],
    ['search is trimmed and ignores case', 'all', '  GitHub  ', en, ['github', 'gh-issues']],
    ['a catalogue skill is found by its translated description', 'information', 'forecast', en, ['weather']],
    ['the author matches every catalogue skill', 'social', 'tarnwick', en, SKILL_CATALOGUE.filter((skill) => skill.category === 'social').length],
    ['a category and a search together', 'productivity', 'pdf', en, ['nano-pdf']],
  ];
  it.each(cases)('%s', (what, category, search, t, expected) => {
    const shown = filterSkills(all, { category, search }, t, 'en-US');
    if (typeof expected === 'number') expect(shown).toHaveLength(expected);
    else expect(ids(shown)).toEqual(expected);
  });

  it('searches the Chinese texts in Chinese', () => {
    const description = zh('catalog.skill.weather.description');
    const word = description.slice(0, 2);
    const shown = filterSkills(all, { category: 'all', search: word }, zh, 'zh-CN');
    expect(ids(shown)).toContain('weather');
  });
});

describe('the pending text of a change', () => {
  const cases = [
    ['remove', 'brew-gh', 'Missing requirements: bins: gh', 'app.removing'],
    ['install', 'brew-gh', null, 'app.installing_dependencies'],
    ['install', null, 'MISSING REQUIREMENTS: env: TOKEN', 'app.installing_dependencies'],
    ['install', '', 'needs bins: ffmpeg', 'app.installing_dependencies'],
    ['install', '  ', 'Ready.', 'app.installing_skill'],
    ['install', null, undefined, 'app.installing_skill'],
  ];
  it.each(cases)('%s with install id %j and message %j: %s', (action, installId, message, key) => {
    expect(pendingText(action, installId, message)).toBe(key);
  });
});

describe('a status answer', () => {
  it('gives the map, the installed ids, messages, install ids and the skills the catalogue lacks', () => {
    const read = readSkillStatuses({
      statuses: [
        { id: 'github', name: 'github', skillKey: 'github', status: 'pending', installed: false, recommendedInstallId: ' brew-gh ', message: '  Missing requirements: bins: gh ' },
        { id: 'weather', name: 'weather', skillKey: 'weather', status: 'success', installed: true, recommendedInstallId: '  ', message: '' },
        { id: 'morvane-runtime-my-tool', name: 'my-tool', skillKey: 'my-tool', status: 'success', installed: true, recommendedInstallId: null, message: null },
        { id: '', name: 'nameless', status: 'success', installed: true },
        'not a status',
      ],
    });
    expect(Object.keys(read.statusById)).toHaveLength(SKILL_CATALOGUE.length + 1);
    expect(read.statusById).toMatchObject({ github: 'pending', weather: 'success', summarize: 'pending', 'morvane-runtime-my-tool': 'success' });
    expect(read.installedIds).toEqual(['weather', 'morvane-runtime-my-tool']);
    expect(read.messageById).toEqual({ github: 'Missing requirements: bins: gh' });
    expect(read.installIdById).toEqual({ github: 'brew-gh' });
    expect(read.runtimeSkills).toEqual([{ id: 'morvane-runtime-my-tool', name: 'my-tool', skillKey: 'my-tool' }]);
  });

  it('without statuses leaves every catalogue skill pending', () => {
    const read = readSkillStatuses(null);
    expect(new Set(Object.values(read.statusById))).toEqual(new Set(['pending']));
    expect(read.installedIds).toEqual([]);
    expect(read.runtimeSkills).toEqual([]);
  });
});

describe('the record', () => {
  it('gives the state its category, installed ids, statuses and runtime skills', () => {
    const state = skillStateFromRecord({
      skills: {
        selectedCategory: 'developer',
        installedSkillIds: ['github'],
        statusBySkillId: { github: 'success', 'morvane-runtime-x': 'error' },
        morvaneRuntimeSkills: [{ id: 'morvane-runtime-x', name: 'x', skillKey: 'x.key' }, { name: 'no id' }],
      },
    });
    expect(state).toMatchObject({ category: 'developer', installedIds: ['github'], busyId: null, sync: { status: 'idle', message: '' } });
    expect(state.statusById).toMatchObject({ github: 'success', weather: 'pending', 'morvane-runtime-x': 'error' });
    expect(state.runtimeSkills).toEqual([{ id: 'morvane-runtime-x', name: 'x', skillKey: 'x.key' }]);
    expect(skillStateFromRecord({}).category).toBe('all');
    expect(skillStateFromRecord({ skills: { selectedCategory: '  ' } }).category).toBe('all');
  });

  it('takes one changed skill without losing the others', () => {
    const previous = { selectedCategory: 'all', installedSkillIds: ['weather'], statusBySkillId: { weather: 'success' }, morvaneRuntimeSkills: [] };
    expect(recordSkillsAfterApply(previous, { category: 'developer', installedIds: ['weather', 'github'] }, 'github', 'success')).toEqual({
      selectedCategory: 'developer',
      installedSkillIds: ['weather', 'github'],
      statusBySkillId: { weather: 'success', github: 'success' },
      morvaneRuntimeSkills: [],
    });
    // A failure marks the skill only.
    expect(recordSkillsAfterApply(previous, { category: 'all' }, 'github', 'error').installedSkillIds).toEqual(['weather']);
  });
});

describe('how a change names its skill', () => {
  it('sends a catalogue skill as its lookup item and a runtime one by its runtime name and key', () => {
    expect(applyLookup(findSkill('github', []))).toEqual({ id: 'github', name: 'github', skillKey: 'github' });
    expect(applyLookup(findSkill('morvane-runtime-pdf-kit', RUNTIME))).toEqual({ id: 'morvane-runtime-pdf-kit', name: 'pdf-kit', skillKey: 'pdf.kit' });
    expect(findSkill('nowhere', RUNTIME)).toBeNull();
  });
});
