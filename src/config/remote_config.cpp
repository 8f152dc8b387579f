#include "config/remote_config.hpp"

#include "core/json5.hpp"
#include "core/text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "exec/temp_secret_file.hpp"

namespace studio {

namespace {

constexpr std::string_view kNotFoundMarker = "__TARNWICK_CONFIG_NOT_FOUND__";
constexpr std::string_view kConfigPathMarker = "__CONFIG_PATH__";
constexpr std::string_view kBackupPathMarker = "__BACKUP_PATH__";

std::string with_error_output(std::string text, std::string_view stderr_text) {
  std::string_view error_output = trim(stderr_text);
  if (!error_output.empty()) text += ": " + std::string(error_output);
  return text;
}

}  // namespace

Result<std::optional<std::string>> load_remote_tarnwick_config_json_from_connection(
    const RemoteTarnwickConnectionRequest& connection) {
  if (is_blank(connection.host)) return fail("remote host is required");
  if (is_blank(connection.username)) return fail("remote username is required");
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  std::string line = "if [ -f ~/.tarnwick/tarnwick.json ]; then cat ~/.tarnwick/tarnwick.json; else echo " +
                     std::string(kNotFoundMarker) + "; fi";
  auto captured = ssh_exec_capture(*session, line);
  if (!captured) return fail(std::move(captured.error()));
  if (captured->exit_status != 0)
    return fail(with_error_output("remote command failed with exit code " + remote_exit_code_text(*captured),
                                  captured->stderr_text));
  std::string_view text = trim(captured->stdout_text);
  if (text.empty() || text == kNotFoundMarker) return std::optional<std::string>();
  return std::optional<std::string>(std::string(text));
}

Result<json> parse_remote_tarnwick_config_text(std::string_view text) {
  json strict = json::parse(text, nullptr, false);
  if (!strict.is_discarded()) return strict;
  auto relaxed = parse_json5(text);
  if (!relaxed) return fail("failed to parse remote tarnwick config: " + relaxed.error());
  return std::move(*relaxed);
}

std::string_view remote_config_write_script() {
  // The file holds keys and tokens: whatever the script creates is the
  // owner's alone, and a step that fails ends the script with its status, so
  // that a write that did not happen is never reported as done. The text
  // itself arrives on standard input, never in the command line, which other
  // users of the host can see.
  return "umask 077; CONFIG_DIR=\"$HOME/.tarnwick\"; CONFIG_PATH=\"$CONFIG_DIR/tarnwick.json\"; "
         "mkdir -p \"$CONFIG_DIR\" || exit; chmod 700 \"$CONFIG_DIR\" 2>/dev/null || true; BACKUP_PATH=\"\"; "
         "if [ -f \"$CONFIG_PATH\" ]; then BACKUP_PATH=\"$CONFIG_DIR/tarnwick.backup-$(date +%s).json\"; "
         "cp \"$CONFIG_PATH\" \"$BACKUP_PATH\" || exit; fi; cat > \"$CONFIG_PATH\" || exit; "
         "printf '__CONFIG_PATH__%s\\n' \"$CONFIG_PATH\"; "
         "if [ -n \"$BACKUP_PATH\" ]; then printf '__BACKUP_PATH__%s\\n' \"$BACKUP_PATH\"; fi";
}

RemoteConfigWrite parse_remote_config_write_output(std::string_view output) {
  std::optional<std::string> config_path;
  std::optional<std::string> backup_path;
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!config_path && line.starts_with(kConfigPathMarker))
      config_path = trimmed(line.substr(kConfigPathMarker.size()));
    if (!backup_path && line.starts_with(kBackupPathMarker))
      backup_path = trimmed(line.substr(kBackupPathMarker.size()));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  RemoteConfigWrite write;
  write.config_path = config_path.value_or(std::string(kRemoteConfigDefaultPath));
  if (backup_path && !backup_path->empty()) write.backup_path = std::move(backup_path);
  return write;
}

Result<RemoteConfigWrite> write_remote_tarnwick_config_json(const RemoteTarnwickConnectionRequest& connection,
                                                             std::string_view text) {
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  // The file is the text and one line feed.
  std::string content(text);
  content += '\n';
  auto captured = ssh_exec_capture_with_input(*session, remote_config_write_script(), content);
  if (!captured) return fail(std::move(captured.error()));
  if (captured->exit_status != 0)
    return fail(with_error_output("failed to write remote tarnwick config (exit code: " +
                                      remote_exit_code_text(*captured) + ")",
                                  captured->stderr_text));
  return parse_remote_config_write_output(captured->stdout_text);
}

}  // namespace studio
