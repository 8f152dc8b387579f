// Addresses the catalogues link to or fill in, each kept here once.

// The runtime's documentation site; the build may name another
// (STUDIO_RUNTIME_DOCS_BASE, handed over by the interface build).
/* global __STUDIO_RUNTIME_DOCS_BASE__, __STUDIO_WEIXIN_LOGIN_HOST__, __STUDIO_HUB_BASE__ */
const buildSetting = (value, fallback) => (typeof value === 'string' && value ? value : fallback);
export const RUNTIME_DOCS_BASE = buildSetting(
  typeof __STUDIO_RUNTIME_DOCS_BASE__ === 'undefined' ? '' : __STUDIO_RUNTIME_DOCS_BASE__,
  'https://docs.tarnwick.ai',
).replace(/\/+$/, '');

// The host of the Weixin QR login pages, the one the back end's sign-in
// recognises (STUDIO_WEIXIN_LOGIN_HOST of the build).
export const WEIXIN_LOGIN_HOST = buildSetting(
  typeof __STUDIO_WEIXIN_LOGIN_HOST__ === 'undefined' ? '' : __STUDIO_WEIXIN_LOGIN_HOST__,
  'login.weixin.qq.com',
);

// The skill hub's web site, the one the back end searches (STUDIO_HUB_BASE of
// the build); its pages open in the system browser.
export const HUB_SITE_BASE = buildSetting(
  typeof __STUDIO_HUB_BASE__ === 'undefined' ? '' : __STUDIO_HUB_BASE__,
  'https://morvane.example',
).replace(/\/+$/, '');

// The public package registry, where the Weixin channel's plugin is documented.
export const PACKAGE_REGISTRY_BASE = 'https://www.npmjs.com';

export const docsUrl = (path) => `${RUNTIME_DOCS_BASE}${path}`;

// Hosts of the model providers' default API addresses ("{name}" in the model
// catalogue's base addresses).
export const PROVIDER_HOSTS = {
  openai: 'https://api.openai.com',
  'openai-codex': 'https://chatgpt.com',
  google: 'https://generativelanguage.googleapis.com',
  kilocode: 'https://api.kilo.ai',
  'moonshot-global': 'https://api.moonshot.ai',
  'moonshot-cn': 'https://api.moonshot.cn',
  synthetic: 'https://api.synthetic.new',
  'minimax-global': 'https://api.minimax.io',
  'minimax-cn': 'https://api.minimaxi.com',
  xiaomi: 'https://api.xiaomimimo.com',
  'glm-global': 'https://api.z.ai',
  'glm-cn': 'https://open.bigmodel.cn',
  cerebras: 'https://api.cerebras.ai',
  'kimi-coding': 'https://api.kimi.com',
  'modelstudio-global': 'https://dashscope-intl.aliyuncs.com/compatible-mode',
  'modelstudio-cn': 'https://dashscope.aliyuncs.com/compatible-mode',
};

// The web tools' default API endpoints.
export const TOOL_ENDPOINTS = {
  firecrawl: 'https://api.firecrawl.dev',
  perplexity: 'https://api.perplexity.ai',
  kimi: 'https://api.moonshot.cn/v1',
  tavily: 'https://api.tavily.com',
};

// "{name}/path" with the host of that name; other texts stay as they are.
export function resolveHost(text) {
  if (typeof text !== 'string') return text;
  return text.replace(/^\{([a-z0-9-]+)\}/, (whole, name) => PROVIDER_HOSTS[name] ?? whole);
}
