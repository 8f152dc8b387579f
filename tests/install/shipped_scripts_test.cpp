// The install scripts that ship with the app, run for real: a local install
// through the driver as a new user would start it, with a stand-in runtime
// package (packed from tests/fixtures at test time) going into a temporary
// npm prefix, then the second run that finds it installed. Nothing here
// installs system packages or writes outside the test's own folders.

#include <gtest/gtest.h>

#include <regex>

#include "install/install_pipeline.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::run_program;
using test::write_file;

// Built from the source folder fixed at compile time, so the tests find the scripts from whatever
// folder they are started in.
const fs::path kScripts = fs::path(STUDIO_SOURCE_DIR) / "scripts/install";
// The file names of the scripts without `.sh`, in the order they run. The position in this array
// is the step index in the events, so it must keep step with `kStepNames`.
const char* const kStepIds[] = {"init", "01_check_env", "02_install_deps", "03_install_tarnwick", "04_verify_status",
                                "05_prepare_runtime"};
// The titles shown in the step events, matched to `kStepIds` by position.
const char* const kStepNames[] = {"Installation preparation", "Environment check", "Dependency installation",
                                  "Tarnwick core installation", "Status verification", "Tarnwick runtime preparation"};
// Has to equal the version in the fixture package, because npm names the packed file after it:
// `tarnwick-0.0.0-studio-test.tgz`.
constexpr const char* kFakeVersion = "0.0.0-studio-test";

// Fixture that points npm, PATH and home at scratch folders, so that a real `npm install -g` stays
// inside them. The order in `SetUp` matters: the prefix is set and checked before anything is
// packed or installed.
class ShippedScripts : public testing::Test {
 protected:
  void SetUp() override {
    // The dependency step must find node and npm and so install nothing.
    ASSERT_EQ(run_program({"sh", "-c", "command -v node && command -v npm"}).status, 0) << "node and npm are needed";
    prefix_ = env_.folder("npm-prefix");
    state_ = env_.folder("runtime-state");
    // The command installed by npm appears in the `bin` folder of the prefix, so that comes first.
    // Only the system folders follow, which keeps a `tarnwick` from elsewhere on the user's PATH
    // out of sight.
    env_.set("PATH", (prefix_ / "bin").string() + ":/usr/bin:/bin");
    env_.set("NPM_CONFIG_PREFIX", prefix_.string());
    // npm accepts its settings in either letter case, so an inherited lowercase name could compete
    // with the prefix set above.
    env_.set("npm_config_prefix", std::nullopt);
    // Keeps npm from looking for a newer release of itself and mixing a notice into the captured
    // output.
    env_.set("NPM_CONFIG_UPDATE_NOTIFIER", "false");
    env_.set("FAKE_RUNTIME_STATE", state_.string());
    // An inherited value would swap the shipped scripts for others.
    env_.set("STUDIO_SCRIPTS_DIR", std::nullopt);
    // npm must put global packages into the test's prefix, never the machine's.
    auto global = run_program({"npm", "prefix", "-g"});
    // A fatal check: if npm still points at another prefix, the test ends here, before it could
    // install there.
    ASSERT_EQ(global.out, prefix_.string() + "\n") << global.err;
    // Last, because packing runs npm under the environment prepared above. The install step takes
    // its package from this variable.
    env_.set("TARNWICK_NPM_PACKAGE", pack_fake_runtime().string());
  }

  // The stand-in runtime package, packed into a tarball of the test's own.
  fs::path pack_fake_runtime() {
    // Packed from a copy, so npm does not work inside the source tree.
    const fs::path source = env_.root() / "fake-runtime-package";
    fs::copy(fs::path(STUDIO_SOURCE_DIR) / "tests/fixtures/fake-runtime-package", source, fs::copy_options::recursive);
    const fs::path out = env_.folder("packed");
    auto packed = run_program({"npm", "pack", "--pack-destination", out.string()}, {}, {}, source.string());
    // The ASSERT macros return without a value and cannot be used in a function that returns a
    // path, hence EXPECT here and below.
    EXPECT_EQ(packed.status, 0) << packed.err;
    const fs::path tarball = out / (std::string("tarnwick-") + kFakeVersion + ".tgz");
    EXPECT_TRUE(fs::exists(tarball)) << packed.out;
    return tarball;
  }

  std::vector<test::DriverLine> install() {
    return test::invoke_events("install:done", "start_install", R"({"request":{"targetOs":"linux","mode":"real"}})");
  }

  // The fake runtime logs one call a line as a JSON array of its arguments, for example
  // `["gateway","restart"]`. The lines are compared as text.
  std::vector<std::string> runtime_calls() const {
    std::vector<std::string> calls;
    for (const auto& line : test::lines_of(test::read_file(state_ / "calls.log"))) calls.push_back(line);
    return calls;
  }

  test::ScratchEnvironment env_;
  fs::path prefix_, state_;
};

// The answer line and the run id it names.
std::string answered_run(const std::vector<test::DriverLine>& lines) {
  // Events carry a name, and the answer is the line without one. The run id differs from run to
  // run, so a pattern checks its form before it is handed back for comparing the events.
  for (const auto& line : lines) {
    if (!line.event.empty()) continue;
    EXPECT_TRUE(std::regex_match(line.text, std::regex(R"(\{"ok":\{"runId":"run-[0-9]+","targetOs":"linux","mode":"real","scriptPath":"pipeline"\}\})")))
        << line.text;
    return line.payload["ok"]["runId"];
  }
  // Reached only when no answer came. The failure is recorded and an empty id returned, so the
  // comparisons that follow fail too.
  ADD_FAILURE() << "no answer line";
  return {};
}

// Two installs on the same scratch machine. The first must go through all six steps; the second
// must notice the installed runtime in `init`, skip to the preparation and start the gateway
// again.
TEST_F(ShippedScripts, AFirstRunInstallsTheRuntimeAndASecondFindsIt) {
  auto first = install();
  const std::string run = answered_run(first);
  // The lines are split in two. The runner's own events are fully predictable and compared as a
  // whole list; what the scripts print depends on the machine and is only searched.
  std::vector<std::string> runner, script_lines;
  for (const auto& line : first) {
    if (line.event.empty()) continue;
    EXPECT_EQ(line.payload["runId"], run) << line.text;
    EXPECT_NE(line.event, "install:error") << line.text;
    // A log line that does not begin with `[installer]` was printed by a script, not by the
    // runner.
    const bool from_script = line.event == "install:log" && !line.payload["line"].get<std::string>().starts_with("[installer]");
    (from_script ? script_lines : runner).push_back(line.text);
  }
  std::vector<std::string> expected{test::started_event(run, "linux", "real", "pipeline")};
  // For each step the percentage at waiting, running and success. The outer values are sixths of
  // 100, rounded: two sixths give 33 and four give 67. The middle one is half the sum of its
  // neighbours, rounded down: (33 + 50) / 2 gives 41.
  const int progress[6][3] = {{0, 8, 17}, {17, 25, 33}, {33, 41, 50}, {50, 58, 67}, {67, 75, 83}, {83, 91, 100}};
  for (int i = 0; i < 6; ++i) {
    expected.push_back(test::step_event(run, i, 6, kStepNames[i], "waiting", progress[i][0]));
    expected.push_back(
        test::log_event(run, "stdout", "[installer] Preparing step " + std::to_string(i + 1) + "/6...", "muted"));
    expected.push_back(test::step_event(run, i, 6, kStepNames[i], "running", progress[i][1]));
    expected.push_back(test::log_event(run, "stdout", "[installer] " + std::string(kStepNames[i]) + "...", "muted"));
    expected.push_back(
        test::log_event(run, "stdout", "[installer] " + std::string(kStepNames[i]) + " completed.", "success"));
    expected.push_back(test::step_event(run, i, 6, kStepNames[i], "success", progress[i][2]));
  }
  expected.push_back(test::done_event(run, true, 0));
  EXPECT_EQ(runner, expected);

  const std::string tool = (prefix_ / "bin/tarnwick").string();
  // Searches for part of a line, since the texts looked for stand inside whole JSON events.
  auto has_line = [&](const std::string& text) {
    for (const auto& l : script_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has_line("[02_install_deps] Node.js v")) << testing::PrintToString(script_lines);
  EXPECT_TRUE(has_line("[03_install_tarnwick] Installed tarnwick " + std::string(kFakeVersion) + " at " + tool));
  // Something else may already be listening on the machine that runs the test. The script then
  // reports a running gateway instead of starting one, and the calls of the second run differ as
  // well, so the result is kept for both checks.
  const bool port_taken = test::gateway_port_taken();
  EXPECT_TRUE(has_line(port_taken ? "[05_prepare_runtime] The Tarnwick gateway is already running"
                                  : "[05_prepare_runtime] The Tarnwick gateway is running on 127.0.0.1:18789"));

  // The stand-in runtime answers from the temporary prefix.
  auto version = run_program({tool, "--version"});
  EXPECT_EQ(version.out, std::string(kFakeVersion) + "\n");
  EXPECT_EQ(test::mode_of(env_.home() / ".tarnwick"), 0700u);
  EXPECT_EQ(test::mode_of(env_.home() / ".tarnwick/tarnwick.json"), 0600u);
  EXPECT_EQ(test::read_file(env_.home() / ".tarnwick/tarnwick.json"),
            "{\n  \"gateway\": {\n    \"bind\": \"loopback\",\n    \"mode\": \"local\",\n    \"port\": 18789\n  }\n}\n");
  // The folder the run used under the temporary directory must be gone once the run is over.
  EXPECT_FALSE(fs::exists(env_.tmp() / "tarnwick-installer" / run));

  // The second run finds the runtime; the gateway is down again, so the app starts it.
  fs::remove(state_ / "gateway-running");
  // Emptied so that the calls checked at the end are those of the second run alone.
  fs::remove(state_ / "calls.log");
  auto second = install();
  const std::string again = answered_run(second);
  ASSERT_NE(again, run);
  std::vector<std::string> events, init_lines;
  for (const auto& line : second) {
    if (line.event.empty()) continue;
    // Step events have no `line`; the default turns them into an empty text, which sends them to
    // `events` below.
    const std::string text = line.payload.value("line", "");
    if (line.event == "install:log" && text.starts_with("[init]")) init_lines.push_back(text);
    else events.push_back(line.text);
  }
  // After detection the events jump from step index 0 to index 5. Steps 1 to 4 are not mentioned,
  // step 0 gets no success event, and progress goes from 8 straight to 91 and 100.
  EXPECT_EQ(events,
            (std::vector<std::string>{
                test::started_event(again, "linux", "real", "pipeline"),
                test::step_event(again, 0, 6, "Installation preparation", "waiting", 0),
                test::log_event(again, "stdout", "[installer] Preparing step 1/6...", "muted"),
                test::step_event(again, 0, 6, "Installation preparation", "running", 8),
                test::log_event(again, "stdout", "[installer] Installation preparation...", "muted"),
                test::log_event(again, "system",
                                "[installer] Existing Tarnwick installation detected. Remaining steps were skipped.",
                                "muted"),
                test::log_event(again, "system", "[installer] Preparing Tarnwick runtime prerequisites...", "muted"),
                test::step_event(again, 5, 6, "Tarnwick runtime preparation", "running", 91),
                test::log_event(again, "system", "[installer] Tarnwick runtime is ready.", "muted"),
                test::step_event(again, 5, 6, "Tarnwick runtime preparation", "success", 100),
                test::done_event(again, true, 0)}));
  ASSERT_FALSE(init_lines.empty());
  EXPECT_EQ(init_lines.back(), "[init] Found tarnwick " + std::string(kFakeVersion) + " at " + tool);
  // (A gateway port that answers already means nothing needs starting.)
  const std::vector<std::string> started_again{R"(["--version"])", R"(["gateway","status"])",
                                                R"(["doctor","--repair","--non-interactive","--yes"])",
                                                R"(["gateway","restart"])", R"(["gateway","status"])"};
  // `--version` comes from the detection in `init`. With the port closed the app then asks for the
  // status, runs doctor and restarts; the second status already says running, so no JSON report is
  // needed. With the port taken the app runs no gateway command.
  EXPECT_EQ(runtime_calls(), port_taken ? std::vector<std::string>{R"(["--version"])"} : started_again);
}

// Each script run as the runner runs it: `/bin/bash <script>` in its folder.
test::ProcessResult run_step(const fs::path& folder, const std::string& id,
                             const std::map<std::string, std::string>& env = {}) {
  return run_program({"/bin/bash", (folder / (id + ".sh")).string()}, {}, env, folder.string());
}

// Runs the macOS scripts directly, without the driver, on a Linux machine that claims to be a Mac.
// Only the system queries are faked; npm really installs the package into the prefix.
TEST_F(ShippedScripts, TheMacosScriptsInstallTheSameWayOnADarwinSystem) {
  // A stand-in `uname` and `sw_vers`; node and npm are this machine's.
  const fs::path fakes = env_.folder("darwin-tools");
  // Answers each flag by itself, as the scripts may ask for the name, the architecture or the
  // release.
  write_file(fakes / "uname",
             "#!/bin/sh\ncase \"$1\" in -s) echo Darwin;; -m) echo arm64;; -r) echo 23.1.0;; *) echo Darwin;; esac\n",
             fs::perms(0755));
  write_file(fakes / "sw_vers", "#!/bin/sh\necho 14.1\n", fs::perms(0755));
  env_.set("PATH", fakes.string() + ":" + (prefix_ / "bin").string() + ":/usr/bin:/bin");

  std::string output;
  // The order matters: steps 04 and 05 need the command that 03 installs. Each step must also
  // leave stderr empty when it succeeds.
  for (const char* id : kStepIds) {
    SCOPED_TRACE(id);
    auto result = run_step(kScripts / "macos", id);
    output += result.out;
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
  }
  EXPECT_NE(output.find("[01_check_env] System: macOS 14.1, arm64\n"), std::string::npos) << output;
  EXPECT_EQ(run_program({(prefix_ / "bin/tarnwick").string(), "--version"}).out, std::string(kFakeVersion) + "\n");
  // The newlines in the search text make sure that the marker fills a line of its own.
  auto again = run_step(kScripts / "macos", "init");
  EXPECT_NE(again.out.find("\nTARNWICK_ALREADY_INSTALLED\n"), std::string::npos) << again.out;

  // And the Linux ones refuse this system, as the macOS ones refuse Linux.
  auto linux_check = run_step(kScripts / "linux", "01_check_env");
  EXPECT_EQ(linux_check.status, 1);
  EXPECT_EQ(linux_check.err, "[01_check_env] error: this installer is for Linux, but the system is Darwin\n");
  // Takes the fake `uname` off PATH again, so the macOS check sees the real Linux system.
  env_.set("PATH", (prefix_ / "bin").string() + ":/usr/bin:/bin");
  auto macos_check = run_step(kScripts / "macos", "01_check_env");
  EXPECT_EQ(macos_check.status, 1);
  EXPECT_EQ(macos_check.err, "[01_check_env] error: this installer is for macOS, but the system is Linux\n");
}

TEST_F(ShippedScripts, MissingNodeGoesThroughThePackageManagerWithoutQuestions) {
  if (::geteuid() != 0) GTEST_SKIP() << "without root the step needs sudo, which it must not be given here";
  // A node too old to use, and a package manager that replaces it, both stand-ins.
  const fs::path fakes = env_.folder("old-node");
  // Stands ahead of the real node on PATH and reports version 16, below the required 18, which
  // sends the step to the package manager.
  write_file(fakes / "node", "#!/bin/sh\necho v16.20.0\n", fs::perms(0755));
  // Logs the frontend variable and its arguments beside itself. On install it sleeps 24 seconds,
  // long enough for a sign of life to appear, and then deletes the old fake node, so that the real
  // one further along PATH shows up as if just installed.
  write_file(fakes / "apt-get",
             "#!/bin/sh\n"
             "echo \"DEBIAN_FRONTEND=$DEBIAN_FRONTEND $*\" >> \"$(dirname \"$0\")/apt.log\"\n"
             "case \"$*\" in *install*) sleep 24; rm \"$(dirname \"$0\")/node\";; esac\n",
             fs::perms(0755));
  env_.set("PATH", fakes.string() + ":/usr/bin:/bin");
  auto result = run_step(kScripts / "linux", "02_install_deps");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // These keep apt from stopping: answer yes, wait up to 300 seconds for a package lock held by
  // another process, use no terminal, and settle changed configuration files by the default or
  // else by keeping the old one.
  const std::string options = "-y -q -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 -o Dpkg::Options::=--force-confdef "
                              "-o Dpkg::Options::=--force-confold";
  // Compared whole, so exactly two calls are allowed, and the package lists must be updated before
  // the install.
  EXPECT_EQ(test::read_file(fakes / "apt.log"),
            "DEBIAN_FRONTEND=noninteractive " + options + " update\nDEBIAN_FRONTEND=noninteractive " + options +
                " install --no-install-recommends nodejs npm\n");
  const auto lines = test::lines_of(result.out);
  // Fatal, because the lines are read by index below. The sign of life is the second one and must
  // report 15 to 19 seconds.
  ASSERT_GE(lines.size(), 3u) << result.out;
  EXPECT_EQ(lines[0], "[02_install_deps] Node.js v16.20.0 is older than 18 or npm is missing; installing");
  // A quiet package manager still gives a sign of life at least every 20 seconds.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[02_install_deps\] apt-get install is still running \(1[5-9]s elapsed\))")))
      << lines[1];
  // The version of the real node is not known here, so only the two ends of the line are compared.
  EXPECT_TRUE(lines.back().starts_with("[02_install_deps] Node.js v")) << lines.back();
  EXPECT_TRUE(lines.back().ends_with("installed successfully")) << lines.back();
}

// Each case runs a single script by itself on a scratch machine where nothing was installed. That
// alone is what makes steps 04 and 05 fail: the command they look for is not there.
TEST_F(ShippedScripts, StepsFailWithAReasonAndAStatusOtherThanZero) {
  struct Case {
    const char* id;
    std::map<std::string, std::string> env;
    std::string error;
  };
  // Nothing creates this path, so npm fails without needing the network.
  const fs::path missing = env_.root() / "missing.tgz";
  const Case cases[] = {
      {"03_install_tarnwick", {{"TARNWICK_NPM_PACKAGE", missing.string()}},
       "[03_install_tarnwick] error: npm install -g " + missing.string() + " failed"},
      {"04_verify_status", {}, "[04_verify_status] error: the tarnwick command was not found after the installation"},
      {"05_prepare_runtime", {}, "[05_prepare_runtime] error: the tarnwick command was not found"},
      {"init", {{"HOME", ""}}, "[init] error: HOME is not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto result = run_step(kScripts / "linux", c.id, c.env);
    EXPECT_EQ(result.status, 1) << result.out;
    // Searched and not compared whole, so output of the tools may stand around the reason. The
    // newline makes sure that the reason ends its line.
    EXPECT_NE(result.err.find(c.error + "\n"), std::string::npos) << result.err;
  }
  // The failed npm install must not leave a command behind either.
  EXPECT_FALSE(fs::exists(prefix_ / "bin/tarnwick"));
}

// Uses no fixture, as nothing is installed and node is not needed. The existence and syntax checks
// run first, so they count even on a machine where shellcheck is missing and the rest is skipped.
TEST(ShippedScriptFiles, EveryStepExistsForBothSystemsAndPassesShellcheck) {
  for (const char* target : {"linux", "macos"}) {
    for (const char* id : kStepIds) {
      SCOPED_TRACE(std::string(target) + "/" + id);
      const fs::path script = kScripts / target / (std::string(id) + ".sh");
      ASSERT_TRUE(fs::exists(script));
      // `-n` makes bash parse the script without running it.
      EXPECT_EQ(run_program({"bash", "-n", script.string()}).status, 0);
    }
  }
  if (run_program({"sh", "-c", "command -v shellcheck"}).status != 0) GTEST_SKIP() << "shellcheck is not installed";
  std::vector<std::string> argv{"shellcheck", "--shell=bash"};
  for (const char* target : {"linux", "macos"})
    for (const char* id : kStepIds) argv.push_back((kScripts / target / (std::string(id) + ".sh")).string());
  auto checked = run_program(argv);
  EXPECT_EQ(checked.status, 0) << checked.out;
}

}  // namespace
}  // namespace studio
