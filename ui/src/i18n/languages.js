// The interface's two languages and the choice kept in local storage.
export const LANGUAGES = ['en-US', 'zh-CN'];
export const DEFAULT_LANGUAGE = 'en-US';
export const LANGUAGE_STORAGE_KEY = 'tarnwick.uiLanguage';

// The options of the language box, always in their own words.
export const LANGUAGE_OPTIONS = [
  { value: 'zh-CN', label: '简体中文' },
  { value: 'en-US', label: 'English' },
];

export function normaliseLanguage(code) {
  return LANGUAGES.includes(code) ? code : DEFAULT_LANGUAGE;
}

function storage() {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

// The stored choice; anything but the two codes (absent, empty, another code) is English.
export function readStoredLanguage() {
  let stored = null;
  try {
    stored = storage()?.getItem(LANGUAGE_STORAGE_KEY) ?? null;
  } catch {
    stored = null;
  }
  return normaliseLanguage(stored);
}

export function storeLanguage(code) {
  try {
    storage()?.setItem(LANGUAGE_STORAGE_KEY, normaliseLanguage(code));
  } catch {
    // A refused write keeps the language for this run only.
  }
}
