#pragma once

// The instance console: one shell command run on the local machine or on a
// remote host, with what it printed, how it ended and how long it took.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct ExecuteInstanceCommandRequest {
  std::string command;
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<ExecuteInstanceCommandRequest> {
  static constexpr std::string_view name = "ExecuteInstanceCommandRequest";
  static constexpr auto fields = std::tuple{field("command", &ExecuteInstanceCommandRequest::command),
                                            field("remote", &ExecuteInstanceCommandRequest::remote)};
};

struct ExecuteInstanceCommandResponse {
  bool success = false;
  std::string command;  // as run: trimmed
  std::string shell;
  std::string platform;
  std::optional<std::int32_t> exit_code;  // absent when a signal ended the command
  std::string stdout_text;                // remotely: everything printed, error output included
  std::string stderr_text;                // remotely: always empty
  std::string combined_output;
  std::uint64_t duration_ms = 0;
};

template <>
struct RecordTraits<ExecuteInstanceCommandResponse> {
  static constexpr std::string_view name = "ExecuteInstanceCommandResponse";
  static constexpr auto fields = std::tuple{field("success", &ExecuteInstanceCommandResponse::success),
                                            field("command", &ExecuteInstanceCommandResponse::command),
                                            field("shell", &ExecuteInstanceCommandResponse::shell),
                                            field("platform", &ExecuteInstanceCommandResponse::platform),
                                            field("exitCode", &ExecuteInstanceCommandResponse::exit_code),
                                            field("stdout", &ExecuteInstanceCommandResponse::stdout_text),
                                            field("stderr", &ExecuteInstanceCommandResponse::stderr_text),
                                            field("combinedOutput", &ExecuteInstanceCommandResponse::combined_output),
                                            field("durationMs", &ExecuteInstanceCommandResponse::duration_ms)};
};

// `/bin/bash -lc COMMAND` in the application's own environment and folder,
// with no input. Error: "failed to run local bash command: <reason>".
Result<ExecuteInstanceCommandResponse> execute_local_instance_command(std::string command);

// The command under a remote login bash with a pseudo-terminal (40 s session).
// Errors: the session's and the capture's texts.
Result<ExecuteInstanceCommandResponse> execute_remote_instance_command(const RemoteTarnwickConnectionRequest& remote,
                                                                       std::string command);

// The command (on the blocking pool). Errors: "command is required" for a
// blank command, "command must not contain NUL characters", else the run's texts.
Result<ExecuteInstanceCommandResponse> execute_instance_command(ExecuteInstanceCommandRequest request);

}  // namespace studio
