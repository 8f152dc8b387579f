// The gateway status probe: what the text of `tarnwick gateway status` is
// taken to say, and the local probe's answers and error texts.

#include "dashboard/gateway_probe.hpp"

#include <gtest/gtest.h>

#include "dashboard/dashboard_test_support.hpp"
#include "harness/fake_tarnwick.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;

// What the probe reads from a status text is tested apart from how it runs the tool. The parser
// test compares complete records, so a field that must stay unset is checked along with the ones
// that are set. The local tests run probe_local_gateway_status against a fake tool: one checks how
// output and exit status together decide between a record and an error, the other removes the
// tool.
struct ProbeCase {
  const char* label;
  std::string text;
  RemoteGatewayStatusProbe probe;
};

// The detail is chosen in order: "Gateway connected" for an RPC line that says ok, else that
// line's text, else the runtime line's text, else nothing. The first service line alone decides
// service_installed, and a negative phrase on it means false.
TEST(GatewayStatusProbeParser, ReadsTheStatedPhrasesOnly) {
  // Prefixes are cut by exact case and repeatedly, but only while they touch: "RPC probe:RPC
  // probe: failed" loses both, whereas "Runtime: Runtime: stopped" keeps the second because a
  // blank stands before it. The version is the word after "Tarnwick" and a blank, less its leading
  // v letters, so "vVv" gives an empty version, not an absent one. A tab does not count as that
  // blank, and lower-case "tarnwick 9" is passed over.
  const ProbeCase cases[] = {
      {"empty text", "", {}},
      {"a full report",
       "Tarnwick v2026.1.5 (abc123)\nService: systemd (enabled)\nRuntime: running (pid 4242)\nRPC probe: ok\n",
       {.version = "2026.1.5", .detail = "Gateway connected", .service_installed = true, .runtime_running = true,
        .rpc_ok = true}},
      {"CRLF line ends",
       "Tarnwick v2026.1.5 (abc123)\r\nService: systemd (enabled)\r\nRuntime: running (pid 4242)\r\nRPC probe: ok\r\n",
       {.version = "2026.1.5", .detail = "Gateway connected", .service_installed = true, .runtime_running = true,
        .rpc_ok = true}},
      {"a service line in capitals without a negative phrase", "SERVICE: LAUNCHD LOADED\n",
       {.service_installed = true}},
      {"not installed", "Service: not installed\n", {}},
      {"missing anywhere on the service line", "service: unit file Missing from disk\n", {}},
      {"service: none", "  Service: none  \n", {}},
      {"service unavailable", "service: service unavailable\n", {}},
      {"not available", "Service: systemd user services not available\n", {}},
      {"only the first service line counts", "Service: systemd\nService: not installed\n",
       {.service_installed = true}},
      {"a second service line cannot make it installed", "Service: missing\nService: systemd\n", {}},
      {"no service line but a running runtime", "Runtime: running\n",
       {.detail = "running", .runtime_running = true}},
      {"the RPC line in capitals", "RPC PROBE: OK\n", {.detail = "Gateway connected", .rpc_ok = true}},
      {"an RPC failure after the exact prefix, repeated", "RPC probe:RPC probe: failed: connect ECONNREFUSED\n",
       {.detail = "failed: connect ECONNREFUSED"}},
      {"an RPC failure in lower case keeps its prefix", "rpc probe: failed: timeout\nRuntime: stopped\n",
       {.detail = "rpc probe: failed: timeout"}},
      {"an empty RPC line falls back to the runtime line", "RPC probe:\nRuntime: Runtime: stopped (state exited)\n",
       {.detail = "Runtime: stopped (state exited)"}},
      {"a runtime line with another case keeps its prefix", "RUNTIME: stopped\n", {.detail = "RUNTIME: stopped"}},
      {"an empty runtime line gives no detail", "RPC probe:   \nRuntime:\n", {}},
      {"two leading V letters are dropped", "Tarnwick VV3.0.0-beta\n", {.version = "3.0.0-beta"}},
      {"a word of v letters only gives an empty version", "Tarnwick vVv\n", {.version = ""}},
      {"the name at the line's end gives nothing; a later line does",
       "Gateway of Tarnwick\nbuilt with tarnwick 9\nApp: Tarnwick  \u00a0v1.2\u00a0(x)\n", {.version = "1.2"}},
      {"the name without a blank after it", "Tarnwick\tv1\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_gateway_status_probe_output(c.text), c.probe);
  }
}

using LocalGatewayProbe = test::FakeTarnwickTest;

TEST_F(LocalGatewayProbe, AnswersARecordUnlessTheToolFailsSilently) {
  struct Case {
    const char* label;
    FakeAnswer tool;
    Result<RemoteGatewayStatusProbe> probe;
  };
  // Both streams are read as one text, so a runtime line on standard error supplies the detail.
  // Output of blanks alone counts as none: " \n" with exit 1 is an error.
  const Case cases[] = {
      {"exit 0 without output", {}, RemoteGatewayStatusProbe{}},
      {"a failing exit with a text", {.out = "Service: not installed\n", .err = "Runtime: stopped\n", .exit = 3},
       RemoteGatewayStatusProbe{.detail = "stopped"}},
      {"the text on standard error alone", {.err = "  RPC probe: ok  \n", .exit = 1},
       RemoteGatewayStatusProbe{.detail = "Gateway connected", .rpc_ok = true}},
      {"exit 1 without output", {.out = " \n", .exit = 1},
       fail("failed to probe local gateway status (exit code: 1)")},
      {"killed by a signal", {.signal = "KILL"}, fail("failed to probe local gateway status (exit code: unknown)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The check for a single call holds for each row only if the log starts empty.
    fresh_fake();
    fake_->answer("gateway status", c.tool);
    EXPECT_EQ(probe_local_gateway_status(), c.probe);
    EXPECT_EQ(fake_->calls(), (std::vector<std::vector<std::string>>{{"gateway", "status"}}));
  }
}

TEST_F(LocalGatewayProbe, AMissingToolIsNamed) {
  // With the binary gone the lookup itself fails, and its advice is expected behind the name of
  // the command that was to run.
  fs::remove(fake_->tool());
  auto probe = probe_local_gateway_status();
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(),
            "failed to run 'tarnwick gateway status': failed to locate local tarnwick binary. The packaged app may "
            "not inherit your shell PATH; please ensure Tarnwick is installed in a standard location such as "
            "/opt/homebrew/bin or /usr/local/bin.");
}

}  // namespace
}  // namespace studio
