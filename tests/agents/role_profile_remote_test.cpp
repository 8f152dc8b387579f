// The role profile of a remote host (the throwaway sshd and its test account):
// the workspace its configuration names, the files read there, and the
// failure texts.

#include <gtest/gtest.h>

#include "agents/role_profile.hpp"
#include "config/config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

using test::invoke;
using test::key_connection;
using test::test_sshd;
using test::write_account_file;

// The files are written to the real home of the test account and not to a scratch folder, so each
// test has to begin and end with these paths removed.
class RemoteRoleProfile : public testing::Test {
 protected:
  // Cleaning before the test as well covers what a run that was broken off left behind.
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  void clean() {
    // Every path that a test writes in the account belongs in this list. The last one isn't
    // written by a test: it is what the folder name before it would create if a shell ran the text
    // inside it.
    for (const char* path : {".tarnwick", "my ws", "it's a $(touch pwned) ws", "pwned"}) test::remove_account_path(path);
  }
  LoadRemoteRoleProfileRequest request() const { return {key_connection()}; }

  // The lock is taken before SetUp and released after TearDown, so both cleanings happen while no
  // other holder can use the account.
  test::AccountLock account_;  // ~/.tarnwick is the account's only copy
  test::ScratchEnvironment env_;
};

TEST_F(RemoteRoleProfile, TheConfiguredWorkspaceUnderHomeIsRead) {
  // The tilde is resolved for reading, since the file is found under the account's home, but
  // sourcePath gives the workspace back as it was written.
  write_account_file(".tarnwick/tarnwick.json", R"({"agents":{"defaults":{"workspace":"~/my ws"}}})", 0600);
  write_account_file("my ws/SOUL.md", "## Boundaries\nNo prod deploys.\n");
  const auto& sshd = test_sshd();
  ordered_json args{{"request",
                     {{"host", sshd.host},
                      {"port", sshd.port},
                      {"username", sshd.user},
                      {"authMethod", "ssh"},
                      {"password", nullptr},
                      {"sshPrivateKey", sshd.key_text}}}};
  auto answer = invoke("load_tarnwick_remote_role_profile", args.dump());
  // Only SOUL.md exists and it has only a boundaries section, so the other three fields are null
  // and found is still true.
  EXPECT_EQ(answer.out,
            R"({"ok":{"sourcePath":"~/my ws","found":true,"name":null,"title":null,)"
            R"("responsibilities":"No prod deploys.","traits":null}})"
            "\n");
  EXPECT_EQ(answer.status, 0);
}

TEST_F(RemoteRoleProfile, WithoutAUsableConfigurationTheDefaultWorkspaceIsRead) {
  // An empty IDENTITY.md gives neither name nor title and doesn't stop the other two files from
  // being read.
  write_account_file(".tarnwick/workspace/IDENTITY.md", "");
  write_account_file(".tarnwick/workspace/AGENTS.md", "# Agents\nkeep logs\n");
  write_account_file(".tarnwick/workspace/SOUL.md", "## Tone\r\nDry.\r\n");
  // SOUL.md has only a tone section, so the responsibilities come from AGENTS.md without its
  // heading, and the carriage returns are gone from the traits.
  const LoadRoleProfileResponse expected{"~/.tarnwick/workspace", true, std::nullopt, std::nullopt, "keep logs", "Dry."};
  struct Case {
    const char* label;
    std::optional<std::string> config;
  };
  // Each of these falls back to the default workspace without an error. That includes the text
  // that can't be parsed, which makes the local command fail. The last one is valid JSON5, but its
  // workspace is a list.
  const Case cases[] = {
      {"no configuration file", std::nullopt},
      {"neither JSON nor JSON5", "{ agents: "},
      {"a blank workspace", R"({"agents":{"defaults":{"workspace":"  "}}})"},
      {"a workspace that is no text", R"({agents: {defaults: {workspace: ["~/my ws"]}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The files stay between the cases, so the one without a configuration has to remove it and
    // the others write over the one before.
    if (c.config) write_account_file(".tarnwick/tarnwick.json", *c.config, 0600);
    else test::remove_account_path(".tarnwick/tarnwick.json");
    auto profile = load_tarnwick_remote_role_profile(request());
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(*profile, expected);
  }
}

TEST_F(RemoteRoleProfile, AWorkspaceWithBlanksAndQuotesIsTakenLiterally) {
  // The name holds an apostrophe, blanks and a command substitution, so it breaks out of single
  // quotes that aren't escaped and runs a command if it is expanded.
  const std::string folder = "it's a $(touch pwned) ws";
  const std::string workspace = test_sshd().home + "/" + folder;
  // The configuration is built as JSON and dumped, which escapes the path, and the blanks added
  // around it must be trimmed before the folder is looked up.
  write_account_file(".tarnwick/tarnwick.json",
                     ordered_json{{"agents", {{"defaults", {{"workspace", " " + workspace + " "}}}}}}.dump(), 0600);
  write_account_file(folder + "/IDENTITY.md", "Name: Pilot\nRole: Navigator\n");
  auto profile = load_tarnwick_remote_role_profile(request());
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(*profile, (LoadRoleProfileResponse{workspace, true, "Pilot", "Navigator", std::nullopt, std::nullopt}));
  // The account's home can be seen from this machine, so the file that the substitution would have
  // made can be looked for directly.
  EXPECT_FALSE(std::filesystem::exists(test_sshd().home + "/pwned"));
}

TEST_F(RemoteRoleProfile, FailuresSayWhy) {
  // The bytes ff and fe never occur in UTF-8. The remote read fails as a whole on them, while the
  // local one passes over such a file.
  write_account_file(".tarnwick/workspace/SOUL.md", "## Vibe\n\xff\xfe\n");
  auto profile = load_tarnwick_remote_role_profile(request());
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error(), "failed to read remote stdout: stream did not contain valid UTF-8");

  auto wrong = request();
  wrong.auth_method = "password";
  wrong.password = "not-the-password";
  profile = load_tarnwick_remote_role_profile(wrong);
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error(), "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password");

  // Starting again from a fresh request brings the key sign-in back, so the blank host is the only
  // thing wrong. It is trimmed to nothing and refused as missing.
  wrong = request();
  wrong.host = "  ";
  profile = load_tarnwick_remote_role_profile(wrong);
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error(), "remote host is required");
}

}  // namespace
}  // namespace studio
