// The instance dashboard: its frame, the Overview and the Security section.
export default {
  'app.dashboard_overview': { en: 'Dashboard Overview', zh: '仪表盘概览' },
  'app.manage_your_tarnwick_agents_and_runtime_bindings': {
    en: 'Manage your Tarnwick agents and runtime bindings.',
    zh: '管理你的 Tarnwick 智能体及其运行时绑定。',
  },
  // Named by purpose: the text no longer follows the key's words.
  'app.manage_provider_authentication_and_enabled_models': {
    en: 'Review configured models and add model providers.',
    zh: '查看已配置的模型，并添加模型服务商。',
  },
  'app.manage_messaging_channel_configuration_and_connectivity': {
    en: 'Manage messaging channel configuration and connectivity.',
    zh: '管理消息通道的配置与连通性。',
  },
  'app.search_and_enable_the_skills_you_want_for_this_wick': {
    en: 'Search and enable the skills you want for this wick.',
    zh: '搜索并启用此 Wick 需要的技能。',
  },
  'app.manage_external_tool_providers_and_web_tooling_settings': {
    en: 'Manage external tool providers and web tooling settings.',
    zh: '管理外部工具服务商和网页工具设置。',
  },
  'app.review_runtime_security_findings_and_apply_recommended_fixes': {
    en: 'Review runtime security findings and apply recommended fixes.',
    zh: '查看运行时的安全发现，并应用推荐的修复。',
  },
  'app.manage_backup_archives_and_restore_tarnwick_data': {
    en: 'Manage backup archives and restore Tarnwick data.',
    zh: '管理备份归档并恢复 Tarnwick 数据。',
  },
  'app.completely_remove_tarnwick_from_the_target_machine_server': {
    en: 'Completely remove Tarnwick from the target machine/server.',
    zh: '从目标机器/服务器上彻底移除 Tarnwick。',
  },
  'app.models': { en: 'Models', zh: '模型' },
  'app.channel': { en: 'Channel', zh: '通道' },
  'app.web_tools': { en: 'Web Tools', zh: '网页工具' },
  'app.security': { en: 'Security', zh: '安全' },
  'app.refresh': { en: 'Refresh', zh: '刷新' },
  'app.loading': { en: 'Loading', zh: '加载中' },
  'app.service_status': { en: 'Service Status', zh: '服务状态' },
  'app.running': { en: 'Running', zh: '运行中' },
  'app.degraded': { en: 'Degraded', zh: '降级' },
  'app.stopped': { en: 'Stopped', zh: '已停止' },
  'app.gateway_loading': { en: 'Gateway Loading...', zh: '网关加载中...' },
  'app.gateway_connected': { en: 'Gateway connected', zh: '网关已连接' },
  'app.gateway_unavailable': { en: 'Gateway unavailable', zh: '网关不可用' },
  'app.update_available': { en: 'Update available:', zh: '有可用更新：' },
  'app.active_channel': { en: 'Active Channel', zh: '当前通道' },
  'app.latency': { en: 'Latency', zh: '延迟' },
  'app.token_stats': { en: 'Token Stats', zh: 'Token 统计' },
  // Named by purpose.
  'app.token_stats_help_button': { en: 'Why token usage may be missing', zh: '为什么可能没有 Token 用量' },
  'app.token_stats_help_tip': {
    en: 'Some large models or providers bill per request and do not return token usage in API responses. Tarnwick Studio can only aggregate tokens when the runtime exposes usage (for example in status or session logs). When the provider omits usage, totals may show 0 or N/A—this is expected, not a Studio bug.',
    zh: '部分大模型或服务商按请求计费，API 响应中不返回 Token 用量。只有当运行时提供用量（例如在状态或会话日志中）时，Tarnwick Studio 才能汇总 Token。服务商不提供用量时，总数可能显示为 0 或 N/A——这是预期行为，并非 Studio 的问题。',
  },
  'app.today': { en: 'Today', zh: '今日' },
  'app.yesterday': { en: 'Yesterday', zh: '昨日' },
  'app.system_health': { en: 'System Health', zh: '系统健康' },
  'app.cpu_usage': { en: 'CPU Usage', zh: 'CPU 使用率' },
  'app.ram_utilization': { en: 'RAM Utilization', zh: '内存使用率' },
  'app.disk_storage': { en: 'Disk Storage', zh: '磁盘存储' },
  'app.synced_now': { en: 'Synced now', zh: '刚刚同步' },
  'app.manage_all_skills': { en: 'Manage All Skills', zh: '管理全部技能' },
  'app.skill_name': { en: 'SKILL NAME', zh: '技能名称' },
  // Named by purpose: "VERSION".
  'app.version_2': { en: 'VERSION', zh: '版本' },
  'app.permissions': { en: 'PERMISSIONS', zh: '权限' },
  'app.last_active': { en: 'LAST ACTIVE', zh: '最近活跃' },
  'app.no_installed_skills_detected': { en: 'No installed skills detected.', zh: '未检测到已安装的技能。' },
  'app.repaire_all': { en: 'Repaire All', zh: '全部修复' },
  'app.failed_to_load_dashboard_data_from_tarnwick': {
    en: 'Failed to load dashboard data from Tarnwick.',
    zh: '从 Tarnwick 加载仪表盘数据失败。',
  },
  'app.failed_to_repair_security_settings': { en: 'Failed to repair security settings.', zh: '修复安全设置失败。' },
  'app.local_security_repair_is_only_available_for_local_installation_mode': {
    en: 'Local security repair is only available for local installation mode.',
    zh: '本地安全修复仅适用于本地安装模式。',
  },
  'app.manual_repair': { en: 'Manual repair', zh: '手动修复' },
  // Named by purpose.
  'app.manual_security_repair_notice': {
    en: 'This issue requires manual repair by a qualified professional. Please consult a trusted specialist near you or follow the official documentation very carefully.',
    zh: '此问题需要由具备资质的专业人员手动修复。请咨询你信任的专业人士，或非常仔细地按照官方文档操作。',
  },
  'app.repaired': { en: 'Repaired', zh: '修复' },
  'app.running_security_scan': { en: 'Running security scan...', zh: '正在进行安全扫描...' },
  // Named by purpose.
  'app.security_auto_fix_title': { en: 'Automatic security repair', zh: '自动安全修复' },
  'app.security_auto_fix_warning': {
    en: 'Tarnwick can try to auto-fix supported security findings. This may narrow user permissions, and some features may need to be reconfigured more strictly afterward. Continue?',
    zh: 'Tarnwick 可以尝试自动修复支持的安全发现。这可能会收紧用户权限，之后部分功能可能需要按更严格的方式重新配置。是否继续？',
  },
  'app.security_repair_completed': { en: 'Security repair completed.', zh: '安全修复已完成。' },
  // Kept for the security findings; no screen shows them yet.
  'app.auto_fix_available': { en: 'Auto-fix available', zh: '可自动修复' },
  'app.manual_review': { en: 'Manual review', zh: '需人工检查' },
  'app.repair': { en: 'Repair', zh: '修复' },
};
