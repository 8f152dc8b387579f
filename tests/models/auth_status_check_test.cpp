// The sign-in status check on this machine, driven through studio-invoke as
// a user of the driver would: a fake runtime tool prints the report (with the
// noise real tools print around it), the device sign-in file lies in the
// test's own HOME, and the tests read the answer line.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/record.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

const std::string kTarnwickNotFound =
    "failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please ensure "
    "Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin.";

// The answer line for one call.
std::string check(const json& request, const std::map<std::string, std::string>& env = {}) {
  // Each call starts the driver as a new process, so state passes between calls only through files
  // and the environment. The driver expects the request wrapped under the key "request".
  auto result = test::run_program({STUDIO_INVOKE_PATH, "check_model_auth_status", json{{"request", request}}.dump()},
                                  {}, env);
  std::string line = result.out;
  // Takes off one newline only, so an extra blank line in the answer would make the comparison
  // fail.
  if (line.ends_with('\n')) line.pop_back();
  return line;
}

std::string verdict(bool verified, const std::string& message, const json& status, std::uint64_t count) {
  // Answers are compared as text, so key order counts. ordered_json keeps the order of insertion,
  // and moving one of these assignments would break the expected verdicts. status is json, not a
  // string, so a case can pass nullptr and expect null.
  ordered_json answer = ordered_json::object();
  answer["verified"] = verified;
  answer["message"] = message;
  answer["status"] = codec::to_ordered(status);
  answer["profileCount"] = count;
  return ordered_json{{"ok", answer}}.dump();
}

std::string error(const std::string& text) { return ordered_json{{"error", text}}.dump(); }

// A report as the runtime prints it, for the provider entries given.
std::string report(const json& oauth_providers, const json& providers) {
  // The two lists sit at different depths: OAuth entries under auth.oauth.providers, the listings
  // with their counts under auth.providers. Either may be empty, which lets a case offer one
  // source without the other.
  return json{{"auth", {{"oauth", {{"providers", oauth_providers}}}, {"providers", providers}}}}.dump();
}

// The profile count is the length of an array here: 2 gives profile-0 and profile-1, and 0 leaves
// the array empty. A null status leaves the key out altogether, which the "unknown" row depends
// on.
json oauth_entry(const std::string& provider, const json& status, int profiles) {
  json entry = {{"provider", provider}, {"profiles", json::array()}};
  if (!status.is_null()) entry["status"] = status;
  for (int i = 0; i < profiles; ++i) entry["profiles"].push_back("profile-" + std::to_string(i));
  return entry;
}

// Counts are plain figures here, taken as json so that a case can pass 1.0 or -1 and see them
// disregarded.
json listing(const std::string& provider, const json& oauth, const json& token) {
  return {{"provider", provider}, {"profiles", {{"oauth", oauth}, {"token", token}}}};
}

class AuthStatusCheck : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    // The test's own folder comes first, so the fake is found before a tool of the same name in
    // the system folders.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
  }

  // A fresh fake whose report is `out`.
  test::FakeTarnwick& fake_reporting(const test::FakeAnswer& answer) {
    // emplace destroys the previous fake and builds a new one, so recorded calls start from
    // nothing. The reference returned is to the object inside fake_; do not keep one from an
    // earlier call.
    fake_.emplace(env_, bin_);
    fake_->answer("models status --json", answer);
    return *fake_;
  }

  void write_device_file(const std::string& text) {
    test::write_file(env_.home() / ".tarnwick/identity/device-auth.json", text, fs::perms(0600));
  }

  // Declared first and so destroyed last: the fake, which is built from env_, goes before the
  // environment does.
  test::ScratchEnvironment env_;
  fs::path bin_;
  std::optional<test::FakeTarnwick> fake_;
};

// Braces and brackets in a banner look like JSON, so the reader has to pass over "{beta}" and
// "[info]" to reach the real object and ignore what follows it. The second row puts braces and an
// escaped quote inside a string, where merely counting braces would go wrong.
TEST_F(AuthStatusCheck, VerdictsFromTheRuntimesReport) {
  const std::string p = "openai-codex";
  const std::string ok_entry = report(json::array({oauth_entry(p, "ok", 2)}), json::array());
  struct Case {
    const char* label;
    std::string out;
    std::string mode;
    std::string answer;
  };
  // In the "add up" row the entry has 1 profile and the listing 2 OAuth and 4 tokens; the answer
  // is 6, so the entry's profile is not added to the listing's 2. An OAuth entry's status is
  // passed on even when tokens are wanted, which is why "ok" can stand beside count 0 and verified
  // false. Provider names must match in case, and the first matching entry settles the result.
  const Case cases[] = {
      {"banner with braces and log text before the JSON, a line after it",
       "Tarnwick 2026.3 {beta} [plugins: core]\n[info] loading {config}\n" + ok_entry + "\nDone in 0.2s\n", "oauth",
       verdict(true, "OAuth profile is active for provider 'openai-codex'.", "ok", 2)},
      {"a brace inside a string of the object",
       "log {\n{\"note\":\"a { and a } and a \\\" quote\",\"auth\":{\"oauth\":{\"providers\":[{\"provider\":\"openai-"
       "codex\",\"status\":\"ok\",\"profiles\":[\"x{\"]}]}}}\ntrailing }\n",
       "oauth", verdict(true, "OAuth profile is active for provider 'openai-codex'.", "ok", 1)},
      {"colour sequences and byte-order marks", "\xEF\xBB\xBF\x1b[32m" + ok_entry + "\x1b[0m\n", "oauth",
       verdict(true, "OAuth profile is active for provider 'openai-codex'.", "ok", 2)},
      {"expired entry with two profiles", report(json::array({oauth_entry(p, "expired", 2)}), json::array()), "oauth",
       verdict(false, "OAuth profile is not ready for provider 'openai-codex'.", "expired", 2)},
      {"entry without a status text", report(json::array({oauth_entry(p, nullptr, 1)}), json::array()), "oauth",
       verdict(false, "OAuth profile is not ready for provider 'openai-codex'.", "unknown", 1)},
      {"only an OAuth count in the listing", report(json::array(), json::array({listing(p, 1, 0)})), "oauth",
       verdict(true, "OAuth profile is active for provider 'openai-codex'.", "ok", 1)},
      {"only tokens, OAuth wanted", report(json::array(), json::array({listing(p, 0, 3)})), "oauth",
       verdict(false, "OAuth profile is not ready for provider 'openai-codex'.", nullptr, 0)},
      {"tokens wanted and there", report(json::array(), json::array({listing(p, 0, 3)})), "token",
       verdict(true, "Token profile is active for provider 'openai-codex'.", "ok", 3)},
      {"tokens wanted, only OAuth there", report(json::array({oauth_entry(p, "ok", 2)}), json::array({listing(p, 2, 0)})), "token",
       verdict(false, "Token profile is not ready for provider 'openai-codex'.", "ok", 0)},
      {"any: OAuth and tokens add up", report(json::array({oauth_entry(p, "ok", 1)}), json::array({listing(p, 2, 4)})), "any",
       verdict(true, "Auth profile is active for provider 'openai-codex'.", "ok", 6)},
      {"any: an ok entry without profiles", report(json::array({oauth_entry(p, "ok", 0)}), json::array({listing(p, 0, 0)})), "any",
       verdict(false, "No usable auth profile found for provider 'openai-codex'.", "ok", 0)},
      {"counts that are not whole non-negative numbers", report(json::array(), json::array({listing(p, 1.0, -1)})), "any",
       verdict(false, "No auth status found for provider 'openai-codex'.", nullptr, 0)},
      {"another provider's entries only",
       report(json::array({oauth_entry("anthropic", "ok", 1)}), json::array({listing("OpenAI-Codex", 1, 1)})), "oauth",
       verdict(false, "No auth status found for provider 'openai-codex'.", nullptr, 0)},
      {"the first matching entry counts",
       report(json::array({"not an entry", oauth_entry(p, "ok", 1), oauth_entry(p, "expired", 5)}), json::array()), "oauth",
       verdict(true, "OAuth profile is active for provider 'openai-codex'.", "ok", 1)},
      {"an array report", "[1, 2]", "oauth", verdict(false, "No auth status found for provider 'openai-codex'.", nullptr, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto& fake = fake_reporting({.out = c.out});
    // The id is sent with a space on each side and the answers name it without them, so each row
    // also checks trimming.
    EXPECT_EQ(check({{"providerId", " " + p + " "}, {"expectedAuthMode", c.mode}}), c.answer);
    EXPECT_EQ(fake.calls(), (std::vector<std::vector<std::string>>{{"models", "status", "--json"}}));
  }
}

TEST_F(AuthStatusCheck, ModeWordsAreTrimmedAndLowerCased) {
  // One token and no OAuth profile tell the modes apart: token mode is verified with count 1,
  // OAuth mode is not ready with 0. That is how the blank, null and absent modes are seen to mean
  // OAuth.
  const std::string token_report = report(json::array(), json::array({listing("anthropic", 0, 1)}));
  struct Case {
    json mode;
    std::string answer;
  };
  const std::string token_active = verdict(true, "Token profile is active for provider 'anthropic'.", "ok", 1);
  const std::string oauth_not_ready = verdict(false, "OAuth profile is not ready for provider 'anthropic'.", nullptr, 0);
  // Refusals quote the word after trimming and lower-casing, and the lower-casing has to reach
  // beyond ASCII.
  const Case cases[] = {
      {" TOKEN ", token_active},
      {"To\u212Aen", token_active},  // the Kelvin sign lower-cases to "k"
      {"   ", oauth_not_ready},
      {nullptr, oauth_not_ready},
      {"Bearer", error("expectedAuthMode must be one of oauth|token|any (got 'bearer')")},
      {" \u00C4NY ", error("expectedAuthMode must be one of oauth|token|any (got '\u00e4ny')")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.dump());
    fake_reporting({.out = token_report});
    EXPECT_EQ(check({{"providerId", "anthropic"}, {"expectedAuthMode", c.mode}}), c.answer);
  }
  fake_reporting({.out = token_report});
  EXPECT_EQ(check({{"providerId", "anthropic"}}), oauth_not_ready);
}

// Order matters when two things are wrong: the first row has a blank id and a bad mode, and the id
// is what gets reported. Requests of the wrong shape carry the "invalid args" prefix instead.
TEST_F(AuthStatusCheck, BadRequestsAreRefusedBeforeAnythingRuns) {
  auto& fake = fake_reporting({.out = "{}"});
  const std::string invalid_args = "invalid args `request` for command `check_model_auth_status`: ";
  struct Case {
    json request;
    std::string answer;
  };
  const Case cases[] = {
      {{{"providerId", "   "}, {"expectedAuthMode", "bearer"}}, error("providerId is required")},
      {{{"providerId", "open/ai"}}, error("providerId contains unsupported characters")},
      {{{"providerId", "openai"}, {"expectedAuthMode", "bearer"}},
       error("expectedAuthMode must be one of oauth|token|any (got 'bearer')")},
      {{{"expectedAuthMode", "oauth"}}, error(invalid_args + "missing field `providerId`")},
      {{{"providerId", 7}}, error(invalid_args + "invalid type: integer `7`, expected a string")},
      {{{"providerId", "openai"}, {"remote", {{"username", "u"}}}}, error(invalid_args + "missing field `host`")},
      {json::array({"openai", "oauth"}),
       error(invalid_args + "invalid length 2, expected struct CheckModelAuthStatusRequest with 3 elements")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(check(c.request), c.answer);
  }
  // One fake serves all rows, so an empty list proves that none reached the tool. The check has to
  // stand before the next call, which is valid and does run it.
  EXPECT_TRUE(fake.calls().empty());
  // The three values also come as an array.
  EXPECT_EQ(check(json::array({"openai", "any", nullptr})),
            verdict(false, "No auth status found for provider 'openai'.", nullptr, 0));
}

TEST_F(AuthStatusCheck, AReportThatCannotBeHadOrReadFails) {
  struct Case {
    const char* label;
    test::FakeAnswer answer;
    std::string error;
  };
  const Case cases[] = {
      {"the tool fails", {.out = "partial\n", .err = "gateway unreachable\n", .exit = 3},
       "failed to run Tarnwick models status: tarnwick models status --json failed (exit code: 3). partial\n"
       "gateway unreachable"},
      {"no JSON at all", {.out = "Tarnwick is not configured yet.\n"},
       "failed to parse Tarnwick models status JSON: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - invalid literal; last read: 'T'"},
      {"a cut-off object", {.out = "{\"auth\": {\"providers\": [\n"},
       "failed to parse Tarnwick models status JSON: [json.exception.parse_error.101] parse error at line 1, column 25: "
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"nothing printed", {},
       "failed to parse Tarnwick models status JSON: [json.exception.parse_error.101] parse error at line 1, column 1: "
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_reporting(c.answer);
    EXPECT_EQ(check({{"providerId", "openai"}}), error(c.error));
  }
  // Only the tool's file goes, so this is the failure to find it, as opposed to the row where it
  // runs and exits with 3.
  fs::remove(fake_->tool());
  EXPECT_EQ(check({{"providerId", "openai"}}), error("failed to run Tarnwick models status: " + kTarnwickNotFound));
}

// For this provider the OAuth and "any" modes read the device file instead of running the tool.
// The fake offers two tokens that would show in the count if "any" mode asked it, yet the "no
// file" row answers 0.
TEST_F(AuthStatusCheck, TheDeviceSignInIsReadFromItsFile) {
  auto& fake = fake_reporting({.out = report(json::array(), json::array({listing("github-copilot", 0, 2)}))});
  const std::string available_1 = verdict(true, "GitHub Copilot device auth token is available.", "ok", 1);
  const std::string missing = verdict(false, "GitHub Copilot device auth token is not available yet.", "missing", 0);
  struct Case {
    const char* label;
    std::optional<std::string> file;
    std::string answer;
  };
  // Each named entry with a non-blank text token counts once: alpha and beta give 2, and gamma's
  // two spaces are left out. A file that cannot be parsed answers "missing", not an error.
  const Case cases[] = {
      {"no file", std::nullopt, missing},
      {"the operator token", R"({"tokens":{"operator":{"token":"gho_abc"}}})", available_1},
      {"JSON5 with two named tokens",
       "// written by the runtime\n{tokens: {alpha: {token: 'a',}, beta: {token: \"b\"}, gamma: {token: '  '},},}\n",
       verdict(true, "GitHub Copilot device auth token is available.", "ok", 2)},
      {"only blank tokens", R"({"tokens":{"operator":{"token":"  "},"other":{"token":""}}})", missing},
      {"tokens that are not texts", R"({"tokens":{"operator":{"token":5},"x":"y"}})", missing},
      {"not JSON at all", "tokens = abc", missing},
      {"blank file", " \n ", missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the previous row's file, so that no row depends on its place in the table. remove_all
    // accepts a folder that is not there.
    fs::remove_all(env_.home() / ".tarnwick");
    if (c.file) write_device_file(*c.file);
    EXPECT_EQ(check({{"providerId", "github-copilot"}}), c.answer);
    EXPECT_EQ(check({{"providerId", "github-copilot"}, {"expectedAuthMode", "ANY"}}), c.answer);
  }
  EXPECT_TRUE(fake.calls().empty());

  // Tokens are what the runtime's report says.
  EXPECT_EQ(check({{"providerId", "github-copilot"}, {"expectedAuthMode", "token"}}),
            verdict(true, "Token profile is active for provider 'github-copilot'.", "ok", 2));
  // The list was still empty just above, so this one call belongs to the token request.
  EXPECT_EQ(fake.calls().size(), 1u);

  // An empty HOME is treated like an unset one. It gives an error, not "missing", since there is
  // then no place to look for the file.
  EXPECT_EQ(check({{"providerId", "github-copilot"}}, {{"HOME", ""}}),
            error("failed to resolve HOME: environment variable not found"));
}

}  // namespace
}  // namespace studio
