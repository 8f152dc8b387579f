// The hub tool on this machine: its lookup and cache, the search path of its
// runs, and its installation through a recording fake npm (tests/fixtures:
// the fake tool installed as `npm`, first on the search path). The real npm
// is never run: every test that can reach npm puts the fake first.

#include "skills/morvane_tool.hpp"

#include <gtest/gtest.h>

#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;
using Calls = std::vector<std::vector<std::string>>;

class LocalMorvane : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    npm_.emplace(env_, bin_, "npm");
  }
  test::ScratchEnvironment env_;
  fs::path bin_;
  std::optional<test::FakeTarnwick> npm_;
};

TEST_F(LocalMorvane, TheLookupKeepsAPathWhileItsFileIsThere) {
  const fs::path first = env_.folder("first"), later = env_.home() / ".local/bin";
  env_.set("PATH", bin_.string() + ":" + first.string() + ":/usr/bin:/bin");
  test::write_file(later / "morvane", "#!/bin/sh\n", fs::perms(0755));
  test::write_file(first / "morvane", "#!/bin/sh\n", fs::perms(0755));
  auto found = resolve_local_morvane_binary_path();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, first / "morvane");  // the inherited PATH before the fixed places

  // A new copy earlier on the search path does not replace a cached path that still exists ...
  test::write_file(bin_ / "morvane", "#!/bin/sh\n", fs::perms(0755));
  EXPECT_EQ(resolve_local_morvane_binary_path().value_or(""), first / "morvane");
  // ... but once the cached file is gone the search runs again.
  fs::remove(first / "morvane");
  EXPECT_EQ(resolve_local_morvane_binary_path().value_or(""), bin_ / "morvane");
  fs::remove(bin_ / "morvane");
  EXPECT_EQ(resolve_local_morvane_binary_path().value_or(""), later / "morvane");
  fs::remove(later / "morvane");
  auto missing = resolve_local_morvane_binary_path();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "failed to locate local morvane binary. Morvane token auth is optional and only works when the "
            "morvane CLI is installed in a standard location.");
}

TEST_F(LocalMorvane, RunsGetTheirArgumentsAndTheToolsFolderOnceOnTheSearchPath) {
  const fs::path tools = env_.home() / ".local/bin";
  test::FakeTarnwick morvane(env_, tools, "morvane");
  morvane.answer("whoami", {.run = "printf '%s' \"$PATH\"; echo ' warn' >&2; exit 3\n"});
  auto run = run_local_morvane_output_owned({"whoami"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_EQ(run->stderr_bytes, " warn\n");
  const std::string home = env_.home().string();
  EXPECT_EQ(run->stdout_bytes, bin_.string() + ":/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin:/opt/local/bin:" +
                                   home + "/.local/bin:" + home + "/.npm-global/bin:" + home + "/.cargo/bin");
  EXPECT_EQ(morvane.calls(), (Calls{{"whoami"}}));
}

TEST_F(LocalMorvane, AToolAlreadyThereInstallsNothing) {
  test::FakeTarnwick morvane(env_, bin_, "morvane");
  auto installed = ensure_local_morvane_cli_installed();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_FALSE(*installed);
  EXPECT_TRUE(npm_->calls().empty());
}

TEST_F(LocalMorvane, NpmInstallsTheToolWhereTheLookupFindsIt) {
  const fs::path global_bin = env_.home() / ".local/bin";
  test::give_fake_npm_packages(*npm_, global_bin.string(), {"morvane"});
  env_.set("FAKE_MORVANE_DIR", env_.folder("morvane-state").string());
  auto installed = ensure_local_morvane_cli_installed();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(*installed);
  EXPECT_EQ(npm_->calls(), (Calls{{"install", "-g", "morvane"}}));
  EXPECT_EQ(resolve_local_morvane_binary_path().value_or(""), global_bin / "morvane");
}

TEST_F(LocalMorvane, NpmFailuresSayWhatNpmSaid) {
  struct Case {
    const char* label;
    FakeAnswer npm;
    std::string error;
  };
  const Case cases[] = {
      {"exit 1 without output", {.exit = 1}, "failed to install local morvane CLI (exit code: 1)"},
      {"exit 1 with both streams",
       {.out = "\x1b[31mnpm ERR!\x1b[0m code EACCES\r\n", .err = "  npm ERR! permission denied  \n", .exit = 243},
       "failed to install local morvane CLI (exit code: 243). npm ERR! code EACCES\nnpm ERR! permission denied"},
      {"killed", {.signal = "KILL"}, "failed to install local morvane CLI (exit code: unknown)"},
      {"success without the tool", {.out = "up to date\n"},
       "morvane CLI installation completed, but the binary is still not discoverable in standard locations."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    npm_.emplace(env_, bin_, "npm");
    npm_->answer("install -g morvane", c.npm);
    auto installed = ensure_local_morvane_cli_installed();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(npm_->calls(), (Calls{{"install", "-g", "morvane"}}));
  }
}

}  // namespace
}  // namespace studio
