// Saving a web-search tool's settings on the local machine, as the user and
// the runtime see it: the answer, the file's bytes and modes, the backup copy,
// and every refusal.

#include "config/tools_config.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "config/config_store.hpp"
#include "core/text.hpp"
#include "config_test_support.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::mode_of;
using test::read_file;
using test::write_file;

// Tests reach the save by two routes. invoke() runs the command by name with JSON arguments and
// gives back the answer line and status, while save() calls the function directly and gives back a
// Result. Both work on the file under this fixture's scratch home, which is new for each test.
class ToolsSave : public testing::Test {
 protected:
  fs::path folder() const { return env_.home() / ".tarnwick"; }
  fs::path config() const { return folder() / "tarnwick.json"; }
  std::vector<std::string> backups() const { return test::files_matching(folder().string(), "tarnwick.backup-*"); }
  // Each call builds its own app object, so savers on several threads have no app in common and
  // meet at the file. The last request member, the optional remote, stays empty for a local save.
  Result<SaveToolsConfigResponse> save(const std::string& provider, std::vector<SaveChannelSetting> settings) {
    test::HomeApp app(env_.home());
    return save_tarnwick_tools_config(app, SaveToolsConfigRequest{provider, std::move(settings), std::nullopt});
  }
  test::ScratchEnvironment env_;
};

// Compared byte for byte, so the two-space indent, the sorted keys and the final newline are all
// part of what is tested. From a single setting the save adds the enabled flag of the plugin and
// the five search members with their defaults.
const char* const kTavilyFile = R"({
  "plugins": {
    "entries": {
      "tavily": {
        "config": {
          "webSearch": {
            "apiKey": "tvly-123"
          }
        },
        "enabled": true
      }
    }
  },
  "tools": {
    "web": {
      "search": {
        "cacheTtlMinutes": 15,
        "enabled": true,
        "maxResults": 5,
        "provider": "tavily",
        "timeoutSeconds": 30
      }
    }
  }
}
)";

TEST_F(ToolsSave, AFirstSaveCreatesTheOwnerOnlyFileAndASecondOneKeepsABackup) {
  const std::string args = R"({"request":{"providerId":"tavily","settings":[{"key":"tavily.apiKey","value":"tvly-123"}]}})";
  auto first = invoke("save_tarnwick_tools_config", args);
  // No file existed, so there is nothing to copy and backupPath is null rather than left out.
  EXPECT_EQ(first.out, R"({"ok":{"configPath":")" + config().string() +
                           R"(","backupPath":null,"providerId":"tavily"}})"
                           "\n");
  EXPECT_EQ(first.status, 0);
  // The save makes both the folder and the file here, and neither gives group or others any
  // access, since the file holds keys.
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(config()), 0600u);
  EXPECT_EQ(read_file(config()), kTavilyFile);

  // The backup's name carries the time in whole seconds since the epoch. Taking the clock in the
  // same unit before and after the save gives bounds that hold even if the second changes in
  // between.
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto second = invoke("save_tarnwick_tools_config",
                       R"({"request":{"providerId":"tavily","settings":[{"key":"tavily.apiKey","value":"tvly-456"}]}})");
  auto after = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_EQ(second.status, 0) << second.out;
  // The match keeps positions inside second.out instead of copies, so that text has to stay alive
  // and unchanged while the match is used.
  std::smatch match;
  std::regex answer(R"re(\{"ok":\{"configPath":"([^"]*)","backupPath":"([^"]*)","providerId":"tavily"\}\}\n)re");
  ASSERT_TRUE(std::regex_match(second.out, match, answer)) << second.out;
  EXPECT_EQ(match[1].str(), config().string());
  std::string backup = match[2].str();
  std::string prefix = folder().string() + "/tarnwick.backup-";
  // This must stop the test if the name has another form, because the next step cuts off the
  // prefix by length and reads a number from what is left.
  ASSERT_TRUE(backup.starts_with(prefix) && backup.ends_with(".json")) << backup;
  // Reading stops at the first character that isn't a digit, so the ".json" ending needs no
  // cutting.
  long long seconds = std::stoll(backup.substr(prefix.size()));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  // The backup holds the file as it was before the second save, with the earlier key, and not the
  // new content.
  EXPECT_EQ(read_file(backup), kTavilyFile);
  EXPECT_EQ(mode_of(backup), 0600u);
  EXPECT_NE(read_file(config()).find("\"apiKey\": \"tvly-456\""), std::string::npos);
}

// The comments are lost in the rewrite, but the members the save doesn't own are kept. The older
// tavily object under the search tool is removed once its setting lives with the plugin,
// maxResults stays 10, and just the missing defaults are added. The bare key "apiKey" is stored in
// the same place as "tavily.apiKey" would be.
TEST_F(ToolsSave, AHandWrittenJson5FileIsRewrittenAsStrictJsonWithEverythingElseKept) {
  write_file(config(),
             "// written by hand\n"
             "{\n"
             "  agents: {defaults: {model: {primary: 'openai/gpt-5',},},},\n"
             "  /* the search tool */\n"
             "  tools: {web: {search: {maxResults: 10, tavily: {apiKey: 'old'}}}},\n"
             "  'quoted key': \"caf\u00e9\",\n"
             "}\n",
             fs::perms(0600));
  auto saved = invoke("save_tarnwick_tools_config",
                      R"({"request":{"providerId":"tavily","settings":[{"key":"apiKey","value":"new"}]}})");
  ASSERT_EQ(saved.status, 0) << saved.out;
  // The members come out sorted by name and not in the order of the hand-written file, which puts
  // "quoted key" between "plugins" and "tools".
  EXPECT_EQ(read_file(config()),
            "{\n"
            "  \"agents\": {\n"
            "    \"defaults\": {\n"
            "      \"model\": {\n"
            "        \"primary\": \"openai/gpt-5\"\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"plugins\": {\n"
            "    \"entries\": {\n"
            "      \"tavily\": {\n"
            "        \"config\": {\n"
            "          \"webSearch\": {\n"
            "            \"apiKey\": \"new\"\n"
            "          }\n"
            "        },\n"
            "        \"enabled\": true\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"quoted key\": \"caf\u00e9\",\n"
            "  \"tools\": {\n"
            "    \"web\": {\n"
            "      \"search\": {\n"
            "        \"cacheTtlMinutes\": 15,\n"
            "        \"enabled\": true,\n"
            "        \"maxResults\": 10,\n"
            "        \"provider\": \"tavily\",\n"
            "        \"timeoutSeconds\": 30\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}\n");
}

TEST_F(ToolsSave, AnExistingFileKeepsItsModeAndItsBackupIsOwnerOnly) {
  write_file(config(), "{}\n", fs::perms(0644));
  // The folder comes into being with the file, so its mode can be set only after the write above.
  fs::permissions(folder(), fs::perms(0755));
  auto saved = save("kimi", {{"kimi.apiKey", "sk"}});
  ASSERT_TRUE(saved) << saved.error();
  // Owner-only modes are for what the save creates. A file and a folder that were there keep the
  // modes their owner gave them, while the backup, being a new file, gets 0600 even though its
  // source is 0644.
  EXPECT_EQ(mode_of(config()), 0644u);
  EXPECT_EQ(mode_of(folder()), 0755u);
  ASSERT_TRUE(saved->backup_path);
  EXPECT_EQ(mode_of(*saved->backup_path), 0600u);
  EXPECT_EQ(read_file(*saved->backup_path), "{}\n");
}

TEST_F(ToolsSave, AConfigurationLinkedElsewhereIsWrittenThroughTheLink) {
  fs::path real = env_.home() / "dotfiles" / "tarnwick.json";
  write_file(real, "{}\n", fs::perms(0640));
  // Writing the real file made the dotfiles folder only; the link needs its own parent folder
  // first.
  fs::create_directories(folder());
  fs::create_symlink(real, config());
  auto saved = save("grok", {{"grok.apiKey", "xai-1"}});
  ASSERT_TRUE(saved) << saved.error();
  // The answer names the path of the link, the one the user knows, and not the file it leads to.
  EXPECT_EQ(saved->config_path, config().string());
  // Putting a new file in place under the link's own name would replace the link and leave the
  // real file stale. The link must survive, and the mode and the new content must be found at its
  // target.
  EXPECT_TRUE(fs::is_symlink(config()));
  EXPECT_EQ(mode_of(real), 0640u);
  EXPECT_EQ(json::parse(read_file(real))["plugins"]["entries"]["xai"]["config"]["webSearch"]["apiKey"], "xai-1");
  ASSERT_TRUE(saved->backup_path);
  EXPECT_EQ(read_file(*saved->backup_path), "{}\n");
}

// The provider is passed as typed, blanks included. The text in `after` is compared as parsed
// JSON, so its layout and member order are free.
struct SaveCase {
  const char* label;
  const char* before;  // nullptr: no file
  std::string provider;
  std::vector<SaveChannelSetting> settings;
  const char* after;
};

// The plugin's name can differ from the provider's: gemini is stored under "google" and kimi under
// "moonshot", while the search tool's "provider" keeps the name the user chose. The plugin's
// enabled flag is set for tavily and firecrawl; perplexity's false is left alone.
TEST_F(ToolsSave, StoresEachProvidersSettingsWhereItsPluginReadsThem) {
  // A key loses the provider's prefix and is then split at its dots: "a..b" leads to a, then b,
  // and "brave." or " . . " leaves no part and is skipped. "google.model" isn't gemini's own
  // prefix, so it nests as google, then model. Rows apply in order, so the later region "us"
  // replaces "eu". A plain value in the way, such as limits "flat", gives way to an object when
  // "limits.depth" needs one.
  const SaveCase cases[] = {
      {"brave moves its settings out of the older place", R"({"tools": {"web": {"search": {
           "apiKey": "old", "brave": {"mode": "x"}, "provider": "perplexity", "enabled": false}}}})",
       "brave",
       {{"brave.apiKey", "BSA-1"}, {"brave.", "skipped"}, {"brave.mode", "web"}, {"  ", "blank key"},
        {"brave.count", "   "}},
       R"({"plugins": {"entries": {"brave": {"config": {"webSearch": {"apiKey": "BSA-1", "mode": "web"}}}}},
           "tools": {"web": {"search": {"cacheTtlMinutes": 15, "enabled": true, "maxResults": 5,
             "provider": "brave", "timeoutSeconds": 30}}}})"},
      {"gemini keys with the provider's prefix lose it, with the plugin's keep it",
       R"({"tools": {"web": {"search": {"gemini": {"apiKey": "old"}, "maxResults": "many"}}}})", " gemini ",
       {{"gemini.apiKey", "AIza"}, {"google.model", "flash"}},
       R"({"plugins": {"entries": {"google": {"config": {"webSearch": {"apiKey": "AIza",
             "google": {"model": "flash"}}}}}},
           "tools": {"web": {"search": {"cacheTtlMinutes": 15, "enabled": true, "maxResults": "many",
             "provider": "gemini", "timeoutSeconds": 30}}}})"},
      {"perplexity paths and typed values", R"({"plugins": {"entries": {"perplexity": {"enabled": false,
           "config": {"webSearch": {"limits": "flat", "keep": 1}}}}}})",
       "perplexity",
       {{"perplexity.region", "eu"}, {"limits.depth", "3"}, {"perplexity.", "skipped"}, {"safe", "TRUE"},
        {"a..b", "+42"}, {" . . ", "skipped"}, {"filters", "{domains: ['a.org', 'b.org'],}"}, {"region", "us"}},
       R"({"plugins": {"entries": {"perplexity": {"enabled": false, "config": {"webSearch": {
             "a": {"b": "+42"}, "filters": {"domains": ["a.org", "b.org"]}, "keep": 1, "limits": {"depth": 3},
             "region": "us", "safe": true}}}}},
           "tools": {"web": {"search": {"cacheTtlMinutes": 15, "enabled": true, "maxResults": 5,
             "provider": "perplexity", "timeoutSeconds": 30}}}})"},
      {"firecrawl configures the fetch tool from saved settings", R"({
           "plugins": {"entries": {"firecrawl": {"config": {"webSearch": {"apiKey": "fc-earlier"}}}}},
           "tools": {"web": {"fetch": {"firecrawl": {"onlyMainContent": false, "baseUrl": "https://own"}},
             "search": {"timeoutSeconds": 60, "cacheTtlMinutes": 0}}}})",
       "firecrawl", {{"firecrawl.maxAge", "100"}},
       R"({"plugins": {"entries": {"firecrawl": {"enabled": true, "config": {"webSearch": {
             "apiKey": "fc-earlier", "maxAge": 100}}}}},
           "tools": {"web": {
             "fetch": {"firecrawl": {"apiKey": "fc-earlier", "baseUrl": "https://own", "enabled": true,
               "onlyMainContent": false, "timeoutSeconds": 30}},
             "search": {"cacheTtlMinutes": 0, "enabled": true, "maxResults": 5, "provider": "firecrawl",
               "timeoutSeconds": 60}}}})"},
      {"firecrawl copies a new key and address", nullptr, "firecrawl",
       {{"firecrawl.apiKey", "fc-new"}, {"baseUrl", "https://api.firecrawl.dev"}},
       R"({"plugins": {"entries": {"firecrawl": {"enabled": true, "config": {"webSearch": {
             "apiKey": "fc-new", "baseUrl": "https://api.firecrawl.dev"}}}}},
           "tools": {"web": {
             "fetch": {"firecrawl": {"apiKey": "fc-new", "baseUrl": "https://api.firecrawl.dev", "enabled": true,
               "onlyMainContent": true, "timeoutSeconds": 30}},
             "search": {"cacheTtlMinutes": 15, "enabled": true, "maxResults": 5, "provider": "firecrawl",
               "timeoutSeconds": 30}}}})"},
      {"a list root becomes an object of what the save writes", "[1, 2]", "kimi", {},
       R"({"plugins": {"entries": {"moonshot": {"config": {"webSearch": {}}}}},
           "tools": {"web": {"search": {"cacheTtlMinutes": 15, "enabled": true, "maxResults": 5,
             "provider": "kimi", "timeoutSeconds": 30}}}})"},
      {"a text on the way becomes an object", R"({"tools": {"web": "off", "other": 1}, "plugins": 5})",
       "tavily", {{"tavily.apiKey", "k"}},
       R"({"plugins": {"entries": {"tavily": {"enabled": true, "config": {"webSearch": {"apiKey": "k"}}}}},
           "tools": {"other": 1, "web": {"search": {"cacheTtlMinutes": 15, "enabled": true, "maxResults": 5,
             "provider": "tavily", "timeoutSeconds": 30}}}})"},
  };
  // Defaults fill in missing members and don't correct present ones: a cacheTtlMinutes of 0 and a
  // maxResults of "many" both stay. The search tool's enabled flag is different and is turned from
  // false to true. Firecrawl also sets up the fetch tool, taking the key from the merged plugin
  // settings, so "fc-earlier" arrives there although the request gave just maxAge.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row starts without the folder, so no file or backup of the row before can change its
    // result.
    fs::remove_all(folder());
    if (c.before) write_file(config(), c.before, fs::perms(0600));
    auto saved = save(c.provider, c.settings);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->provider_id, trimmed(c.provider));
    EXPECT_EQ(saved->config_path, config().string());
    // A backup is expected exactly when a file was there, even where its root was a list that the
    // save replaces.
    EXPECT_EQ(saved->backup_path.has_value(), c.before != nullptr);
    EXPECT_EQ(json::parse(read_file(config())), json::parse(c.after));
  }
}

TEST_F(ToolsSave, RefusalsSayWhyAndLeaveTheFileAsItWas) {
  struct Case {
    const char* label;
    const char* before;
    std::string provider;
    std::string error;
    // This count shows how far the save got. Blank ids, ids with unsupported characters and
    // unreadable files are refused before the copy is made; an id that is well formed but unknown,
    // "Tavily" with its capital included, is refused after it and leaves one backup.
    std::size_t backups_left;
  };
  const std::string path = config().string();
  const Case cases[] = {
      {"blank id", "{}", "  ", "providerId is required", 0},
      {"blank inside", "{}", "tav ily", "providerId contains unsupported characters", 0},
      {"slash", "{}", "../tavily", "providerId contains unsupported characters", 0},
      {"other letter case", "{}", "Tavily", "unsupported tool provider 'Tavily'", 1},
      {"unknown", "{}", "bing", "unsupported tool provider 'bing'", 1},
      {"unreadable document", "{tools: ", "tavily",
       "failed to parse existing config '" + path + "': unsupported JSON/JSON5 format", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder());
    write_file(config(), c.before, fs::perms(0600));
    // Comparing whole results checks the refusal and its exact wording in one step.
    EXPECT_EQ(save(c.provider, {{"apiKey", "k"}}), Result<SaveToolsConfigResponse>(fail(c.error)));
    EXPECT_EQ(read_file(config()), c.before);
    EXPECT_EQ(backups().size(), c.backups_left);
  }
}

TEST_F(ToolsSave, AFolderThatCannotBeMadeIsReported) {
  // A plain file at the folder's path makes creating the folder fail, and the number in the
  // expected message is the system's code for a file that exists.
  write_file(folder(), "a plain file where the folder belongs");
  EXPECT_EQ(save("tavily", {}),
            Result<SaveToolsConfigResponse>(fail("failed to create config directory: File exists (os error 17)")));
}

// An object may leave out the remote, but a list is read by position and needs all three elements,
// with null for no remote. The settings inside may be pairs as well. A remote that is given is
// decoded fully, so one without a host is refused before any save starts.
TEST_F(ToolsSave, TheRequestIsReadByTheDispatcherWithTheReadersWording) {
  struct Case {
    const char* args;
    std::string line;
  };
  const std::string prefix = R"({"error":"invalid args `request` for command `save_tarnwick_tools_config`: )";
  // The last row is the one that saves. Its null backupPath also shows that the refused rows
  // before it left no file behind.
  const Case cases[] = {
      {R"({"request":{}})", prefix + "missing field `providerId`\"}"},
      {R"({"request":{"providerId":"tavily"}})", prefix + "missing field `settings`\"}"},
      {R"({"request":{"providerId":"tavily","settings":[{"key":"k"}]}})", prefix + "missing field `value`\"}"},
      {R"({"request":{"providerId":"tavily","settings":[],"remote":{"port":22}}})",
       prefix + "missing field `host`\"}"},
      {R"({"request":["tavily",[]]})", prefix + "invalid length 2, expected struct SaveToolsConfigRequest with 3 elements\"}"},
      {R"({"request":["tavily",[["tavily.apiKey","k"]],null]})",
       R"({"ok":{"configPath":")" + config().string() + R"(","backupPath":null,"providerId":"tavily"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(invoke("save_tarnwick_tools_config", c.args).out, c.line + "\n");
  }
  EXPECT_EQ(json::parse(read_file(config()))["plugins"]["entries"]["tavily"]["config"]["webSearch"]["apiKey"], "k");
}

// A dotted key of `parts` parts under the brave plugin's webSearch object,
// which is the document's sixth level: the key's objects and its value's
// make the file 5 + parts levels deep for a plain value.
std::string key_of_parts(std::size_t parts) {
  // The leading "brave" is the provider's prefix, which the save strips, so it isn't one of the
  // parts: for 2 the key is "brave.p.p" and the value sits at p, then p.
  std::string key = "brave";
  for (std::size_t i = 0; i < parts; ++i) key += ".p";
  return key;
}

// The pointer leads into the caller's document, which has to outlive it. Reading with [] adds a
// missing member as null, so a wrong path shows up in the caller's next at(), which throws on
// null.
json* web_search_of(json& document) { return &document["plugins"]["entries"]["brave"]["config"]["webSearch"]; }

TEST_F(ToolsSave, AKeyThatWouldNestTheFileDeeperThanTheLimitIsRefusedAndNothingIsWritten) {
  struct Case {
    std::size_t file_levels;
    bool saved;
  };
  // The limit itself is allowed: 256 levels means a key of 251 parts and is saved, and one part
  // more is refused. The last row uses 50000 parts, far past the limit, and expects the same plain
  // refusal.
  const Case cases[] = {{255, true}, {256, true}, {257, false}, {50000 + 5, false}};
  const std::string before = "{\n  \"keep\": 1\n}\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_levels);
    fs::remove_all(folder());
    write_file(config(), before, fs::perms(0600));
    auto saved = save("brave", {{key_of_parts(c.file_levels - 5), "v"}});
    if (!c.saved) {
      EXPECT_EQ(saved, Result<SaveToolsConfigResponse>(fail("setting key is nested deeper than 256 levels")));
      EXPECT_EQ(read_file(config()), before);
      // The depth is checked before the backup is made, unlike the unknown provider above, so this
      // refusal leaves no trace in the folder.
      EXPECT_TRUE(backups().empty());
      continue;
    }
    ASSERT_TRUE(saved) << saved.error();
    json document = json::parse(read_file(config()));
    EXPECT_EQ(document["keep"], 1);
    const json* at = web_search_of(document);
    // The walk goes down one "p" for each part and stops with an exception if the nesting is too
    // shallow; finding the text at the end shows it isn't too deep either.
    for (std::size_t i = 0; i < c.file_levels - 5; ++i) at = &at->at("p");
    EXPECT_EQ(*at, "v");
  }
}

// A value that is too deep is treated differently from a key that is too deep: the save goes
// through and stores what was typed as a text, just as it does with other texts that don't read as
// JSON.
TEST_F(ToolsSave, AValueTextThatWouldNestTheFileDeeperThanTheLimitStaysAText) {
  // Under "brave.k" the value starts below the sixth level: 250 levels of it
  // make a file of 256.
  struct Case {
    std::size_t value_levels;
    bool json_value;
  };
  // Six levels lie above the value, so 250 levels reach 256 and are stored as a list, while 251
  // would reach 257 and stay a text.
  const Case cases[] = {{249, true}, {250, true}, {251, false}, {20000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value_levels);
    fs::remove_all(folder());
    // The text is a run of opening brackets and as many closing ones: 3 levels would be [[[]]].
    const std::string text = std::string(c.value_levels, '[') + std::string(c.value_levels, ']');
    ASSERT_TRUE(save("brave", {{"brave.k", text}}));
    const std::string written = read_file(config());
    json document = json::parse(written);
    const json& value = web_search_of(document)->at("k");
    if (c.json_value) {
      EXPECT_EQ(value, json::parse(text));
    } else {
      EXPECT_EQ(value, text);
      // The text is stored once, as a text: no blown-up file.
      EXPECT_LT(written.size(), text.size() + 1000);
    }
  }
}

// The limit holds for reading too. The message differs from the one for an unsupported format, and
// since parsing comes before the backup, no copy is made.
TEST_F(ToolsSave, AFileNestedDeeperThanTheLimitIsRefusedAndLeftAsItWas) {
  const std::string deep = test::nested_objects_text(100000);
  write_file(config(), deep, fs::perms(0600));
  EXPECT_EQ(save("brave", {{"apiKey", "k"}}),
            Result<SaveToolsConfigResponse>(
                fail("failed to parse existing config '" + config().string() + "': nested deeper than 256 levels")));
  EXPECT_EQ(read_file(config()), deep);
  EXPECT_TRUE(backups().empty());
}

// A save reads the file, changes it and writes it back whole, so two that overlapped without
// waiting for each other would lose one of the new keys. Finding all 50 keys shows that the savers
// take turns.
TEST_F(ToolsSave, SavesStartedTogetherKeepEveryChange) {
  write_file(config(), "{\"keep\": true}", fs::perms(0600));
  constexpr int kSavers = 50;
  std::vector<std::thread> savers;
  // The answers start as failures, so a saver that stored no result would be noticed. The vector
  // has its full size before the first thread starts, so each thread writes its own element and
  // nothing moves under the others.
  std::vector<Result<SaveToolsConfigResponse>> answers(kSavers, fail(std::string("not run")));
  // The number i is captured by value because the loop changes it while the threads run; the rest
  // is shared by reference and outlives them.
  for (int i = 0; i < kSavers; ++i)
    savers.emplace_back([&, i] { answers[i] = save("brave", {{"brave.k" + std::to_string(i), std::to_string(i)}}); });
  // The answers and the file may be read only after every thread has ended.
  for (auto& saver : savers) saver.join();
  for (const auto& answer : answers) EXPECT_TRUE(answer) << answer.error();
  json document = json::parse(read_file(config()));
  EXPECT_EQ(document["keep"], true);
  const json& web_search = *web_search_of(document);
  for (int i = 0; i < kSavers; ++i) {
    SCOPED_TRACE(i);
    // The saver typed "7" and the file holds the number 7, as the setting texts are converted on
    // the way. The null default turns a lost key into a failed comparison for that i instead of an
    // exception that would end the loop.
    EXPECT_EQ(web_search.value("k" + std::to_string(i), json()), json(i));
  }
  EXPECT_EQ(test::mode_of(config()), 0600u);
}

}  // namespace
}  // namespace studio
