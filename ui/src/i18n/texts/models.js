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
  // Kept for other sign-in and catalogue paths; no screen shows them yet.
  'app.account_id': { en: 'Account ID', zh: '账号 ID' },
  'app.configured_models': { en: 'Configured Models', zh: '已配置的模型' },
  'app.models_cache_hint': {
    en: 'The model list comes from the last sync; press Refresh to read it again from Tarnwick.',
    zh: '模型列表来自上次同步；点击刷新可重新从 Tarnwick 读取。',
  },
  'app.open_login_terminal': { en: 'Open Login Terminal', zh: '打开登录终端' },
  'app.open_terminal_login': { en: 'Open Terminal Login', zh: '打开终端登录' },
  'app.remote_model_auth_via_ssh_tunnel': { en: 'Remote model auth via SSH tunnel', zh: '通过 SSH 隧道完成远程模型授权' },
  'app.remote_model_auth_via_ssh_tunnel_key_note': {
    en: 'With a key-based SSH login, the tunnel command needs the same private key on this machine.',
    zh: '使用密钥登录 SSH 时，本机需要有同一把私钥，隧道命令才能连接。',
  },
  'app.remote_model_auth_via_ssh_tunnel_step_1': {
    en: 'Run the SSH tunnel command below in a terminal on this machine and keep it open.',
    zh: '在本机终端中运行下方的 SSH 隧道命令，并保持窗口打开。',
  },
  'app.remote_model_auth_via_ssh_tunnel_step_2': {
    en: 'Click Sign In and finish the authorization in your local browser.',
    zh: '点击登录，并在本机浏览器中完成授权。',
  },
  'app.remote_model_auth_via_ssh_tunnel_step_3': {
    en: 'The browser returns to {callbackUrl}; the tunnel carries it to the server and the sign-in completes.',
    zh: '浏览器会跳转回 {callbackUrl}；隧道会把它转发到服务器，登录随即完成。',
  },
  'app.ssh_tunnel_command': { en: 'SSH Tunnel Command', zh: 'SSH 隧道命令' },
  'app.waiting_for_oauth_authorization_in_local_browser': {
    en: 'Waiting for OAuth authorization in local browser...',
    zh: '正在等待本机浏览器中的 OAuth 授权...',
  },
  'app.waiting_for_oauth_authorization_in_terminal': {
    en: 'Waiting for OAuth authorization in terminal...',
    zh: '正在等待终端中的 OAuth 授权...',
  },
};
