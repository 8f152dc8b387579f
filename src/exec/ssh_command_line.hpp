#pragma once

// Command lines for the system `ssh` program, for remote steps a person takes
// part in (a browser sign-in through a forwarded port, a QR code shown in a
// terminal): a process description for the back end to run, or one shell line
// for a Terminal window. Password sign-in goes through `expect`, which reads
// the password from an owner-only file and types it at the prompt.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

// One local process to start; whoever runs it deletes `cleanup_paths` (in
// order, ignoring failures) once it has ended or failed to start.
struct SpawnedProcessSpec {
  std::string program;  // found through PATH
  std::vector<std::string> args;
  std::vector<std::filesystem::path> cleanup_paths;
};

// `ssh -tt ...` (or `expect SCRIPT` for password sign-in). A forward port other
// than 0 forwards that local port to the same port on the host's loopback.
// A remote command holding a NUL byte is refused (nul_byte_text()) before
// any file is written.
Result<SpawnedProcessSpec> build_remote_ssh_process_spec(const RemoteTarnwickConnectionRequest& connection,
                                                         std::string_view remote_command,
                                                         std::optional<std::uint16_t> forward_port);

// The same as one shell line for a Terminal window; the line removes its own
// temporary files once ssh (or expect) has ended.
Result<std::string> build_remote_ssh_terminal_command(const RemoteTarnwickConnectionRequest& connection,
                                                      std::string_view remote_command,
                                                      std::optional<std::uint16_t> forward_port);

// Opens a Terminal window running that line. When the window cannot be opened
// the secret files written for the line are removed at once.
Result<void> open_remote_ssh_terminal(const RemoteTarnwickConnectionRequest& connection,
                                      std::string_view remote_command, std::optional<std::uint16_t> forward_port);

// The expect script for a Terminal window: answers password prompts, hands the
// terminal to the person once the remote side shows its sign-in output, and
// ends with ssh's own exit status. `words` is the command, program first.
Result<std::filesystem::path> write_temp_expect_script_for_remote_ssh(const std::vector<std::string>& words,
                                                                      const std::filesystem::path& password_file);

// One Tcl word whose value is exactly `text`.
std::string tcl_word(std::string_view text);

}  // namespace studio
