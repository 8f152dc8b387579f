// A setup snapshot answer: a configuration that holds nothing, with `over` on top.
export const setupSnapshot = (over = {}) => ({
  configPath: '~/.tarnwick/tarnwick.json',
  configExists: true,
  primaryModelRef: null,
  modelProviderId: null,
  modelSelectedIds: [],
  modelAuthModeByProvider: {},
  modelBaseUrlByProvider: {},
  modelHasCredentialByProvider: {},
  modelIdsByProvider: {},
  channelProviderId: null,
  channelSettingsByProvider: {},
  toolProviderId: null,
  toolSettingsByProvider: {},
  ...over,
});
