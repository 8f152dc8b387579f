// The instances page: cards, the add card, the reinstall and delete dialogs.
export default {
  'app.wicks_manager': { en: 'Wicks Manager', zh: 'Wick 管理' },
  'app.easily_manage_your_wicks': { en: 'Easily manage your wicks', zh: '轻松管理你的 Wick' },
  'app.plus_add_new_wicks': { en: '＋ Add New Wicks', zh: '＋ 添加新 Wick' },
  'app.id': { en: 'ID', zh: 'ID' },
  'app.status': { en: 'Status', zh: '状态' },
  'app.checked': { en: 'Checked', zh: '检查于' },
  'app.checking': { en: 'Checking...', zh: '检查中...' },
  'app.uninstalled': { en: 'Uninstalled', zh: '已卸载' },
  'app.reinstall': { en: 'Reinstall', zh: '重新安装' },
  'app.reinstall_now': { en: 'Reinstall now', zh: '立即重新安装' },
  'app.connect': { en: 'Connect', zh: '连接' },
  'app.wake_node': { en: 'Wake Node', zh: '唤醒节点' },
  'app.deploy_a_new_node_or_connect_existing_hardware': {
    en: 'Deploy a new node or connect existing hardware.',
    zh: '部署新节点，或连接已有的硬件。',
  },
  'app.delete_wick': { en: 'Delete Wick', zh: '删除 Wick' },
  'app.delete_this_wick_and_all_related_data': {
    en: 'Delete this wick and all related data?',
    zh: '删除此 Wick 及其所有相关数据？',
  },
  'app.this_action_cannot_be_undone': { en: 'This action cannot be undone.', zh: '此操作无法撤销。' },
  'app.this_wick_has_been_uninstalled_from_target_machine_server_do_you_want_to_reinstall_now': {
    en: 'This wick has been uninstalled from target machine/server. Do you want to reinstall now?',
    zh: '此 Wick 已从目标机器/服务器卸载。是否立即重新安装？',
  },
};
