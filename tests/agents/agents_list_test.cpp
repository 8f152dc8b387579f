// The agents of the local machine as the interface receives them: how each
// entry of the runtime's listing becomes an item, which listings give
// nothing, the errors, and the command line the runtime's tool received.

#include "agents/agents_list.hpp"

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::FakeAnswer;
using test::invoke;

// Parsing and encoding are checked together as text, so the order of keys and the difference
// between null and an empty text count as well.
std::string items_json(const json& payload) { return encode(parse_tarnwick_agents_payload(payload)).dump(); }

// The item of an agent "a" with nothing but its identifier.
std::string plain_item(const std::string& id = "a", bool is_default = false) {
  // The identifier is pasted in without escaping, so it must not hold quotes or backslashes.
  // Absent folders come out as empty texts, while an absent model, provider or name comes out as
  // null.
  return R"({"id":")" + id +
         R"(","workspace":"","agentDir":"","model":null,"modelProvider":null,"modelName":null,"bindingsCount":0,"isDefault":)" +
         (is_default ? "true" : "false") + R"(,"routes":[]})";
}

// Each entry is parsed as the only element of a list, so a skipped entry shows up as an empty list
// and not as an error.
TEST(AgentsPayload, EachEntryBecomesOneItemByTheRules) {
  struct Case {
    const char* label;
    const char* entry;
    std::string item;  // empty: the entry is skipped
  };
  // The presence of a key, not its usefulness, decides whether a fallback is tried: a null id
  // hides name, a null workspace hides workspaceDir, and the number 5 in agentDir hides dir. For
  // the model, "p / a/b" is cut at its first slash into "p " and " a/b", and trimming gives p and
  // a/b, while the model itself keeps its inner blanks. Only a real boolean sets isDefault; the
  // text "false" is ignored, so main stays the default.
  const Case cases[] = {
      {"only a padded name", R"({"name":" main "})", plain_item("main", true)},
      {"id wins over name", R"({"id":" a ","name":"b"})", plain_item("a")},
      {"an id that is no text skips even with a usable name", R"({"id":7,"name":"x"})", ""},
      {"a null id skips too", R"({"id":null,"name":"x"})", ""},
      {"an id of blanks", R"({"id":"   "})", ""},
      {"neither id nor name", R"({"workspace":"/w"})", ""},
      {"not an object", R"("main")", ""},
      {"folders trimmed", R"({"id":"a","workspace":" /w ","agentDir":" /d "})",
       R"({"id":"a","workspace":"/w","agentDir":"/d","model":null,"modelProvider":null,"modelName":null,"bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"the fallback folder keys", R"({"id":"a","workspaceDir":"/w","dir":"/d"})",
       R"({"id":"a","workspace":"/w","agentDir":"/d","model":null,"modelProvider":null,"modelName":null,"bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"a null workspace hides workspaceDir", R"({"id":"a","workspace":null,"workspaceDir":"/w","agentDir":5,"dir":"/d"})",
       plain_item("a")},
      {"model p/m", R"({"id":"a","model":" p/m "})",
       R"({"id":"a","workspace":"","agentDir":"","model":"p/m","modelProvider":"p","modelName":"m","bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"model split at the first slash", R"({"id":"a","model":"p / a/b"})",
       R"({"id":"a","workspace":"","agentDir":"","model":"p / a/b","modelProvider":"p","modelName":"a/b","bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"model /m", R"({"id":"a","model":"/m"})",
       R"({"id":"a","workspace":"","agentDir":"","model":"/m","modelProvider":null,"modelName":"m","bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"model p/", R"({"id":"a","model":"p/"})",
       R"({"id":"a","workspace":"","agentDir":"","model":"p/","modelProvider":"p","modelName":null,"bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"model without a slash", R"({"id":"a","model":"m"})",
       R"({"id":"a","workspace":"","agentDir":"","model":"m","modelProvider":null,"modelName":"m","bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"model of blanks stays an empty text", R"({"id":"a","model":"   "})",
       R"({"id":"a","workspace":"","agentDir":"","model":"","modelProvider":null,"modelName":null,"bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"model of another kind", R"({"id":"a","model":{"primary":"p/m"}})", plain_item("a")},
      {"given provider wins, derived name stays", R"({"id":"a","model":"p/m","modelProvider":" q "})",
       R"({"id":"a","workspace":"","agentDir":"","model":"p/m","modelProvider":"q","modelName":"m","bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"blank provider keeps the derived one", R"({"id":"a","model":"p/m","modelProvider":"  ","modelName":"n"})",
       R"({"id":"a","workspace":"","agentDir":"","model":"p/m","modelProvider":"p","modelName":"n","bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"provider and name without a model", R"({"id":"a","modelProvider":"q","modelName":"n"})",
       R"({"id":"a","workspace":"","agentDir":"","model":null,"modelProvider":"q","modelName":"n","bindingsCount":0,"isDefault":false,"routes":[]})"},
      {"isDefault false on main", R"({"id":"main","isDefault":false})", plain_item("main", false)},
      {"isDefault as a text on main", R"({"id":"main","isDefault":"false"})", plain_item("main", true)},
      {"isDefault true elsewhere", R"({"id":"b","isDefault":true})", plain_item("b", true)},
      {"Main is not main", R"({"id":"Main"})", plain_item("Main", false)},
      {"routes", R"({"id":"a","routes":[" r1 ",3,"",null,"r2"]})",
       R"({"id":"a","workspace":"","agentDir":"","model":null,"modelProvider":null,"modelName":null,"bindingsCount":0,"isDefault":false,"routes":["r1","r2"]})"},
      {"routes that are no list", R"({"id":"a","routes":"r1"})", plain_item("a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty item means the entry must vanish, so the expected text is then a bare pair of
    // brackets.
    std::string expected = c.item.empty() ? "[]" : "[" + c.item + "]";
    EXPECT_EQ(items_json(json::parse(std::string("[") + c.entry + "]")), expected);
  }
}

// The count comes from a whole number that isn't negative or from the length of a list; every
// other kind tried here gives 0 and still keeps the agent.
TEST(AgentsPayload, BindingsCountANumberOrAList) {
  struct Case {
    // Raw JSON text, pasted in as the value, so a text needs its own quotes: "\"3\"" is the text 3
    // and not the number.
    const char* bindings;
    std::uint64_t count;
  };
  // The two elements of the mixed list count as 2 whatever their kinds. The last value is the
  // largest an unsigned 64-bit integer can hold, so a detour through a signed or floating type
  // would spoil it.
  const Case cases[] = {{"3", 3},   {"[\"a\",{}]", 2}, {"[]", 0},  {"-1", 0},    {"2.5", 0},
                        {"\"3\"", 0}, {"{\"n\":3}", 0}, {"null", 0}, {"0", 0}, {"18446744073709551615", 18446744073709551615u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bindings);
    auto items = parse_tarnwick_agents_payload(json::parse(std::string(R"([{"id":"a","bindings":)") + c.bindings + "}]"));
    // Stops this test before items[0] is read, which would be out of bounds on an empty result.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].bindings_count, c.count);
  }
}

// The list may be the payload itself or sit under agents; other shapes give no items and no error.
TEST(AgentsPayload, AListOrAnObjectHoldingOneElseNothing) {
  // The second entry has only a name, so both ways of naming an agent pass through each accepted
  // shape.
  const std::string two = R"([{"id":"a"},{"name":"b"}])";
  const std::string both = "[" + plain_item("a") + "," + plain_item("b") + "]";
  struct Case {
    std::string payload;
    std::string items;
  };
  // An object under agents isn't walked even when its values look like agents, and a list inside
  // the list isn't flattened: its inner entry is itself no object and is skipped with the others.
  const Case cases[] = {
      {two, both},
      {R"({"agents":)" + two + R"(,"defaultId":"a"})", both},
      {R"({"agents":{"a":{"id":"a"}}})", "[]"},
      {"{}", "[]"},
      {"[]", "[]"},
      {R"("a")", "[]"},
      {"3", "[]"},
      {R"([1,"a",null,[{"id":"a"}]])", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(items_json(json::parse(c.payload)), c.items);
  }
}

using LocalAgentsList = test::FakeTarnwickTest;

TEST_F(LocalAgentsList, TheToolsListingBehindABannerIsRead) {
  // The banner holds a bracket, but [x] isn't JSON, so the search has to go on to the listing on
  // the next line.
  fake_->answer("agents list --json",
                {.out = "warn [x]\n" R"([{"name":" main "},{"id":7,"name":"x"},{"id":"a","model":"p/","bindings":[1,2],"routes":[" r1 ",3,""]}])" "\n"});
  auto answer = invoke("load_tarnwick_agents_list", "{}");
  // Three entries go in and two come out: the one whose id is the number 7 is dropped despite its
  // name. The others keep their order, the list of two bindings counts as 2, and the routes lose
  // their number and their empty text.
  EXPECT_EQ(answer.out,
            R"({"ok":{"agents":[{"id":"main","workspace":"","agentDir":"","model":null,"modelProvider":null,"modelName":null,"bindingsCount":0,"isDefault":true,"routes":[]},)"
            R"({"id":"a","workspace":"","agentDir":"","model":"p/","modelProvider":"p","modelName":null,"bindingsCount":2,"isDefault":false,"routes":["r1"]}]}})"
            "\n");
  EXPECT_EQ(answer.status, 0);
  // One call with exactly these three arguments, so the listing is neither asked for twice nor
  // given further flags.
  EXPECT_EQ(fake_->calls(), (std::vector<std::vector<std::string>>{{"agents", "list", "--json"}}));
}

TEST_F(LocalAgentsList, WhatTheToolPrintsDecidesTheAnswer) {
  struct Case {
    const char* label;
    FakeAnswer tool;
    std::string answer;
  };
  // The colour codes on standard output contain brackets but no JSON, so standard error is
  // searched next and its listing is used. In the second case [3] is valid JSON and comes first,
  // so it is taken as the payload; its only element is no object, which gives an empty list
  // although a real listing follows.
  const Case cases[] = {
      {"agents in colour on standard error after a warning",
       {.out = "\x1b[33mwarning\x1b[0m\n", .err = R"({"agents":[{"id":"ops","workspace":"/w"}]})" "\n"},
       R"({"agents":[{"id":"ops","workspace":"/w","agentDir":"","model":null,"modelProvider":null,"modelName":null,"bindingsCount":0,"isDefault":false,"routes":[]}]})"},
      {"a bracketed number in the banner is the payload", {.out = "loaded [3] plugins\n[{\"id\":\"a\"}]\n"},
       R"({"agents":[]})"},
      {"nothing usable", {.out = R"({"agents":"none"})"}, R"({"agents":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake().answer("agents list --json", c.tool);
    auto agents = load_tarnwick_agents_list_impl();
    // The error text is printed on failure, since a bare false wouldn't say which step refused the
    // output.
    ASSERT_TRUE(agents) << agents.error();
    EXPECT_EQ(encode(*agents).dump(), c.answer);
  }
}

TEST_F(LocalAgentsList, FailuresPassOnTheirOwnTexts) {
  struct Case {
    const char* label;
    FakeAnswer tool;
    std::string error;
  };
  // A failing tool has both outputs quoted, each trimmed and joined by a line break: "listing\n"
  // and " no gateway \n" become "listing\nno gateway". The remote command quotes standard error
  // only. Output made of blanks counts as empty, while text with a bracket that starts no JSON is
  // a parse failure.
  const Case cases[] = {
      {"the tool fails", {.out = "listing\n", .err = " no gateway \n", .exit = 3},
       "tarnwick agents list --json failed (exit code: 3). listing\nno gateway"},
      {"the tool is killed", {.signal = "KILL"}, "tarnwick agents list --json failed (exit code: unknown)"},
      {"blank output", {.out = "  \n\n"}, "Tarnwick command returned empty output"},
      {"no JSON", {.out = "no agents [yet]\n"}, "failed to parse JSON from Tarnwick output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fresh_fake().answer("agents list --json", c.tool);
    auto agents = load_tarnwick_agents_list_impl();
    ASSERT_FALSE(agents);
    EXPECT_EQ(agents.error(), c.error);
  }
}

TEST_F(LocalAgentsList, WithoutTheToolTheLookupSaysWhere) {
  // The tool is deleted and the search path narrowed to the folder it was in, so a copy elsewhere
  // on the machine's own PATH can't answer in its place.
  fs::remove(fake_->tool());
  env_.set("PATH", bin_.string());
  auto answer = invoke("load_tarnwick_agents_list", "{}");
  EXPECT_EQ(answer.out,
            R"({"error":"failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please ensure Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin."})"
            "\n");
  // The driver prints the error as JSON on the same output as an answer, and the status tells the
  // two apart.
  EXPECT_EQ(answer.status, 1);
}

}  // namespace
}  // namespace studio
