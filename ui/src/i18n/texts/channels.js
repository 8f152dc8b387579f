// The Channel section, its "Add Channel" dialog, the QR binding and the Weixin sign-in.
export default {
  // Named by purpose: the text no longer follows the key's words.
  'app.select_a_channel_provider_then_configure_the_channel_object_and_connection_settings': {
    en: 'Select a channel provider, then configure the channel object and connection settings.',
    zh: '选择一个通道服务商，然后配置通道对象和连接设置。',
  },
  'app.channel_conversation_id': { en: 'Conversation ID', zh: '会话 ID' },
  'app.channel_card_click_to_edit_details': { en: 'Click the card to review or update this channel.', zh: '点击卡片查看或更新此通道。' },
  'app.add_your_first_channel_to_start_receiving_messages': {
    en: 'Add your first channel to start receiving messages in Tarnwick.',
    zh: '添加第一个通道，开始在 Tarnwick 中接收消息。',
  },
  'app.weixin_channel_plugin_install_progress_hint': {
    en: 'Installing the Weixin channel plugin (official CLI and Tarnwick). This may take several minutes; you can still use this window.',
    zh: '正在安装微信通道插件（官方 CLI 与 Tarnwick），可能需要几分钟；期间仍可使用本窗口。',
  },
  'app.weixin_inline_login_no_fresh_output': {
    en: 'Tarnwick did not emit fresh Weixin login output for this attempt. The gateway may still be reusing an existing session; please log out and retry.',
    zh: '本次尝试中 Tarnwick 没有输出新的微信登录信息，网关可能仍在复用已有会话；请先退出登录再重试。',
  },
  'app.weixin_inline_login_timeout': {
    en: 'Weixin login is taking longer than expected. You can wait a little longer or use the fallback terminal command below.',
    zh: '微信登录耗时超出预期。你可以再等一会儿，或使用下面的终端命令作为备用方式。',
  },
  'app.weixin_waiting_for_connection_result': { en: 'Waiting for connection result...', zh: '等待连接结果...' },
  'app.weixin_connected_success': { en: 'Connected to Weixin successfully.', zh: '与微信连接成功。' },
  'app.weixin_inline_login_hint': {
    en: 'Weixin login now runs inside this panel. Once Tarnwick prints the Tencent login link, the QR code will appear here automatically.',
    zh: '微信登录现在在此面板内进行。Tarnwick 输出腾讯登录链接后，二维码会自动显示在这里。',
  },
  'app.weixin_official_npx_install_hint': {
    en: "If you have not completed setup per Weixin's guide, run the official installer on the machine that runs Tarnwick:",
    zh: '如果尚未按微信指引完成配置，请在运行 Tarnwick 的机器上执行官方安装命令：',
  },
  'app.weixin_remote_install_wait_hint': {
    en: 'On a remote cloud server, the first run may take longer because Tarnwick needs time to install the Weixin plugin and verify the runtime before opening login.',
    zh: '在远程云服务器上，首次运行可能较慢：Tarnwick 需要先安装微信插件并检查运行时，然后才会打开登录。',
  },
  'app.weixin_waiting_for_console_output': { en: 'Waiting for Tarnwick login output...', zh: '正在等待 Tarnwick 登录输出...' },
  'app.weixin_terminal_fallback_hint': {
    en: 'If inline QR parsing fails on this machine, you can still use the official command above in a terminal as a fallback.',
    zh: '如果在本机无法解析内嵌二维码，仍可在终端中运行上面的官方命令作为备用方式。',
  },
  'app.weixin_qr_placeholder_wait_plugin': {
    en: 'Channel plugin is installing; the QR will appear here when login output is ready…',
    zh: '通道插件正在安装；登录输出就绪后二维码会显示在这里…',
  },
  'app.weixin_generating_qr_hint': { en: 'Generating QR code...', zh: '正在生成二维码...' },
  'app.failed_to_apply_channel_settings': { en: 'Failed to apply channel settings.', zh: '应用通道设置失败。' },
  'app.waiting_for_qr_scan': { en: 'Waiting for QR scan...', zh: '等待扫码...' },
  'app.clearing_channel_session': { en: 'Clearing channel session...', zh: '正在清除通道会话...' },
  'app.generate_qr': { en: 'Generate QR', zh: '生成二维码' },
  'app.check_binding': { en: 'Check Binding', zh: '检查绑定' },
  'app.logout': { en: 'Logout', zh: '退出登录' },
  'app.channel_object_name': { en: 'Channel Object Name', zh: '通道对象名称' },
  'app.this_channel_requires_plugin_installation': { en: 'This channel requires plugin installation.', zh: '此通道需要安装插件。' },
  'app.no_required_fields_for_this_channel_enable_it_and_complete_pairing_runtime_setup_later': {
    en: 'No required fields for this channel. Enable it and complete pairing/runtime setup later.',
    zh: '此通道没有必填项。可以先启用，稍后再完成配对或运行时设置。',
  },
  'app.use_the_official_tarnwick_qr_login_flow_from_this_page': {
    en: 'Use the official Tarnwick QR login flow from this page.',
    zh: '在此页面使用 Tarnwick 官方扫码登录流程。',
  },
  'app.qr_binding': { en: 'QR Binding', zh: '扫码绑定' },
  'app.official_login_command': { en: 'Official Login Command', zh: '官方登录命令' },
  'app.connection_not_tested': { en: 'Connection not tested', zh: '连接未测试' },
  'app.bot_name': { en: 'Bot Name', zh: '机器人名称' },
  'app.bound_agents': { en: 'Bound Agents', zh: '绑定的智能体' },
  'app.unbound': { en: 'Unbound', zh: '未绑定' },
  // The channel QR images' alternative text, and the pill of a failing channel.
  'app.channel_qr_code': { en: 'Channel QR code', zh: '通道二维码' },
  'app.error': { en: 'Error', zh: '异常' },
  // Kept for other Weixin sign-in paths; no screen shows them yet.
  'app.weixin_simulated_window': { en: 'Weixin simulated window', zh: '微信模拟窗口' },
  'app.weixin_terminal_login_hint': {
    en: 'You can also sign Weixin in from a terminal with the official login command below.',
    zh: '你也可以在终端中运行下方的官方登录命令完成微信登录。',
  },
};
