#pragma once

// The runtime's configuration file on a remote host (~/.tarnwick/tarnwick.json
// of the SSH account), read and written over an SSH session of each call's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

// Reported for the remote file when the host names no path of its own.
inline constexpr std::string_view kRemoteConfigDefaultPath = "~/.tarnwick/tarnwick.json";

// The file's text, trimmed; absent when the host has no file or an empty one.
// The text is not parsed. Errors: "remote host is required", "remote username
// is required", the session's and the capture's texts, "remote command failed
// with exit code <code>[: <error output>]".
Result<std::optional<std::string>> load_remote_tarnwick_config_json_from_connection(
    const RemoteTarnwickConnectionRequest& connection);

// The same for a request that carries the six connection fields at its top level.
template <class Request>
Result<std::optional<std::string>> load_remote_tarnwick_config_json(const Request& request) {
  return load_remote_tarnwick_config_json_from_connection(RemoteTarnwickConnectionRequest{
      request.host, request.port, request.username, request.auth_method, request.password,
      request.ssh_private_key});
}

// A remote configuration text as the saves and the snapshot read it: strict
// JSON first, then JSON5. Error: "failed to parse remote tarnwick config:
// <the JSON5 reader's reason>".
Result<json> parse_remote_tarnwick_config_text(std::string_view text);

struct RemoteConfigWrite {
  std::string config_path;                 // as the host printed it
  std::optional<std::string> backup_path;  // the host's dated copy, when there was a file to copy
};

// Writes `text` and one line feed to the remote file (sent on the script's
// standard input), after the host copied an existing file to its dated backup.
// A new folder is 0700 and a new file 0600; a failing step fails the write.
// The file and the backup are replaced whole (a new file renamed into place);
// a link at the file's path stays and the file it ends at is replaced.
// Error: the session's and the capture's texts, "failed to write remote
// tarnwick config (exit code: <code>)[: <error output>]".
Result<RemoteConfigWrite> write_remote_tarnwick_config_json(const RemoteTarnwickConnectionRequest& connection,
                                                             std::string_view text);

// The shell script of the write; it reads the file's text from its standard
// input, as remote_config_write_input gives it.
std::string_view remote_config_write_script();

// The script's standard input for `text`: the length of the file's bytes on a
// line of its own, then the text and one line feed.
std::string remote_config_write_input(std::string_view text);

// The two paths from the script's output: "__CONFIG_PATH__" (else the default
// path) and "__BACKUP_PATH__" (absent when missing or empty).
RemoteConfigWrite parse_remote_config_write_output(std::string_view output);

}  // namespace studio
