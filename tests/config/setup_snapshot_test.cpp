// The setup snapshot as the interface receives it: every key of the record in
// order, and what each part of the configuration contributes.

#include "config/setup_snapshot.hpp"

#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::write_file;

using Ids = std::vector<std::string>;

// The fixed path and the true flag stand for a file that exists, so no disk is touched. Encoding
// to ordered_json keeps the record's key order, which lets the tests compare dumped text.
ordered_json snapshot_of(const char* document, const Ids& models, const Ids& channels, const Ids& tools) {
  return encode(build_setup_snapshot_from_config(json::parse(document), models, channels, tools, "/c.json", true));
}

TEST(SetupSnapshot, TheEmptySnapshotHasEveryKeyInOrder) {
  // Comparing text pins more than the order: a missing single value is written as null, an empty
  // list as [] and an empty map as {}, and no key is left out.
  EXPECT_EQ(encode(empty_setup_snapshot_response("~/.tarnwick/tarnwick.json")).dump(),
            R"({"configPath":"~/.tarnwick/tarnwick.json","configExists":false,"primaryModelRef":null,)"
            R"("modelProviderId":null,"modelSelectedIds":[],"modelAuthModeByProvider":{},"modelBaseUrlByProvider":{},)"
            R"("modelHasCredentialByProvider":{},"modelIdsByProvider":{},"channelProviderId":null,)"
            R"("channelSettingsByProvider":{},"toolProviderId":null,"toolSettingsByProvider":{}})");
}

// The name asked for comes first, trimmed and lower-cased, and its partner follows, so a lookup
// can try the user's own name before the alias. Lower-casing reaches beyond ASCII, and a blank
// name gives no candidates at all.
TEST(SetupSnapshot, AliasCandidatesLowerCaseAndPairBailianWithModelstudio) {
  EXPECT_EQ(model_provider_alias_candidates(" OpenAI "), (Ids{"openai"}));
  EXPECT_EQ(model_provider_alias_candidates("Bailian"), (Ids{"bailian", "modelstudio"}));
  EXPECT_EQ(model_provider_alias_candidates("modelstudio"), (Ids{"modelstudio", "bailian"}));
  EXPECT_EQ(model_provider_alias_candidates("  "), Ids{});
  EXPECT_EQ(model_provider_alias_candidates("\u00c9COLE"), (Ids{"\u00e9cole"}));
}

// The requested ids matter in two ways: the maps are filled for them alone, and their spelling is
// the one used in the answer.
struct ModelCase {
  const char* label;
  const char* document;
  Ids requested;
  const char* expected;  // the model part of the record
};

TEST(SetupSnapshot, ThePrimaryModelAndTheProvidersMaps) {
  // In the alias row the primary " Bailian/qwen-max " is trimmed and its provider matched to the
  // requested "modelstudio", under which the settings stored as "bailian" are then reported. The
  // selected models come out as qwen-plus, qwen-max because the stored key " modelstudio/
  // qwen-plus " starts with a blank and sorts first. The key "modelstudio/ " names no model and is
  // dropped. In the model list the repeated qwen-max counts once, and the object without an id,
  // the number 5 and the blank text are skipped.
  const ModelCase cases[] = {
      {"no primary", R"({})", {"openai"},
       R"({"primaryModelRef":null,"modelProviderId":null,"modelSelectedIds":[],"modelAuthModeByProvider":{},)"
       R"("modelBaseUrlByProvider":{},"modelHasCredentialByProvider":{},"modelIdsByProvider":{}})"},
      {"blank primary", R"({"agents":{"defaults":{"model":{"primary":"  "}}}})", {"openai"},
       R"({"primaryModelRef":"","modelProviderId":null,"modelSelectedIds":[],"modelAuthModeByProvider":{},)"
       R"("modelBaseUrlByProvider":{},"modelHasCredentialByProvider":{},"modelIdsByProvider":{}})"},
      {"alias of a requested id", R"({"agents":{"defaults":{"model":{"primary":" Bailian/qwen-max "},
          "models":{"modelstudio/qwen-max":{}," modelstudio/ qwen-plus ":{},"modelstudio/ ":{},"other/x":{}}}},
          "models":{"providers":{"bailian":{"auth":" api-key ","baseUrl":"https://dash","apiKey":"sk",
            "models":["qwen-max",{"id":" qwen-max "},{"id":"qwen-turbo"},{"name":"no id"},5," "]}}}})",
       {"unrelated", "modelstudio"},
       R"({"primaryModelRef":"Bailian/qwen-max","modelProviderId":"modelstudio",)"
       R"("modelSelectedIds":["qwen-plus","qwen-max"],"modelAuthModeByProvider":{"modelstudio":"api-key"},)"
       R"("modelBaseUrlByProvider":{"modelstudio":"https://dash"},"modelHasCredentialByProvider":{"modelstudio":true},)"
       R"("modelIdsByProvider":{"modelstudio":["qwen-max","qwen-turbo"]}})"},
      {"a provider nobody asked for still counts, lower-cased",
       R"({"agents":{"defaults":{"model":{"primary":"DeepSeek/chat"}}}})", {"openai"},
       R"({"primaryModelRef":"DeepSeek/chat","modelProviderId":"deepseek","modelSelectedIds":[],)"
       R"("modelAuthModeByProvider":{},"modelBaseUrlByProvider":{},"modelHasCredentialByProvider":{},)"
       R"("modelIdsByProvider":{}})"},
      {"no slash: the first requested id with something configured",
       R"({"agents":{"defaults":{"model":{"primary":"gpt-5"}}},"models":{"providers":{
          "openai":{"apiKey":false},"anthropic":{"baseUrl":"https://a"},"groq":{"models":["llama"]}}}})",
       {"", "openai", "bad id", "Anthropic", "groq"},
       R"({"primaryModelRef":"gpt-5","modelProviderId":"Anthropic","modelSelectedIds":[],)"
       R"("modelAuthModeByProvider":{},"modelBaseUrlByProvider":{"Anthropic":"https://a"},)"
       R"("modelHasCredentialByProvider":{"openai":true},"modelIdsByProvider":{"groq":["llama"]}})"},
      {"selected models fall back to the listed ones",
       R"({"agents":{"defaults":{"model":{"primary":"groq/llama"}}},"models":{"providers":{"groq":{"models":["llama","mix"]}}}})",
       {"groq"},
       R"({"primaryModelRef":"groq/llama","modelProviderId":"groq","modelSelectedIds":["llama","mix"],)"
       R"("modelAuthModeByProvider":{},"modelBaseUrlByProvider":{},"modelHasCredentialByProvider":{},)"
       R"("modelIdsByProvider":{"groq":["llama","mix"]}})"},
      {"credentials of each kind", R"({"models":{"providers":{"a":{"apiKey":0},"b":{"apiKey":" "},"c":{"apiKey":[]},
          "d":{"apiKey":{"env":"X"}},"e":{"apiKey":null},"f":{"apiKey":""},"g":"not an object"}}})",
       {"a", "b", "c", "d", "e", "f", "g"},
       R"({"primaryModelRef":null,"modelProviderId":null,"modelSelectedIds":[],"modelAuthModeByProvider":{},)"
       R"("modelBaseUrlByProvider":{},"modelHasCredentialByProvider":{"a":true,"d":true},"modelIdsByProvider":{}})"},
  };
  // Without a slash the primary names no provider, so the requested ids are tried in order. There
  // openai has just the key false, which counts as a credential but doesn't get it chosen;
  // "Anthropic", with a base address stored under "anthropic", is. In the credentials row 0 and an
  // object count, while null, an empty list and blank texts don't, and a provider without a
  // credential is absent from the map rather than false.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ordered_json snapshot = snapshot_of(c.document, c.requested, {}, {});
    // The copy narrows the record to its model part. Key order in this dump comes from the loop,
    // so the order of the real record is left to the tests that dump it whole. A key the snapshot
    // lacked would be copied as null.
    ordered_json models = ordered_json::object();
    for (const char* key : {"primaryModelRef", "modelProviderId", "modelSelectedIds", "modelAuthModeByProvider",
                            "modelBaseUrlByProvider", "modelHasCredentialByProvider", "modelIdsByProvider"})
      models[key] = snapshot[key];
    EXPECT_EQ(models.dump(), c.expected);
  }
}

TEST(SetupSnapshot, ChannelsAreFlattenedAndAnEnabledOneIsChosen) {
  // The discord object has no "enabled" member and still counts as enabled; slack switches itself
  // off with false.
  const char* document = R"({"channels":{
      "slack":{"enabled":false,"botToken":"xoxb","channels":["general","random"]},
      "discord":{"token":"d","guild":{"id":123}},
      "empty":{},"hollow":{"a":{},"b":[]},"text":"not an object"}})";
  // Asked for first, slack is passed over because it is disabled. The ids are trimmed, so "
  // discord " finds its channel, and channels that flatten to no rows, aren't objects or don't
  // exist get no entry in the settings.
  auto snapshot = snapshot_of(document, {}, {"slack", " discord ", "empty", "hollow", "text", "missing"}, {});
  EXPECT_EQ(snapshot["channelProviderId"], "discord");
  EXPECT_EQ(snapshot["channelSettingsByProvider"].dump(),
            R"({"discord":{"guild.id":"123","token":"d"},"slack":{"botToken":"xoxb","channels":"general,random","enabled":"false"}})");

  // A disabled channel is still chosen when no enabled one is among those asked for.
  auto only_disabled = snapshot_of(document, {}, {"slack"}, {});
  EXPECT_EQ(only_disabled["channelProviderId"], "slack");
}

TEST(SetupSnapshot, ToolSettingsComeWithTheKeysTheSaveTakesBack) {
  // Two places hold tool settings: the plugin entries, where gemini is stored as "google" and grok
  // as "xai", and the older place under tools.web.search. The xai entry flattens to nothing, so
  // grok's older key is the one reported.
  const char* document = R"({
      "plugins":{"entries":{
        "brave":{"config":{"webSearch":{"apiKey":"BSA","mode":"web","extra":{"depth":2}}}},
        "google":{"config":{"webSearch":{"model":"flash"}}},
        "xai":{"config":{"webSearch":{"unset":null}}}}},
      "tools":{"web":{"search":{"provider":" perplexity ","grok":{"apiKey":"old-xai"},
        "kimi":"k-old","perplexity":{"apiKey":"pplx"}}}}})";
  // The chosen provider is the stored one, trimmed, even though perplexity isn't among the ids
  // asked for, and for that reason it has no settings here. "Gemini" gets no entry because letter
  // case counts.
  auto snapshot = snapshot_of(document, {}, {}, {"brave", "gemini", "grok", "kimi", "tavily", "Gemini"});
  EXPECT_EQ(snapshot["toolProviderId"], "perplexity");
  // Keys carry the id asked for, not the plugin's name, as in "gemini.model". Brave's apiKey is
  // the exception and stays bare, and kimi's older plain text is reported under "kimi" itself.
  EXPECT_EQ(snapshot["toolSettingsByProvider"].dump(),
            R"({"brave":{"apiKey":"BSA","brave.extra.depth":"2","brave.mode":"web"},)"
            R"("gemini":{"gemini.model":"flash"},"grok":{"grok.apiKey":"old-xai"},"kimi":{"kimi":"k-old"}})");

  // An apiKey directly under the search object is taken as brave's, and with no provider stored
  // brave is the one chosen.
  auto older_brave = snapshot_of(R"({"tools":{"web":{"search":{"apiKey":"old","brave":{"mode":"news"}}}}})", {}, {},
                                 {"brave"});
  EXPECT_EQ(older_brave["toolProviderId"], "brave");
  EXPECT_EQ(older_brave["toolSettingsByProvider"].dump(), R"({"brave":{"apiKey":"old","brave.mode":"news"}})");
}

TEST(SetupSnapshot, AListRootGivesAnEmptySnapshotThatExists) {
  auto snapshot = snapshot_of("[1]", {"openai"}, {"slack"}, {"brave"});
  auto expected = encode(empty_setup_snapshot_response("/c.json"));
  // Setting a key that is already there keeps its position, which matters because ordered_json
  // objects are equal only if their keys are in the same order.
  expected["configExists"] = true;
  EXPECT_EQ(snapshot, expected);
}

// The test framework builds a new fixture for each test, so each starts with its own scratch home.
class LocalSnapshot : public testing::Test {
 protected:
  test::ScratchEnvironment env_;
};

TEST_F(LocalSnapshot, TheCommandAnswersTheWholeRecordForTheLocalFile) {
  const std::string args =
      R"({"request":{"modelProviderIds":["openai"],"channelProviderIds":["telegram"],"toolProviderIds":["tavily"]}})";
  const std::string path = (env_.home() / ".tarnwick" / "tarnwick.json").string();
  auto missing = invoke("load_tarnwick_local_setup_snapshot", args);
  EXPECT_EQ(missing.out,
            R"({"ok":{"configPath":")" + path + R"(","configExists":false,"primaryModelRef":null,)"
            R"("modelProviderId":null,"modelSelectedIds":[],"modelAuthModeByProvider":{},"modelBaseUrlByProvider":{},)"
            R"("modelHasCredentialByProvider":{},"modelIdsByProvider":{},"channelProviderId":null,)"
            R"("channelSettingsByProvider":{},"toolProviderId":null,"toolSettingsByProvider":{}}})"
            "\n");
  // Loading a snapshot is a read: a missing file is answered with the empty record, and not even
  // the folder is made.
  EXPECT_FALSE(fs::exists(env_.home() / ".tarnwick"));

  // The file uses JSON5 on purpose, with a comment, bare names, single quotes and a trailing
  // comma, as a person might write it.
  write_file(path,
             "// by hand\n{agents: {defaults: {model: {primary: 'openai/gpt-5'}, models: {'openai/gpt-5': {}}}},\n"
             " models: {providers: {openai: {apiKey: 'sk', auth: 'api-key', baseUrl: 'https://api', models: ['gpt-5']}}},\n"
             " channels: {telegram: {botToken: 't', enabled: true}},\n"
             " plugins: {entries: {tavily: {config: {webSearch: {apiKey: 'tv'}}}}},\n"
             " tools: {web: {search: {provider: 'tavily'}}},}\n");
  auto present = invoke("load_tarnwick_local_setup_snapshot", args);
  // The selected model is listed without its provider, "openai/gpt-5" becoming "gpt-5". Tavily's
  // key is reported as "tavily.apiKey", with the prefix that brave's goes without.
  EXPECT_EQ(present.out,
            R"({"ok":{"configPath":")" + path + R"(","configExists":true,"primaryModelRef":"openai/gpt-5",)"
            R"("modelProviderId":"openai","modelSelectedIds":["gpt-5"],"modelAuthModeByProvider":{"openai":"api-key"},)"
            R"("modelBaseUrlByProvider":{"openai":"https://api"},"modelHasCredentialByProvider":{"openai":true},)"
            R"("modelIdsByProvider":{"openai":["gpt-5"]},"channelProviderId":"telegram",)"
            R"("channelSettingsByProvider":{"telegram":{"botToken":"t","enabled":"true"}},"toolProviderId":"tavily",)"
            R"("toolSettingsByProvider":{"tavily":{"tavily.apiKey":"tv"}}}})"
            "\n");

  // A file that can't be parsed is an error, not an empty snapshot, so it can't be mistaken for a
  // missing one.
  write_file(path, "{broken");
  EXPECT_EQ(invoke("load_tarnwick_local_setup_snapshot", args).out,
            R"({"error":"failed to parse existing config ')" + path + R"(': unsupported JSON/JSON5 format"})" "\n");
  // The broken file is still there, yet the answer is about the request: the arguments are decoded
  // before the file is read.
  EXPECT_EQ(invoke("load_tarnwick_local_setup_snapshot", R"({"request":{"modelProviderIds":[]}})").out,
            R"({"error":"invalid args `request` for command `load_tarnwick_local_setup_snapshot`: missing field `channelProviderIds`"})"
            "\n");
}

}  // namespace
}  // namespace studio
