// The two dictionaries (key -> text), assembled from the texts of each screen,
// and the Chinese table by English text.
import about from './texts/about.js';
import agents from './texts/agents.js';
import backup from './texts/backup.js';
import channelCatalog from './texts/channelCatalog.js';
import channels from './texts/channels.js';
import dashboard from './texts/dashboard.js';
import frame from './texts/frame.js';
import instances from './texts/instances.js';
import modelCatalog from './texts/modelCatalog.js';
import models from './texts/models.js';
import shared from './texts/shared.js';
import skillCatalog from './texts/skillCatalog.js';
import skills from './texts/skills.js';
import toolCatalog from './texts/toolCatalog.js';
import wizard from './texts/wizard.js';
import englishTable from './englishTable.js';

// Each module maps a key to its texts in both languages; a key belongs to one module.
export const TEXT_MODULES = {
  frame,
  about,
  shared,
  instances,
  dashboard,
  models,
  channels,
  backup,
  agents,
  modelCatalog,
  channelCatalog,
  toolCatalog,
  skillCatalog,
  skills,
  wizard,
};

function assemble(modules) {
  const en = {};
  const zh = {};
  for (const texts of Object.values(modules)) {
    for (const [key, { en: english, zh: chinese }] of Object.entries(texts)) {
      en[key] = english;
      zh[key] = chinese;
    }
  }
  return { 'en-US': en, 'zh-CN': zh };
}

export const DICTIONARIES = assemble(TEXT_MODULES);

// English text -> Chinese text. The explicit rows win over the texts of the keys.
export const ENGLISH_TABLE = (() => {
  const table = {};
  const en = DICTIONARIES['en-US'];
  const zh = DICTIONARIES['zh-CN'];
  for (const key of Object.keys(en)) {
    if (key.startsWith('app.') && en[key] && zh[key] && !(en[key] in table)) table[en[key]] = zh[key];
  }
  return { ...table, ...englishTable };
})();
