// The web-tool catalogue: the web-search tools a runtime can be given, with
// the settings each one's form asks for (keys of the tools save).
import { displayOrder } from './rules.js';
import { TOOL_ENDPOINTS, docsUrl } from './sites.js';

export const TOOL_CATALOGUE = [
  {
    id: 'brave',
    label: 'catalog.tool_provider.brave.label',
    icon: '⌕',
    docsUrl: docsUrl('/brave-search'),
    description: 'catalog.tool_provider.brave.description',
    pluginRequired: false,
    minimalFields: [
      { key: 'apiKey', label: 'catalog.tool_provider.brave.field.apikey.label', type: 'password', required: true, placeholder: 'catalog.tool_provider.brave.field.apikey.placeholder' },
      { key: 'brave.mode', label: 'catalog.tool_provider.brave.field.brave_mode.label', type: 'select', required: false, defaultValue: 'web', options: [{ value: 'web', label: 'catalog.tool_provider.brave.field.brave_mode.option.web.label' }, { value: 'llm-context', label: 'catalog.tool_provider.brave.field.brave_mode.option.llm_context.label' }] },
    ],
  },
  {
    id: 'firecrawl',
    label: 'catalog.tool_provider.firecrawl.label',
    icon: '◍',
    docsUrl: docsUrl('/tools/firecrawl'),
    description: 'catalog.tool_provider.firecrawl.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'firecrawl.apiKey', label: 'catalog.tool_provider.firecrawl.field.firecrawl_apikey.label', type: 'password', required: true, placeholder: 'catalog.tool_provider.firecrawl.field.firecrawl_apikey.placeholder' },
      { key: 'firecrawl.baseUrl', label: 'catalog.tool_provider.firecrawl.field.firecrawl_baseurl.label', type: 'text', required: false, placeholder: 'catalog.tool_provider.firecrawl.field.firecrawl_baseurl.placeholder', defaultValue: TOOL_ENDPOINTS['firecrawl'] },
    ],
    pluginId: 'firecrawl',
  },
  {
    id: 'perplexity',
    label: 'catalog.tool_provider.perplexity.label',
    icon: '◈',
    docsUrl: docsUrl('/tools/perplexity-search'),
    description: 'catalog.tool_provider.perplexity.description',
    pluginRequired: false,
    minimalFields: [
      { key: 'perplexity.apiKey', label: 'catalog.tool_provider.perplexity.field.perplexity_apikey.label', type: 'password', required: true, placeholder: 'catalog.tool_provider.perplexity.field.perplexity_apikey.placeholder' },
      { key: 'perplexity.baseUrl', label: 'catalog.tool_provider.perplexity.field.perplexity_baseurl.label', type: 'text', required: false, placeholder: 'catalog.tool_provider.perplexity.field.perplexity_baseurl.placeholder', defaultValue: TOOL_ENDPOINTS['perplexity'] },
      { key: 'perplexity.model', label: 'catalog.tool_provider.perplexity.field.perplexity_model.label', type: 'text', required: false, placeholder: 'catalog.tool_provider.perplexity.field.perplexity_model.placeholder', defaultValue: 'sonar' },
    ],
  },
  {
    id: 'gemini',
    label: 'catalog.tool_provider.gemini.label',
    icon: '◎',
    docsUrl: docsUrl('/tools/web'),
    description: 'catalog.tool_provider.gemini.description',
    pluginRequired: false,
    minimalFields: [
      { key: 'gemini.apiKey', label: 'catalog.tool_provider.gemini.field.gemini_apikey.label', type: 'password', required: true, placeholder: 'catalog.tool_provider.gemini.field.gemini_apikey.placeholder' },
      { key: 'gemini.model', label: 'catalog.tool_provider.gemini.field.gemini_model.label', type: 'text', required: false, placeholder: 'catalog.tool_provider.gemini.field.gemini_model.placeholder', defaultValue: 'gemini-2.5-flash' },
    ],
  },
  {
    id: 'grok',
    label: 'catalog.tool_provider.grok.label',
    icon: '◇',
    docsUrl: docsUrl('/tools/web'),
    description: 'catalog.tool_provider.grok.description',
    pluginRequired: false,
    minimalFields: [
      { key: 'grok.apiKey', label: 'catalog.tool_provider.grok.field.grok_apikey.label', type: 'password', required: true, placeholder: 'catalog.tool_provider.grok.field.grok_apikey.placeholder' },
      { key: 'grok.model', label: 'catalog.tool_provider.grok.field.grok_model.label', type: 'text', required: false, placeholder: 'catalog.tool_provider.grok.field.grok_model.placeholder', defaultValue: 'grok-4-latest' },
    ],
  },
  {
    id: 'kimi',
    label: 'catalog.tool_provider.kimi.label',
    icon: '◉',
    docsUrl: docsUrl('/tools/web'),
    description: 'catalog.tool_provider.kimi.description',
    pluginRequired: false,
    minimalFields: [
      { key: 'kimi.apiKey', label: 'catalog.tool_provider.kimi.field.kimi_apikey.label', type: 'password', required: true, placeholder: 'catalog.tool_provider.kimi.field.kimi_apikey.placeholder' },
      { key: 'kimi.baseUrl', label: 'catalog.tool_provider.kimi.field.kimi_baseurl.label', type: 'text', required: false, placeholder: 'catalog.tool_provider.kimi.field.kimi_baseurl.placeholder', defaultValue: TOOL_ENDPOINTS['kimi'] },
      { key: 'kimi.model', label: 'catalog.tool_provider.kimi.field.kimi_model.label', type: 'text', required: false, placeholder: 'catalog.tool_provider.kimi.field.kimi_model.placeholder', defaultValue: 'moonshot-v1-8k' },
    ],
  },
  {
    id: 'tavily',
    label: 'catalog.tool_provider.tavily.label',
    icon: '◌',
    docsUrl: docsUrl('/tavily'),
    description: 'catalog.tool_provider.tavily.description',
    pluginRequired: true,
    minimalFields: [
      { key: 'tavily.apiKey', label: 'catalog.tool_provider.tavily.field.tavily_apikey.label', type: 'password', required: true, placeholder: 'catalog.tool_provider.tavily.field.tavily_apikey.placeholder' },
      { key: 'tavily.baseUrl', label: 'catalog.tool_provider.tavily.field.tavily_baseurl.label', type: 'text', required: false, placeholder: 'catalog.tool_provider.tavily.field.tavily_baseurl.placeholder', defaultValue: TOOL_ENDPOINTS['tavily'] },
    ],
    pluginId: 'tavily',
  },
];
export const TOOL_DISPLAY_ORDER = ['brave', 'firecrawl', 'perplexity', 'gemini', 'grok', 'kimi', 'tavily'];

// In display order; the first ("brave") is the default tool.
export const WEB_TOOLS = displayOrder(TOOL_CATALOGUE, TOOL_DISPLAY_ORDER);
export const DEFAULT_TOOL_ID = WEB_TOOLS[0].id;
export const WEB_TOOL_IDS = WEB_TOOLS.map((entry) => entry.id);

// The entry with that id, else the default tool.
export const webToolById = (id) => WEB_TOOLS.find((entry) => entry.id === id) ?? WEB_TOOLS[0];
