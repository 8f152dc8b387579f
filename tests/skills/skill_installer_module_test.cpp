// The runtime's own skill installer, run by the real node through our module
// against a runtime package tree made by the test: where the package is
// found, what the install function receives (the configuration on standard
// input, never in node's arguments), and how its answer is read.

#include "skills/skill_installer_module.hpp"

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "skills/skills_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Checks how the package root is derived from a tool path, and how an install run passes its
// values to node and turns the answer into success or an error text. The install tests prepare the
// fake package first, then call run_tarnwick_skill_install_with_module and look at its result,
// some also at the log the installer left. The package and the app are both built from the scratch
// environment, so env_ has to be declared before them. The last test needs none of this and hands
// the module text to node directly.
class InstallerModule : public testing::Test {
 protected:
  test::ScratchEnvironment env_;
  test::FakeRuntimePackage package_{env_};
  test::HomeApp app_{env_.home()};
};

TEST_F(InstallerModule, ThePackageRootFollowsTheTool) {
  // <prefix>/bin/tarnwick reached through a link: the root in its canonical form.
  fs::create_directory_symlink(package_.prefix(), env_.root() / "linked-prefix");
  auto root = resolve_tarnwick_package_root(env_.root() / "linked-prefix/bin/tarnwick");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, fs::canonical(package_.root()));

  // The package's own entry file, named in capitals: its folder is the root.
  test::write_file(package_.root() / "TARNWICK.MJS", "");
  root = resolve_tarnwick_package_root(package_.root() / "TARNWICK.MJS");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, package_.root());

  struct Case {
    fs::path tool;
    std::string error;
  };
  // The folder lib/node_modules/tarnwick exists here but has no dist, and bin/tarnwick is not
  // created at all. The third case therefore gets past deriving the root and fails at the next
  // check, with a message that names the derived root.
  const fs::path bare = env_.folder("bare");
  fs::create_directories(bare / "lib/node_modules/tarnwick");
  const Case cases[] = {
      {env_.root() / "nowhere/bin/tarnwick", "failed to derive tarnwick package root from binary path"},
      {"tarnwick", "failed to derive tarnwick package root from binary path"},
      {bare / "bin/tarnwick", "tarnwick dist directory not found under '" + (bare / "lib/node_modules/tarnwick").string() + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto failed = resolve_tarnwick_package_root(c.tool);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.error);
  }
}

TEST_F(InstallerModule, AMissingDistFailsTheRunBeforeNodeStarts) {
  // Only dist goes; the package root stays, so fs::canonical below still has a path to resolve.
  fs::remove_all(package_.dist());
  auto ran = run_tarnwick_skill_install_with_module(app_, "gh", "brew-gh");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "tarnwick dist directory not found under '" + fs::canonical(package_.root()).string() + "'");
  EXPECT_EQ(package_.installer_log(), "");
}

TEST_F(InstallerModule, TheInstallFunctionGetsTheSkillAndTheConfigurationOnStandardInput) {
  // A comment, bare keys, single quotes and trailing commas are not strict JSON, so the run has to
  // read the looser form and hand the installer plain values.
  test::write_file(env_.home() / ".tarnwick/tarnwick.json",
                   "// hand-edited\n{models: {providers: {acme: {apiKey: 'sk-test-4711'}}}, b: 1, a: [2,],}\n");
  package_.write_installer("return {ok: true, note: 'done'};");
  auto ran = run_tarnwick_skill_install_with_module(app_, "gh", "brew-gh");
  ASSERT_TRUE(ran) << ran.error();

  const json call = json::parse(package_.installer_log());
  EXPECT_EQ(call["request"],
            (json{{"workspaceDir", (env_.home() / ".tarnwick/workspace").string()},
                  {"skillName", "gh"},
                  {"installId", "brew-gh"},
                  {"timeoutMs", 480000},
                  {"config", json::parse(R"({"a":[2],"b":1,"models":{"providers":{"acme":{"apiKey":"sk-test-4711"}}}})")}}));
  // node's own view of its arguments and the system's: the five values, the
  // fifth "-", and the key in neither.
  const auto argv = call["argv"].get<std::vector<std::string>>();
  // process.argv starts with node's own path, so the five values make six entries and the
  // comparison skips the first.
  ASSERT_EQ(argv.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{fs::canonical(package_.root()).string(), "gh", "brew-gh",
                                      (env_.home() / ".tarnwick/workspace").string(), "-"}));
  // The command line from /proc also holds node's options, which process.argv leaves out, so the
  // key is looked for in each word of it.
  for (const auto& word : call["cmdline"].get<std::vector<std::string>>())
    EXPECT_EQ(word.find("sk-test-4711"), std::string::npos) << word;
}

TEST_F(InstallerModule, AMissingConfigurationIsAnEmptyObjectAndTheShortExportWorks) {
  // The function is exported as t and no configuration file is written, so one run covers both
  // fallbacks.
  package_.write_installer("return {ok: true};", "t");
  auto ran = run_tarnwick_skill_install_with_module(app_, "weather", "node-weather");
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(json::parse(package_.installer_log())["request"]["config"], json::object());
}

TEST_F(InstallerModule, AnswersAreSuccessOnlyForOkTrue) {
  struct Case {
    const char* label;
    std::string body;
    std::string error;  // empty: success
  };
  // Only the boolean true counts: the text 'true' is refused, and its blank message gives way to
  // the standard wording, while '  brew: no bottle  ' is used without its outer spaces. In the
  // last case the replaced write swallows the answer, so the run sees an empty output even though
  // the function returned ok.
  const Case cases[] = {
      {"warnings on standard error", "console.error('(node) warning: old'); return {ok: true};", ""},
      {"ok false without a message", "return {ok: false};", "Install failed: installer returned non-ok status"},
      {"ok as a text", "return {ok: 'true', message: ' '};", "Install failed: installer returned non-ok status"},
      {"ok false with a message", "return {ok: false, message: '  brew: no bottle  '};", "Install failed: brew: no bottle"},
      {"a bare value", "return 42;", "Install failed: installer returned non-ok status"},
      {"nothing written", "process.stdout.write = () => true; return {ok: true};",
       "Tarnwick command returned empty output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each round writes the same file name, so the installer of the round before is replaced and
    // does not stay beside the new one.
    package_.write_installer(c.body);
    auto ran = run_tarnwick_skill_install_with_module(app_, "gh", "brew-gh");
    if (c.error.empty()) {
      EXPECT_TRUE(ran) << ran.error();
    } else {
      ASSERT_FALSE(ran);
      EXPECT_EQ(ran.error(), c.error);
    }
  }
}

TEST_F(InstallerModule, FailuresOfTheModuleItselfCarryNodesExitAndOutput) {
  struct Case {
    const char* label;
    std::function<void()> setup;
    std::string starts;
    std::string holds;
  };
  const Case cases[] = {
      {"the install function throws", [&] { package_.write_installer("throw new Error('no network');"); },
       "skill installer module failed (exit code: 1). ", "Error: no network"},
      {"no skills-install file",
       [&] {
         // A file without the dash and suffix after skills-install does not count as the module,
         // although it exports the short name t. dist is emptied first because the round before
         // left skills-install-Ab12.js there.
         fs::remove_all(package_.dist());
         fs::create_directories(package_.dist());
         test::write_file(package_.dist() / "skills-install.js", "export const t = 1;");
       },
       "skill installer module failed (exit code: 1). ",
       "skills-install module not found under " + fs::canonical(package_.root()).string() + "/dist"},
      {"no install function", [&] { package_.write_installer("", "somethingElse"); },
       "skill installer module failed (exit code: 1). ", "installSkill export not found in skills-install-Ab12.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.setup();
    auto ran = run_tarnwick_skill_install_with_module(app_, "gh", "brew-gh");
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().starts_with(c.starts)) << ran.error();
    EXPECT_NE(ran.error().find(c.holds), std::string::npos) << ran.error();
  }
}

TEST(InstallerModuleText, RefusesFewerThanFiveValues) {
  // With -e the words after the script are the module's arguments, so a and b are the two it
  // counts.
  auto result = test::run_program({"node", "--input-type=module", "-e", std::string(kSkillInstallerModule), "a", "b"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("invalid installer args: expected 5, got 2"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace studio
