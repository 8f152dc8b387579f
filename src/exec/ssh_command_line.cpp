/*
 * Builds the local ssh call for a remote command in two shapes: a process spec run without a
 * terminal, and a shell line for a terminal window. Both check the tools, the command and the
 * target before writing secrets to temporary files. A key is passed by file with -i; a password
 * goes through a generated expect script, since ssh has no option for one. Those files must
 * outlast the builders, so their removal passes to the spec's cleanup paths or to the line itself.
 */
#include "exec/ssh_command_line.hpp"

#include <unistd.h>

#include <cstdio>

#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/temp_secret_file.hpp"
#include "exec/terminal_window.hpp"
#include "exec/tool_lookup.hpp"

namespace studio {

namespace {

constexpr std::string_view kNoExpect = "local 'expect' command is required to auto-fill the configured SSH password";
constexpr std::string_view kNoPassword = "ssh password is required for password auth";

// Reads the password, then deletes its file at once: a window closed early
// leaves no password on disk.
std::string script_preamble(const std::filesystem::path& password_file) {
  // With the timeout off (-1), a slow host or a long command does not end the script early. The
  // trim drops the line feed that write_password_file adds, which would otherwise be sent along
  // with the password.
  return "#!/usr/bin/expect -f\n"
         "set timeout -1\n"
         "match_max 100000\n"
         "set passwordFile " +
         tcl_word(password_file.string()) +
         "\n"
         "set passwordChannel [open $passwordFile r]\n"
         "set password [string trim [read $passwordChannel]]\n"
         "close $passwordChannel\n"
         "file delete -- $passwordFile\n"
         // ssh's own status; an ssh that a signal ended must not read as success.
         "proc exit_with_ssh_status {} {\n"
         "  catch wait result\n"
         "  if {[lindex $result 4] eq \"CHILDKILLED\"} {\n"
         "    exit 1\n"
         "  }\n"
         "  exit [lindex $result 3]\n"
         "}\n";
}

// The {*} spreads the list into separate arguments: ssh, -p, 22 become spawn {*}[list {ssh} {-p}
// {22}]. A remote command with spaces thus stays one argument to ssh.
std::string spawn_line(const std::vector<std::string>& words) {
  std::string line = "spawn {*}[list";
  for (const auto& word : words) line += " " + tcl_word(word);
  return line + "]\n";
}

// For a process the back end runs without a terminal: answer every password
// prompt until ssh's output ends.
std::string process_script(const std::vector<std::string>& words, const std::filesystem::path& password_file) {
  // exp_continue stays in the same expect, so a second prompt is answered too; the pattern needs a
  // colon somewhere after the word, in any letter case. At eof the script exits with ssh's status
  // as its own.
  return script_preamble(password_file) + spawn_line(words) +
         "expect {\n"
         "  -re {(?i)(password|passphrase).*:} {\n"
         "    send -- \"$password\\r\"\n"
         "    exp_continue\n"
         "  }\n"
         "  eof\n"
         "}\n"
         "exit_with_ssh_status\n";
}

std::string terminal_script(const std::vector<std::string>& words, const std::filesystem::path& password_file) {
  // Prompts are answered until one of the listed texts appears in the output; break then leaves
  // the surrounding while, and interact joins the user's keyboard to ssh. A later password prompt
  // is the user's to answer. If ssh ends first, the eof branch exits and interact is not reached.
  return script_preamble(password_file) + spawn_line(words) +
         "while {1} {\n"
         "  expect {\n"
         "    -re {(?i)(password|passphrase).*:} {\n"
         "      send -- \"$password\\r\"\n"
         "      exp_continue\n"
         "    }\n"
         "    -re {等待连接结果|使用微信扫描以下二维码|如果二维码未能成功展示|Tarnwick 20[0-9]{2}\\.} {\n"
         "      break\n"
         "    }\n"
         "    timeout {\n"
         "      break\n"
         "    }\n"
         "    eof {\n"
         "      exit_with_ssh_status\n"
         "    }\n"
         "  }\n"
         "}\n"
         "interact\n"
         "exit_with_ssh_status\n";
}

struct Target {
  std::string host;
  std::string username;
};

// Emptiness and control characters are judged on the trimmed texts, and those same texts are
// returned, so callers must build the destination from the result and not from the connection.
Result<Target> checked_target(const RemoteTarnwickConnectionRequest& connection) {
  Target target{trimmed(connection.host), trimmed(connection.username)};
  if (target.host.empty()) return fail("remote host is required");
  if (target.username.empty()) return fail("remote username is required");
  if (auto checked = check_remote_target_texts(target.host, target.username); !checked)
    return fail(std::move(checked.error()));
  return target;
}

// -tt asks for a remote terminal even when ssh's own input is not one. accept-new records an
// unknown host's key without a question, which neither expect script would answer, yet still
// refuses a key that has changed.
std::vector<std::string> base_ssh_args(const RemoteTarnwickConnectionRequest& connection,
                                       std::optional<std::uint16_t> forward_port) {
  std::vector<std::string> args = {"-tt", "-o", "StrictHostKeyChecking=accept-new", "-p",
                                    std::to_string(connection_port(connection))};
  if (forward_port) {
    auto port = std::to_string(*forward_port);
    args.insert(args.end(), {"-o", "ExitOnForwardFailure=yes", "-L", port + ":127.0.0.1:" + port});
  }
  return args;
}

bool has_key(const RemoteTarnwickConnectionRequest& connection) {
  return connection.ssh_private_key && !is_blank(*connection.ssh_private_key);
}

std::string trimmed_password(const RemoteTarnwickConnectionRequest& connection) {
  return connection.password ? trimmed(*connection.password) : std::string();
}

Result<std::filesystem::path> write_password_file(const std::string& password) {
  return write_temp_secret_file("ssh-password", ".txt", password + "\n");
}

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace

// Gives one Tcl word that reads back as the given text. Braces switch off substitution, so a$b [c]
// becomes {a$b [c]} and empty text becomes {}. A backslash or brace inside could upset that, so
// such texts are escaped instead: a{1} becomes a\{1\}.
std::string tcl_word(std::string_view text) {
  // expect reads its script with line-end translation, so a raw carriage
  // return inside braces would come back as a line feed.
  if (text.find_first_of("\\{}\r") == std::string_view::npos) return "{" + std::string(text) + "}";
  // Backslash before every ASCII character that is not a letter or digit
  // (Tcl then takes the character itself); control characters in octal.
  std::string word;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      // Room for the backslash, three digits and the closing NUL. The digits are padded to three,
      // the most Tcl reads, so a 7 after a carriage return (\0157) stays a separate character.
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      word += octal;
    } else if (c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      word += '\\';
      word += static_cast<char>(c);
    } else {
      // Letters, digits and bytes from 0x80 up stay bare: a backslash before the letter n would
      // mean a line feed, and UTF-8 sequences must not be split.
      word += static_cast<char>(c);
    }
  }
  return word;
}

Result<std::filesystem::path> write_temp_expect_script_for_remote_ssh(const std::vector<std::string>& words,
                                                                      const std::filesystem::path& password_file) {
  return write_temp_secret_file("remote-ssh", ".expect", terminal_script(words, password_file));
}

Result<SpawnedProcessSpec> build_remote_ssh_process_spec(const RemoteTarnwickConnectionRequest& connection,
                                                         std::string_view remote_command,
                                                         std::optional<std::uint16_t> forward_port) {
  if (!command_exists_local("ssh")) return fail("local 'ssh' command is required for remote login");
  // Refused before any secret file is written: an expect script carries the
  // command to ssh as a C string too.
  if (holds_nul_byte(remote_command)) return fail(nul_byte_text());
  auto target = checked_target(connection);
  if (!target) return fail(target.error());
  auto args = base_ssh_args(connection, forward_port && *forward_port != 0 ? forward_port : std::nullopt);
  // "--" ends ssh's options: a user name beginning with "-" stays a user name.
  std::string destination = target->username + "@" + target->host;

  if (auth_method_is(connection.auth_method, "ssh")) {
    SpawnedProcessSpec spec{.program = "ssh"};
    if (has_key(connection)) {
      auto key = write_temp_ssh_private_key_file(*connection.ssh_private_key);
      if (!key) return fail(key.error());
      args.insert(args.end(), {"-i", key->string()});
      spec.cleanup_paths.push_back(*key);
    }
    args.insert(args.end(), {"--", destination, std::string(remote_command)});
    spec.args = std::move(args);
    return spec;
  }

  if (auth_method_is(connection.auth_method, "password")) {
    if (!command_exists_local("expect")) return fail(std::string(kNoExpect));
    auto password = trimmed_password(connection);
    if (password.empty()) return fail(std::string(kNoPassword));
    auto password_file = write_password_file(password);
    if (!password_file) return fail(password_file.error());
    std::vector<std::string> words = {"ssh"};
    words.insert(words.end(), args.begin(), args.end());
    words.insert(words.end(), {"--", destination, std::string(remote_command)});
    auto script = write_temp_secret_file("remote-ssh-inline", ".expect", process_script(words, *password_file));
    if (!script) {
      remove_quietly(*password_file);
      return fail(script.error());
    }
    // The script's path is the only argument; host and remote command sit inside the script. The
    // password file is listed too, for a run that ends before the script deletes it.
    return SpawnedProcessSpec{.program = "expect", .args = {script->string()}, .cleanup_paths = {*script, *password_file}};
  }

  args.insert(args.end(), {"--", destination, std::string(remote_command)});
  return SpawnedProcessSpec{.program = "ssh", .args = std::move(args)};
}

namespace {

// The Terminal line and the secret files it removes itself once ssh (or
// expect) has ended.
struct TerminalLine {
  std::string text;
  std::vector<std::filesystem::path> temp_files;
};

Result<TerminalLine> terminal_line(const RemoteTarnwickConnectionRequest& connection, std::string_view remote_command,
                                   std::optional<std::uint16_t> forward_port) {
  if (!command_exists_local("ssh")) return fail("local 'ssh' command is required for remote OAuth tunnel login");
  if (holds_nul_byte(remote_command)) return fail(nul_byte_text());
  auto target = checked_target(connection);
  if (!target) return fail(target.error());
  std::vector<std::string> words = {"ssh"};
  auto args = base_ssh_args(connection, forward_port);
  words.insert(words.end(), args.begin(), args.end());

  std::optional<std::filesystem::path> key_file;
  // The key is written only for the ssh method, so the password branch below, with its early
  // returns, never has a key file to remove.
  if (auth_method_is(connection.auth_method, "ssh") && has_key(connection)) {
    auto key = write_temp_ssh_private_key_file(*connection.ssh_private_key);
    if (!key) return fail(key.error());
    key_file = *key;
    words.insert(words.end(), {"-i", key->string()});
  }
  words.insert(words.end(), {"--", target->username + "@" + target->host, std::string(remote_command)});

  if (auth_method_is(connection.auth_method, "password")) {
    auto password = trimmed_password(connection);
    if (password.empty()) return fail(std::string(kNoPassword));
    if (!command_exists_local("expect")) return fail(std::string(kNoExpect));
    auto password_file = write_password_file(password);
    if (!password_file) return fail(password_file.error());
    auto script = write_temp_expect_script_for_remote_ssh(words, *password_file);
    if (!script) {
      remove_quietly(*password_file);
      return fail(script.error());
    }
    // The semicolon runs rm whether or not expect succeeded, and -f keeps it quiet about a
    // password file the script has already deleted.
    auto quoted_script = shell_single_quote(script->string());
    return TerminalLine{shell_single_quote("expect") + " " + quoted_script + "; rm -f " + quoted_script + " " +
                            shell_single_quote(password_file->string()),
                        {*script, *password_file}};
  }

  TerminalLine line;
  // Quoting each word for the local shell keeps the remote command a single argument to ssh;
  // splitting it is left to the remote shell.
  for (const auto& word : words) line.text += (line.text.empty() ? "" : " ") + shell_single_quote(word);
  if (key_file) {
    line.text += "; rm -f " + shell_single_quote(key_file->string());
    line.temp_files.push_back(*key_file);
  }
  return line;
}

}  // namespace

Result<std::string> build_remote_ssh_terminal_command(const RemoteTarnwickConnectionRequest& connection,
                                                      std::string_view remote_command,
                                                      std::optional<std::uint16_t> forward_port) {
  auto line = terminal_line(connection, remote_command, forward_port);
  if (!line) return fail(std::move(line.error()));
  // Only the text is handed out: the files it names stay until the line is run and reaches its rm.
  return std::move(line->text);
}

Result<void> open_remote_ssh_terminal(const RemoteTarnwickConnectionRequest& connection,
                                      std::string_view remote_command, std::optional<std::uint16_t> forward_port) {
  auto line = terminal_line(connection, remote_command, forward_port);
  if (!line) return fail(std::move(line.error()));
  auto opened = try_open_terminal_for_oauth_login(line->text);
  // No window, so nothing will run the line's own clean-up: no secret stays behind.
  if (!opened)
    for (const auto& file : line->temp_files) remove_quietly(file);
  // After a successful opening the files are left alone, since the new window may not have read
  // them yet.
  return opened;
}

}  // namespace studio
