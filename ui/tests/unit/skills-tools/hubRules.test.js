import { describe, expect, it } from 'vitest';
import { translate } from '../../../src/i18n/translate.js';
import { hubCandidates, hubOptionText, hubResult, hubSkillUrl, hubSkillsUrl, hubTarget } from '../../../src/skills/hubRules.js';

const record = (id, fields = {}) => ({ id, status: 'running', installType: 'local', card: { id: `#${id}` }, ...fields });
const A = record('a');
const B = record('b', { installType: 'vps' });
const GONE = record('gone', { status: 'uninstalled' });

describe('the hub target', () => {
  const cases = [
    // [what, current, records, open card id, target]
    ['no records', 'a', [], null, null],
    ['only uninstalled records', null, [GONE], '#gone', null],
    ['a candidate stays', 'b', [A, B], '#a', 'b'],
    ['an uninstalled target moves to the open dashboard record', 'gone', [A, GONE, B], '#b', 'b'],
    ['an open uninstalled record is no target', 'gone', [GONE, B, A], '#gone', 'b'],
    ['without an open record, the first candidate', null, [GONE, A, B], null, 'a'],
    ['a deleted target moves on', 'deleted', [B], null, 'b'],
  ];
  it.each(cases)('%s', (what, current, records, openCardId, target) => {
    expect(hubTarget(current, records, openCardId)).toBe(target);
  });

  it('counts every record but the uninstalled ones', () => {
    expect(hubCandidates([A, GONE, B, null, { status: 'offline', id: 'c' }]).map((entry) => entry.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('the selector text', () => {
  const cases = [
    [{ installType: 'local', wick: { name: ' Home Lab ' }, card: { title: 'Local Node 01' } }, 'en-US', 'Home Lab · Local Machine'],
    [{ installType: 'local', wick: { name: '' }, card: { title: 'Local Node 01' } }, 'zh-CN', 'Local Node 01 · 本地机器'],
    [{ installType: 'vps', wick: { name: 'Worker' }, connection: { host: '10.0.0.5' }, card: { ip: '10.0.0.9' } }, 'en-US', 'Worker · 10.0.0.5'],
    [{ installType: 'vps', wick: { name: 'Worker' }, connection: { host: ' ' }, card: { ip: '10.0.0.9' } }, 'en-US', 'Worker · 10.0.0.9'],
  ];
  it.each(cases)('%j in %s', (entry, language, text) => {
    expect(hubOptionText(entry, (key) => translate(key, language))).toBe(text);
  });
});

describe('the hub links', () => {
  it('open the list by downloads and one skill by its slug as a single path segment', () => {
    expect(hubSkillsUrl('https://hub.test')).toBe('https://hub.test/skills?sort=downloads');
    expect(hubSkillUrl('pdf-tools', 'https://hub.test')).toBe('https://hub.test/skills/pdf-tools');
    expect(hubSkillUrl('../a b/?#x', 'https://hub.test')).toBe('https://hub.test/skills/..%2Fa%20b%2F%3F%23x');
  });
});

describe('a search result', () => {
  it('keeps texts as they are and reads absent values as none', () => {
    expect(hubResult({ slug: 's', displayName: 'S', summary: '<i>x</i>', version: '', updatedAtMs: 'soon', installed: 'yes' })).toEqual({
      slug: 's',
      displayName: 'S',
      summary: '<i>x</i>',
      version: null,
      updatedAtMs: null,
      installed: false,
    });
  });
});
