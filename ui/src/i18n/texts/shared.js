// Texts that several screens show.
export default {
  'app.about': { en: 'About', zh: '关于' },
  'app.skills': { en: 'Skills', zh: '技能' },
  'app.dashboard_request_timed_out': { en: 'Dashboard request timed out.', zh: '仪表盘请求超时。' },
  'app.add_new_wick': { en: 'Add New Wick', zh: '添加新 Wick' },
  'app.cancel': { en: 'Cancel', zh: '取消' },
  'app.delete': { en: 'Delete', zh: '删除' },
  'app.uninstall_wick': { en: 'Uninstall Wick', zh: '卸载 Wick' },
  'app.target_type': { en: 'Target type', zh: '目标类型' },
  'app.target_host': { en: 'Target host', zh: '目标主机' },
  'app.local_machine': { en: 'Local Machine', zh: '本地机器' },
  'app.remote_cloud_server': { en: 'Remote Cloud Server', zh: '远程云服务器' },
};
