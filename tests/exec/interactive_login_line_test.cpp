// Command lines for the system ssh (process and Terminal forms), the owner-only
// temporary files they need, the expect script for a Terminal window run by
// the real expect, and opening the window through a recording stand-in.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "core/shell_quote.hpp"
#include "exec/ssh_command_line.hpp"
#include "exec/temp_secret_file.hpp"
#include "exec/terminal_window.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::files_matching;
using test::read_file;

// The mask drops the file type bits, so the result compares directly with 0600. A path that cannot
// be examined gives 0, which fails such a comparison without ending the test.
unsigned mode_of(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

RemoteTarnwickConnectionRequest connection(std::optional<std::string> method, std::optional<std::string> password = {},
                                           std::optional<std::string> key = {}) {
  return {" example.org ", 2200, " ada ", std::move(method), std::move(password), std::move(key)};
}

// Tests here count the files in the temporary folder, so each works in a scratch environment of
// its own. The builders write their key, password and script files to env.tmp(), where
// temp_files() finds them by their common name prefix.
class InteractiveLoginLineTest : public ::testing::Test {
 protected:
  std::vector<std::string> temp_files() const {
    auto found = files_matching(env.tmp().string(), "tarnwick-studio-*");
    // Directory order is unspecified, and callers compare the whole list or pick files by index.
    std::sort(found.begin(), found.end());
    return found;
  }
  test::ScratchEnvironment env;
};

// Without a password, ssh runs directly. The spec does not delete the key file itself; it names it
// in cleanup_paths, and whoever runs the spec has to remove it after use.
TEST_F(InteractiveLoginLineTest, ProcessSpecForKeyOrOwnKeysIsPlainSsh) {
  auto own_keys = build_remote_ssh_process_spec(connection(std::nullopt), "tarnwick channels login", std::nullopt);
  ASSERT_TRUE(own_keys.has_value()) << own_keys.error();
  EXPECT_EQ(own_keys->program, "ssh");
  EXPECT_EQ(own_keys->args, (std::vector<std::string>{"-tt", "-o", "StrictHostKeyChecking=accept-new", "-p", "2200",
                                                      "--", "ada@example.org", "tarnwick channels login"}));
  EXPECT_TRUE(own_keys->cleanup_paths.empty());

  // A user name that looks like an option stays the destination's user name.
  auto odd = connection(std::nullopt);
  odd.username = "-oProxyCommand=touch owned";
  auto odd_spec = build_remote_ssh_process_spec(odd, "cmd", std::nullopt);
  ASSERT_TRUE(odd_spec.has_value()) << odd_spec.error();
  // The -- ends option parsing, so ssh takes the leading dash as part of the destination.
  EXPECT_EQ(odd_spec->args, (std::vector<std::string>{"-tt", "-o", "StrictHostKeyChecking=accept-new", "-p", "2200",
                                                      "--", "-oProxyCommand=touch owned@example.org", "cmd"}));

  // Key sign-in without a key: the user's own keys, nothing written.
  auto no_key = build_remote_ssh_process_spec(connection("ssh", "pw", "  \n"), "cmd", std::uint16_t{0});
  ASSERT_TRUE(no_key.has_value()) << no_key.error();
  // Forward port 0 adds no -L here, whereas the Terminal line does forward it. The password is
  // ignored because the method is ssh, and the blank key adds no -i.
  EXPECT_EQ(no_key->args, (std::vector<std::string>{"-tt", "-o", "StrictHostKeyChecking=accept-new", "-p", "2200",
                                                    "--", "ada@example.org", "cmd"}));
  EXPECT_TRUE(no_key->cleanup_paths.empty());
  EXPECT_TRUE(temp_files().empty());

  auto with_key = build_remote_ssh_process_spec(connection(" SSH ", std::nullopt, "\n KEY TEXT \n\n"), "cmd",
                                                std::uint16_t{1455});
  ASSERT_TRUE(with_key.has_value()) << with_key.error();
  ASSERT_EQ(with_key->cleanup_paths.size(), 1u);
  const auto key_path = with_key->cleanup_paths[0];
  EXPECT_EQ(with_key->program, "ssh");
  // ExitOnForwardFailure makes ssh quit when it cannot set up the forward; by default it would
  // carry on without it, and a login that relies on the port would wait in vain.
  EXPECT_EQ(with_key->args,
            (std::vector<std::string>{"-tt", "-o", "StrictHostKeyChecking=accept-new", "-p", "2200", "-o",
                                      "ExitOnForwardFailure=yes", "-L", "1455:127.0.0.1:1455", "-i",
                                      key_path.string(), "--", "ada@example.org", "cmd"}));
  EXPECT_EQ(key_path.parent_path(), env.tmp());
  EXPECT_TRUE(key_path.filename().string().starts_with("tarnwick-studio-oauth-ssh-" + std::to_string(getpid()) + "-"));
  EXPECT_TRUE(key_path.filename().string().ends_with(".pem"));
  // The key is trimmed at both ends and given exactly one final newline.
  EXPECT_EQ(read_file(key_path), "KEY TEXT\n");
  // OpenSSH refuses a private key file that other users can read.
  EXPECT_EQ(mode_of(key_path), 0600u);
}

// The stock ssh client takes no password on its command line, so expect runs it and types the
// password at the prompt. The script holds only the path of the password file, and both files are
// listed for cleanup, script first.
TEST_F(InteractiveLoginLineTest, ProcessSpecForPasswordIsExpectWithScriptAndPasswordFile) {
  auto spec = build_remote_ssh_process_spec(connection("PASSWORD", " \tse cret\n\n"), "it's {a} \\b", std::nullopt);
  ASSERT_TRUE(spec.has_value()) << spec.error();
  EXPECT_EQ(spec->program, "expect");
  ASSERT_EQ(spec->cleanup_paths.size(), 2u);
  const auto& script = spec->cleanup_paths[0];
  const auto& password = spec->cleanup_paths[1];
  EXPECT_EQ(spec->args, std::vector<std::string>{script.string()});
  // The smaller and larger name rebuild the sorted order of temp_files(), so this proves that
  // these two files and no others were written.
  EXPECT_EQ(temp_files(), (std::vector<std::string>{std::min(script.string(), password.string()),
                                                    std::max(script.string(), password.string())}));
  auto pid = std::to_string(getpid());
  EXPECT_TRUE(script.filename().string().starts_with("tarnwick-studio-remote-ssh-inline-" + pid + "-"));
  EXPECT_TRUE(script.filename().string().ends_with(".expect"));
  EXPECT_TRUE(password.filename().string().starts_with("tarnwick-studio-ssh-password-" + pid + "-"));
  EXPECT_TRUE(password.filename().string().ends_with(".txt"));
  // Only the ends are trimmed; the blank inside the password stays.
  EXPECT_EQ(read_file(password), "se cret\n");
  EXPECT_EQ(mode_of(password), 0600u);
  EXPECT_EQ(mode_of(script), 0600u);
  auto text = read_file(script);
  // A timeout of -1 makes expect wait without limit, as a login can take as long as the user
  // needs.
  EXPECT_TRUE(text.starts_with("#!/usr/bin/expect -f\nset timeout -1\nmatch_max 100000\nset passwordFile {" +
                               password.string() + "}\n"))
      << text;
  EXPECT_NE(text.find("spawn {*}[list {ssh} {-tt} {-o} {StrictHostKeyChecking=accept-new} {-p} {2200} "
                      "{--} {ada@example.org} it\\'s\\ \\{a\\}\\ \\\\b]\n"),
            std::string::npos)
      << text;
  // The password must stand in its own file only, not in the script.
  EXPECT_EQ(text.find("se cret"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n"));
}

// This line is read by a shell, so every word is single-quoted. An apostrophe closes the quotes,
// appears inside double quotes and opens them again: it's becomes 'it'"'"'s'. In the last row the
// method "key" is not "ssh", so the given key is left unused and the absent port becomes 22.
TEST_F(InteractiveLoginLineTest, TerminalLineQuotesEveryWord) {
  struct Case {
    const char* label;
    RemoteTarnwickConnectionRequest connection;
    std::optional<std::uint16_t> forward;
    std::string line;
  };
  const Case cases[] = {
      {"own keys", connection(std::nullopt), std::nullopt,
       "'ssh' '-tt' '-o' 'StrictHostKeyChecking=accept-new' '-p' '2200' '--' 'ada@example.org' 'echo it'\"'\"'s'"},
      {"forward port 0 still forwarded", connection("ssh"), std::uint16_t{0},
       "'ssh' '-tt' '-o' 'StrictHostKeyChecking=accept-new' '-p' '2200' '-o' 'ExitOnForwardFailure=yes' '-L' "
       "'0:127.0.0.1:0' '--' 'ada@example.org' 'echo it'\"'\"'s'"},
      {"port absent", {"h", std::nullopt, "u", "key", "pw", "KEY"}, std::uint16_t{1455},
       "'ssh' '-tt' '-o' 'StrictHostKeyChecking=accept-new' '-p' '22' '-o' 'ExitOnForwardFailure=yes' '-L' "
       "'1455:127.0.0.1:1455' '--' 'u@h' 'echo it'\"'\"'s'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(build_remote_ssh_terminal_command(c.connection, "echo it's", c.forward), Result<std::string>(c.line));
  }
  EXPECT_TRUE(temp_files().empty());
}

// The window's shell does the cleanup, since nothing is handed back that could list the file. The
// semicolon makes rm run even when ssh fails; with && a failed login would leave the key behind.
TEST_F(InteractiveLoginLineTest, TerminalLineWithAKeyRemovesItAfterwards) {
  auto line = build_remote_ssh_terminal_command(connection("ssh", std::nullopt, "KEY"), "cmd", std::nullopt);
  ASSERT_TRUE(line.has_value()) << line.error();
  auto files = temp_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(*line, "'ssh' '-tt' '-o' 'StrictHostKeyChecking=accept-new' '-p' '2200' '-i' '" + files[0] +
                       "' '--' 'ada@example.org' 'cmd'; rm -f '" + files[0] + "'");
  EXPECT_EQ(read_file(files[0]), "KEY\n");
}

TEST_F(InteractiveLoginLineTest, TerminalLineWithAPasswordRunsExpectThenRemovesBothFiles) {
  auto line = build_remote_ssh_terminal_command(connection("password", " pw "), "cmd", std::nullopt);
  ASSERT_TRUE(line.has_value()) << line.error();
  auto files = temp_files();
  ASSERT_EQ(files.size(), 2u);
  // The script is recognised by its name, so the test does not depend on how the two names sort.
  auto script = files[0].find("remote-ssh-") != std::string::npos ? files[0] : files[1];
  auto password = script == files[0] ? files[1] : files[0];
  // The script deletes the password file itself once it has read it. The -f keeps rm quiet about
  // that and still covers a run that ended earlier.
  EXPECT_EQ(*line, "'expect' '" + script + "'; rm -f '" + script + "' '" + password + "'");
  EXPECT_TRUE(fs::path(script).filename().string().starts_with("tarnwick-studio-remote-ssh-"));
  EXPECT_EQ(read_file(password), "pw\n");
  EXPECT_NE(read_file(script).find("spawn {*}[list {ssh} {-tt}"), std::string::npos);
}

// All checks have to come before the first write, because a refused call returns no paths and a
// file written by then would stay. Host is checked before user, so a record with both blank
// reports the host.
TEST_F(InteractiveLoginLineTest, RefusalsComeBeforeAnyFileIsWritten) {
  struct Case {
    const char* label;
    RemoteTarnwickConnectionRequest connection;
    const char* error;
    // Only the NUL rows replace this default. Their string is built with an explicit length of 5,
    // as a plain C string would end at the NUL and lose the byte under test.
    std::string command = "cmd";
  };
  // An expect script would carry a NUL in the command to ssh, which gets it cut.
  const std::string nul_command("cmd\0x", 5);
  const Case cases[] = {
      {"blank host", {" ", 22, "u", "password", "pw", std::nullopt}, "remote host is required"},
      {"blank host and user", {"", 22, "", "ssh", std::nullopt, "KEY"}, "remote host is required"},
      {"blank user", {"h", 22, "\t", "ssh", std::nullopt, "KEY"}, "remote username is required"},
      {"password absent", {"h", 22, "u", "password", std::nullopt, "KEY"},
       "ssh password is required for password auth"},
      {"password blank", {"h", 22, "u", "Password", "  \n", std::nullopt},
       "ssh password is required for password auth"},
      {"NUL in the command, password", {"h", 22, "u", "password", "pw", std::nullopt}, "a value holds a NUL byte",
       nul_command},
      {"NUL in the command, key", {"h", 22, "u", "ssh", std::nullopt, "KEY"}, "a value holds a NUL byte",
       nul_command},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto spec = build_remote_ssh_process_spec(c.connection, c.command, std::nullopt);
    ASSERT_FALSE(spec.has_value());
    EXPECT_EQ(spec.error(), c.error);
    // Both builders must refuse with the same words, whichever form the caller asks for.
    auto line = build_remote_ssh_terminal_command(c.connection, c.command, std::nullopt);
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error(), c.error);
  }
  EXPECT_TRUE(temp_files().empty());
}

// A name consists of the common prefix, the purpose, the process id, a run of digits and the
// suffix.
TEST_F(InteractiveLoginLineTest, SecretFilesAreNewOwnerOnlyFilesNamedForTheirPurpose) {
  auto written = write_temp_secret_file("ssh-password", ".txt", "pw\n");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->parent_path(), env.tmp());
  auto name = written->filename().string();
  auto prefix = "tarnwick-studio-ssh-password-" + std::to_string(getpid()) + "-";
  ASSERT_TRUE(name.starts_with(prefix)) << name;
  ASSERT_TRUE(name.ends_with(".txt")) << name;
  // The 4 is the length of ".txt". The two assertions above guarantee that prefix and suffix are
  // there, so the subtraction cannot wrap around.
  auto millis = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  EXPECT_FALSE(millis.empty());
  EXPECT_EQ(millis.find_first_not_of("0123456789"), std::string::npos) << millis;
  EXPECT_EQ(read_file(*written), "pw\n");
  EXPECT_EQ(mode_of(*written), 0600u);

  // A blank key is refused with its own message before any file is attempted.
  EXPECT_EQ(write_temp_ssh_private_key_file(" \n"), Result<fs::path>(fail("ssh private key is empty")));
  // A missing folder makes every later creation fail, so the successful cases have to come before
  // this line.
  env.set("TMPDIR", (env.root() / "missing-folder").string());
  auto refused = write_temp_secret_file("remote-ssh", ".expect", "x");
  ASSERT_FALSE(refused.has_value());
  // The digits in the name are not known in advance, so the message is checked from both ends. The
  // key variant below reports the same cause without the path.
  EXPECT_TRUE(refused.error().starts_with("failed to create temp file '" + (env.root() / "missing-folder").string() +
                                          "/tarnwick-studio-remote-ssh-"))
      << refused.error();
  EXPECT_TRUE(refused.error().ends_with(".expect': No such file or directory (os error 2)")) << refused.error();
  EXPECT_EQ(write_temp_ssh_private_key_file("KEY"),
            Result<fs::path>(fail("failed to create temp ssh key file: No such file or directory (os error 2)")));
}

// Sessions opened at once each get a key file of their own, even within one millisecond.
TEST_F(InteractiveLoginLineTest, FilesMadeInTheSameMillisecondTakeTheNextFreeName) {
  // Fifty files made in a tight loop are likely to share milliseconds. A set drops duplicates, so
  // a size of 50 means that no name was handed out twice.
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    auto made = create_temp_secret_file("ssh", ".pem", "key " + std::to_string(i) + "\n");
    ASSERT_TRUE(made.has_value()) << i << ": " << made.error().cause;
    EXPECT_EQ(read_file(*made), "key " + std::to_string(i) + "\n");
    names.insert(made->filename().string());
  }
  EXPECT_EQ(names.size(), 50u);
}

// Creation must be exclusive: a path that is already taken fails at the create step and the old
// content stays. The retry with the next free name relies on telling this failure from others.
TEST_F(InteractiveLoginLineTest, AnExistingFileIsNeverOverwritten) {
  auto path = env.tmp() / "taken";
  test::write_file(path, "old", fs::perms(0644));
  auto made = create_secret_file(path, "new");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().step, SecretFileFailure::create);
  EXPECT_EQ(made.error().cause, "File exists (os error 17)");
  EXPECT_EQ(read_file(path), "old");
}

// Each text becomes one Tcl word that expect reads back exactly.
TEST_F(InteractiveLoginLineTest, TclWordsReadBackExactly) {
  // Several of these cannot simply be put in braces: an unbalanced brace or a trailing backslash
  // would change where the Tcl word ends. Others would be substituted if left bare, such as $HOME
  // and [id].
  const std::string texts[] = {"",          "plain",      "with blank", "it's",        "{braced}",  "un{balanced",
                               "back\\slash", "tail\\",   "$HOME [id] \"q\"", "semi;colon#", "new\nline\ttab\r",
                               "\\n literal", "grüße",    "}{",         "{*}{x}",      "\x01\x7f"};
  std::string script = "fconfigure stdout -translation lf\n";
  // A NUL follows each text, so line breaks inside a text cannot be mistaken for the end of it.
  // Tcl reads \0 as that byte, and none of the texts contains one.
  for (const auto& text : texts) script += "puts -nonewline " + tcl_word(text) + "\nputs -nonewline \\0\n";
  script += "flush stdout\n";  // expect's exit drops what a partial line left unflushed
  auto file = env.tmp() / "words.tcl";
  test::write_file(file, script);
  auto run = test::run_program({"expect", "-f", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected;
  for (const auto& text : texts) expected += text + '\0';
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(tcl_word("a b"), "{a b}");
  EXPECT_EQ(tcl_word("a\rb"), "a\\015b");  // a raw carriage return would come back as a line feed
}

// The Terminal script run by the real expect against a local stand-in for ssh.
TEST_F(InteractiveLoginLineTest, TerminalScriptAnswersThePromptAndEndsWithTheProgramsStatus) {
  struct Case {
    const char* label;
    std::vector<std::string> words;
    // This is the status expect itself must end with. A program that exits with 3 passes on 3; one
    // killed by a signal has no exit code, and the script reports 1.
    int status;
    std::string seen;
  };
  const Case cases[] = {
      {"password typed at the prompt",
       {"sh", "-c", "printf 'Password for {x}: '; read -r p; printf '[%s]' \"$p\"; exit 3"},
       3,
       "[s3cr'et]"},
      {"words reach the program unchanged",
       {"printf", "%s|", "it's", "{a}", "b\\c", "$HOME", "[x]"},
       0,
       "it's|{a}|b\\c|$HOME|[x]|"},
      {"a program ended by a signal fails", {"sh", "-c", "kill -TERM $$"}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The script deletes this file, so each row needs a fresh one.
    auto password = write_temp_secret_file("ssh-password", ".txt", "s3cr'et\n");
    ASSERT_TRUE(password.has_value()) << password.error();
    auto script = write_temp_expect_script_for_remote_ssh(c.words, *password);
    ASSERT_TRUE(script.has_value()) << script.error();
    EXPECT_TRUE(script->filename().string().starts_with("tarnwick-studio-remote-ssh-"));
    EXPECT_EQ(mode_of(*script), 0600u);
    auto run = test::run_program({"expect", script->string()});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // A search is used because the output also contains the prompt and whatever the terminal
    // echoes.
    EXPECT_NE(run.out.find(c.seen), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(*password)) << "the script removes the password file once read";
    fs::remove(*script);
  }
}

class TerminalWindowTest : public InteractiveLoginLineTest {
 protected:
  void SetUp() override {
    log = (env.root() / "terminal.log").string();
    env.set("PATH", std::string(STUDIO_SOURCE_DIR) + "/tests/fixtures/terminal:" + std::getenv("PATH"));
    env.set("FAKE_TERMINAL_LOG", log);
  }
  // The arguments of every call, in order.
  std::vector<std::string> recorded() const {
    std::vector<std::string> args;
    auto text = read_file(log);
    // Each argument in the log ends with a NUL, so arguments with blanks or line breaks stay
    // whole. Text after the last NUL is dropped.
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(text.substr(start, end - start));
    return args;
  }
  std::string log;
};

// The line is full of quotes, backslashes and $HOME, and it must arrive unexpanded. Only the
// window's own sh may interpret it.
TEST_F(TerminalWindowTest, TheLineReachesTheWindowsShellAsOneArgument) {
  const std::string line = R"(printf '%s\n' "a \"quoted\" \\ word" $HOME; rm -f '/tmp/x y')";
  ASSERT_EQ(try_open_terminal_for_oauth_login(line), Result<void>());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"-e", "sh", "-c", line}));
}

TEST_F(TerminalWindowTest, TheWindowRunsTheLine) {
  env.set("FAKE_TERMINAL_RUN", "1");
  auto marker = env.root() / "ran it's";
  // With sh -c and no further arguments, $0 is the shell's name, so the file must contain "sh".
  // The blank and the apostrophe in the file name test the quoting as well.
  ASSERT_EQ(try_open_terminal_for_oauth_login("printf '%s' \"$0\" > " + shell_single_quote(marker.string())),
            Result<void>());
  EXPECT_EQ(read_file(marker), "sh");
}

TEST_F(TerminalWindowTest, ALauncherThatFailsOrIsMissingIsReported) {
  struct Case {
    const char* status;
    const char* error;
  };
  const Case cases[] = {{"3", "failed to open Terminal for OAuth login (exit code: 3)"},
                        {"TERM", "failed to open Terminal for OAuth login (exit code: unknown)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    env.set("FAKE_TERMINAL_STATUS", c.status);
    EXPECT_EQ(try_open_terminal_for_oauth_login("true"), Result<void>(fail(c.error)));
  }
  env.set("PATH", (env.root() / "empty").string());
  EXPECT_EQ(try_open_terminal_for_oauth_login("true"),
            Result<void>(fail("failed to open Terminal for OAuth login: No such file or directory (os error 2)")));
}

// The rm at the end of the line never runs if no window opens, so open_remote_ssh_terminal has to
// delete the files itself. The key case leaves one file to remove and the password case two.
TEST_F(TerminalWindowTest, AWindowThatCannotOpenLeavesNoSecretBehind) {
  env.set("FAKE_TERMINAL_STATUS", "3");
  for (const auto& c : {connection("ssh", std::nullopt, "KEY"), connection("password", " pw ")}) {
    SCOPED_TRACE(*c.auth_method);
    EXPECT_EQ(open_remote_ssh_terminal(c, "cmd", std::uint16_t{1455}),
              Result<void>(fail("failed to open Terminal for OAuth login (exit code: 3)")));
    EXPECT_TRUE(temp_files().empty());
  }
  // An open window keeps them: its own line removes them when ssh ends.
  env.set("FAKE_TERMINAL_STATUS", "0");
  ASSERT_EQ(open_remote_ssh_terminal(connection("ssh", std::nullopt, "KEY"), "cmd", std::nullopt), Result<void>());
  // FAKE_TERMINAL_RUN is not set in this test, so the line with its rm is not run and the key file
  // is still there. Deleting it as soon as the launcher returns could take the key away before ssh
  // has read it.
  EXPECT_EQ(temp_files().size(), 1u);
}

}  // namespace
}  // namespace studio
