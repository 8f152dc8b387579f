import { DICTIONARIES, ENGLISH_TABLE } from './dictionaries.js';

const CLOUD_PLACES = { Tokyo: '东京', NY: '纽约', New: '新节点' };

// Chinese forms of generated names and system texts that no table holds.
function chineseByRule(text) {
  if (text.startsWith('Local Node ')) return `本地节点 ${text.slice('Local Node '.length)}`;
  if (text.startsWith('Cloud VPS - ')) {
    const rest = text.slice('Cloud VPS - '.length);
    return `云端 VPS - ${CLOUD_PLACES[rest] ?? rest}`;
  }
  if (text === 'Unknown') return '未知';
  const cores = /^\s*(\d+)\s*logical cores\s*$/.exec(text);
  if (cores) return `${cores[1]} 逻辑核心`;
  return null;
}

// The text of a key (an `app.` or `catalog.` key, an English text, or a data
// text) in the language. What nothing translates shows as itself, never empty.
export function translate(key, language, dictionaries = DICTIONARIES, englishTable = ENGLISH_TABLE) {
  const text = typeof key === 'string' ? key : String(key ?? '');
  const own = dictionaries[language]?.[text];
  if (typeof own === 'string' && own !== '') return own;
  if (language !== 'zh-CN') return text;
  const byEnglish = englishTable[text];
  if (typeof byEnglish === 'string' && byEnglish !== '') return byEnglish;
  return chineseByRule(text) ?? text;
}

// Fills named placeholders ("{ip}") after translating: the first occurrence of each.
export function fillPlaceholders(text, values) {
  let out = String(text);
  for (const [name, value] of Object.entries(values ?? {})) {
    out = out.replace(`{${name}}`, () => String(value));
  }
  return out;
}

// The key of an interface text named after its English words:
// "＋ Add New Wicks" -> "app.plus_add_new_wicks".
export function keyForEnglishText(english) {
  const words = String(english)
    .replace(/＋/g, ' plus ')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return `app.${words}`;
}
