// The Models section, its "Add Model" dialog and the model sign-in.
export default {
  // Named by purpose: the text no longer follows the key's words.
  'app.select_a_model_provider_then_configure_credentials_and_models_to_add': {
    en: 'Select a model provider, then configure credentials and choose the models to add.',
    zh: '选择一个模型服务商，然后配置凭据并选择要添加的模型。',
  },
  'app.updated_default_model': { en: 'Updated default model in Tarnwick config:', zh: '已在 Tarnwick 配置中更新默认模型：' },
  'app.credential_is_required_for_this_provider': { en: 'Credential is required for this provider.', zh: '该服务商需要填写凭据。' },
  'app.select_at_least_one_model_before_applying_settings': {
    en: 'Select at least one model before applying settings.',
    zh: '应用设置前请至少选择一个模型。',
  },
  'app.oauth_not_completed_yet_please_finish_authorization_and_try_again': {
    en: 'OAuth not completed yet. Please finish authorization and try again.',
    zh: 'OAuth 尚未完成，请先完成授权后重试。',
  },
  'app.tarnwick_cli_is_not_available_please_install_it_first': {
    en: 'Tarnwick CLI is not available. Please install it first.',
    zh: 'Tarnwick CLI 不可用，请先安装。',
  },
  'app.failed_to_apply_model_settings': { en: 'Failed to apply model settings.', zh: '应用模型设置失败。' },
  'app.oauth_login_verified': { en: 'OAuth login verified.', zh: 'OAuth 登录已验证。' },
  'app.failed_to_update_default_model': { en: 'Failed to update default model:', zh: '更新默认模型失败：' },
  'app.no_configured_models_yet': { en: 'No configured models yet.', zh: '还没有已配置的模型。' },
  'app.add_your_first_model_provider_to_start_using_tarnwick': {
    en: 'Add your first model provider to start using Tarnwick.',
    zh: '添加第一个模型服务商，开始使用 Tarnwick。',
  },
  'app.default': { en: 'DEFAULT', zh: '默认' },
  'app.as_default': { en: 'as default', zh: '设为默认' },
};
