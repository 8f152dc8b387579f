/*
 * Ties each command name to its function in a table built at compile time. A row's binder is, but
 * for one command with a binder of its own, an instance of bind_command: it decodes the argument
 * and returns the work to be run later, so a bad request fails before the command's function is
 * entered. Rows for the blocking pool also carry the text for a breakdown, rows for a named thread
 * the thread's name, and rows run in the call neither. bind_command goes by the function's
 * signature and is not given app_handle or request, so both must be kept in step with it by hand.
 */
#include "shell/command_table.hpp"

#include <array>

#include "agents/agent_manage.hpp"
#include "agents/agents_list.hpp"
#include "agents/instance_console.hpp"
#include "agents/role_profile.hpp"
#include "backup/backup_commands.hpp"
#include "channels/channel_config_save.hpp"
#include "channels/channel_qr_login.hpp"
#include "channels/channel_terminal_login.hpp"
#include "channels/weixin_login_command.hpp"
#include "config/security_repair.hpp"
#include "config/setup_snapshot.hpp"
#include "config/tools_config.hpp"
#include "dashboard/dashboard_overview.hpp"
#include "dashboard/security_alerts.hpp"
#include "dashboard/system_health.hpp"
#include "dashboard/token_stats.hpp"
#include "install/install_run.hpp"
#include "install/local_system_info.hpp"
#include "install/provider_plugin_prepare.hpp"
#include "install/remote_install_run.hpp"
#include "install/runtime_lifecycle.hpp"
#include "install/runtime_prepare.hpp"
#include "install/weixin_channel_plugin.hpp"
#include "models/auth_login_session.hpp"
#include "models/auth_status_check.hpp"
#include "models/models_catalog.hpp"
#include "models/models_config_save.hpp"
#include "models/one_shot_auth_login.hpp"
#include "models/primary_model_save.hpp"
#include "models/provider_status.hpp"
#include "shell/greet.hpp"
#include "skills/apply_skill.hpp"
#include "skills/hub_install.hpp"
#include "skills/hub_search.hpp"
#include "skills/hub_token.hpp"
#include "skills/skill_status.hpp"

namespace studio {

namespace {

// Every command the interface can call, in one place: where it runs, whether
// it gets the application handle, which argument it reads, and the function
// that does its work (empty until that work is part of the program).
constexpr std::array<CommandDef, 61> commands{{
    {.name = "greet", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::name, .bind = &bind_command<&greet>},
    {.name = "save_tarnwick_tools_config", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::required, .bind = &bind_command<&save_tarnwick_tools_config>},
    {.name = "repair_tarnwick_security_config", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none, .task_failure = "failed to repair Tarnwick security config: {}", .bind = &bind_command<&repair_tarnwick_security_config>},
    {.name = "repair_tarnwick_security_config_with_request", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::optional, .task_failure = "failed to repair Tarnwick security config: {}", .bind = &bind_command<&repair_tarnwick_security_config_impl>},
    {.name = "load_tarnwick_local_setup_snapshot", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::required, .task_failure = "failed to join local setup snapshot task: {}", .bind = &bind_command<&load_tarnwick_local_setup_snapshot_impl>},
    {.name = "load_tarnwick_remote_setup_snapshot", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to join remote setup snapshot task: {}", .bind = &bind_command<&load_tarnwick_remote_setup_snapshot_impl>},
    {.name = "start_install", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::required, .bind = &bind_command<&start_install>},
    {.name = "start_remote_install", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::required, .bind = &bind_command<&start_remote_install>},
    {.name = "get_local_system_info", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::none, .bind = &bind_command<&get_local_system_info>},
    {.name = "uninstall_tarnwick_local", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::none, .task_failure = "failed to uninstall local Tarnwick: {}", .bind = &bind_command<&uninstall_tarnwick_local_impl>},
    {.name = "uninstall_tarnwick_remote", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::required, .task_failure = "failed to uninstall remote Tarnwick: {}", .bind = &bind_command<&uninstall_tarnwick_remote_impl>},
    {.name = "upgrade_tarnwick_runtime", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::required, .task_failure = "failed to run Tarnwick upgrade: {}", .bind = &bind_command<&upgrade_tarnwick_runtime_impl>},
    {.name = "prepare_tarnwick_runtime", .runs = Runs::named_thread, .app_handle = false, .request = RequestKind::optional, .thread_name = "prepare-tarnwick-runtime", .bind = &bind_prepare_tarnwick_runtime},
    {.name = "prepare_tarnwick_provider", .runs = Runs::named_thread, .app_handle = true, .request = RequestKind::required, .thread_name = "prepare-tarnwick-provider", .bind = &bind_command<&prepare_tarnwick_provider>},
    {.name = "install_weixin_channel_plugin", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::required, .bind = &bind_command<&install_weixin_channel_plugin>},
    {.name = "run_model_auth_login", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&run_model_auth_login>},
    {.name = "start_model_auth_login_session", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&start_model_auth_login_session>},
    {.name = "get_model_auth_login_session_status", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&get_model_auth_login_session_status>},
    {.name = "submit_model_auth_login_session_input", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&submit_model_auth_login_session_input>},
    {.name = "complete_model_auth_login_session", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&complete_model_auth_login_session>},
    {.name = "check_model_auth_status", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&check_model_auth_status>},
    {.name = "load_tarnwick_local_provider_status", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::required, .bind = &bind_command<&load_tarnwick_local_provider_status>},
    {.name = "load_tarnwick_runtime_models_catalog", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::optional, .task_failure = "failed to join runtime models catalog task: {}", .bind = &bind_command<&load_tarnwick_runtime_models_catalog_impl>},
    {.name = "save_tarnwick_models_config", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::required, .bind = &bind_command<&save_tarnwick_models_config>},
    {.name = "save_tarnwick_primary_model", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::required, .bind = &bind_command<&save_tarnwick_primary_model>},
    {.name = "save_tarnwick_channel_config", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::required, .bind = &bind_command<&save_tarnwick_channel_config>},
    {.name = "start_tarnwick_channel_qr_login", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&start_tarnwick_channel_qr_login>},
    {.name = "wait_tarnwick_channel_qr_login", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&wait_tarnwick_channel_qr_login>},
    {.name = "start_weixin_inline_login", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::required, .bind = &bind_command<&start_weixin_inline_login>},
    {.name = "get_weixin_inline_login_status", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "get_weixin_inline_login_status task failed: {}", .bind = &bind_command<&get_weixin_inline_login_status_impl>},
    {.name = "run_tarnwick_channel_login", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&run_tarnwick_channel_login>},
    {.name = "logout_tarnwick_channel", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&logout_tarnwick_channel>},
    {.name = "load_tarnwick_skills_status", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to load Tarnwick skills status: {}", .bind = &bind_command<&load_tarnwick_skills_status_impl>},
    {.name = "load_tarnwick_remote_skills_status", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to load remote Tarnwick skills status: {}", .bind = &bind_command<&load_tarnwick_remote_skills_status_impl>},
    {.name = "load_morvane_token_status", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to load Morvane token status: {}", .bind = &bind_command<&load_morvane_token_status>},
    {.name = "save_morvane_token", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to save Morvane token: {}", .bind = &bind_command<&save_morvane_token>},
    {.name = "search_morvane_skills_for_instance", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to search Morvane skills: {}", .bind = &bind_command<&search_morvane_skills_impl>},
    {.name = "install_morvane_skill_for_instance", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to install Morvane skill: {}", .bind = &bind_command<&install_morvane_skill_impl>},
    {.name = "apply_tarnwick_skill", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::required, .task_failure = "failed to apply Tarnwick skill: {}", .bind = &bind_command<&apply_tarnwick_skill_impl>},
    {.name = "create_tarnwick_agent", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to create Tarnwick agent: {}", .bind = &bind_command<&create_tarnwick_agent_impl>},
    {.name = "delete_tarnwick_agent", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to delete Tarnwick agent: {}", .bind = &bind_command<&delete_tarnwick_agent_impl>},
    {.name = "load_tarnwick_agents_list", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none, .task_failure = "failed to load Tarnwick agents list: {}", .bind = &bind_command<&load_tarnwick_agents_list_impl>},
    {.name = "load_tarnwick_remote_agents_list", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to load remote Tarnwick agents list: {}", .bind = &bind_command<&load_tarnwick_remote_agents_list_impl>},
    {.name = "load_tarnwick_local_role_profile", .runs = Runs::in_call, .app_handle = true, .request = RequestKind::none, .bind = &bind_command<&load_tarnwick_local_role_profile>},
    {.name = "load_tarnwick_remote_role_profile", .runs = Runs::in_call, .app_handle = false, .request = RequestKind::required, .bind = &bind_command<&load_tarnwick_remote_role_profile>},
    {.name = "execute_instance_command", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to execute instance command: {}", .bind = &bind_command<&execute_instance_command>},
    {.name = "load_tarnwick_dashboard_overview", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none, .task_failure = "failed to load Tarnwick dashboard overview: {}", .bind = &bind_command<&load_tarnwick_dashboard_overview_impl>},
    {.name = "load_tarnwick_dashboard_service_status", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none, .task_failure = "failed to load Tarnwick dashboard service status: {}", .bind = &bind_command<&load_tarnwick_dashboard_service_status_impl>},
    {.name = "load_tarnwick_dashboard_token_stats", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none, .task_failure = "failed to load Tarnwick dashboard token stats: {}", .bind = &bind_command<&load_tarnwick_dashboard_token_stats_impl>},
    {.name = "load_tarnwick_dashboard_security_alerts", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none, .task_failure = "failed to load Tarnwick dashboard security alerts: {}", .bind = &bind_command<&load_tarnwick_dashboard_security_alerts_impl>},
    {.name = "load_tarnwick_system_health", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::none, .task_failure = "failed to load Tarnwick system health: {}", .bind = &bind_command<&load_tarnwick_system_health_impl>},
    {.name = "load_tarnwick_remote_dashboard_overview", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to load remote Tarnwick dashboard overview: {}", .bind = &bind_command<&load_tarnwick_remote_dashboard_overview_impl>},
    {.name = "load_tarnwick_remote_dashboard_service_status", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to load remote Tarnwick dashboard service status: {}", .bind = &bind_command<&load_tarnwick_remote_dashboard_service_status_impl>},
    {.name = "load_tarnwick_remote_dashboard_token_stats", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to load remote Tarnwick dashboard token stats: {}", .bind = &bind_command<&load_tarnwick_remote_dashboard_token_stats_impl>},
    {.name = "load_tarnwick_remote_dashboard_security_alerts", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to load remote Tarnwick dashboard security alerts: {}", .bind = &bind_command<&load_tarnwick_remote_dashboard_security_alerts_impl>},
    {.name = "load_tarnwick_remote_system_health", .runs = Runs::blocking_pool, .app_handle = false, .request = RequestKind::required, .task_failure = "failed to load remote Tarnwick system health: {}", .bind = &bind_command<&load_tarnwick_remote_system_health_impl>},
    {.name = "list_tarnwick_backups", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::optional, .task_failure = "failed to list Tarnwick backups: {}", .bind = &bind_command<&list_tarnwick_backups>},
    {.name = "create_tarnwick_backup", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::optional, .task_failure = "failed to create Tarnwick backup: {}", .bind = &bind_command<&create_tarnwick_backup>},
    {.name = "delete_tarnwick_backup", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::required, .task_failure = "failed to delete Tarnwick backup: {}", .bind = &bind_command<&delete_tarnwick_backup>},
    {.name = "inspect_tarnwick_backup", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::required, .task_failure = "failed to inspect Tarnwick backup: {}", .bind = &bind_command<&inspect_tarnwick_backup>},
    {.name = "restore_tarnwick_backup", .runs = Runs::blocking_pool, .app_handle = true, .request = RequestKind::required, .task_failure = "failed to restore Tarnwick backup: {}", .bind = &bind_command<&restore_tarnwick_backup>},
}};

}  // namespace

// The span covers a constexpr array of static storage whose texts are literals, so rows and names
// may be kept for as long as the program runs. A new row needs the array's size raised with it: 62
// rows in an array of 61 do not compile, while a size of 62 with 61 rows does and leaves a last
// row with an empty name and a null binder. Nothing here checks that names are unique.
std::span<const CommandDef> command_table() { return commands; }

}  // namespace studio
