/*
 * Checks the channel id, then opens a Terminal window running the tool's channel login, either
 * directly or through SSH to the remote host. The two branches share only the id check: each
 * builds its own command, passes on its own errors and answers with its own instructions for the
 * user.
 */
#include "channels/channel_terminal_login.hpp"

#include "config/setting_text.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/ssh_command_line.hpp"
#include "exec/terminal_window.hpp"

namespace studio {

namespace {

constexpr std::string_view kLocalOpened =
    "Opened terminal for channel login. Complete the QR scan there and keep the terminal open until the login "
    "finishes.";
constexpr std::string_view kRemoteOpened =
    "Opened local terminal for remote channel login. Complete the QR scan there and keep the terminal open until the "
    "login finishes.";

}  // namespace

Result<RunTarnwickChannelLoginResponse> run_tarnwick_channel_login(RunTarnwickChannelLoginRequest request) {
  std::string id = trimmed(request.provider_id);
  if (id.empty()) return fail("providerId is required");
  // The id then stands as one shell word in the remote command.
  if (!is_plain_provider_id(id)) return fail("providerId contains unsupported characters");

  if (!request.remote) {
    auto line = build_local_tarnwick_shell_command({"channels", "login", "--channel", id});
    if (!line) return fail(std::move(line.error()));
    if (auto opened = try_open_terminal_for_oauth_login(*line); !opened) return fail(std::move(opened.error()));
    return RunTarnwickChannelLoginResponse{true, std::string(kLocalOpened)};
  }

  // The id is joined on without quotes, so the character check has to stay ahead of this line; a
  // blank inside the id would otherwise split it into two arguments.
  if (auto opened = open_remote_ssh_terminal(*request.remote, "tarnwick channels login --channel " + id, std::nullopt);
      !opened)
    return fail(std::move(opened.error()));
  return RunTarnwickChannelLoginResponse{true, std::string(kRemoteOpened)};
}

}  // namespace studio
