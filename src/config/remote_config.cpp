#include "config/remote_config.hpp"

#include "core/json5.hpp"
#include "core/json_nesting.hpp"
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
  if (!error_output.empty()) text += ": " + bounded_text(error_output);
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
  if (auto strict = parse_json_within(text)) return std::move(*strict);
  auto relaxed = parse_json5(text);
  if (!relaxed) return fail("failed to parse remote tarnwick config: " + relaxed.error());
  return std::move(*relaxed);
}

std::string_view remote_config_write_script() {
  // The file holds keys and tokens: whatever the script creates is the
  // owner's alone, and a step that fails ends the script with its status, so
  // that a write that did not happen is never reported as done. The text
  // arrives on standard input after a line with its length in bytes, never in
  // the command line, which other users of the host can see; a text cut short
  // by a dropped connection is refused. The new file and the backup copy are
  // each made whole under a new name in their folder and then renamed into
  // place, so that writers that meet, or a write that stops half way, never
  // leave a part of a file behind. A symbolic link stays a link: the file it
  // ends at is replaced, keeping its mode.
  return "umask 077; CONFIG_DIR=\"$HOME/.tarnwick\"; CONFIG_PATH=\"$CONFIG_DIR/tarnwick.json\"; "
         "mkdir -p \"$CONFIG_DIR\" || exit; chmod 700 \"$CONFIG_DIR\" 2>/dev/null || true; "
         "STAGED=\"\"; BACKUP_STAGED=\"\"; trap 'rm -f \"$STAGED\" \"$BACKUP_STAGED\"' EXIT; "
         "trap 'exit 1' HUP INT TERM; "
         "IFS= read -r EXPECTED || exit 1; case $EXPECTED in ''|*[!0-9]*) "
         "echo 'missing length of the configuration text' >&2; exit 1;; esac; "
         "TARGET=\"$CONFIG_PATH\"; HOPS=0; while [ -L \"$TARGET\" ]; do "
         "[ \"$HOPS\" -lt 40 ] || { echo \"too many symbolic links at $CONFIG_PATH\" >&2; exit 1; }; "
         "LINK=$(readlink -- \"$TARGET\") || exit; "
         "case $LINK in /*) TARGET=$LINK;; *) TARGET=$(dirname -- \"$TARGET\")/$LINK;; esac; "
         "HOPS=$((HOPS + 1)); done; "
         "if [ -d \"$TARGET\" ]; then echo \"$TARGET is a directory\" >&2; exit 1; fi; "
         "BACKUP_PATH=\"\"; if [ -f \"$CONFIG_PATH\" ]; then "
         "BACKUP_PATH=\"$CONFIG_DIR/tarnwick.backup-$(date +%s).json\"; "
         "BACKUP_STAGED=$(mktemp \"$CONFIG_DIR/.tarnwick.backup.XXXXXX\") || exit; "
         "cp \"$CONFIG_PATH\" \"$BACKUP_STAGED\" || exit; mv -f \"$BACKUP_STAGED\" \"$BACKUP_PATH\" || exit; "
         "BACKUP_STAGED=\"\"; fi; "
         "STAGED=$(mktemp \"$(dirname -- \"$TARGET\")/.tarnwick.json.XXXXXX\") || exit; "
         "cat > \"$STAGED\" || exit; "
         "[ \"$(($(wc -c < \"$STAGED\")))\" -eq \"$EXPECTED\" ] || "
         "{ echo 'the configuration text arrived incomplete' >&2; exit 1; }; "
         "if [ -e \"$TARGET\" ]; then "
         "MODE=$(stat -c %a -- \"$TARGET\" 2>/dev/null || stat -f %Lp -- \"$TARGET\") || exit; "
         "chmod \"$MODE\" \"$STAGED\" || exit; fi; "
         "mv -f \"$STAGED\" \"$TARGET\" || exit; STAGED=\"\"; "
         "printf '__CONFIG_PATH__%s\\n' \"$CONFIG_PATH\"; "
         "if [ -n \"$BACKUP_PATH\" ]; then printf '__BACKUP_PATH__%s\\n' \"$BACKUP_PATH\"; fi";
}

std::string remote_config_write_input(std::string_view text) {
  std::string content(text);
  content += '\n';  // the file is the text and one line feed
  return std::to_string(content.size()) + "\n" + content;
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
  auto captured = ssh_exec_capture_with_input(*session, remote_config_write_script(), remote_config_write_input(text));
  if (!captured) return fail(std::move(captured.error()));
  if (captured->exit_status != 0)
    return fail(with_error_output("failed to write remote tarnwick config (exit code: " +
                                      remote_exit_code_text(*captured) + ")",
                                  captured->stderr_text));
  return parse_remote_config_write_output(captured->stdout_text);
}

}  // namespace studio
