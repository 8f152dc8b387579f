// Runtime preparation on this machine: the state folder and configuration it
// lays down, how it decides that the gateway answers, the bounded start
// attempts and their error texts, and the command as the driver calls it.

#include "install/runtime_prepare.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "harness/fake_tarnwick.hpp"
#include "install_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeAnswer;
using Calls = std::vector<std::vector<std::string>>;

// Argument lists as the fake runtime records them, without the program name. The tests compare
// whole lists of calls, so both the exact flags and the order of the commands matter.
const std::vector<std::string> kGatewayStatus{"gateway", "status"};
const std::vector<std::string> kDoctor{"doctor", "--repair", "--non-interactive", "--yes"};
const std::vector<std::string> kRestart{"gateway", "restart"};
const std::vector<std::string> kStart{"gateway", "start"};
const std::vector<std::string> kStartAll{"start"};
const std::vector<std::string> kStatusJson{"status", "--all", "--json"};

// Compared byte for byte: two-space indentation, keys in alphabetical order and one newline at the
// end. A change in how the configuration is written out shows up here even when the values stay
// the same.
const std::string kDefaultsWritten =
    "{\n  \"gateway\": {\n    \"bind\": \"loopback\",\n    \"mode\": \"local\",\n    \"port\": 18789\n  }\n}\n";

// Fixture that gives each test its own home folder and a fake `tarnwick` first on PATH. Tests
// script the answers of the fake, run the preparation, then check the files under home and the
// recorded calls.
class Prepare : public testing::Test {
 protected:
  void SetUp() override {
    // With a listener on the port the gateway would count as up before any command is asked, and
    // the expected call lists would no longer hold, so such a machine skips these tests.
    if (test::gateway_port_taken()) GTEST_SKIP() << "something already listens on 127.0.0.1:18789";
    bin_ = env_.folder("bin");
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    // Built only now because it needs the folder made above. Being optional, it can also be
    // replaced by a fresh fake in the middle of a test.
    fake_.emplace(env_, bin_);
  }
  fs::path state() const { return env_.home() / ".tarnwick"; }
  fs::path config() const { return state() / "tarnwick.json"; }

  // Declared before `fake_`, so it is destroyed after it: the scratch environment outlives the
  // fake that was built from it.
  test::ScratchEnvironment env_;
  fs::path bin_;
  std::optional<test::FakeTarnwick> fake_;
};

// With `false` neither entry point looks at the gateway or writes to home. The answer still says
// that the runtime is ready, since only `gatewayReady` speaks of the gateway.
TEST_F(Prepare, WithoutTheGatewayNothingIsTouched) {
  EXPECT_TRUE(ensure_tarnwick_runtime_ready(false));
  auto answer = prepare_tarnwick_runtime_blocking(false, std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(encode(*answer).dump(), R"({"runtimeReady":true,"gatewayReady":false,"message":"Tarnwick runtime is ready."})");
  EXPECT_FALSE(fs::exists(state()));
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(Prepare, LaysDownAnOwnerOnlyStateFolderAndSanitisedConfiguration) {
  fake_->answer("gateway status", {.out = "Gateway: 127.0.0.1:18789\nRuntime: running\n"});
  ASSERT_TRUE(ensure_tarnwick_runtime_ready(true));
  EXPECT_EQ(test::mode_of(state()), 0700u);
  EXPECT_EQ(test::mode_of(config()), 0600u);
  EXPECT_EQ(test::read_file(config()), kDefaultsWritten);
  // A gateway that answers starts nothing.
  EXPECT_EQ(fake_->calls(), Calls{kGatewayStatus});

  // Wider modes are narrowed again; a file with nothing to change keeps its bytes.
  fs::permissions(state(), fs::perms(0755));
  fs::permissions(config(), fs::perms(0644));
  // The second call starts from modes 0755 and 0644 and has to bring them back to 0700 and 0600,
  // although the content of the file needs no change.
  ASSERT_TRUE(ensure_tarnwick_runtime_ready(true));
  EXPECT_EQ(test::mode_of(state()), 0700u);
  EXPECT_EQ(test::mode_of(config()), 0600u);
  EXPECT_EQ(test::read_file(config()), kDefaultsWritten);
}

// The input uses a comment, bare keys and a number for a switch, so more than strict JSON is read.
// `accept_tos` and `skip_onboarding` go, `agents` and port 19000 stay, and the missing `bind` and
// `mode` are filled in. The comment is lost because the file is written anew, and mode 0640
// becomes 0600.
TEST_F(Prepare, AnExistingConfigurationLosesOnlyTheOnboardingSwitches) {
  test::write_file(config(), "// kept by hand\n{accept_tos: true, skip_onboarding: 1, agents: {x: 1}, gateway: {port: 19000}}\n",
                   fs::perms(0640));
  fake_->answer("gateway status", {.out = "Runtime: running\n"});
  ASSERT_TRUE(ensure_tarnwick_runtime_ready(true));
  EXPECT_EQ(test::read_file(config()),
            "{\n  \"agents\": {\n    \"x\": 1\n  },\n  \"gateway\": {\n    \"bind\": \"loopback\",\n    \"mode\": "
            "\"local\",\n    \"port\": 19000\n  }\n}\n");
  EXPECT_EQ(test::mode_of(config()), 0600u);
}

// The configuration is dealt with before the gateway, so a failure there returns early and not
// even `gateway status` is run. The broken text is left in place, so the user can still repair it.
TEST_F(Prepare, AConfigurationThatCannotBeReadStopsBeforeAnyGatewayAction) {
  test::write_file(config(), "{ gateway: ", fs::perms(0600));
  auto parsed = ensure_tarnwick_runtime_ready(true);
  ASSERT_FALSE(parsed);
  // Only the start is compared, because what follows the colon is the wording of the parser.
  EXPECT_TRUE(parsed.error().starts_with("failed to parse config '" + config().string() + "': ")) << parsed.error();
  EXPECT_EQ(test::read_file(config()), "{ gateway: ");

  fs::remove(config());
  // A folder in place of the file makes the read fail for root too, which mode bits would not do.
  fs::create_directory(config());
  auto unreadable = ensure_tarnwick_runtime_ready(true);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "failed to read config '" + config().string() + "': Is a directory (os error 21)");
  EXPECT_TRUE(fake_->calls().empty());
}

// Without a usable HOME the configuration part is passed over and the call still succeeds,
// provided the gateway answers.
TEST_F(Prepare, WithoutAHomeFolderOnlyTheGatewayIsLookedAfter) {
  fake_->answer("gateway status", {.out = "Runtime: running\n"});
  // An empty HOME joined with `.tarnwick` gives a relative path, which would land in the current
  // folder. Running from an empty folder makes such a stray write visible.
  const fs::path working = env_.folder("working");
  const fs::path before = fs::current_path();
  fs::current_path(working);
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(home ? "empty HOME" : "no HOME");
    // `nullopt` removes the variable while the empty string keeps it set to nothing; the two must
    // behave alike.
    env_.set("HOME", home);
    EXPECT_TRUE(ensure_tarnwick_runtime_ready(true));
  }
  // The current folder belongs to the whole process, so it is put back before the checks and
  // before other tests run.
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(working));
  EXPECT_FALSE(fs::exists(state()));
  EXPECT_EQ(fake_->calls(), (Calls{kGatewayStatus, kGatewayStatus}));
}

// "Runtime: running" counts in capitals too, but a remark about a blocked start or a port that is
// not listening outweighs it, and so does an exit code other than 0 whatever the text says.
TEST_F(Prepare, TheGatewayStatusTextDecidesWhenThePortIsClosed) {
  struct Case {
    const char* label;
    FakeAnswer status;
    bool reachable;
  };
  const Case cases[] = {
      {"running", {.out = "Runtime: running\n"}, true},
      {"in capitals", {.out = "RUNTIME: RUNNING (pid 12)\n"}, true},
      {"running, start blocked", {.out = "Runtime: running\nGateway start blocked by another instance\n"}, false},
      {"running, not listening", {.err = "Runtime: running\nbut 127.0.0.1:18789 is not listening\n"}, false},
      {"stopped", {.out = "Runtime: stopped\n"}, false},
      {"a failed run", {.out = "Runtime: running\n", .exit = 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fake for each case starts with an empty call log, so the check below sees just the one
    // status call of this case.
    fake_.emplace(env_, bin_);
    fake_->answer("gateway status", c.status);
    EXPECT_EQ(is_gateway_reachable(), c.reachable);
    EXPECT_EQ(fake_->calls(), Calls{kGatewayStatus});
  }
}

// The path through one attempt: status says stopped, doctor runs, restart fails, so `gateway
// start` is tried and works. The plain status still says stopped, but the JSON report says
// reachable, which ends the attempts. The "loading..." line shows that text ahead of the JSON
// object is skipped.
TEST_F(Prepare, StartAttemptsEndOnceTheStatusReportSaysReachable) {
  fake_->answer("gateway status", {.out = "Runtime: stopped\n"});
  fake_->answer("gateway restart", {.err = "no service\n", .exit = 1});
  fake_->answer("status --all --json", {.out = "loading...\n{\"gateway\": {\"reachable\": true}}\n"});
  fake_->answer_default({});
  ASSERT_TRUE(ensure_tarnwick_runtime_ready(true));
  EXPECT_EQ(fake_->calls(), (Calls{kGatewayStatus, kDoctor, kRestart, kStart, kGatewayStatus, kStatusJson}));
}

TEST_F(Prepare, AStartThatAlwaysSucceedsButNeverAnswersGivesUpAfterThreeAttempts) {
  fake_->answer("gateway status", {.out = "Runtime: stopped\n"});
  // The text "true" is not the value true.
  fake_->answer("status --all --json", {.out = "{\"gateway\": {\"reachable\": \"true\"}}\n"});
  fake_->answer_default({.out = "ok\n"});
  const auto begin = std::chrono::steady_clock::now();
  // Every start command succeeded here, so there is no command error to pass on and the general
  // message is used.
  EXPECT_EQ(ensure_tarnwick_runtime_ready(true),
            Result<void>(fail("failed to start Tarnwick gateway. gateway remains unreachable after retries")));
  // Only a lower bound: the attempts must be spaced out by waits and not run back to back, and a
  // slow machine cannot break the check.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 2100ms);
  Calls expected{kGatewayStatus, kDoctor};
  // Status and doctor run once, then each attempt adds four calls: restart, status, the JSON
  // report, status again. That makes 2 + 3 * 4 = 14 calls.
  for (int attempt = 0; attempt < 3; ++attempt)
    expected.insert(expected.end(), {kRestart, kGatewayStatus, kStatusJson, kGatewayStatus});
  EXPECT_EQ(fake_->calls(), expected);
}

// When restart fails, one attempt walks the whole chain: restart and start twice, then the bare
// `start`, then restart and start once more. The bare `start` succeeds by default, yet the gateway
// commands after it still fail. With the three checks at the end that is 10 calls an attempt.
TEST_F(Prepare, EveryStartFailingReportsTheThirdAttemptsFallback) {
  fake_->answer("gateway status", {.out = "Runtime: stopped\n"});
  fake_->answer("gateway restart", {.exit = 1});
  fake_->answer("gateway start", {.out = "boom\n", .exit = 3});
  fake_->answer("status --all --json", {.out = "not json\n"});
  fake_->answer_default({});
  // The text is built from the attempt number, the failed command, its exit code and its output
  // without the final newline.
  EXPECT_EQ(ensure_tarnwick_runtime_ready(true),
            Result<void>(fail("gateway start attempt 3 fallback failed: tarnwick gateway start failed (exit code: 3). boom")));
  Calls expected{kGatewayStatus, kDoctor};
  for (int attempt = 0; attempt < 3; ++attempt)
    expected.insert(expected.end(), {kRestart, kStart, kRestart, kStart, kStartAll, kRestart, kStart, kGatewayStatus,
                                     kStatusJson, kGatewayStatus});
  EXPECT_EQ(fake_->calls(), expected);
}

// A later start that succeeds does not clear an earlier error. The fake counts its starts in a
// file: it reads 0, 1 and 2 during attempt 1 and fails, then reads 3 and works. As the gateway
// still does not answer in attempts 2 and 3, the error of attempt 1 is what comes back.
TEST_F(Prepare, TheLastFailureMayComeFromAnEarlierAttempt) {
  fake_->answer("gateway status", {.out = "Runtime: stopped\n"});
  fake_->answer("gateway restart", {.exit = 1});
  // `gateway start` fails three times (all of attempt 1), then works.
  fake_->answer("gateway start", {.run = "n=$(cat \"$FAKE_TARNWICK_DIR/starts\" 2>/dev/null || echo 0)\n"
                                         "echo $((n + 1)) > \"$FAKE_TARNWICK_DIR/starts\"\n"
                                         "if [ \"$n\" -lt 3 ]; then echo nope; exit 1; fi\n"});
  fake_->answer("status --all --json", {.out = "{\"gateway\": {\"reachable\": false}}\n"});
  fake_->answer_default({});
  EXPECT_EQ(ensure_tarnwick_runtime_ready(true),
            Result<void>(fail("gateway start attempt 1 fallback failed: tarnwick gateway start failed (exit code: 1). nope")));
}

// A missing request, a null one and null fields all mean "ensure the gateway, locally", and
// unknown fields are ignored. An array fills the fields by position, so `[false,null]` is
// ensureGateway and then remote, and one element is too few. A null `diagnostic` marks requests
// refused while decoding, before the command prints its line.
TEST_F(Prepare, TheCommandPreparesTheLocalRuntimeForEveryFormWithoutARemoteHost) {
  fake_->answer("gateway status", {.out = "Runtime: running\n"});
  struct Case {
    const char* args;
    const char* answer;
    const char* diagnostic;
  };
  const Case cases[] = {
      {"{}", R"({"ok":{"runtimeReady":true,"gatewayReady":true,"message":"Tarnwick runtime and gateway are ready."}})",
       "[prepare-runtime] invoke ensure_gateway='true' remote='false'"},
      {R"({"request":null})",
       R"({"ok":{"runtimeReady":true,"gatewayReady":true,"message":"Tarnwick runtime and gateway are ready."}})",
       "[prepare-runtime] invoke ensure_gateway='true' remote='false'"},
      {R"({"request":{"ensureGateway":null,"remote":null,"extra":1}})",
       R"({"ok":{"runtimeReady":true,"gatewayReady":true,"message":"Tarnwick runtime and gateway are ready."}})",
       "[prepare-runtime] invoke ensure_gateway='true' remote='false'"},
      {R"({"request":[false,null]})",
       R"({"ok":{"runtimeReady":true,"gatewayReady":false,"message":"Tarnwick runtime is ready."}})",
       "[prepare-runtime] invoke ensure_gateway='false' remote='false'"},
      {R"({"request":{"ensureGateway":"yes"}})",
       R"({"error":"invalid args `request` for command `prepare_tarnwick_runtime`: invalid type: string \"yes\", expected a boolean"})",
       nullptr},
      {R"({"request":[true]})",
       R"({"error":"invalid args `request` for command `prepare_tarnwick_runtime`: invalid length 1, expected struct PrepareTarnwickRuntimeRequest with 2 elements"})",
       nullptr},
      {R"({"request":{"remote":5}})",
       R"({"error":"invalid args `request` for command `prepare_tarnwick_runtime`: invalid type: integer `5`, expected struct RemoteTarnwickConnectionRequest"})",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto result = test::run_program({STUDIO_INVOKE_PATH, "prepare_tarnwick_runtime", c.args});
    EXPECT_EQ(result.out, std::string(c.answer) + "\n");
    // The diagnostic belongs on stderr; stdout is compared whole above and may hold nothing but
    // the answer.
    if (c.diagnostic) {
      EXPECT_NE(result.err.find(std::string(c.diagnostic) + "\n"), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err.find("[prepare-runtime]"), std::string::npos) << result.err;
    }
  }
  // All cases share one home folder, so this also shows that repeated runs leave the file as the
  // first one wrote it.
  EXPECT_EQ(test::read_file(config()), kDefaultsWritten);
}

TEST_F(Prepare, TheCommandFailsWhenTheGatewayNeverAnswers) {
  // Every gateway command succeeds; the status never reports the gateway up.
  fake_->answer("gateway status", {.out = "Runtime: stopped\n"});
  fake_->answer("status --all --json", {.out = "{\"gateway\": {\"reachable\": false}}\n"});
  fake_->answer_default({.out = "done\n"});
  auto result = test::run_program({STUDIO_INVOKE_PATH, "prepare_tarnwick_runtime", R"({"request":{}})"});
  EXPECT_EQ(result.out, R"({"error":"failed to start Tarnwick gateway. gateway remains unreachable after retries"})" "\n");
  EXPECT_EQ(result.status, 1);
  // The folder and the configuration are laid down before the gateway is tried, so they stay
  // behind in their final modes when the start fails.
  EXPECT_EQ(test::mode_of(state()), 0700u);
  EXPECT_EQ(test::mode_of(config()), 0600u);
  // Status and doctor, then three attempts of four calls each.
  EXPECT_EQ(fake_->calls().size(), 14u);
}

TEST(RemotePreparationLines, AreTheFixedLines) {
  // An edit that changes the length of either line has to change its number here as well.
  EXPECT_EQ(kRemoteGatewayPreparationLine.size(), 337u);
  EXPECT_EQ(kRemoteRuntimeOnlyPreparationLine.size(), 179u);
}

}  // namespace
}  // namespace studio
