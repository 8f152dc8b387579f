/*
 * Makes the plugin that a provider depends on available, on this machine or over SSH. A request is
 * checked first, and one without a plugin id ends there with nothing to do. The Weixin plugin goes
 * to its own installer; any other is installed, or updated when already there, then enabled, after
 * which the gateway is started again so that the change takes effect.
 */
#include "install/provider_plugin_prepare.hpp"

#include <cstdio>

#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "install/install_pipeline.hpp"
#include "install/plugin_readiness.hpp"
#include "install/runtime_prepare.hpp"
#include "install/weixin_channel_plugin.hpp"

namespace studio {

namespace {

// An empty id passes, so callers test for that themselves.
bool is_plain_id(std::string_view id) {
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_'))
      return false;
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The tool reports an existing plugin as a failed install, so its wording is what tells this case
// from a real failure.
bool says_already_there(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (std::string_view phrase : {"already exists", "already installed", "is already present"})
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

// Makes an absent value and a blank one the same, so callers need only one test for empty.
std::string present_text(const std::optional<std::string>& text) { return text ? trimmed(*text) : std::string(); }

PrepareTarnwickProviderResponse ready(std::string provider_id) {
  return {std::move(provider_id), true, std::string(kProviderReadyMessage)};
}

// The order matters: the plugin must be there before it can be enabled, and enabled before the
// gateway starts. The results of the update and the repair are dropped; the readiness check at the
// end decides.
Result<void> prepare_local_plugin(const std::string& source, const std::string& plugin_id) {
  if (auto installed = run_tarnwick_command({"plugins", "install", source}); !installed) {
    if (!says_already_there(installed.error())) return fail(installed.error());
    (void)run_tarnwick_command({"plugins", "update", plugin_id});
  }
  if (auto enabled = run_tarnwick_command({"plugins", "enable", plugin_id}); !enabled) return fail(enabled.error());
  (void)run_tarnwick_command({"doctor", "--repair", "--non-interactive", "--yes"});
  if (auto started = start_local_tarnwick_gateway_prefer_hidden(); !started)
    return fail("failed to restart Tarnwick gateway after enabling plugin: " + started.error());
  return ensure_tarnwick_runtime_ready(true);
}

// A command ended by a signal has not succeeded, whatever its exit status says.
bool succeeded(const SshCapture& capture) { return capture.exit_status == 0 && !capture.exit_signal; }

Result<void> prepare_remote_plugin(const std::string& source, const std::string& plugin_id,
                                   const RemoteTarnwickConnectionRequest& remote) {
  auto session = open_remote_ssh_session(remote, kSshLongRunTimeout);
  if (!session) return fail(session.error());

  auto installed = ssh_exec_capture(*session, "tarnwick plugins install " + shell_single_quote(source));
  // Two kinds of failure are kept apart: here the command could not be carried out over the
  // session, below it ran and reported failure.
  if (!installed) return fail(installed.error());
  if (!succeeded(*installed)) {
    std::string combined = trimmed(installed->stdout_text);
    const std::string errors = trimmed(installed->stderr_text);
    // Both streams are searched, because the tool may explain itself on either. The line break
    // goes in only between two texts: "a" and "b" give "a\nb", while an empty first text gives
    // just "b".
    if (!errors.empty()) combined += (combined.empty() ? "" : "\n") + errors;
    if (!says_already_there(combined)) {
      return fail(with_detail("failed to install remote Tarnwick plugin '" + source + "'",
                              clean_tarnwick_output_text(combined), ": "));
    }
    // Only a failure to carry out the command stops here. The update's own exit status is not
    // examined, as the installed plugin can still be enabled.
    auto updated = ssh_exec_capture(*session, "tarnwick plugins update " + shell_single_quote(plugin_id));
    if (!updated) return fail(updated.error());
  }

  // Reached after a new install and after an update alike.
  auto enabled = ssh_exec_capture(*session, "tarnwick plugins enable " + shell_single_quote(plugin_id));
  if (!enabled) return fail(enabled.error());
  if (!succeeded(*enabled)) {
    const std::string detail = clean_tarnwick_output_text(enabled->stderr_text);
    return fail(with_detail("failed to enable remote Tarnwick plugin '" + plugin_id + "'", detail, ": "));
  }
  // Takes the connection request, not the session opened above.
  return restart_remote_tarnwick_gateway(remote);
}

}  // namespace

Result<PrepareTarnwickProviderResponse> prepare_tarnwick_provider_impl(AppHandle& app,
                                                                       PrepareTarnwickProviderRequest request) {
  // Trimmed before the checks, so the id that is tested is also the one that is logged and
  // returned.
  std::string provider_id = trimmed(request.provider_id);
  if (provider_id.empty()) return fail("providerId is required");
  if (!is_plain_id(provider_id)) return fail("providerId contains unsupported characters");

  const std::string plugin_id = present_text(request.plugin_id);
  if (!plugin_id.empty()) {
    if (!is_plain_id(plugin_id)) return fail("pluginId contains unsupported characters");
    // The runtime's tool would take these as options.
    if (plugin_id.front() == '-') return fail("pluginId must not begin with '-'");
  }
  // Logged once checked, and escaped: the request's text must not forge lines.
  std::fprintf(stderr, "[prepare-provider] provider_id='%s' remote='%s' plugin_id='%s'\n", provider_id.c_str(),
               request.remote ? "true" : "false", diagnostic_text(request.plugin_id.value_or("")).c_str());
  // Still a success: the false in the response tells the caller that nothing was prepared.
  if (plugin_id.empty()) return PrepareTarnwickProviderResponse{std::move(provider_id), false,
                                                                std::string(kNoProviderDependenciesMessage)};

  // Compared without regard to letter case. This branch does not look at the request's install
  // spec.
  if (ascii_lower(plugin_id) == kWeixinPluginId) {
    if (!request.remote) {
      if (auto installed = install_weixin_channel_plugin_internal(app, std::nullopt, std::nullopt); !installed)
        return fail(installed.error());
      // The local plugin list is asked once more after the install; the remote branch relies on
      // the installer's result alone.
      if (auto loaded = validate_local_tarnwick_plugin_ready(kWeixinPluginId); !loaded) return fail(loaded.error());
    } else {
      auto installed = install_weixin_channel_plugin_internal(app, std::string(kTargetLinux), request.remote);
      if (!installed) return fail(installed.error());
    }
    return ready(std::move(provider_id));
  }

  std::string source = present_text(request.plugin_install_spec);
  // Without a spec the id itself serves as the source, so source is not empty and front() below is
  // valid.
  if (source.empty()) source = plugin_id;
  // Quoting for the shell would not help here: the tool would still read a leading dash as an
  // option.
  if (source.front() == '-') return fail("pluginInstallSpec must not begin with '-'");

  auto prepared = request.remote ? prepare_remote_plugin(source, plugin_id, *request.remote)
                                 : prepare_local_plugin(source, plugin_id);
  if (!prepared) return fail(prepared.error());
  return ready(std::move(provider_id));
}

Result<PrepareTarnwickProviderResponse> prepare_tarnwick_provider(const AppHandlePtr& app,
                                                                  PrepareTarnwickProviderRequest request) {
  return prepare_tarnwick_provider_impl(*app, std::move(request));
}

}  // namespace studio
