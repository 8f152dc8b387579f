// Missing system tools of a skill on this machine: the names read from the
// requirements, the package-manager line per tool, and the installation with
// a recording fake `brew` found before any real package manager.

#include "skills/skill_dependencies.hpp"

#include <gtest/gtest.h>

#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Covers three steps in turn: reading tool names from requirement strings, choosing the shell line
// that installs a tool, and doing the installation. The first two are compared as plain values,
// and one of the lines is also run in a shell that has no package manager. The LocalDependencies
// tests then run the whole path with a fake brew and check its log, the returned names and the
// error text.
TEST(ParseMissingBinNames, ToolsOfBinsAndAnyBinsOnceInFirstSeenOrder) {
  struct Case {
    std::vector<std::string> missing;
    std::vector<std::string> names;
  };
  // The first case keeps the first spelling of a repeated name, so "JQ" is dropped. Labels are
  // matched after trimming and in any case, empty pieces between commas disappear, and "bins"
  // without a colon gives nothing. Only the first colon separates the label, so "bins: a,b: c"
  // yields "a" and "b: c".
  const Case cases[] = {
      {{"bins: jq, JQ", "anyBins: jq, rg", "env: K"}, {"jq", "rg"}},
      {{"env: K", "blocked: allowlist", "config: a.b", "os: darwin"}, {}},
      {{" BINS :  uv ,, ", "anybins:Rg", "bins"}, {"uv", "Rg"}},
      {{"bins: a,b: c"}, {"a", "b: c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.missing));
    EXPECT_EQ(parse_missing_bin_names(c.missing), c.names);
  }
}

// Spells out the whole expected line, so any change to the wording of the command has to be
// repeated here. The first manager found is the only one used, even if it then fails, and yum
// shares dnf's package names. With -n, sudo fails instead of waiting for a password nobody can
// type.
std::string install_line(const std::string& brew, const std::string& apt, const std::string& dnf,
                         const std::string& pacman, const std::string& apk) {
  return "if command -v brew >/dev/null 2>&1; then HOMEBREW_NO_AUTO_UPDATE=1 brew install " + brew +
         "; elif command -v apt-get >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n apt-get "
         "update && sudo -n apt-get install -y " + apt + "; else apt-get update && apt-get install -y " + apt +
         "; fi; elif command -v dnf >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n dnf install "
         "-y " + dnf + "; else dnf install -y " + dnf +
         "; fi; elif command -v yum >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n yum install "
         "-y " + dnf + "; else yum install -y " + dnf +
         "; fi; elif command -v pacman >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n pacman "
         "-Sy --noconfirm " + pacman + "; else pacman -Sy --noconfirm " + pacman +
         "; fi; elif command -v apk >/dev/null 2>&1; then if command -v sudo >/dev/null 2>&1; then sudo -n apk add "
         "--no-cache " + apk + "; else apk add --no-cache " + apk +
         "; fi; else echo 'no supported package manager found' >&2; exit 1; fi";
}

TEST(ResolveUnixDependencyInstallCommand, KnownToolsGetTheirPackagesPerManager) {
  struct Case {
    const char* tool;
    std::optional<std::string> line;
  };
  // The input is the command's name, not the package's: "rg" is known and "ripgrep" is not. Names
  // are trimmed and lowercased first, so " PYTHON3 " works, and its package is "python" for brew
  // and pacman but "python3" for the others.
  const Case cases[] = {
      {"npm", install_line("node", "nodejs npm", "nodejs npm", "nodejs npm", "nodejs npm")},
      {" PYTHON3 ", install_line("python", "python3", "python3", "python", "python3")},
      {"rg", install_line("ripgrep", "ripgrep", "ripgrep", "ripgrep", "ripgrep")},
      {"Uv", install_line("uv", "uv", "uv", "uv", "uv")},
      {"python", std::nullopt},
      {"ripgrep", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(resolve_unix_dependency_install_command(c.tool), c.line);
  }
}

TEST(ResolveUnixDependencyInstallCommand, WithoutAnyManagerTheLineSaysSoAndFails) {
  test::TempDir empty;
  // Only dash and the shell's own built-ins: no package manager, no sudo.
  fs::create_symlink("/bin/dash", fs::path(empty.path()) / "sh");
  // The search for managers uses the shell's built-in command -v, so it works with this nearly
  // empty PATH. The dereference relies on jq being a known tool.
  auto result = test::run_program({"/bin/dash", "-c", *resolve_unix_dependency_install_command("jq")}, {},
                                  {{"PATH", empty.path()}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "no supported package manager found\n");
}

class LocalDependencies : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    // The system folders stay on the path because the fake scripts need chmod and dirname, and
    // because sh and cat serve as tools that are already present.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
  }
  // A fake brew, first on the search path: logs its arguments and whether the
  // automatic update was off, then runs `body`.
  void install_brew(const std::string& body) {
    test::write_file(bin_ / "brew",
                     "#!/bin/sh\necho \"$* auto-update-off=${HOMEBREW_NO_AUTO_UPDATE:-}\" >> \"" + log().string() +
                         "\"\n" + body,
                     fs::perms(0755));
  }
  // The file does not exist until brew first runs, so its absence proves that brew was never
  // started.
  fs::path log() const { return env_.root() / "brew.log"; }

  test::ScratchEnvironment env_;
  fs::path bin_;
};

TEST_F(LocalDependencies, InstallsWhatIsMissingAndLeavesWhatIsThere) {
  // The fake puts the named tool beside itself.
  install_brew("printf '#!/bin/sh\\n' > \"$(dirname \"$0\")/$2\"; chmod 755 \"$(dirname \"$0\")/$2\"\n");
  // "UV" is the same tool as "uv", sh is present and "env: K" names no tool, which leaves uv and
  // ffmpeg. Names under anyBins are handled one by one: ffmpeg is installed even though uv from
  // the same group is being installed as well.
  auto installed = auto_install_local_missing_skill_dependencies({"bins: uv, sh", "anyBins: UV, ffmpeg", "env: K"});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, (std::vector<std::string>{"uv", "ffmpeg"}));
  EXPECT_EQ(test::read_file(log()), "install uv auto-update-off=1\ninstall ffmpeg auto-update-off=1\n");
  EXPECT_TRUE(fs::exists(bin_ / "uv"));
}

TEST_F(LocalDependencies, EverythingPresentInstallsNothing) {
  install_brew("exit 0\n");
  auto installed = auto_install_local_missing_skill_dependencies({"bins: sh", "anyBins: cat"});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->empty());
  EXPECT_FALSE(fs::exists(log()));
}

TEST_F(LocalDependencies, UnknownOrStillAbsentToolsAreNamedAfterTheOthersAreHandled) {
  // brew claims success for ffmpeg without installing it; uv it does install.
  install_brew("if [ \"$2\" = uv ]; then printf '#!/bin/sh\\n' > \"$(dirname \"$0\")/uv\"; "
               "chmod 755 \"$(dirname \"$0\")/uv\"; fi\n");
  // zz-none has no install line, but that does not end the call: ffmpeg and uv are still tried.
  // The error lists what is absent at the end in the order of the request, and uv stays installed
  // although the call as a whole fails.
  auto installed = auto_install_local_missing_skill_dependencies({"bins: zz-none, ffmpeg, uv"});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "missing requirements: bins: zz-none, ffmpeg");
  EXPECT_EQ(test::read_file(log()), "install ffmpeg auto-update-off=1\ninstall uv auto-update-off=1\n");
  EXPECT_TRUE(fs::exists(bin_ / "uv"));
}

TEST_F(LocalDependencies, AFailingLineEndsTheCallWithItsText) {
  install_brew("echo 'Error: no bottle for uv' >&2\nexit 7\n");
  // Unlike an unknown tool, an install line that exits with an error ends the call at once, so the
  // log has no entry for tmux.
  auto installed = auto_install_local_missing_skill_dependencies({"bins: uv, tmux"});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "shell command failed (exit code: 7). Error: no bottle for uv");
  EXPECT_EQ(test::read_file(log()), "install uv auto-update-off=1\n");
}

}  // namespace
}  // namespace studio
