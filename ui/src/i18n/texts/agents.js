// The Agents section and the Command section (whose other texts are inline in both languages).
export default {
  'app.clear': { en: 'Clear', zh: '清空' },
  'app.configured': { en: 'Configured', zh: '已配置' },
  'app.pending': { en: 'Pending', zh: '未配置' },
  'app.agent_setting': { en: 'Agent Setting', zh: 'Agent 设定' },
  'app.associated_channel': { en: 'Associated Channel', zh: '关联通道' },
  'app.routing_bindings': { en: 'Routing Bindings', zh: '路由绑定' },
  'app.agent_directory': { en: 'Agent Directory', zh: 'Agent 目录' },
  'app.independent_agent': { en: 'Independent Agent', zh: '完全独立 Agent' },
  'app.yes': { en: 'Yes', zh: '是' },
  'app.no': { en: 'No', zh: '否' },
  'app.source_type': { en: 'Source Type', zh: '来源类型' },
  'app.default_agent': { en: 'default agent', zh: '默认 Agent' },
  'app.custom_agent': { en: 'custom agent', zh: '自定义 Agent' },
  'app.no_agents_yet_click_add_agent_to_create_one': {
    en: 'No agents yet. Click Add Agent to create one.',
    zh: '暂无 Agent，点击“添加 Agent”创建一个。',
  },
  'app.syncing_agents_from_tarnwick': { en: 'Syncing agents from Tarnwick...', zh: '正在从 Tarnwick 同步 Agent...' },
  'app.agents_loaded_from_tarnwick': { en: 'Agents loaded from Tarnwick.', zh: '已从 Tarnwick 加载 Agent。' },
  'app.failed_to_load_agents_from_tarnwick_showing_local_record_data': {
    en: 'Failed to load agents from Tarnwick. Showing local record data.',
    zh: '从 Tarnwick 加载 Agent 失败，显示本地记录数据。',
  },
};
