import { describe, expect, it } from 'vitest';
import { TOOL_ENDPOINTS } from '../../../src/catalog/sites.js';
import { webToolById } from '../../../src/catalog/webTools.js';
import { sectionStatus } from '../../../src/dashboard/figures.js';
import { recordToolsAfterSave, toolSettingsToSend, toolStateFromRecord } from '../../../src/webTools/toolRules.js';

describe('the settings an apply sends', () => {
  const visibleOnly = {
    id: 'demo',
    minimalFields: [
      { key: 'mode', type: 'select', required: true, defaultValue: 'a' },
      { key: 'onlyB', type: 'text', required: true, visibleWhen: { key: 'mode', equals: 'b' } },
      { key: 'token', type: 'password', required: true },
    ],
  };
  const cases = [
    ['the key first, then the base URL default', webToolById('tavily'), { 'tavily.baseUrl': TOOL_ENDPOINTS.tavily, 'tavily.apiKey': ' tvly-1 ' }, [
      { key: 'tavily.apiKey', value: 'tvly-1' },
      { key: 'tavily.baseUrl', value: TOOL_ENDPOINTS.tavily },
    ]],
    ['empty and blank values are left out', webToolById('perplexity'), { 'perplexity.apiKey': 'pk', 'perplexity.baseUrl': '  ', 'perplexity.model': '' }, [
      { key: 'perplexity.apiKey', value: 'pk' },
    ]],
    ['hidden fields are left out', visibleOnly, { mode: 'a', onlyB: 'x', token: 't' }, [
      { key: 'mode', value: 'a' },
      { key: 'token', value: 't' },
    ]],
    ['a shown condition sends its field', visibleOnly, { mode: 'b', onlyB: 'x' }, [
      { key: 'mode', value: 'b' },
      { key: 'onlyB', value: 'x' },
    ]],
    ['a tool without fields sends nothing', { id: 'bare', minimalFields: [] }, { stray: 'x' }, []],
  ];
  it.each(cases)('%s', (what, tool, settings, sent) => {
    expect(toolSettingsToSend(tool, settings)).toEqual(sent);
  });
});

describe('the form from a record', () => {
  it('takes the record tool, its defaults overlaid by the saved settings, and the statuses', () => {
    const state = toolStateFromRecord({
      tools: {
        provider: 'tavily',
        settings: { 'tavily.apiKey': 'tvly-now', 'tavily.baseUrl': '' },
        settingsByProvider: { tavily: { 'tavily.apiKey': 'tvly-old', 'tavily.baseUrl': 'https://proxy.test' }, brave: { apiKey: 'b' } },
        providerStatus: { tavily: 'success', brave: 'error' },
      },
    });
    expect(state.toolId).toBe('tavily');
    // The current settings win over the saved map; a blank one leaves the field at its default.
    expect(state.settings.tavily).toEqual({ 'tavily.apiKey': 'tvly-now', 'tavily.baseUrl': TOOL_ENDPOINTS.tavily });
    expect(state.settings.brave).toEqual({ apiKey: 'b', 'brave.mode': 'web' });
    expect(state.settings.kimi['kimi.model']).toBe('moonshot-v1-8k');
    expect(state.statusById).toMatchObject({ tavily: 'success', brave: 'error', kimi: 'pending' });
    expect(state.save).toEqual({ status: 'idle', message: '' });
  });

  it('falls back to the first tool for an unknown one', () => {
    expect(toolStateFromRecord({ tools: { provider: 'nope' } }).toolId).toBe('brave');
    expect(toolStateFromRecord(null).toolId).toBe('brave');
  });
});

describe('the record after a save', () => {
  it('takes the tool, its whole form, its entry of the map and its status', () => {
    const previous = { provider: 'brave', settings: { apiKey: 'b' }, settingsByProvider: { brave: { apiKey: 'b' } }, providerStatus: { brave: 'success' } };
    const form = { 'tavily.apiKey': 'tvly-1', 'tavily.baseUrl': TOOL_ENDPOINTS.tavily };
    expect(recordToolsAfterSave(previous, 'tavily', form, 1234)).toEqual({
      provider: 'tavily',
      settings: form,
      settingsByProvider: { brave: { apiKey: 'b' }, tavily: form },
      lastRefreshedAt: 1234,
      providerStatus: { brave: 'success', tavily: 'success' },
    });
  });
});

describe('the Web Tools section status', () => {
  const cases = [
    ['the live map wins when it says something', { brave: 'error' }, { providerStatus: { brave: 'success' } }, 'error'],
    ['any success in the live map', { brave: 'error', kimi: 'success' }, {}, 'success'],
    ['else the record map', { brave: 'pending' }, { providerStatus: { kimi: 'error' } }, 'error'],
    ['else a saved value', {}, { providerStatus: { kimi: 'pending' }, settings: { apiKey: ' x ' } }, 'success'],
    ['blank settings are nothing', {}, { settings: { apiKey: '  ' } }, 'pending'],
    ['nothing known', undefined, undefined, 'pending'],
  ];
  it.each(cases)('%s', (what, live, tools, status) => {
    expect(sectionStatus('tools', tools === undefined ? {} : { tools }, live)).toBe(status);
  });
});
