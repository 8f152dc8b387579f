// The readiness check of a local runtime plugin, read from the runtime's own
// plugin list (the fake tool answers it).

#include "install/plugin_readiness.hpp"

#include <gtest/gtest.h>

#include "exec/local_command.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// Feeds prepared "plugins list" output to the readiness check through a fake tool and compares the
// verdict and the calls made. SetUp puts the folder holding the fake first on PATH, so the check
// finds it before any installed tool. A test registers the fake's answer before it calls the
// check.
class PluginReadiness : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    fake_.emplace(env_, bin_);
  }
  // Declared first and so destroyed last, after the fake that was built from it.
  test::ScratchEnvironment env_;
  std::filesystem::path bin_;
  std::optional<test::FakeTarnwick> fake_;
};

TEST_F(PluginReadiness, TheListDecides) {
  struct Case {
    std::string id;
    std::string list;
    Result<void> expected;
  };
  // Ids match regardless of case, outer blanks or colour codes in the list, and a disabled plugin
  // counts as ready. A load failure quotes only part of the list: the seventh case leaves out "-
  // /a/b.js" and "plain line", the eighth "Status: error".
  const Case cases[] = {
      {"tarnwick-weixin", "Plugins:\n  tarnwick-weixin  1.2.0  loaded\n", {}},
      {"TARNWICK-WEIXIN", "\x1b[32mtarnwick-weixin\x1b[0m  loaded\n", {}},
      {" acme ", "acme  disabled\n", {}},
      {"acme", "acme  installed\nacme-extra  loaded\n", {}},
      {"acme", "other  loaded\n",
       fail("Tarnwick plugin 'acme' is not installed or has not been discovered yet.")},
      {"Acme", "acme  installed\n",
       fail("Tarnwick plugin 'Acme' was found, but its load state could not be confirmed.")},
      {"acme",
       "acme  loaded\nbroken  failed to load\nError: Cannot find module 'x'\nRequire stack:\n- /a/b.js\nplain line\n",
       fail("Tarnwick plugin 'acme' failed to load:\nacme  loaded\nbroken  failed to load\n"
            "Error: Cannot find module 'x'\nRequire stack:")},
      {"acme", "Status: error\nacme  loaded\nsomething: unsupported channel foo\n",
       fail("Tarnwick plugin 'acme' failed to load:\nacme  loaded\nsomething: unsupported channel foo")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    SetUp();  // a fresh fake: the first case naming a call answers it
    fake_->answer("plugins list", {.out = c.list});
    EXPECT_EQ(validate_local_tarnwick_plugin_ready(c.id), c.expected);
    // One listing has to be enough for the verdict.
    EXPECT_EQ(fake_->calls(), (Calls{{"plugins", "list"}}));
  }
}

TEST_F(PluginReadiness, ABlankIdIsReadyWithoutAskingAndAFailingToolGivesItsText) {
  EXPECT_TRUE(validate_local_tarnwick_plugin_ready("  "));
  EXPECT_TRUE(fake_->calls().empty());
  fake_->answer("plugins list", {.err = "no config", .exit = 2});
  // Asking the tool directly first gives the exact error text, which the check must pass on
  // unchanged.
  auto direct = run_tarnwick_command({"plugins", "list"});
  ASSERT_FALSE(direct);
  EXPECT_EQ(validate_local_tarnwick_plugin_ready("acme"), Result<void>(fail(direct.error())));
}

}  // namespace
}  // namespace studio
