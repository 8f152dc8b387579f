// The runtime's models catalogue on the local machine, as the interface
// receives it: the groups and their order, which listed models count, the
// error texts, and the command line the runtime's tool received.

#include "models/models_catalog.hpp"

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;
using test::invoke;

// Runs the catalogue command against a fake runtime tool placed first on PATH, and compares the
// exact JSON the interface gets. A test scripts the tool's answer, invokes the command, then reads
// back the recorded calls to see that the tool ran with these arguments, or did not run at all.
// Sorting is tested on the builder function directly, without a process. The recorded calls and
// scripted answers belong to one fake, so loops that change the answer build a new fake on each
// turn.
const std::vector<std::string> kListArgs{"models", "list", "--all", "--json"};

// A listing with every kind of entry the command meets: the answer below is
// what the interface must get from it.
const char* const kEntries = R"([
  {"key": "openai/gpt-5", "name": " GPT-5 ", "available": true},
  {"key": "openai/gpt-5", "name": "GPT-5 again", "available": true},
  {"key": "openai/gpt-4.1", "available": false, "tags": ["default", "Configured "]},
  {"key": "openai/o3", "available": "true"},
  {"key": "openai/o4", "available": false, "tags": "configured"},
  {"key": "openai/gpt-4", "name": "  ", "available": true, "tags": []},
  {"key": "  anthropic/claude-sonnet-4  ", "name": "Claude Sonnet 4", "available": true},
  {"key": "OpenRouter/meta/llama-4", "name": "Llama 4", "available": true},
  {"key": "open/x", "available": true},
  {"key": "/orphan", "available": true},
  {"key": "nokey", "available": true},
  {"key": "   ", "available": true},
  {"key": 7, "available": true},
  {"name": "no key", "available": true},
  {},
  "openai/text",
  ["openai/list"],
  {"key": "openai/Z-upper", "available": true},
  {"key": "openai/", "available": true}
])";

// Nine of the 19 entries survive. Keys are trimmed and split at the first slash, so
// "OpenRouter/meta/llama-4" gives the model "meta/llama-4", "/orphan" an empty provider and
// "openai/" an empty id. The text "true" is not the boolean, and tags count only as a list, so o3
// and o4 drop out, while "Configured " matches after trimming and lowering. The first gpt-5 wins
// over the second, and the blank name of gpt-4 falls back to its id.
const char* const kCatalog =
    R"({"providers":[)"
    R"({"providerId":"","models":[{"id":"orphan","name":"orphan"}]},)"
    R"({"providerId":"OpenRouter","models":[{"id":"meta/llama-4","name":"Llama 4"}]},)"
    R"({"providerId":"anthropic","models":[{"id":"claude-sonnet-4","name":"Claude Sonnet 4"}]},)"
    R"({"providerId":"open","models":[{"id":"x","name":"x"}]},)"
    R"({"providerId":"openai","models":[{"id":"","name":""},{"id":"Z-upper","name":"Z-upper"},)"
    R"({"id":"gpt-4","name":"gpt-4"},{"id":"gpt-4.1","name":"gpt-4.1"},{"id":"gpt-5","name":"GPT-5"}]}]})";

// Gives each test a scratch environment and a fake tool. fake_ is optional because it can only be
// built once SetUp has made bin_, and because loops replace it.
class ModelsCatalog : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = env_.folder("bin");
    // The fake's folder leads, so it is found before an installed tool; the system folders stay
    // for ordinary commands.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    fake_.emplace(env_, bin_);
  }
  test::ScratchEnvironment env_;
  fs::path bin_;
  std::optional<test::FakeTarnwick> fake_;
};

TEST_F(ModelsCatalog, ABareListAndAnObjectWithModelsGiveTheSameCatalogue) {
  struct Case {
    const char* label;
    std::string out;
  };
  // The count member must be ignored. In the last case the colour codes themselves contain '[',
  // which must not be taken for the start of a list, and text after the value must not spoil it.
  const Case cases[] = {
      {"a bare list", kEntries},
      {"an object with models", std::string(R"({"count": 19, "models": )") + kEntries + "}"},
      {"log lines around the value", std::string("\x1b[33mwarning: plugin x is old\x1b[0m\nloading...\n") +
                                         R"({"models": )" + kEntries + "}\ndone in 3 s\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Calls pile up for as long as one fake lives, so a new one is needed for the check below to
    // expect exactly one call.
    fake_.emplace(env_, bin_);
    fake_->answer("models list --all --json", {.out = c.out});
    auto answer = invoke("load_tarnwick_runtime_models_catalog", "{}");
    EXPECT_EQ(answer.out, std::string(R"({"ok":)") + kCatalog + "}\n");
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(fake_->calls(), std::vector<std::vector<std::string>>{kListArgs});
  }
}

TEST_F(ModelsCatalog, WithoutARemoteRecordTheLocalRuntimeIsAsked) {
  fake_->answer("models list --all --json", {.out = R"([{"key":"a/b","available":true}])"});
  // All five shapes mean that no remote host was given. The last one is the positional form, a
  // list holding the fields' values in order, here a null remote.
  const char* const requests[] = {"{}", R"({"request":null})", R"({"request":{}})", R"({"request":{"remote":null}})",
                                  R"({"request":[null]})"};
  for (const char* request : requests) {
    SCOPED_TRACE(request);
    auto answer = invoke("load_tarnwick_runtime_models_catalog", request);
    EXPECT_EQ(answer.out, R"({"ok":{"providers":[{"providerId":"a","models":[{"id":"b","name":"b"}]}]}})" "\n");
  }
  // The same fake serves the whole loop, so its five recorded calls show that every request
  // reached the local tool and none was answered from an earlier result.
  EXPECT_EQ(fake_->calls().size(), std::size(requests));
}

TEST_F(ModelsCatalog, ProvidersAndModelsFollowByteOrder) {
  auto catalog = build_runtime_models_catalog(json::parse(R"([
    {"key": "ab/m", "available": true}, {"key": "a/m", "available": true}, {"key": "B/m", "available": true},
    {"key": "\u00e9/m", "available": true}, {"key": "a/\u00e9", "available": true}, {"key": "a/m2", "available": true},
    {"key": "a/M", "available": true}, {"key": "a/m-1", "available": true}
  ])"));
  ASSERT_TRUE(catalog) << catalog.error();
  std::vector<std::string> order;
  for (const auto& group : catalog->providers) {
    order.push_back(group.provider_id + ":");
    // Each provider becomes one text, so a single comparison covers both levels of order. In "a: M
    // m m-1 m2 é" the shorter m precedes its extensions, and '-' (0x2D) precedes '2' (0x32).
    for (const auto& model : group.models) order.back() += " " + model.id;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"B: m", "a: M m m-1 m2 \u00e9", "ab: m", "\u00e9: m"}));
}

TEST_F(ModelsCatalog, ListingsWithoutUsableModelsAndRefusals) {
  struct Case {
    const char* label;
    FakeAnswer tool;
    std::string out;
  };
  // A listing that parses but has nothing usable is a success with no providers, while a value of
  // the wrong shape is an error. Output holding only a colour code counts as empty, since the
  // codes are stripped first. When the tool fails, stdout precedes stderr here, the reverse of the
  // remote lookup, and without output the message ends right after the exit code.
  const Case cases[] = {
      {"no usable entry", {.out = R"({"models": [{"key": "a/b", "available": false}]})"},
       R"({"ok":{"providers":[]}})"},
      {"an empty list", {.out = "[]"}, R"({"ok":{"providers":[]}})"},
      {"an object without models", {.out = R"({"items": []})"},
       R"({"error":"invalid models list response payload"})"},
      {"models that are no list", {.out = R"({"models": {"a/b": {}}})"},
       R"({"error":"invalid models list response payload"})"},
      {"a number", {.out = "42"}, R"({"error":"invalid models list response payload"})"},
      {"blank output", {.out = " \n\x1b[0m\n"}, R"({"error":"Tarnwick command returned empty output"})"},
      {"no JSON in the output", {.out = "models: none\n"},
       R"({"error":"failed to parse JSON from Tarnwick output"})"},
      {"the tool fails", {.out = "partial\n", .err = "\x1b[31merror: gateway unreachable\x1b[0m\n", .exit = 3},
       R"({"error":"failed to run Tarnwick models list: tarnwick models list --all --json failed (exit code: 3). )"
       R"(partial\nerror: gateway unreachable"})"},
      {"the tool is killed", {.signal = "KILL"},
       R"({"error":"failed to run Tarnwick models list: tarnwick models list --all --json failed (exit code: )"
       "unknown)\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_.emplace(env_, bin_);  // a fresh case folder: the first matching case answers
    fake_->answer("models list --all --json", c.tool);
    auto answer = invoke("load_tarnwick_runtime_models_catalog", R"({"request":null})");
    EXPECT_EQ(answer.out, c.out + "\n");
  }
}

TEST_F(ModelsCatalog, WithoutTheToolTheLookupSaysWhy) {
  // PATH still names the fake's folder, now without the tool, and the lookup must fail with advice
  // instead of trying to start a missing program.
  fs::remove(fake_->tool());
  auto answer = invoke("load_tarnwick_runtime_models_catalog", "{}");
  EXPECT_EQ(answer.out,
            R"({"error":"failed to run Tarnwick models list: failed to locate local tarnwick binary. The packaged )"
            R"(app may not inherit your shell PATH; please ensure Tarnwick is installed in a standard location such )"
            R"(as /opt/homebrew/bin or /usr/local/bin."})"
            "\n");
  EXPECT_EQ(answer.status, 1);
}

TEST_F(ModelsCatalog, ARemoteRecordWithTheWrongShapeIsRefusedBeforeAnythingRuns) {
  auto answer = invoke("load_tarnwick_runtime_models_catalog", R"({"request":{"remote":{"host":"h"}}})");
  EXPECT_EQ(answer.out,
            R"({"error":"invalid args `request` for command `load_tarnwick_runtime_models_catalog`: )"
            R"(missing field `username`"})"
            "\n");
  // An empty call list also shows that a malformed remote record does not fall back to the local
  // runtime.
  EXPECT_TRUE(fake_->calls().empty());
}

}  // namespace
}  // namespace studio
