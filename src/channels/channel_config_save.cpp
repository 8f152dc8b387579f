#include "channels/channel_config_save.hpp"

#include <array>

#include "config/config_save.hpp"
#include "config/config_store.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

namespace {

struct ChannelFlag {
  std::string_view key;
  std::string_view flag;
  std::string_view only_for_provider = {};  // empty: every channel
};

// The settings the tool's `channels add` takes as flags, keys matched exactly.
constexpr std::array<ChannelFlag, 33> kChannelFlags{{
    {"url", "--url"},
    {"ship", "--ship"},
    {"code", "--code"},
    {"token", "--token"},
    {"dbPath", "--db-path"},
    {"region", "--region"},
    {"userId", "--user-id"},
    {"account", "--signal-number", "signal"},
    {"cliPath", "--cli-path"},
    {"service", "--service"},
    {"authDir", "--auth-dir"},
    {"httpUrl", "--http-url"},
    {"botToken", "--bot-token"},
    {"appToken", "--app-token"},
    {"httpHost", "--http-host"},
    {"httpPort", "--http-port"},
    {"audience", "--audience"},
    {"password", "--password"},
    {"tokenFile", "--token-file"},
    {"serverUrl", "--http-url", "bluebubbles"},
    {"relayUrls", "--relay-urls"},
    {"privateKey", "--private-key"},
    {"webhookUrl", "--webhook-url"},
    {"homeserver", "--homeserver"},
    {"deviceName", "--device-name"},
    {"webhookPath", "--webhook-path"},
    {"incomingUrl", "--url", "synology-chat"},
    {"accessToken", "--access-token"},
    {"dmAllowlist", "--dm-allowlist"},
    {"signalNumber", "--signal-number"},
    {"audienceType", "--audience-type"},
    {"groupChannels", "--group-channels"},
    {"initialSyncLimit", "--initial-sync-limit"},
}};

// A switch rather than a flag with a value: given only when turned on.
constexpr std::string_view kAutoDiscoverKey = "autoDiscoverChannels";
constexpr std::string_view kAutoDiscoverFlag = "--auto-discover-channels";

// Channels the runtime sets up without `channels add`.
bool registers_without_tool(std::string_view provider_id) {
  return provider_id == "webchat" || provider_id == "whatsapp" || provider_id == "zalouser";
}

// `channels add` with the settings the tool takes; absent when the tool is
// not run. A value it would get holding a NUL byte is refused here, before
// the run and the write, since the tool would see it cut.
Result<std::optional<std::vector<std::string>>> channel_add_args(const std::string& provider_id,
                                                                 const std::vector<SaveChannelSetting>& settings) {
  if (settings.empty() || registers_without_tool(provider_id)) return std::nullopt;
  std::vector<std::string> args{"channels", "add", "--channel", provider_id};
  const std::size_t fixed = args.size();
  for (const auto& setting : settings) {
    auto flag = map_channel_setting_to_cli_args(provider_id, setting);
    if (!flag.empty() && holds_nul_byte(setting.value)) return fail(nul_byte_text("settings." + setting.key));
    for (auto& arg : flag) args.push_back(std::move(arg));
  }
  if (args.size() == fixed) return std::nullopt;
  return args;
}

// Best effort: the tool's answer, and any failure to reach it, are dropped.
// Its arguments may hold tokens and passwords, so nothing of them is logged.
void register_channel_with_tool(std::vector<std::string> args,
                                const std::optional<RemoteTarnwickConnectionRequest>& remote) {
  if (!remote) {
    (void)run_tarnwick_command_owned(std::move(args));
    return;
  }
  if (auto session = open_remote_ssh_session(*remote, kSshCommandTimeout))
    (void)run_remote_tarnwick_command_owned(*session, std::move(args));
}

void apply_channel_settings(json& document, const std::string& provider_id,
                            const std::vector<SaveChannelSetting>& settings) {
  if (!document.is_object()) document = json::object();
  json& channel = ensure_nested_object(ensure_nested_object(document, "channels"), provider_id);
  channel["enabled"] = true;
  // channels.<provider> is the third level: a value text nested deeper than what is left stays a text.
  const std::size_t levels_left = setting_value_levels_left(3, 1).value_or(0);
  for (const auto& setting : settings)
    channel[setting.key] = parse_setting_value(setting.key, setting.value, levels_left);
}

}  // namespace

std::vector<std::string> map_channel_setting_to_cli_args(std::string_view provider_id,
                                                         const SaveChannelSetting& setting) {
  if (setting.key == kAutoDiscoverKey) {
    if (equals_ignoring_ascii_case(setting.value, "true")) return {std::string(kAutoDiscoverFlag)};
    return {};
  }
  for (const auto& entry : kChannelFlags) {
    if (entry.key != setting.key) continue;
    if (!entry.only_for_provider.empty() && entry.only_for_provider != provider_id) return {};
    return {std::string(entry.flag), setting.value};
  }
  return {};
}

Result<SaveChannelConfigResponse> save_tarnwick_channel_config(AppHandle& app, SaveChannelConfigRequest request) {
  std::string provider_id = trimmed(request.provider_id);
  if (provider_id.empty()) return fail("providerId is required");
  auto settings = clean_settings(std::move(request.settings));

  auto args = channel_add_args(provider_id, settings);
  if (!args) return fail(std::move(args.error()));
  if (*args) register_channel_with_tool(std::move(**args), request.remote);

  auto save = load_config_for_save(app, std::move(request.remote));
  if (!save) return fail(std::move(save.error()));
  apply_channel_settings(save->document, provider_id, settings);
  auto written = write_config_for_save(*save);
  if (!written) return fail(std::move(written.error()));
  return SaveChannelConfigResponse{std::move(written->config_path), std::move(written->backup_path),
                                   std::move(provider_id)};
}

}  // namespace studio
