// The provider setup status as the interface receives it: one word per
// requested model provider, channel and web-search tool, from the local
// configuration and the provider key variables of the environment.

#include "models/provider_status.hpp"

#include <gtest/gtest.h>

#include "config/config_test_support.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::write_file;

using Ids = std::vector<std::string>;
using Statuses = std::map<std::string, std::string>;

// The nine variables the command reads; each test starts with none of them.
const char* const kKeyVariables[] = {"BRAVE_API_KEY",      "GEMINI_API_KEY",     "XAI_API_KEY",
                                     "KIMI_API_KEY",       "MOONSHOT_API_KEY",   "PERPLEXITY_API_KEY",
                                     "OPENROUTER_API_KEY", "FIRECRAWL_API_KEY", "TAVILY_API_KEY"};

// Fixture for the tests that depend on the home directory or the key variables. The
// ProviderStatusRules tests do without it because they ask only about models and channels, whose
// expected words come from the document alone.
class ProviderStatus : public testing::Test {
 protected:
  void SetUp() override {
    // A tool that reads a further key variable needs its name in kKeyVariables as well. Otherwise
    // a value in the surrounding environment could turn an expected "error" into "success".
    for (const char* name : kKeyVariables) env_.set(name, std::nullopt);
  }
  // Where the command is expected to look below the scratch home. This only builds the path; a
  // test that wants a configuration there has to write it.
  fs::path config() const { return env_.home() / ".tarnwick" / "tarnwick.json"; }

  test::ScratchEnvironment env_;
};

// Fills only the first list of the request, whose order is models, channels, tools. The path and
// the "exists" flag are handed over as plain arguments, so no file is needed. The document must be
// strict JSON, since json::parse throws on anything else; JSON5 is covered by the tests that go
// through a file.
Statuses models_of(const char* document, const Ids& ids) {
  return build_provider_status_from_config(json::parse(document), {ids, {}, {}}, "/c.json", true)
      .model_provider_status;
}
Statuses channels_of(const char* document, const Ids& ids) {
  return build_provider_status_from_config(json::parse(document), {{}, ids, {}}, "/c.json", true)
      .channel_provider_status;
}
// Unlike the models and channels, the tools also depend on the key variables, so a caller must
// first put the environment into a known state.
Statuses tools_of(const char* document, const Ids& ids) {
  return build_provider_status_from_config(json::parse(document), {{}, {}, ids}, "/c.json", true)
      .tool_provider_status;
}

TEST_F(ProviderStatus, ThreeEmptyListsGiveThreeEmptyMapsAndThePath) {
  auto answer = invoke("load_tarnwick_local_provider_status",
                       R"({"request":{"modelProviderIds":[],"channelProviderIds":[],"toolProviderIds":[]}})");
  // Compared as text, so the order of the members and the final newline are part of what is
  // checked, which a comparison of parsed JSON would miss.
  EXPECT_EQ(answer.out, R"({"ok":{"configPath":")" + config().string() +
                            R"(","configExists":false,"modelProviderStatus":{},"channelProviderStatus":{},)"
                            R"("toolProviderStatus":{}}})"
                            "\n");
  EXPECT_EQ(answer.status, 0);
  EXPECT_FALSE(fs::exists(config().parent_path()));  // nothing is written
}

// Calls the function directly rather than through the command, so the maps can be compared as
// values.
TEST_F(ProviderStatus, WithoutAFileEveryIdIsPendingAndMalformedIdsAreErrors) {
  test::HomeApp app(env_.home());
  // Five model ids give four entries. " openai " is trimmed and answered under "openai", and the
  // blank id is dropped without an entry. The ids with an inner space, an accented letter or a
  // slash keep their text as the key and are marked "error", even though no configuration exists.
  auto status = load_tarnwick_local_provider_status(
      app, {{" openai ", "open ai", "   ", "\u00e9cole", "a/b"}, {"telegram", "tele gram"}, {"tavily", "x;y"}});
  // ASSERT rather than EXPECT, because the lines below dereference the result.
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->config_path, config().string());
  EXPECT_FALSE(status->config_exists);
  EXPECT_EQ(status->model_provider_status,
            (Statuses{{"openai", "pending"}, {"open ai", "error"}, {"\u00e9cole", "error"}, {"a/b", "error"}}));
  EXPECT_EQ(status->channel_provider_status, (Statuses{{"telegram", "pending"}, {"tele gram", "error"}}));
  EXPECT_EQ(status->tool_provider_status, (Statuses{{"tavily", "pending"}, {"x;y", "error"}}));
}

// An entry that is found is either "success" or "error"; "pending" is kept for an entry that is
// not there. Success needs a non-empty models list and a non-blank base URL. It also needs a key
// if auth, trimmed and in lower case, is api-key, oauth+api-key or token. Blank text and an empty
// list are no key, while false and 0 count as one.
TEST(ProviderStatusRules, ModelProviders) {
  struct Case {
    const char* label;
    const char* entry;  // the member under models.providers.p
    const char* status;
  };
  const Case cases[] = {
      {"api-key in capitals without a key", R"({"auth":" API-KEY ","models":["m"],"baseUrl":"https://x"})", "error"},
      {"api-key with a key", R"({"auth":"api-key","models":["m"],"baseUrl":"https://x","apiKey":"sk"})", "success"},
      {"oauth+api-key with a blank key",
       R"({"auth":"oauth+api-key","models":["m"],"baseUrl":"https://x","apiKey":"  "})", "error"},
      {"token with an empty list as key", R"({"auth":"token","models":["m"],"baseUrl":"https://x","apiKey":[]})",
       "error"},
      {"token with false as key", R"({"auth":"token","models":["m"],"baseUrl":"https://x","apiKey":false})",
       "success"},
      {"api-key with 0 as key", R"({"auth":"api-key","models":["m"],"baseUrl":"https://x","apiKey":0})", "success"},
      {"oauth needs no key", R"({"auth":"oauth","models":["m"],"baseUrl":"https://x"})", "success"},
      {"no auth needs no key", R"({"models":[{}],"baseUrl":"https://x"})", "success"},
      {"auth that is no text", R"({"auth":1,"models":["m"],"baseUrl":"https://x"})", "success"},
      {"an empty models list", R"({"auth":"oauth","models":[],"baseUrl":"https://x","apiKey":"sk"})", "error"},
      {"models that are no list", R"({"auth":"none","models":{"m":1},"baseUrl":"https://x"})", "error"},
      {"a blank base URL", R"({"auth":"none","models":["m"],"baseUrl":"   "})", "error"},
      {"no base URL", R"({"auth":"api-key","models":["m"],"apiKey":"sk"})", "error"},
      {"an empty entry", R"({})", "error"},
      {"a text entry", R"("openai")", "error"},
      {"a list entry", R"([1])", "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The entry goes in as raw JSON, so a row can also supply a text or a list in place of an
    // object. The three closing braces match the three opened before "p".
    std::string document = std::string(R"({"models":{"providers":{"p":)") + c.entry + "}}}";
    EXPECT_EQ(models_of(document.c_str(), {"p"}), (Statuses{{"p", c.status}}));
  }
  // An empty entry would be "error" if it were found, so "pending" shows that "P" does not match
  // "p": provider names are compared with their letter case.
  EXPECT_EQ(models_of(R"({"models":{"providers":{"P":{}}}})", {"p"}), (Statuses{{"p", "pending"}}));
  // The remaining documents have the wrong shape at providers, at models and at the top level. A
  // list is not searched for an object inside it; the provider simply counts as not configured.
  EXPECT_EQ(models_of(R"({"models":{"providers":[{"p":{}}]}})", {"p"}), (Statuses{{"p", "pending"}}));
  EXPECT_EQ(models_of(R"({"models":"p"})", {"p"}), (Statuses{{"p", "pending"}}));
  EXPECT_EQ(models_of(R"([{"models":{"providers":{"p":{}}}}])", {"p"}), (Statuses{{"p", "pending"}}));
}

// Only the boolean false switches a channel off, and it outweighs whatever else the entry holds.
// Otherwise an object with at least one member is "success" and an empty one is "pending". A value
// that is no object, null included, is "error". So {"enabled":"false"} is a success: the text is
// not the boolean, and the object is not empty.
TEST(ProviderStatusRules, Channels) {
  struct Case {
    const char* label;
    const char* channels;  // the value of `channels`
    const char* status;
  };
  const Case cases[] = {
      {"no such channel", R"({"slack":{"token":"x"}})", "pending"},
      {"switched off whatever it holds", R"({"c":{"enabled":false,"token":"x","dmPolicy":"open"}})", "pending"},
      {"switched on", R"({"c":{"enabled":true}})", "success"},
      {"enabled given as text", R"({"c":{"enabled":"false"}})", "success"},
      {"no enabled member", R"({"c":{"token":"x"}})", "success"},
      {"an empty object", R"({"c":{}})", "pending"},
      {"a text", R"({"c":"on"})", "error"},
      {"null", R"({"c":null})", "error"},
      {"channels that are no object", R"([{"c":{"enabled":true}}])", "pending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string document = std::string(R"({"channels":)") + c.channels + "}";
    EXPECT_EQ(channels_of(document.c_str(), {"c"}), (Statuses{{"c", c.status}}));
  }
}

// A tool is active when the trimmed provider equals its id and search is not switched off with the
// boolean false. An active tool needs its plugin on and a key, stored or from its variables; it is
// then "success", else "error". For a tool that is not active only a stored key counts: with one
// it is "success", without one "pending", whatever the variables hold.
TEST_F(ProviderStatus, WebSearchTools) {
  struct Case {
    const char* label;
    const char* document;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* tool;
    const char* status;
  };
  // The plugin's default differs by tool. With no plugin entry, tavily and firecrawl count as off
  // and fail when selected, even with a key, while brave, kimi and perplexity pass. An entry that
  // lacks "enabled" counts as on.
  const Case cases[] = {
      {"tavily keyed in its search settings, selected, no plugin entry",
       R"({"tools":{"web":{"search":{"provider":"tavily","tavily":{"apiKey":"t"}}}}})", {}, "tavily", "error"},
      {"the same with another provider selected",
       R"({"tools":{"web":{"search":{"provider":"brave","tavily":{"apiKey":"t"}}}}})", {}, "tavily", "success"},
      {"tavily keyed in its plugin, selected, plugin switched off",
       R"({"plugins":{"entries":{"tavily":{"enabled":false,"config":{"webSearch":{"apiKey":"t"}}}}},
           "tools":{"web":{"search":{"provider":"tavily"}}}})",
       {}, "tavily", "error"},
      {"tavily keyed, selected, plugin enabled",
       R"({"plugins":{"entries":{"tavily":{"enabled":true,"config":{"webSearch":{"apiKey":"t"}}}}},
           "tools":{"web":{"search":{"provider":" tavily ","enabled":true}}}})",
       {}, "tavily", "success"},
      {"a plugin entry without enabled counts as on",
       R"({"plugins":{"entries":{"firecrawl":{"config":{"webSearch":{"apiKey":"f"}}}}},
           "tools":{"web":{"search":{"provider":"firecrawl"}}}})",
       {}, "firecrawl", "success"},
      {"brave with a plugin switched off and selected",
       R"({"plugins":{"entries":{"brave":{"enabled":false}}},
           "tools":{"web":{"search":{"provider":"brave","apiKey":"b"}}}})",
       {}, "brave", "error"},
      {"a stored key counts when search is off",
       R"({"plugins":{"entries":{"brave":{"enabled":false}}},
           "tools":{"web":{"search":{"provider":"brave","apiKey":"b","enabled":false}}}})",
       {}, "brave", "success"},
      {"brave's key directly under search", R"({"tools":{"web":{"search":{"apiKey":"b"}}}})", {}, "brave",
       "success"},
      {"grok's key directly under search does not count", R"({"tools":{"web":{"search":{"apiKey":"g"}}}})", {},
       "grok", "pending"},
      {"grok's key in its own member", R"({"tools":{"web":{"search":{"grok":{"apiKey":"g"}}}}})", {}, "grok",
       "success"},
      {"a blank stored key", R"({"tools":{"web":{"search":{"gemini":{"apiKey":" "}}}}})", {}, "gemini", "pending"},
      {"kimi selected, keyed by the second variable",
       R"({"tools":{"web":{"search":{"provider":"kimi"}}}})", {{"MOONSHOT_API_KEY", "sk-moon"}}, "kimi",
       "success"},
      {"kimi with search switched off", R"({"tools":{"web":{"search":{"provider":"kimi","enabled":false}}}})",
       {{"MOONSHOT_API_KEY", "sk-moon"}}, "kimi", "pending"},
      {"kimi selected, a blank first variable and none else", R"({"tools":{"web":{"search":{"provider":"kimi"}}}})",
       {{"KIMI_API_KEY", "  "}}, "kimi", "error"},
      {"perplexity keyed by the OpenRouter variable", R"({"tools":{"web":{"search":{"provider":"perplexity"}}}})",
       {{"OPENROUTER_API_KEY", "or"}}, "perplexity", "success"},
      {"a variable with bytes that are not UTF-8", R"({"tools":{"web":{"search":{"provider":"grok"}}}})",
       {{"XAI_API_KEY", "\xff\xfe"}}, "grok", "error"},
      {"firecrawl keyed in the environment but its plugin is off by default",
       R"({"tools":{"web":{"search":{"provider":"firecrawl"}}}})", {{"FIRECRAWL_API_KEY", "fc"}}, "firecrawl",
       "error"},
      {"another tool's variable does not count", R"({"tools":{"web":{"search":{"provider":"gemini"}}}})",
       {{"BRAVE_API_KEY", "b"}}, "gemini", "error"},
      {"an unknown tool selected", R"({"tools":{"web":{"search":{"provider":"duck"}}}})", {}, "duck", "error"},
      {"an unknown tool not selected", R"({})", {}, "duck", "pending"},
      {"selection differs in letter case", R"({"tools":{"web":{"search":{"provider":"Brave"}}}})",
       {{"BRAVE_API_KEY", "b"}}, "brave", "pending"},
      {"search settings that are no object", R"({"tools":{"web":{"search":"brave"}}})", {{"BRAVE_API_KEY", "b"}},
       "brave", "pending"},
      {"enabled given as text counts as on", R"({"tools":{"web":{"search":{"provider":"brave","enabled":"no"}}}})",
       {{"BRAVE_API_KEY", "b"}}, "brave", "success"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // SetUp runs once for the whole table, so each row has to clear the variables itself.
    // Otherwise MOONSHOT_API_KEY from the row on switched-off search would still be set in the
    // next one, where kimi has only a blank KIMI_API_KEY, and the expected "error" would come out
    // as "success".
    for (const char* name : kKeyVariables) env_.set(name, std::nullopt);
    for (const auto& [name, value] : c.environment) env_.set(name, value);
    EXPECT_EQ(tools_of(c.document, {c.tool}), (Statuses{{c.tool, c.status}}));
  }
}

TEST_F(ProviderStatus, TheCommandAnswersForAllThreeKindsFromTheFileAndTheEnvironment) {
  // The comment, bare member names, single quotes and trailing commas make this JSON5, which a
  // strict JSON parser refuses. The openai key is a variable reference that the test never sets,
  // yet it is expected to count as a key. deepseek has none and must come out as "error".
  write_file(config(),
             "// hand-written\n"
             "{\n"
             "  models: {providers: {\n"
             "    openai: {auth: 'api-key', baseUrl: 'https://api.openai.com/v1', apiKey: '${OPENAI_API_KEY}',\n"
             "             models: [{id: 'gpt-5'}]},\n"
             "    deepseek: {auth: 'api-key', baseUrl: 'https://api.deepseek.com', models: [{id: 'chat'}]},\n"
             "  }},\n"
             "  channels: {telegram: {botToken: 'x'}, slack: {enabled: false, token: 'y'}},\n"
             "  tools: {web: {search: {provider: 'kimi'}}},\n"
             "}\n",
             fs::perms(0600));
  // The file selects kimi but stores no key, so this variable alone makes the difference between
  // "success" and "error".
  env_.set("MOONSHOT_API_KEY", "sk-moon");
  auto answer = invoke("load_tarnwick_local_provider_status",
                       R"({"request":{"modelProviderIds":["openai"," deepseek ","anthropic","bad id"],)"
                       R"("channelProviderIds":["telegram","slack","discord"],)"
                       R"("toolProviderIds":["kimi","brave","tavily"]}})");
  // The answers come sorted by id, not in the order asked, because they are held in a std::map. "
  // deepseek " appears under its trimmed name.
  EXPECT_EQ(answer.out, R"({"ok":{"configPath":")" + config().string() + R"(","configExists":true,)"
                            R"("modelProviderStatus":{"anthropic":"pending","bad id":"error","deepseek":"error",)"
                            R"("openai":"success"},)"
                            R"("channelProviderStatus":{"discord":"pending","slack":"pending","telegram":"success"},)"
                            R"("toolProviderStatus":{"brave":"pending","kimi":"success","tavily":"pending"}}})"
                            "\n");
  EXPECT_EQ(answer.status, 0);
}

// Each refusal is an error object on the output together with exit status 1. The first two rows
// come from the file, the others from the arguments.
TEST_F(ProviderStatus, RefusalsSayWhy) {
  struct Case {
    const char* label;
    std::optional<std::string> file;
    std::string args;
    std::string out;
  };
  const std::string ids = R"({"modelProviderIds":["a"],"channelProviderIds":[],"toolProviderIds":[]})";
  const Case cases[] = {
      {"a file that is neither JSON5 nor JSON", "{a: }", R"({"request":)" + ids + "}",
       R"({"error":"failed to parse existing config ')" + config().string() +
           R"(': unsupported JSON/JSON5 format"})"},
      {"a file that is not UTF-8", "{\"a\": \"\xff\"}", R"({"request":)" + ids + "}",
       R"({"error":"failed to read config ')" + config().string() +
           R"(': stream did not contain valid UTF-8"})"},
      {"a missing list", std::nullopt, R"({"request":{"modelProviderIds":[],"channelProviderIds":[]}})",
       R"({"error":"invalid args `request` for command `load_tarnwick_local_provider_status`: )"
       R"(missing field `toolProviderIds`"})"},
      {"a list of numbers", std::nullopt,
       R"({"request":{"modelProviderIds":[1],"channelProviderIds":[],"toolProviderIds":[]}})",
       R"({"error":"invalid args `request` for command `load_tarnwick_local_provider_status`: )"
       R"(invalid type: integer `1`, expected a string"})"},
      {"an array of the wrong length", std::nullopt, R"({"request":[[],[]]})",
       R"({"error":"invalid args `request` for command `load_tarnwick_local_provider_status`: )"
       R"(invalid length 2, expected struct LoadLocalProviderStatusRequest with 3 elements"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops the file of the row before, so that the rows without one fail on their arguments alone
    // and not on a broken configuration left behind.
    fs::remove_all(config().parent_path());
    if (c.file) write_file(config(), *c.file, fs::perms(0600));
    auto answer = invoke("load_tarnwick_local_provider_status", c.args);
    EXPECT_EQ(answer.out, c.out + "\n");
    EXPECT_EQ(answer.status, 1);
  }
}

// The same id is asked for in all three lists, but only a channel of that name is configured. If
// the positions were mixed up, the single "success" would land in another map.
TEST_F(ProviderStatus, ThePositionalFormListsTheThreeKindsInOrder) {
  write_file(config(), R"({"channels": {"c": {"enabled": true}}})", fs::perms(0600));
  auto answer = invoke("load_tarnwick_local_provider_status", R"({"request":[["c"],["c"],["c"]]})");
  EXPECT_EQ(answer.out, R"({"ok":{"configPath":")" + config().string() + R"(","configExists":true,)"
                            R"("modelProviderStatus":{"c":"pending"},"channelProviderStatus":{"c":"success"},)"
                            R"("toolProviderStatus":{"c":"pending"}}})"
                            "\n");
}

}  // namespace
}  // namespace studio
