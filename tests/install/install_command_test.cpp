// "start_install" as a new user drives it with studio-invoke: the answer at
// once, then the run's events in order until "install:done".

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::DriverLine;

const char* const kStepNames[] = {"Installation preparation", "Environment check", "Dependency installation",
                                  "Tarnwick core installation", "Status verification", "Tarnwick runtime preparation"};

// The answer line wherever it came among the events, and the events alone.
std::pair<std::string, std::vector<std::string>> split(const std::vector<DriverLine>& lines) {
  // If several lines carry no event name, the last one is the answer; the events keep their order
  // of arrival.
  std::string answer;
  std::vector<std::string> events;
  for (const auto& line : lines) {
    if (line.event.empty()) answer = line.text;
    else events.push_back(line.text);
  }
  return {answer, events};
}

std::string run_id_of(const std::string& answer) {
  std::smatch m;
  // The x delimiter is needed because the pattern itself contains )", which would end a plain raw
  // string. No match gives an empty id.
  if (!std::regex_search(answer, m, std::regex(R"x("runId":"(run-[0-9]+)")x"))) return {};
  return m[1];
}

class InstallCommand : public testing::Test {
 protected:
  // googletest builds a new fixture for each test, so HOME and TMPDIR start empty every time, and
  // the programs started inherit them.
  test::ScratchEnvironment env_;
};

TEST_F(InstallCommand, ASimulatedRunAnswersAtOnceAndPlaysEveryStep) {
  // The padded " Ubuntu 22.04 " must come back as plain "linux": the target need not be spelled
  // exactly.
  auto [answer, events] = split(test::invoke_events(
      "install:done", "start_install", R"({"request":{"targetOs":" Ubuntu 22.04 ","mode":"mock"}})"));
  const std::string run = run_id_of(answer);
  ASSERT_FALSE(run.empty()) << answer;
  EXPECT_EQ(answer, R"({"ok":{"runId":")" + run + R"(","targetOs":"linux","mode":"mock","scriptPath":"pipeline"}})");

  std::vector<std::string> expected{test::started_event(run, "linux", "mock", "mock://install/linux/pipeline")};
  // Percent at waiting, running and success. The outer two are sixths of 100, rounded, and the
  // middle is half their sum, rounded down: for the third step 200/6 gives 33, 300/6 gives 50, and
  // 83/2 gives 41. Each step starts where the one before it ended.
  const int progress[6][3] = {{0, 8, 17}, {17, 25, 33}, {33, 41, 50}, {50, 58, 67}, {67, 75, 83}, {83, 91, 100}};
  for (int i = 0; i < 6; ++i) {
    const std::string name = kStepNames[i];
    expected.push_back(test::step_event(run, i, 6, name, "waiting", progress[i][0]));
    expected.push_back(
        test::log_event(run, "stdout", "[installer] Preparing step " + std::to_string(i + 1) + "/6...", "muted"));
    expected.push_back(test::step_event(run, i, 6, name, "running", progress[i][1]));
    expected.push_back(test::log_event(run, "stdout", "[installer] " + name + "...", "muted"));
    expected.push_back(test::log_event(run, "stdout", "[installer] " + name + " completed.", "success"));
    expected.push_back(test::step_event(run, i, 6, name, "success", progress[i][2]));
  }
  expected.push_back(test::done_event(run, true, 0));
  // Compared whole, so an extra, missing or reordered event fails too.
  EXPECT_EQ(events, expected);
  // A simulated run touches nothing.
  EXPECT_TRUE(fs::is_empty(env_.tmp()));
  EXPECT_TRUE(fs::is_empty(env_.home()));
}

TEST_F(InstallCommand, AStepThatFailsEndsTheRunWithItsStatusInTheError) {
  const fs::path scripts = env_.root() / "scripts";
  // The second step's script writes one line to each stream and exits with 4. That 4 must show up
  // in the error text, while the done event carries 1.
  test::write_pipeline_scripts(scripts, "linux",
                               {{"01_check_env", "echo 'checking the disk'\necho 'df: no space' >&2\nexit 4\n"}});
  auto [answer, events] = split(test::invoke_events("install:done", "start_install",
                                                    R"({"request":{"targetOs":"Linux","scriptId":"whatever"}})",
                                                    {{"STUDIO_SCRIPTS_DIR", scripts.string()}}));
  const std::string run = run_id_of(answer);
  ASSERT_FALSE(run.empty()) << answer;
  EXPECT_EQ(answer, R"({"ok":{"runId":")" + run + R"(","targetOs":"linux","mode":"real","scriptPath":"pipeline"}})");
  // The end() - 6 below is undefined on a list shorter than that, so this must stop the test.
  ASSERT_GE(events.size(), 10u);
  // The two script lines arrive on two streams, in either order.
  std::vector<std::string> tail(events.end() - 6, events.end());
  // Sorts just elements 1 and 2, the two script lines; the heading before them and the events
  // after them keep their checked order. The stderr line then comes first.
  std::sort(tail.begin() + 1, tail.begin() + 3);
  EXPECT_EQ(tail, (std::vector<std::string>{
                      test::log_event(run, "stdout", "[installer] Environment check...", "muted"),
                      test::log_event(run, "stderr", "df: no space", "warn"),
                      test::log_event(run, "stdout", "checking the disk", "muted"),
                      test::step_event(run, 1, 6, "Environment check", "error", 25),
                      test::error_event(run, "install command exited with non-zero status (4)"),
                      test::done_event(run, false, 1)}));
  EXPECT_EQ(events.front(), test::started_event(run, "linux", "real", "pipeline"));
  // The run's own folder under TMPDIR must be gone after a failure as well.
  EXPECT_FALSE(fs::exists(env_.tmp() / "tarnwick-installer" / run));

  // A step ended by a signal has no exit status: it reads -1.
  test::write_pipeline_scripts(scripts, "linux", {{"init", "kill -9 $$\n"}});
  auto [killed_answer, killed] = split(test::invoke_events("install:done", "start_install",
                                                           R"({"request":{"targetOs":"linux"}})",
                                                           {{"STUDIO_SCRIPTS_DIR", scripts.string()}}));
  const std::string killed_run = run_id_of(killed_answer);
  // The full list this time: the script prints nothing, so no order is left open. The error step
  // keeps the running figure, 8, just as 25 stayed above, and no later step starts.
  EXPECT_EQ(killed, (std::vector<std::string>{
                        test::started_event(killed_run, "linux", "real", "pipeline"),
                        test::step_event(killed_run, 0, 6, "Installation preparation", "waiting", 0),
                        test::log_event(killed_run, "stdout", "[installer] Preparing step 1/6...", "muted"),
                        test::step_event(killed_run, 0, 6, "Installation preparation", "running", 8),
                        test::log_event(killed_run, "stdout", "[installer] Installation preparation...", "muted"),
                        test::step_event(killed_run, 0, 6, "Installation preparation", "error", 8),
                        test::error_event(killed_run, "install command exited with non-zero status (-1)"),
                        test::done_event(killed_run, false, 1)}));
}

TEST_F(InstallCommand, ARefusedRequestStartsNoRun) {
  struct Case {
    const char* args;
    const char* answer;
  };
  // The first two show that a request without a target counts as macos, and one without a mode as
  // real. The third passes the host check and then finds no script. The last three fail on the
  // shape of the arguments, from the inside out: a wrong field type, a wrong request type, no
  // request. The first three answers hold only on a Linux machine.
  const Case cases[] = {
      {R"({"request":{"targetOs":"macOS"}})",
       R"x({"error":"real mode only supports host-matched target currently (host=linux, target=macos)"})x"},
      {R"({"request":{}})",
       R"x({"error":"real mode only supports host-matched target currently (host=linux, target=macos)"})x"},
      {R"({"request":{"targetOs":"linux","mode":"real"}})",
       R"({"error":"missing install script for step 'Installation preparation' on target 'linux'"})"},
      {R"({"request":{"targetOs":5}})",
       R"({"error":"invalid args `request` for command `start_install`: invalid type: integer `5`, expected a string"})"},
      {R"({"request":"linux"})",
       R"({"error":"invalid args `request` for command `start_install`: invalid type: string \"linux\", expected struct StartInstallRequest"})"},
      {R"({})", R"({"error":"invalid args `request` for command `start_install`: command start_install missing required key request"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // This scripts folder is never created, which is what the third case needs.
    auto result = test::run_program({STUDIO_INVOKE_PATH, "--events", "start_install", c.args}, {},
                                    {{"STUDIO_SCRIPTS_DIR", (env_.root() / "no-scripts").string()}});
    // Standard output is compared whole, so a single event before or after the refusal would fail
    // this, even though --events asks for them.
    EXPECT_EQ(result.out, std::string(c.answer) + "\n");
    EXPECT_EQ(result.status, 1);
  }
}

}  // namespace
}  // namespace studio
