// The dashboard's side menu and what each section brings to the frame.
//
// A section row may add, besides its menu entry and header texts:
//   loaders   [{ stamp, delayMs, run(dashboard, { silent, fresh }), silent(dashboard), dueWhenFresh(dashboard) }]
//             loads started by the frame's lazy loader (debounced, skipped
//             while their stamp is fresh unless dueWhenFresh says a part of
//             them is still due; `fresh` tells run which case it is)
//   refresh   (dashboard) => promise: the header's refresh button
//   status    (dashboard) => "success" | "error" | "pending": menu badge and header chip
//   busy      (dashboard) => bool: the badge's loading mark
//   count     (dashboard, language) => text: the header's count chip
//   actions   Component({ dashboard }): the header's action buttons
//   Component the section's content; without one the workspace says the
//             section is still to come
//   Dialog    Component({ dashboard }): the section's dialogs, above the page
//   useSection(dashboard, dashboardRef) => state: a hook holding the section's
//             own state while the instance is open, found as dashboard[id]
//             (dashboardRef.current is the newest dashboard, for async steps)
// Sections that come later register their own row through `defineSection`.

export const MENU = [
  { id: 'dashboard', label: 'Dashboard', icon: '◫', title: 'app.dashboard_overview' },
  {
    id: 'agents',
    label: 'Agents',
    icon: '◍',
    title: 'app.agents',
    subtitle: 'app.manage_your_tarnwick_agents_and_runtime_bindings',
  },
  {
    id: 'models',
    label: 'Models',
    icon: '◉',
    title: 'app.models',
    subtitle: 'app.manage_provider_authentication_and_enabled_models',
  },
  {
    id: 'channel',
    label: 'Channel',
    icon: '◌',
    title: 'app.channel',
    subtitle: 'app.manage_messaging_channel_configuration_and_connectivity',
  },
  {
    id: 'skills',
    label: 'Skills',
    icon: '◔',
    title: 'app.skills',
    subtitle: 'app.search_and_enable_the_skills_you_want_for_this_wick',
  },
  {
    id: 'tools',
    label: 'Web Tools',
    icon: '⌘',
    title: 'app.web_tools',
    subtitle: 'app.manage_external_tool_providers_and_web_tooling_settings',
  },
  {
    id: 'command',
    label: 'Command',
    icon: '⌥',
    title: { 'en-US': 'Command Execution', 'zh-CN': '命令执行' },
    subtitle: {
      'en-US': 'Run commands directly on this instance without switching to local/remote terminals.',
      'zh-CN': '在当前实例上直接执行命令，无需切换到服务器或本地终端。',
    },
  },
  {
    id: 'security',
    label: 'Security',
    icon: '◈',
    title: 'app.security',
    subtitle: 'app.review_runtime_security_findings_and_apply_recommended_fixes',
  },
  {
    id: 'backup',
    label: 'Backup',
    icon: '◌',
    title: 'app.backup',
    subtitle: 'app.manage_backup_archives_and_restore_tarnwick_data',
  },
  {
    id: 'uninstall',
    label: 'Uninstall Wick',
    icon: '⛔',
    title: 'app.uninstall_wick',
    subtitle: 'app.completely_remove_tarnwick_from_the_target_machine_server',
  },
];

// Sections whose menu entry carries a status badge and whose header a status chip.
export const STATUS_SECTIONS = ['models', 'channel', 'skills', 'tools'];

const rows = new Map();

export function defineSection(id, row) {
  rows.set(id, { ...(rows.get(id) ?? {}), ...row });
}

export const sectionRow = (id) => rows.get(id) ?? {};

export const allSectionRows = () => MENU.map((entry) => ({ id: entry.id, ...sectionRow(entry.id) }));

// A header text: a key, or the two languages' texts inline.
export const headerText = (text, t, language) =>
  typeof text === 'object' && text !== null ? text[language] ?? text['en-US'] : t(text);
