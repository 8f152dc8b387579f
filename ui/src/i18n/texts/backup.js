// The Backup section, the Uninstall section and the upgrade dialog.
export default {
  // Backup contents
  'app.configuration_files': { en: 'Configuration Files', zh: '配置文件' },
  'app.workspace': { en: 'Workspace', zh: '工作区' },
  'app.session_data': { en: 'Session Data', zh: '会话数据' },
  'app.login_credentials': { en: 'Login Credentials', zh: '登录凭据' },
  'app.all_data': { en: 'All data', zh: '全部数据' },
  // Named by purpose.
  'app.backup_item_desc_config': {
    en: 'Gateway config and environment files used to boot Tarnwick.',
    zh: '启动 Tarnwick 所用的网关配置和环境文件。',
  },
  'app.backup_item_desc_skills': {
    en: 'Installed shared skills under the Tarnwick state directory.',
    zh: 'Tarnwick 状态目录下已安装的共享技能。',
  },
  'app.backup_item_desc_workspace': {
    en: 'Agent workspaces, prompts, memory files, and custom workspace content.',
    zh: '智能体工作区、提示词、记忆文件和自定义工作区内容。',
  },
  'app.backup_item_desc_sessions': {
    en: 'Conversation history, routing state, and session transcripts.',
    zh: '对话历史、路由状态和会话记录。',
  },
  'app.backup_item_desc_credentials': {
    en: 'Provider tokens, OAuth profiles, and channel login credentials.',
    zh: '服务商令牌、OAuth 配置和通道登录凭据。',
  },
  'app.backup_item_desc_all': {
    en: 'Includes configuration, skills, workspaces, sessions, and credentials.',
    zh: '包括配置、技能、工作区、会话和凭据。',
  },
  'app.backup_contents_unavailable': {
    en: 'This backup does not expose content metadata yet.',
    zh: '此备份尚未提供内容信息。',
  },
  'app.backup_source_local_desc': {
    en: 'Stored in the local backup mirror directory on this machine.',
    zh: '保存在本机的本地备份镜像目录中。',
  },
  'app.backup_source_remote_desc': {
    en: 'Stored in the backup directory on the remote Tarnwick host.',
    zh: '保存在远程 Tarnwick 主机的备份目录中。',
  },
  'app.no_backup_content_selected': { en: 'Select at least one backup item.', zh: '请至少选择一项备份内容。' },

  // Backup list
  'app.backup_files': { en: 'Backup Files', zh: '备份文件' },
  'app.file_name': { en: 'FILE NAME', zh: '文件名' },
  'app.source': { en: 'Source', zh: '来源' },
  'app.backup_time': { en: 'Backup Time', zh: '备份时间' },
  'app.backup_size': { en: 'Backup Size', zh: '备份大小' },
  'app.backup_contents': { en: 'Backup Contents', zh: '备份内容' },
  'app.local': { en: 'Local', zh: '本地' },
  'app.remote': { en: 'Remote', zh: '远程' },
  'app.restore': { en: 'Restore', zh: '恢复' },
  'app.restoring': { en: 'Restoring...', zh: '恢复中...' },
  'app.deleting': { en: 'Deleting...', zh: '删除中...' },
  'app.refreshing_backup_list': { en: 'Refreshing backup list...', zh: '正在刷新备份列表...' },
  'app.no_backups_yet': { en: 'No backups yet.', zh: '暂无备份。' },
  'app.remote_backup_directory': { en: 'Remote backup directory', zh: '远程备份目录' },
  'app.local_backup_directory': { en: 'Local backup directory', zh: '本地备份目录' },
  'app.failed_to_load_backup_list': { en: 'Failed to load backup list.', zh: '加载备份列表失败。' },

  // Backup operations
  'app.backup_now': { en: 'Backup now', zh: '立即备份' },
  'app.backing_up': { en: 'Backing up...', zh: '备份中...' },
  'app.select_backup_content': { en: 'Select backup content', zh: '选择备份内容' },
  'app.select_restore_content': { en: 'Select restore content', zh: '选择恢复内容' },
  'app.loading_backup_contents': { en: 'Loading backup contents...', zh: '正在读取备份内容...' },
  'app.backup_in_progress': { en: 'Backup in progress', zh: '正在备份' },
  'app.backup_completed_successfully': { en: 'Backup completed successfully.', zh: '备份成功完成。' },
  'app.failed_to_create_backup': { en: 'Failed to create backup.', zh: '创建备份失败。' },
  'app.restore_this_backup_current_tarnwick_data_will_be_replaced': {
    en: 'Restore this backup? Current Tarnwick data will be replaced.',
    zh: '恢复此备份？当前的 Tarnwick 数据将被替换。',
  },
  'app.restore_completed': { en: 'Restore completed.', zh: '恢复完成。' },
  'app.failed_to_restore_backup': { en: 'Failed to restore backup.', zh: '恢复备份失败。' },
  'app.delete_this_backup_file': { en: 'Delete this backup file?', zh: '删除此备份文件？' },
  'app.this_backup_file_will_be_permanently_removed': {
    en: 'This backup file will be permanently removed.',
    zh: '此备份文件将被永久删除。',
  },
  'app.backup_deleted_successfully': { en: 'Backup deleted successfully.', zh: '备份已删除。' },
  'app.failed_to_delete_backup': { en: 'Failed to delete backup.', zh: '删除备份失败。' },

  // Uninstall
  'app.uninstall_warning': { en: 'Uninstall Warning', zh: '卸载警告' },
  'app.this_operation_will_permanently_delete_tarnwick_and_all_user_data_on_the_target_machine_server': {
    en: 'This operation will permanently delete Tarnwick and all user data on the target machine/server.',
    zh: '此操作将永久删除目标机器/服务器上的 Tarnwick 及全部用户数据。',
  },
  'app.target_instance': { en: 'Target instance', zh: '目标实例' },
  'app.please_proceed_with_extreme_caution_this_action_cannot_be_undone': {
    en: 'Please proceed with extreme caution. This action cannot be undone.',
    zh: '请务必谨慎操作，此操作无法撤销。',
  },
  'app.uninstall_tarnwick': { en: 'Uninstall Tarnwick', zh: '卸载 Tarnwick' },
  'app.uninstalling': { en: 'Uninstalling...', zh: '卸载中...' },
  'app.confirm_uninstall': { en: 'Confirm Uninstall', zh: '确认卸载' },
  'app.are_you_sure_you_want_to_uninstall_tarnwick_from_this_target': {
    en: 'Are you sure you want to uninstall Tarnwick from this target?',
    zh: '确定要从此目标上卸载 Tarnwick 吗？',
  },
  'app.uninstalling_tarnwick': { en: 'Uninstalling Tarnwick...', zh: '正在卸载 Tarnwick...' },
  'app.uninstall_progress': { en: 'Uninstall progress', zh: '卸载进度' },
  'app.tarnwick_uninstalled_successfully': { en: 'Tarnwick uninstalled successfully.', zh: 'Tarnwick 已成功卸载。' },
  'app.uninstall_completed': { en: 'Uninstall completed.', zh: '卸载完成。' },
  'app.failed_to_uninstall_tarnwick': { en: 'Failed to uninstall Tarnwick.', zh: '卸载 Tarnwick 失败。' },
  'app.failed_to_locate_current_instance_record': {
    en: 'Failed to locate current instance record.',
    zh: '未找到当前实例的记录。',
  },
  'app.delete_instance_record': { en: 'Delete instance record?', zh: '删除实例记录？' },
  'app.tarnwick_has_been_removed_from_the_target_you_can_delete_this_instance_record_or_keep_it_for_future_reinstall': {
    en: 'Tarnwick has been removed from the target. You can delete this instance record or keep it for future reinstall.',
    zh: 'Tarnwick 已从目标上移除。你可以删除此实例记录，或保留它以便日后重新安装。',
  },
  'app.keep_record': { en: 'Keep record', zh: '保留记录' },
  'app.delete_record': { en: 'Delete record', zh: '删除记录' },

  // Upgrade dialog (named by purpose)
  'app.tarnwick_upgrade_title': { en: 'Upgrade Tarnwick', zh: '升级 Tarnwick' },
  'app.tarnwick_upgrade_target_prefix': { en: 'Target version:', zh: '目标版本：' },
  'app.tarnwick_upgrade_risk': {
    en: 'Upgrading can change runtime files, restart the gateway, or briefly interrupt service. Review release notes if you depend on a stable setup.',
    zh: '升级可能会更改运行时文件、重启网关或短暂中断服务。如果你依赖稳定的环境，请先查看发行说明。',
  },
  'app.tarnwick_upgrade_backup': {
    en: 'For safety, back up your Tarnwick data before upgrading. In this instance, open the left sidebar and choose Backup (below Dashboard). ',
    zh: '为安全起见，请在升级前备份 Tarnwick 数据。在此实例中，打开左侧边栏并选择“备份”（位于“仪表盘”下方）。',
  },
  'app.tarnwick_upgrade_open_backup': { en: 'Open Backup', zh: '打开备份' },
  'app.tarnwick_upgrade_start': { en: 'I have backed up — start upgrade', zh: '我已备份，开始升级' },
  'app.tarnwick_upgrade_running': {
    en: 'Running the upgrade script (tarnwick update). This may take several minutes…',
    zh: '正在运行升级脚本（tarnwick update），可能需要几分钟…',
  },
  'app.tarnwick_upgrade_success_short': { en: 'Upgrade finished.', zh: '升级完成。' },
  'app.tarnwick_upgrade_failed': { en: 'Upgrade failed.', zh: '升级失败。' },
  'app.tarnwick_upgrade_close': { en: 'Close and refresh status', zh: '关闭并刷新状态' },
  'app.tarnwick_upgrade_remote_windows_unsupported': {
    en: 'Upgrading Tarnwick on a Windows server over SSH is not supported from Studio. Please run the upgrade on the server manually.',
    zh: 'Studio 不支持通过 SSH 升级 Windows 服务器上的 Tarnwick，请在服务器上手动运行升级。',
  },
};
