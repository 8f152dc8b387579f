import { createContext, useContext } from 'react';
import { DEFAULT_LANGUAGE } from './languages.js';
import { translate } from './translate.js';

// The current language and its translate function, for every screen of the frame.
export const I18nContext = createContext({
  language: DEFAULT_LANGUAGE,
  t: (key) => translate(key, DEFAULT_LANGUAGE),
});

export const useI18n = () => useContext(I18nContext);
