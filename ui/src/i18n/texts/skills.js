// The Skills section, its hub token dialog, the skill hub page and the web-tool form.
export default {
  'app.syncing_skills_status_from_tarnwick': { en: 'Syncing skills status from Tarnwick...', zh: '正在从 Tarnwick 同步技能状态...' },
  'app.skills_status_synced_from_tarnwick': { en: 'Skills status synced from Tarnwick.', zh: '已从 Tarnwick 同步技能状态。' },
  'app.failed_to_load_skills_status_from_tarnwick': {
    en: 'Failed to load skills status from Tarnwick.',
    zh: '从 Tarnwick 加载技能状态失败。',
  },
  'app.installing_dependencies': { en: 'Installing dependencies...', zh: '正在安装依赖...' },
  'app.installing_skill': { en: 'Installing skill...', zh: '正在安装技能...' },
  'app.enabling_skill': { en: 'Enabling skill...', zh: '正在启用技能...' },
  'app.failed_to_update_skill': { en: 'Failed to update skill.', zh: '更新技能失败。' },
  'app.configure_morvane_token': { en: 'Configure Morvane Token', zh: '配置 Morvane 令牌' },
  // Named by purpose: the texts no longer follow the keys' words.
  'app.morvane_token_dialog_description': {
    en: 'Official docs indicate Morvane token auth is optional for native Tarnwick skill installs, but it is useful for registry-authenticated Morvane workflows.',
    zh: '官方文档说明，安装 Tarnwick 原生技能时 Morvane 令牌认证是可选的，但对需要注册表认证的 Morvane 工作流很有用。',
  },
  'app.morvane_token_already_configured_prompt': {
    en: 'A Morvane token is already configured for this instance. Keep using it, or enter a new token below to update it.',
    zh: '此实例已配置 Morvane 令牌。你可以继续使用，或在下方输入新令牌进行更新。',
  },
  'app.morvane_token_install_on_save_hint': {
    en: 'When you click Save, Studio will check for the morvane CLI. If it is missing, it will try to install it silently in the background first, then save your token.',
    zh: '点击保存后，Studio 会检查 morvane CLI。如果缺失，会先在后台静默安装，然后保存你的令牌。',
  },
  'app.morvane_token_input_hint': {
    en: 'Enter a token only when you want to enable Morvane-authenticated workflows on this target.',
    zh: '仅当你想在此目标上启用需要 Morvane 认证的工作流时才输入令牌。',
  },
  'app.installing_morvane_cli_if_needed_and_saving_token': {
    en: 'Checking/installing the morvane CLI if needed, then saving the token...',
    zh: '正在检查/按需安装 morvane CLI，然后保存令牌...',
  },
  'app.current_morvane_identity': { en: 'Current Morvane identity:', zh: '当前 Morvane 身份：' },
  'app.morvane_token': { en: 'Morvane Token', zh: 'Morvane 令牌' },
  'app.continue_using_current_configuration': { en: 'Continue using current configuration', zh: '继续使用当前配置' },
  'app.continuing_to_use_the_previously_configured_morvane_token': {
    en: 'Continuing to use the previously configured Morvane token.',
    zh: '继续使用之前配置的 Morvane 令牌。',
  },
  'app.save_configuration': { en: 'Save configuration', zh: '保存配置' },
  'app.target_tarnwick': { en: 'Target Tarnwick', zh: '目标 Tarnwick' },
  'app.no_available_instances': { en: 'No available instances', zh: '没有可用的实例' },
  'app.search_morvane_skills_and_install_to_the_selected_instance': {
    en: 'Search Morvane by keyword and install matching skills directly to the selected instance.',
    zh: '按关键词搜索 Morvane，并把匹配的技能直接安装到所选实例。',
  },
  'app.open_in_browser': { en: 'Open in browser', zh: '在浏览器中打开' },
  'app.search_morvane_skills': { en: 'Search Morvane skills', zh: '搜索 Morvane 技能' },
  'app.search_morvane_skills_placeholder': { en: 'Search Morvane skills by keyword...', zh: '按关键词搜索 Morvane 技能...' },
  'app.search': { en: 'Search', zh: '搜索' },
  'app.searching': { en: 'Searching...', zh: '搜索中...' },
  'app.no_available_instances_for_skill_install': {
    en: 'No available instance was found. Add or reconnect an instance before installing skills from Morvane.',
    zh: '没有找到可用的实例。请先添加或重新连接一个实例，再从 Morvane 安装技能。',
  },
  'app.no_morvane_skills_found_for_the_current_query': {
    en: 'No Morvane skills were found for the current query.',
    zh: '当前查询没有找到 Morvane 技能。',
  },
  'app.enter_keywords_to_search_morvane_skills': {
    en: 'Enter keywords above to search Morvane skills and browse installable results.',
    zh: '在上方输入关键词，搜索 Morvane 技能并浏览可安装的结果。',
  },
  'app.updated_at': { en: 'Updated:', zh: '更新于：' },
  'app.no_skill_summary_available': { en: 'No summary is available for this skill yet.', zh: '此技能暂无简介。' },
  'app.select_instance': { en: 'Select instance', zh: '选择实例' },
  'app.failed_to_apply_tool_settings': { en: 'Failed to apply tool settings.', zh: '应用工具设置失败。' },
  // Kept for the hub token and the embedded hub page; no screen shows them yet.
  'app.continue_using_previous_configuration': { en: 'Continue using previous configuration', zh: '继续使用之前的配置' },
  'app.failed_to_load_embedded_skills_page': { en: 'Failed to load embedded skills page.', zh: '内嵌技能页面加载失败。' },
};
