// Saving a model provider's models, sign-in mode and key on the local
// machine, as the user and the runtime see it: the answer, the file's bytes
// and modes, the backup copy, and every refusal.

#include "models/models_config_save.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "config/config_test_support.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::mode_of;
using test::read_file;
using test::write_file;

// Saves provider settings into a scratch home and checks the answer, the resulting file and its
// backup. Most tests take openai_request(), change a few fields and pass it to save(), which calls
// the function directly; the others send JSON text through invoke, so argument decoding is covered
// too. The configuration file and its backups share one folder, which is why the loops that write
// delete that folder before each case.
class ModelsSave : public testing::Test {
 protected:
  fs::path folder() const { return env_.home() / ".tarnwick"; }
  fs::path config() const { return folder() / "tarnwick.json"; }
  std::vector<std::string> backups() const { return test::files_matching(folder().string(), "tarnwick.backup-*"); }
  // Taken by value, so a test can hand over a request and still use its own copy afterwards.
  Result<SaveModelsConfigResponse> save(SaveModelsConfigRequest request) {
    test::HomeApp app(env_.home());
    return save_tarnwick_models_config(app, std::move(request));
  }
  test::ScratchEnvironment env_;
};

// The smallest request that succeeds and writes a provider entry. Key, environment name, base URL,
// adapter and extras stay unset, so a test sees the defaults unless it sets them.
SaveModelsConfigRequest openai_request() {
  SaveModelsConfigRequest request;
  request.provider_id = "openai";
  request.provider_label = "OpenAI";
  request.auth_mode = "api-key";
  request.write_provider_config = true;
  request.models = {{"gpt-5", "GPT-5"}};
  return request;
}

TEST_F(ModelsSave, AHandWrittenJson5FileGetsTheProviderWithItsKeyInTheEnvironment) {
  // Comments, bare keys, single quotes and trailing commas make this invalid as plain JSON, so the
  // save must read the looser syntax. The rewritten file is plain JSON without the comments, which
  // then survive only in the backup.
  const std::string before =
      "// my runtime\n"
      "{\n"
      "  agents: {defaults: {model: 'anthropic/claude', workspace: '~/w',},},\n"
      "  /* keep these */\n"
      "  models: {providers: {anthropic: {api: 'anthropic-messages', models: [],},}},\n"
      "  env: {OTHER: 'x'},\n"
      "}\n";
  write_file(config(), before, fs::perms(0644));
  // Texts around the values carry blanks that must be trimmed, except that the model "x" has a
  // blank name and is dropped. Among the extras, " reasoning " loses its blanks, while the blank
  // text and the null are skipped.
  auto saved = invoke("save_tarnwick_models_config",
                      R"({"request":{"providerId":" deepseek ","providerLabel":"DeepSeek","authMode":"api-key",)"
                      R"("envVar":" DEEPSEEK_API_KEY ","credential":" sk-secret ","baseUrl":" https://api.deepseek.com ",)"
                      R"("apiAdapter":null,"writeProviderConfig":true,)"
                      R"("providerConfigExtras":{"contextWindow":65536," reasoning ":true,"empty":"  ","gone":null},)"
                      R"("models":[{"id":" deepseek-chat ","name":" DeepSeek Chat "},{"id":"x","name":" "},)"
                      R"({"id":"deepseek-reasoner","name":"DeepSeek Reasoner"}]}})");
  ASSERT_EQ(saved.status, 0) << saved.out;
  std::smatch match;
  // Only the two paths vary, so they are captured and the rest is fixed text. The primary model is
  // the first usable one, joined to the provider as "deepseek/deepseek-chat".
  std::regex answer(
      R"re(\{"ok":\{"configPath":"([^"]*)","backupPath":"([^"]*)","primaryModel":"deepseek/deepseek-chat","providerId":"deepseek"\}\}\n)re");
  // The match keeps iterators into saved.out, so that string must stay unchanged while the groups
  // are read.
  ASSERT_TRUE(std::regex_match(saved.out, match, answer)) << saved.out;
  EXPECT_EQ(match[1].str(), config().string());
  std::string backup = match[2].str();
  EXPECT_TRUE(backup.starts_with(folder().string() + "/tarnwick.backup-") && backup.ends_with(".json")) << backup;
  // The backup is a byte copy of the old text, not a reformatted one, so comments and layout can
  // be recovered.
  EXPECT_EQ(read_file(backup), before);
  EXPECT_EQ(mode_of(backup), 0600u);  // the file itself is 0644; its copy holds a key all the same
  // Rewriting keeps the mode the file had; 0600 is given only to a file that the save creates.
  EXPECT_EQ(mode_of(config()), 0644u);
  // Compared byte for byte, which fixes the two-space indent, the sorted keys and the final line
  // break. The key itself stands under env and the provider entry only refers to it as
  // ${DEEPSEEK_API_KEY}. The null adapter became openai-completions, the text model became an
  // object, and the anthropic entry and the OTHER variable were left as they were.
  EXPECT_EQ(read_file(config()),
            "{\n"
            "  \"agents\": {\n"
            "    \"defaults\": {\n"
            "      \"model\": {\n"
            "        \"primary\": \"deepseek/deepseek-chat\"\n"
            "      },\n"
            "      \"models\": {\n"
            "        \"deepseek/deepseek-chat\": {\n"
            "          \"alias\": \"DeepSeek Chat\"\n"
            "        },\n"
            "        \"deepseek/deepseek-reasoner\": {\n"
            "          \"alias\": \"DeepSeek Reasoner\"\n"
            "        }\n"
            "      },\n"
            "      \"workspace\": \"~/w\"\n"
            "    }\n"
            "  },\n"
            "  \"env\": {\n"
            "    \"DEEPSEEK_API_KEY\": \"sk-secret\",\n"
            "    \"OTHER\": \"x\"\n"
            "  },\n"
            "  \"models\": {\n"
            "    \"mode\": \"merge\",\n"
            "    \"providers\": {\n"
            "      \"anthropic\": {\n"
            "        \"api\": \"anthropic-messages\",\n"
            "        \"models\": []\n"
            "      },\n"
            "      \"deepseek\": {\n"
            "        \"api\": \"openai-completions\",\n"
            "        \"apiKey\": \"${DEEPSEEK_API_KEY}\",\n"
            "        \"auth\": \"api-key\",\n"
            "        \"baseUrl\": \"https://api.deepseek.com\",\n"
            "        \"contextWindow\": 65536,\n"
            "        \"models\": [\n"
            "          {\n"
            "            \"id\": \"deepseek-chat\",\n"
            "            \"name\": \"DeepSeek Chat\"\n"
            "          },\n"
            "          {\n"
            "            \"id\": \"deepseek-reasoner\",\n"
            "            \"name\": \"DeepSeek Reasoner\"\n"
            "          }\n"
            "        ],\n"
            "        \"reasoning\": true\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}\n");
}

TEST_F(ModelsSave, AMissingFileIsCreatedOwnerOnlyWithoutABackup) {
  auto saved = save(openai_request());
  ASSERT_TRUE(saved) << saved.error();
  // The ordered type also compares the order of members, and backupPath must be present as null
  // rather than left out.
  EXPECT_EQ(encode(*saved), (ordered_json{{"configPath", config().string()},
                                          {"backupPath", nullptr},
                                          {"primaryModel", "openai/gpt-5"},
                                          {"providerId", "openai"}}));
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(config()), 0600u);
  EXPECT_TRUE(backups().empty());
  // With neither a credential nor an environment name, no env member and no apiKey appear.
  EXPECT_EQ(json::parse(read_file(config())), json::parse(R"({
    "agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}},
    "models": {"mode": "merge", "providers": {"openai": {"api": "openai-completions", "auth": "api-key",
      "models": [{"id": "gpt-5", "name": "GPT-5"}]}}}})"));
}

// One save: the file beforehand, the change made to openai_request(), and the file afterwards.
struct ChangeCase {
  const char* label;
  const char* before;  // nullptr: no file
  std::function<void(SaveModelsConfigRequest&)> request;
  // The whole expected document, not just the changed part, so a member written by mistake fails
  // the case too. It is compared as parsed JSON, where layout and key order do not matter.
  const char* after;
};

TEST_F(ModelsSave, WritesTheMembersTheRequestAsksFor) {
  // Each case starts from its own file. Together they fix which parts are merged and which
  // replaced: a provider entry keeps members the request does not carry, such as headers and an
  // old apiKey, but its models list is replaced and mode is set to merge.
  const ChangeCase cases[] = {
      {"OAuth in capitals with a credential becomes api-key; the key stands in the entry", nullptr,
       [](auto& r) {
         r.auth_mode = "OAuth";
         // Without an environment name there is nothing to refer to, so the trimmed key stands in
         // the entry itself and no env member is made.
         r.credential = " sk-1 ";
       },
       R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}},
           "models": {"mode": "merge", "providers": {"openai": {"api": "openai-completions", "apiKey": "sk-1",
             "auth": "api-key", "models": [{"id": "gpt-5", "name": "GPT-5"}]}}}})"},
      {"oauth stays; an unknown mode without a credential is none", nullptr,
       [](auto& r) {
         r.auth_mode = "oauth";
         // The adapter is trimmed and takes the place of the default openai-completions.
         r.api_adapter = " anthropic-messages ";
       },
       R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}},
           "models": {"mode": "merge", "providers": {"openai": {"api": "anthropic-messages", "auth": "oauth",
             "models": [{"id": "gpt-5", "name": "GPT-5"}]}}}})"},
      {"an unknown mode without a credential", nullptr,
       [](auto& r) {
         // Unlike the ids, the mode is not trimmed: with its leading blank it no longer equals
         // "api-key", and without a credential the result is "none".
         r.auth_mode = " api-key";
         // A credential of blanks counts as missing, so no apiKey is written either.
         r.credential = "   ";
       },
       R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}},
           "models": {"mode": "merge", "providers": {"openai": {"api": "openai-completions", "auth": "none",
             "models": [{"id": "gpt-5", "name": "GPT-5"}]}}}})"},
      {"without the provider entry: env, default model and aliases only",
       R"({"models": {"providers": {"openai": {"baseUrl": "https://keep"}}}})",
       [](auto& r) {
         // The existing provider entry must stay untouched, without even a mode member beside it,
         // while the key still goes to env.
         r.write_provider_config = false;
         r.env_var = "OPENAI_API_KEY";
         r.credential = "sk-2";
       },
       R"({"env": {"OPENAI_API_KEY": "sk-2"},
           "agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}},
           "models": {"providers": {"openai": {"baseUrl": "https://keep"}}}})"},
      {"an entry name without a credential: a reference and no env member", nullptr,
       [](auto& r) { r.env_var = "OPENAI_API_KEY"; },
       R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}},
           "models": {"mode": "merge", "providers": {"openai": {"api": "openai-completions",
             "apiKey": "${OPENAI_API_KEY}", "auth": "api-key", "models": [{"id": "gpt-5", "name": "GPT-5"}]}}}})"},
      {"an existing entry keeps what the request does not carry",
       R"({"models": {"mode": "replace", "providers": {"openai": {"baseUrl": "https://proxy", "apiKey": "old",
             "headers": {"x": "1"}, "models": [{"id": "old"}]}}}})",
       [](auto&) {}, R"({
           "agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}},
           "models": {"mode": "merge", "providers": {"openai": {"api": "openai-completions", "apiKey": "old",
             "auth": "api-key", "baseUrl": "https://proxy", "headers": {"x": "1"},
             "models": [{"id": "gpt-5", "name": "GPT-5"}]}}}})"},
      {"extras come last, in key order, some skipped", nullptr,
       [](auto& r) {
         r.credential = "sk-3";
         // The map's order decides the winner. " api" sorts before "api" because a blank is 0x20,
         // so after trimming "custom" is written first and "last" replaces it. apiKey likewise
         // replaces the sk-3 written earlier. Blank keys, nulls and blank texts are skipped,
         // "max.tokens" stays one key, and a value that is kept is not trimmed, as " spaced "
         // shows.
         r.provider_config_extras = std::map<std::string, json>{
             {"apiKey", "${FROM_EXTRA}"}, {"  ", 1},          {"nothing", nullptr},  {"blank", " \t"},
             {"max.tokens", 4096},         {" api", "custom"}, {"api", "last"},      {"name", " spaced "}};
       },
       R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}},
           "models": {"mode": "merge", "providers": {"openai": {"api": "last", "apiKey": "${FROM_EXTRA}",
             "auth": "api-key", "max.tokens": 4096, "models": [{"id": "gpt-5", "name": "GPT-5"}],
             "name": " spaced "}}}})"},
      {"a text model reference becomes an object; an object keeps its members",
       R"({"agents": {"defaults": {"model": "x/y", "models": {"x/y": {"alias": "Y"}, "openai/gpt-5": {"alias": "old", "p": 1}}}}})",
       [](auto& r) {
         r.write_provider_config = false;
         // The first model becomes the primary, but the last name given for an id becomes its
         // alias, so gpt-5 ends as "Second". That alias entry is replaced whole and loses its old
         // "p", while x/y, which the request does not name, stays.
         r.models = {{"gpt-5", "First"}, {"o3", "O3"}, {"gpt-5", "Second"}};
       },
       R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5"},
           "models": {"x/y": {"alias": "Y"}, "openai/gpt-5": {"alias": "Second"}, "openai/o3": {"alias": "O3"}}}}})"},
      {"an object model keeps its fallbacks", R"({"agents": {"defaults": {"model": {"primary": "x/y", "fallbacks": ["z/w"]}}}})",
       [](auto& r) { r.write_provider_config = false; },
       R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5", "fallbacks": ["z/w"]},
           "models": {"openai/gpt-5": {"alias": "GPT-5"}}}}})"},
      {"duplicates stay in the provider's list; ids with dots stay single keys", nullptr,
       [](auto& r) {
         // The dot must not be read as a path into nested objects: "z.ai/glm-4.6" is a single key.
         r.provider_id = "z.ai";
         // The provider's list keeps both entries as given, whereas the aliases are keyed by id
         // and end with one, "GLM again".
         r.models = {{"glm-4.6", "GLM"}, {"glm-4.6", "GLM again"}};
       },
       R"({"agents": {"defaults": {"model": {"primary": "z.ai/glm-4.6"}, "models": {"z.ai/glm-4.6": {"alias": "GLM again"}}}},
           "models": {"mode": "merge", "providers": {"z.ai": {"api": "openai-completions", "auth": "api-key",
             "models": [{"id": "glm-4.6", "name": "GLM"}, {"id": "glm-4.6", "name": "GLM again"}]}}}})"},
      {"a list root is replaced", "[1, 2]", [](auto& r) { r.write_provider_config = false; },
       R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}}})"},
      {"a blank file is replaced", " \n\t\n", [](auto& r) { r.write_provider_config = false; },
       R"({"agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}}})"},
      {"texts on the way become objects", R"({"models": "none", "env": ["a"], "agents": {"defaults": 3}})",
       [](auto& r) {
         // Here models is a text, env a list and defaults a number. Each has to become an object
         // before members can be set in it, and its old value is dropped.
         r.env_var = "K";
         r.credential = "v";
       },
       R"({"env": {"K": "v"},
           "agents": {"defaults": {"model": {"primary": "openai/gpt-5"}, "models": {"openai/gpt-5": {"alias": "GPT-5"}}}},
           "models": {"mode": "merge", "providers": {"openai": {"api": "openai-completions", "apiKey": "${K}",
             "auth": "api-key", "models": [{"id": "gpt-5", "name": "GPT-5"}]}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this, the file and backups of the previous case would remain, and a case that starts
    // with no file would find one.
    fs::remove_all(folder());
    if (c.before) write_file(config(), c.before, fs::perms(0600));
    auto request = openai_request();
    c.request(request);
    auto saved = save(request);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(json::parse(read_file(config())), json::parse(c.after));
    // The answer must name the same primary model that the file received.
    EXPECT_EQ(saved->primary_model, json::parse(c.after)["agents"]["defaults"]["model"]["primary"]);
    // A backup is made exactly when a file existed, even if it was blank or held a list, since its
    // content is replaced in those cases too.
    EXPECT_EQ(saved->backup_path.has_value(), c.before != nullptr);
    if (saved->backup_path) {
      EXPECT_EQ(read_file(*saved->backup_path), c.before);
    }
  }
}

TEST_F(ModelsSave, RefusalsComeBeforeAnyFileIsTouched) {
  const std::string before = "{\"keep\": true}\n";
  struct Case {
    const char* label;
    std::function<void(SaveModelsConfigRequest&)> request;
    std::string error;
  };
  // A model needs both an id and a name that are not blank, and the list is refused only when none
  // is left. The last case breaks both rules and fixes their order: the provider id is checked
  // first.
  const Case cases[] = {
      {"a blank provider id with good models", [](auto& r) { r.provider_id = " \t "; }, "providerId is required"},
      {"all names blank", [](auto& r) { r.models = {{"a", " "}, {"b", ""}}; }, "at least one model is required"},
      {"all ids blank", [](auto& r) { r.models = {{" ", "A"}}; }, "at least one model is required"},
      {"no models", [](auto& r) { r.models.clear(); }, "at least one model is required"},
      {"both", [](auto& r) {
         r.provider_id = "";
         r.models.clear();
       },
       "providerId is required"},
  };
  // Written once for the whole loop, because no refusal may change it; a case that did would also
  // fail the ones after it.
  write_file(config(), before, fs::perms(0600));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto request = openai_request();
    c.request(request);
    auto saved = save(request);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
    EXPECT_EQ(read_file(config()), before);
    // The backup must not be made before the checks either, or each refused save would leave a
    // copy behind.
    EXPECT_TRUE(backups().empty());
  }
}

TEST_F(ModelsSave, TheCallsArgumentsAreCheckedFirst) {
  struct Case {
    const char* label;
    std::string request;
    std::string out;
  };
  // Ends inside the JSON text of the error; each case adds the reason and closes the quote and the
  // brace.
  const std::string prefix = R"({"error":"invalid args `request` for command `save_tarnwick_models_config`: )";
  // The extras case also has an empty models list, yet the type error is reported, so decoding
  // comes before the save's own checks. In the positional form all 11 values are needed: leaving
  // out the last gives a length error even though null is accepted there. Models may be positional
  // as well, as in ["m","M"].
  const Case cases[] = {
      {"no writeProviderConfig",
       R"({"providerId":"p","providerLabel":"P","authMode":"none","models":[{"id":"m","name":"M"}]})",
       prefix + R"(missing field `writeProviderConfig`"})"},
      {"extras that are no object",
       R"({"providerId":"p","providerLabel":"P","authMode":"none","writeProviderConfig":true,)"
       R"("providerConfigExtras":"x","models":[]})",
       prefix + R"(invalid type: string \"x\", expected a map"})"},
      {"a model without a name",
       R"({"providerId":"p","providerLabel":"P","authMode":"none","writeProviderConfig":true,"models":[{"id":"m"}]})",
       prefix + R"(missing field `name`"})"},
      {"the positional form with a value missing", R"(["p","P","token",null,"tok",null,null,false,null,[["m","M"]]])",
       prefix + R"(invalid length 10, expected struct SaveModelsConfigRequest with 11 elements"})"},
      {"the positional form with every value",
       R"(["p","P","token",null,"tok",null,null,false,null,[["m","M"]],null])",
       R"({"ok":{"configPath":")" + config().string() +
           R"(","backupPath":null,"primaryModel":"p/m","providerId":"p"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Also ensures that the successful case finds no file, which is why its backupPath is null.
    fs::remove_all(folder());
    auto answer = invoke("save_tarnwick_models_config", R"({"request":)" + c.request + "}");
    EXPECT_EQ(answer.out, c.out + "\n");
  }
  // Reads what the last case wrote, so the successful request has to stay at the end. It asked for
  // no provider entry and gave no environment name, so "tok" appears nowhere in the file.
  EXPECT_EQ(json::parse(read_file(config())),
            json::parse(R"({"agents": {"defaults": {"model": {"primary": "p/m"}, "models": {"p/m": {"alias": "M"}}}}})"));
}

}  // namespace
}  // namespace studio
