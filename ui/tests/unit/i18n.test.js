import { afterEach, describe, expect, it } from 'vitest';
import { DICTIONARIES, ENGLISH_TABLE, TEXT_MODULES } from '../../src/i18n/dictionaries.js';
import { LANGUAGE_STORAGE_KEY, readStoredLanguage, storeLanguage } from '../../src/i18n/languages.js';
import { fillPlaceholders, keyForEnglishText, translate } from '../../src/i18n/translate.js';
import { MemoryStorage } from './fakes.js';

describe('translate', () => {
  const cases = [
    ['en-US', 'app.all_wicks', 'All Wicks'],
    ['zh-CN', 'app.all_wicks', '全部 Wick'],
    ['en-US', 'app.version', 'Version'],
    ['zh-CN', 'app.version', '版本'],
    ['zh-CN', 'app.dashboard_request_timed_out', '仪表盘请求超时。'],
    // English words and data texts, through the table by English text.
    ['zh-CN', 'ONLINE', '在线'],
    ['zh-CN', 'OFFLINE', '离线'],
    ['zh-CN', 'STATUS', '状态'],
    ['zh-CN', 'This Machine', '本机'],
    ['zh-CN', 'Remote Data Center', '远程数据中心'],
    ['zh-CN', 'READY', '可用'],
    ['zh-CN', 'Pending', '未配置'],
    ['zh-CN', 'Configured', '已配置'],
    ['zh-CN', 'Error', '异常'],
    ['zh-CN', 'Dashboard', '仪表盘'],
    ['zh-CN', 'About', '关于'],
    ['zh-CN', 'Version', '版本'],
    // The rules for generated names and system texts.
    ['zh-CN', 'Local Node 07', '本地节点 07'],
    ['zh-CN', 'Cloud VPS - Tokyo', '云端 VPS - 东京'],
    ['zh-CN', 'Cloud VPS - NY', '云端 VPS - 纽约'],
    ['zh-CN', 'Cloud VPS - New', '云端 VPS - 新节点'],
    ['zh-CN', 'Cloud VPS - 03', '云端 VPS - 03'],
    ['zh-CN', 'Unknown', '未知'],
    ['zh-CN', '16 logical cores', '16 逻辑核心'],
    // Nothing translates: the key shows as itself.
    ['zh-CN', 'app.no_such_key', 'app.no_such_key'],
    ['zh-CN', 'My own wick', 'My own wick'],
    ['zh-CN', 'Cores: 16 logical cores', 'Cores: 16 logical cores'],
    ['en-US', 'Dashboard', 'Dashboard'],
    ['en-US', 'Local Node 07', 'Local Node 07'],
    ['en-US', 'Unknown', 'Unknown'],
    ['en-US', 'app.no_such_key', 'app.no_such_key'],
    ['en-US', 'ONLINE', 'ONLINE'],
  ];
  it.each(cases)('%s: %s -> %s', (language, key, text) => {
    expect(translate(key, language)).toBe(text);
  });

  it('an empty dictionary text falls back instead of showing nothing', () => {
    const dictionaries = { 'en-US': { 'app.x': '' }, 'zh-CN': { 'app.x': '', Unknown: '' } };
    expect(translate('app.x', 'en-US', dictionaries, {})).toBe('app.x');
    expect(translate('app.x', 'zh-CN', dictionaries, { 'app.x': '' })).toBe('app.x');
    expect(translate('Unknown', 'zh-CN', dictionaries, {})).toBe('未知');
  });
});

describe('the dictionaries', () => {
  it('hold the same keys in both languages, every text non-empty', () => {
    expect(Object.keys(DICTIONARIES['zh-CN']).sort()).toEqual(Object.keys(DICTIONARIES['en-US']).sort());
    for (const language of ['en-US', 'zh-CN']) {
      for (const [key, text] of Object.entries(DICTIONARIES[language])) {
        expect(typeof text === 'string' && text.trim() !== '', `${language} ${key}`).toBe(true);
      }
    }
  });

  // Keys that only some screens (or none yet) show, easily lost.
  const RARE_KEYS = [
    'app.account_id',
    'app.add_instance_steps',
    'app.auto_fix_available',
    'app.channel_qr_code',
    'app.community_qr_code',
    'app.configured_models',
    'app.consulting_qr_code_1',
    'app.consulting_qr_code_2',
    'app.continue_using_previous_configuration',
    'app.error',
    'app.failed_to_load_embedded_skills_page',
    'app.manual_review',
    'app.models_cache_hint',
    'app.open_login_terminal',
    'app.open_terminal_login',
    'app.remote_model_auth_via_ssh_tunnel',
    'app.remote_model_auth_via_ssh_tunnel_key_note',
    'app.remote_model_auth_via_ssh_tunnel_step_1',
    'app.remote_model_auth_via_ssh_tunnel_step_2',
    'app.remote_model_auth_via_ssh_tunnel_step_3',
    'app.repair',
    'app.ssh_tunnel_command',
    'app.this_section_is_reserved_for_the_next_iteration',
    'app.value_192_168_1_1_or_example_com',
    'app.waiting_for_oauth_authorization_in_local_browser',
    'app.waiting_for_oauth_authorization_in_terminal',
    'app.weixin_simulated_window',
    'app.weixin_terminal_login_hint',
  ];
  it.each(['en-US', 'zh-CN'])('hold 852 keys in %s, 423 of them interface texts, the rare ones among them', (language) => {
    const keys = Object.keys(DICTIONARIES[language]);
    expect(keys).toHaveLength(852);
    expect(keys.filter((key) => key.startsWith('app.'))).toHaveLength(423);
    expect(RARE_KEYS.filter((key) => !keys.includes(key))).toEqual([]);
  });

  it('give each key to one screen only', () => {
    const seen = new Map();
    for (const [screen, texts] of Object.entries(TEXT_MODULES)) {
      for (const key of Object.keys(texts)) {
        expect(seen.get(key), `${key} in ${screen}`).toBeUndefined();
        seen.set(key, screen);
      }
    }
  });

  // Purpose-named keys do not follow their English words.
  const PURPOSE_NAMED = new Set([
    'app.about_support_line',
    'app.morvane_runtime_skills_category',
    'app.manage_provider_authentication_and_enabled_models',
    'app.token_stats_help_button',
    'app.token_stats_help_tip',
    'app.version_2',
    'app.manual_security_repair_notice',
    'app.security_auto_fix_title',
    'app.security_auto_fix_warning',
    'app.select_a_model_provider_then_configure_credentials_and_models_to_add',
    'app.updated_default_model',
    'app.select_a_channel_provider_then_configure_the_channel_object_and_connection_settings',
    'app.channel_conversation_id',
    'app.channel_card_click_to_edit_details',
    'app.add_your_first_channel_to_start_receiving_messages',
    'app.weixin_channel_plugin_install_progress_hint',
    'app.weixin_inline_login_no_fresh_output',
    'app.weixin_inline_login_timeout',
    'app.weixin_waiting_for_connection_result',
    'app.weixin_connected_success',
    'app.weixin_inline_login_hint',
    'app.weixin_official_npx_install_hint',
    'app.weixin_remote_install_wait_hint',
    'app.weixin_waiting_for_console_output',
    'app.weixin_terminal_fallback_hint',
    'app.weixin_qr_placeholder_wait_plugin',
    'app.weixin_generating_qr_hint',
    'app.morvane_runtime_skill_slug',
    'app.morvane_token_dialog_description',
    'app.morvane_token_already_configured_prompt',
    'app.morvane_token_install_on_save_hint',
    'app.morvane_token_input_hint',
    'app.installing_morvane_cli_if_needed_and_saving_token',
    'app.search_morvane_skills_and_install_to_the_selected_instance',
    'app.search_morvane_skills_placeholder',
    'app.no_available_instances_for_skill_install',
    'app.no_morvane_skills_found_for_the_current_query',
    'app.enter_keywords_to_search_morvane_skills',
    'app.updated_at',
    'app.no_skill_summary_available',
    'app.backup_item_desc_config',
    'app.backup_item_desc_skills',
    'app.backup_item_desc_workspace',
    'app.backup_item_desc_sessions',
    'app.backup_item_desc_credentials',
    'app.backup_item_desc_all',
    'app.backup_contents_unavailable',
    'app.backup_source_local_desc',
    'app.backup_source_remote_desc',
    'app.no_backup_content_selected',
    'app.tarnwick_upgrade_title',
    'app.tarnwick_upgrade_target_prefix',
    'app.tarnwick_upgrade_risk',
    'app.tarnwick_upgrade_backup',
    'app.tarnwick_upgrade_open_backup',
    'app.tarnwick_upgrade_start',
    'app.tarnwick_upgrade_running',
    'app.tarnwick_upgrade_success_short',
    'app.tarnwick_upgrade_failed',
    'app.tarnwick_upgrade_close',
    'app.tarnwick_upgrade_remote_windows_unsupported',
    'app.models_cache_hint',
    'app.remote_model_auth_via_ssh_tunnel_key_note',
    'app.remote_model_auth_via_ssh_tunnel_step_1',
    'app.remote_model_auth_via_ssh_tunnel_step_2',
    'app.remote_model_auth_via_ssh_tunnel_step_3',
    'app.weixin_terminal_login_hint',
    'app.value_192_168_1_1_or_example_com',
  ]);
  it('name interface texts after their English words', () => {
    for (const [key, english] of Object.entries(DICTIONARIES['en-US'])) {
      if (!key.startsWith('app.') || PURPOSE_NAMED.has(key)) continue;
      expect(keyForEnglishText(english), english).toBe(key);
    }
    expect(keyForEnglishText('＋ Add New Wicks')).toBe('app.plus_add_new_wicks');
    expect(keyForEnglishText('VERSION')).toBe('app.version');
  });

  it('translate the English text of every interface key as the key itself does', () => {
    const en = DICTIONARIES['en-US'];
    const explicit = new Set(['Error', 'Pending', 'Configured']);
    for (const key of Object.keys(en)) {
      if (!key.startsWith('app.') || explicit.has(en[key])) continue;
      expect(ENGLISH_TABLE[en[key]], en[key]).toBe(DICTIONARIES['zh-CN'][key]);
      expect(translate(en[key], 'zh-CN')).toBe(translate(key, 'zh-CN'));
    }
  });
});

describe('placeholders', () => {
  it('fill the first occurrence of each named placeholder', () => {
    expect(fillPlaceholders('A local wick named "{existing}" -> "{next}"', { existing: 'Old', next: 'New' })).toBe(
      'A local wick named "Old" -> "New"',
    );
    expect(fillPlaceholders('{ip} and {ip}', { ip: '10.0.0.1' })).toBe('10.0.0.1 and {ip}');
    expect(fillPlaceholders('cost: {price}', { price: '$& $1' })).toBe('cost: $& $1');
    expect(fillPlaceholders('no placeholder', { ip: 'x' })).toBe('no placeholder');
    expect(fillPlaceholders(translate('app.about_support_line', 'zh-CN'), { email: 'a@b.c' })).toBe('如需支持，请联系 a@b.c。');
  });
});

describe('the stored language', () => {
  afterEach(() => delete globalThis.window);
  const cases = [
    ['zh-CN', 'zh-CN'],
    ['en-US', 'en-US'],
    [null, 'en-US'],
    ['', 'en-US'],
    ['fr-FR', 'en-US'],
    ['zh-cn', 'en-US'],
  ];
  it.each(cases)('stored %j starts in %s', (storedCode, language) => {
    const storage = new MemoryStorage(storedCode === null ? {} : { [LANGUAGE_STORAGE_KEY]: storedCode });
    globalThis.window = { localStorage: storage };
    expect(readStoredLanguage()).toBe(language);
    storeLanguage(readStoredLanguage());
    expect(storage.getItem(LANGUAGE_STORAGE_KEY)).toBe(language);
  });
});
