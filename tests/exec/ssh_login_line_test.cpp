// The system ssh lines run for real against the throwaway sshd: the process
// form with expect typing the password (no terminal, no input), the process
// form with a key, and the Terminal line run by a stand-in window.

#include <gtest/gtest.h>

#include <filesystem>

#include "exec/child_process.hpp"
#include "exec/ssh_command_line.hpp"
#include "exec/terminal_window.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::files_matching;
using test::read_file;
using test::test_sshd;

class SshLoginLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ssh on PATH keeps its known_hosts under this test's HOME.
    path = std::string(STUDIO_SOURCE_DIR) + "/tests/fixtures/ssh-client:" + std::getenv("PATH");
    env.set("PATH", path);
    // ssh records new hosts only into an existing folder.
    fs::create_directory(env.home() / ".ssh");
    fs::permissions(env.home() / ".ssh", fs::perms::owner_all);
  }
  RemoteTarnwickConnectionRequest with_password(std::string password) const {
    const auto& sshd = test_sshd();
    return {sshd.host, sshd.port, sshd.user, "password", std::move(password), std::nullopt};
  }
  // As the back end runs it: standard input /dev/null, both outputs captured.
  struct Finished {
    int status = -1;
    std::string out;
  };
  Finished run(const SpawnedProcessSpec& spec) const {
    auto finished = run_child_process({.program = spec.program, .args = spec.args});
    if (!finished) return {-1, finished.error()};
    return {finished->exit_code.value_or(-1), finished->stdout_bytes + finished->stderr_bytes};
  }
  std::vector<std::string> temp_files() const { return files_matching(env.tmp().string(), "tarnwick-studio-*"); }

  test::ScratchEnvironment env;
  std::string path;
};

TEST_F(SshLoginLineTest, ExpectTypesThePasswordAndHandsBackTheRemoteStatus) {
  struct Case {
    const char* label;
    std::string password;
    int status;
  };
  const Case cases[] = {{"right password", " " + test_sshd().password + "\n", 5}, {"wrong password", "wrong", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto spec = build_remote_ssh_process_spec(with_password(c.password), "echo signed-$((2 + 3)); exit 5", std::nullopt);
    ASSERT_TRUE(spec.has_value()) << spec.error();
    ASSERT_EQ(spec->cleanup_paths.size(), 2u);
    auto finished = run(*spec);
    EXPECT_EQ(finished.status, c.status) << finished.out;
    EXPECT_EQ(finished.out.find("signed-5") != std::string::npos, c.status == 5) << finished.out;
    EXPECT_FALSE(fs::exists(spec->cleanup_paths[1])) << "password file left behind";
    for (const auto& file : spec->cleanup_paths) fs::remove(file);  // the runner's part
  }
  EXPECT_TRUE(temp_files().empty());
  EXPECT_TRUE(read_file(env.home() / ".ssh" / "known_hosts").starts_with("[127.0.0.1]:22022 "));
}

TEST_F(SshLoginLineTest, TheRemoteCommandArrivesUnchangedThroughTheScript) {
  const std::string text = R"(it's {a} \b "c" $HOME [d];)";
  auto spec = build_remote_ssh_process_spec(with_password(test_sshd().password),
                                            "printf '<%s>' '" + std::string("it'\"'\"'s {a} \\b \"c\" $HOME [d];") + "'",
                                            std::nullopt);
  ASSERT_TRUE(spec.has_value()) << spec.error();
  auto finished = run(*spec);
  EXPECT_EQ(finished.status, 0) << finished.out;
  EXPECT_NE(finished.out.find("<" + text + ">"), std::string::npos) << finished.out;
  for (const auto& file : spec->cleanup_paths) fs::remove(file);
}

TEST_F(SshLoginLineTest, KeySignInRunsSshWithTheKeyFile) {
  const auto& sshd = test_sshd();
  RemoteTarnwickConnectionRequest connection{sshd.host, sshd.port, sshd.user, "ssh", std::nullopt, sshd.key_text};
  auto spec = build_remote_ssh_process_spec(connection, "exit 7", std::nullopt);
  ASSERT_TRUE(spec.has_value()) << spec.error();
  EXPECT_EQ(spec->program, "ssh");
  auto finished = run(*spec);
  EXPECT_EQ(finished.status, 7) << finished.out;
  ASSERT_EQ(spec->cleanup_paths.size(), 1u);
  EXPECT_EQ(read_file(spec->cleanup_paths[0]), sshd.key_text);
  fs::remove(spec->cleanup_paths[0]);
}

TEST_F(SshLoginLineTest, TheTerminalLineSignsInAndRemovesItsFiles) {
  const auto& sshd = test_sshd();
  auto log = (env.root() / "terminal.log").string();
  env.set("PATH", std::string(STUDIO_SOURCE_DIR) + "/tests/fixtures/terminal:" + path);
  env.set("FAKE_TERMINAL_LOG", log);
  env.set("FAKE_TERMINAL_RUN", "1");
  struct Case {
    const char* label;
    RemoteTarnwickConnectionRequest connection;
  };
  const Case cases[] = {
      {"password", with_password(sshd.password)},
      {"key", {sshd.host, sshd.port, sshd.user, "ssh", std::nullopt, sshd.key_text}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto line = build_remote_ssh_terminal_command(c.connection, "echo \"window for $USER\"; exit 6", std::nullopt);
    ASSERT_TRUE(line.has_value()) << line.error();
    EXPECT_FALSE(temp_files().empty());
    ASSERT_EQ(try_open_terminal_for_oauth_login(*line), Result<void>());
    EXPECT_NE(read_file(log + ".out").find("window for " + sshd.user), std::string::npos) << read_file(log + ".out");
    EXPECT_TRUE(temp_files().empty());
  }
}

TEST_F(SshLoginLineTest, AHostOrUserHoldingAControlCharacterMakesNoLineAndNoFile) {
  struct Case {
    const char* label;
    std::string host;
    std::string user;
    std::string error;
  };
  const auto& sshd = test_sshd();
  const Case cases[] = {
      {"NUL in the host", std::string("127.0.0.1\0x", 11), sshd.user, "remote host contains invalid characters"},
      {"line feed in the host", "127.0.0.1\n-oProxyCommand=x", sshd.user, "remote host contains invalid characters"},
      {"escape in the user", sshd.host, sshd.user + "\x1b[2J", "remote username contains invalid characters"},
      {"DEL in the user", sshd.host, "a\x7f" + sshd.user, "remote username contains invalid characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RemoteTarnwickConnectionRequest connection{c.host, sshd.port, c.user, "password", "pw", std::nullopt};
    auto spec = build_remote_ssh_process_spec(connection, "true", std::nullopt);
    ASSERT_FALSE(spec);
    EXPECT_EQ(spec.error(), c.error);
    EXPECT_EQ(build_remote_ssh_terminal_command(connection, "true", 1455), Result<std::string>(fail(c.error)));
    EXPECT_EQ(open_remote_ssh_terminal(connection, "true", std::nullopt), Result<void>(fail(c.error)));
    connection.auth_method = "ssh";
    connection.ssh_private_key = sshd.key_text;
    auto key_spec = build_remote_ssh_process_spec(connection, "true", std::nullopt);
    ASSERT_FALSE(key_spec);
    EXPECT_EQ(key_spec.error(), c.error);
    EXPECT_TRUE(temp_files().empty());
  }
}

}  // namespace
}  // namespace studio
