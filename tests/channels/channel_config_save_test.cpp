// Saving a messaging channel's settings on this machine: the flags the
// runtime's tool gets for `channels add`, what the configuration file holds
// afterwards (bytes and modes), the backup copy, and the answer.

#include "channels/channel_config_save.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "config/config_test_support.hpp"
#include "core/text.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;
using Args = std::vector<std::string>;
using test::mode_of;
using test::read_file;
using test::write_file;

// Checks saving at two levels: first the mapping from one setting to tool arguments, then whole
// saves in a scratch home with a fake tool on PATH. A save trims the id and values, passes the
// mapped flags to the tool in one `channels add` call, merges the settings into tarnwick.json and
// keeps a copy of a file that was already there. The fixture's save() gives the typed result,
// while test::invoke serves where the exact answer text or the decoding of the request matters.
// Logged calls add up over a test, so the call checks depend on the order of the saves.
TEST(ChannelSettingFlags, EachKnownKeyGivesItsFlagUnderItsCondition) {
  struct Case {
    const char* provider;
    const char* key;
    const char* value;
    Args args;
  };
  // The provider "x" marks keys whose flag does not depend on the provider. Three keys do depend
  // on it: account counts for signal alone, serverUrl for bluebubbles and incomingUrl for
  // synology-chat, and the match is case-sensitive, so "Signal" gives nothing.
  // autoDiscoverChannels is a bare switch: "TrUe" yields the flag without a value, while "false"
  // and "yes" yield nothing. Key names must match exactly too, so URL and bot_token have no flag.
  const Case cases[] = {
      {"x", "url", "https://u", {"--url", "https://u"}},
      {"x", "ship", "~zod", {"--ship", "~zod"}},
      {"x", "code", "0042", {"--code", "0042"}},
      {"x", "token", "t", {"--token", "t"}},
      {"x", "dbPath", "/db", {"--db-path", "/db"}},
      {"x", "region", "eu", {"--region", "eu"}},
      {"x", "userId", "u1", {"--user-id", "u1"}},
      {"signal", "account", "+15550001", {"--signal-number", "+15550001"}},
      {"telegram", "account", "+15550001", {}},
      {"Signal", "account", "+15550001", {}},
      {"x", "cliPath", "/usr/bin/signal-cli", {"--cli-path", "/usr/bin/signal-cli"}},
      {"x", "service", "s", {"--service", "s"}},
      {"x", "authDir", "/a", {"--auth-dir", "/a"}},
      {"x", "httpUrl", "http://h", {"--http-url", "http://h"}},
      {"x", "botToken", "123:abc", {"--bot-token", "123:abc"}},
      {"x", "appToken", "xapp", {"--app-token", "xapp"}},
      {"x", "httpHost", "0.0.0.0", {"--http-host", "0.0.0.0"}},
      {"x", "httpPort", "8080", {"--http-port", "8080"}},
      {"x", "audience", "aud", {"--audience", "aud"}},
      {"x", "password", "p q", {"--password", "p q"}},
      {"x", "tokenFile", "/t", {"--token-file", "/t"}},
      {"bluebubbles", "serverUrl", "http://h:1234", {"--http-url", "http://h:1234"}},
      {"matrix", "serverUrl", "http://h:1234", {}},
      {"x", "relayUrls", "wss://r", {"--relay-urls", "wss://r"}},
      {"x", "privateKey", "nsec1", {"--private-key", "nsec1"}},
      {"x", "webhookUrl", "https://w", {"--webhook-url", "https://w"}},
      {"x", "homeserver", "https://m", {"--homeserver", "https://m"}},
      {"x", "deviceName", "studio", {"--device-name", "studio"}},
      {"x", "webhookPath", "/hook", {"--webhook-path", "/hook"}},
      {"synology-chat", "incomingUrl", "https://s", {"--url", "https://s"}},
      {"slack", "incomingUrl", "https://s", {}},
      {"x", "accessToken", "at", {"--access-token", "at"}},
      {"x", "dmAllowlist", "a,b", {"--dm-allowlist", "a,b"}},
      {"x", "signalNumber", "+1555", {"--signal-number", "+1555"}},
      {"x", "audienceType", "app-url", {"--audience-type", "app-url"}},
      {"x", "groupChannels", "#a,#b", {"--group-channels", "#a,#b"}},
      {"x", "initialSyncLimit", "10", {"--initial-sync-limit", "10"}},
      {"x", "autoDiscoverChannels", "TrUe", {"--auto-discover-channels"}},
      {"x", "autoDiscoverChannels", "true", {"--auto-discover-channels"}},
      {"x", "autoDiscoverChannels", "false", {}},
      {"x", "autoDiscoverChannels", "yes", {}},
      {"x", "URL", "https://u", {}},
      {"x", "bot_token", "t", {}},
      {"x", "enabled", "true", {}},
      {"x", "dmPolicy", "pairing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.key + "=" + c.value);
    // An empty list means the setting has no place on the command line; it may still be written to
    // the file.
    EXPECT_EQ(map_channel_setting_to_cli_args(c.provider, SaveChannelSetting{c.key, c.value}), c.args);
  }
}

class ChannelConfigSave : public testing::Test {
 protected:
  // The PATH is cut down to the scratch bin and the system folders, so a lookup by name meets the
  // fake before a tool installed elsewhere on the machine.
  void SetUp() override {
    fs::path bin = env_.folder("bin");
    env_.set("PATH", bin.string() + ":/usr/bin:/bin");
    fake_.emplace(env_, bin);
  }

  fs::path folder() const { return env_.home() / ".tarnwick"; }
  fs::path config() const { return folder() / "tarnwick.json"; }
  std::vector<std::string> backups() const { return test::files_matching(folder().string(), "tarnwick.backup-*"); }

  // Calls the function directly, without a remote connection, so failures come back as a Result
  // whose error text can be compared. The app is made anew for each call and points at the scratch
  // home.
  Result<SaveChannelConfigResponse> save(const std::string& provider, std::vector<SaveChannelSetting> settings) {
    test::HomeApp app(env_.home());
    return save_tarnwick_channel_config(app, SaveChannelConfigRequest{provider, std::move(settings), std::nullopt});
  }

  test::ScratchEnvironment env_;
  // Optional because the fake needs the bin folder, which SetUp creates from env_. Being declared
  // after env_, it is destroyed before the scratch home it was built on.
  std::optional<test::FakeTarnwick> fake_;
};

// Backup names carry whole seconds since the epoch, so the clock is cut to the same unit. A save
// within the same second then still satisfies the inclusive bounds in the test below.
long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(ChannelConfigSave, RegistersWithTheToolThenWritesTheFileAndBacksUpTheOldOne) {
  fake_->answer_default({.out = "Added BlueBubbles account.\n"});
  // Three kinds of value in one request: serverUrl has a flag for this provider, password has
  // blanks inside and around it, and note is nothing but blanks.
  const json first = {{"providerId", "bluebubbles"},
                      {"settings", json::array({{{"key", "serverUrl"}, {"value", "http://h:1234"}},
                                                {{"key", "password"}, {"value", " p q "}},
                                                {{"key", "note"}, {"value", "  "}}})}};
  auto answer = test::invoke("save_tarnwick_channel_config", json{{"request", first}}.dump());
  ASSERT_EQ(answer.status, 0) << answer.out << answer.err;
  EXPECT_EQ(answer.out, R"({"ok":{"configPath":")" + config().string() +
                            R"(","backupPath":null,"providerId":"bluebubbles"}})"
                            "\n");
  // " p q " is trimmed to "p q" and stays one argument, inner blank included. The blank note adds
  // nothing.
  EXPECT_EQ(fake_->calls(),
            (Calls{{"channels", "add", "--channel", "bluebubbles", "--http-url", "http://h:1234", "--password", "p q"}}));
  // Compared as bytes, so indentation, alphabetical member order and the final line feed are all
  // pinned. The blank note is absent and enabled was added without being asked for. The same text
  // is later expected in the backup.
  const std::string written =
      "{\n"
      "  \"channels\": {\n"
      "    \"bluebubbles\": {\n"
      "      \"enabled\": true,\n"
      "      \"password\": \"p q\",\n"
      "      \"serverUrl\": \"http://h:1234\"\n"
      "    }\n"
      "  }\n"
      "}\n";
  EXPECT_EQ(read_file(config()), written);
  // New files and folders are for the owner alone, since the configuration holds passwords and
  // tokens.
  EXPECT_EQ(mode_of(config()), 0600u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_TRUE(backups().empty());

  // Loosens the mode so the second save can show two different rules: the rewritten file keeps the
  // 0644 it had, while the new backup gets 0600 whatever the source's mode was.
  fs::permissions(config(), fs::perms(0644));
  long long started = now_seconds();
  const json second = {{"providerId", "whatsapp"},
                       {"settings", json::array({{{"key", "dmPolicy"}, {"value", "pairing"}}})},
                       {"remote", nullptr}};
  answer = test::invoke("save_tarnwick_channel_config", json{{"request", second}}.dump());
  ASSERT_EQ(answer.status, 0) << answer.out << answer.err;
  std::smatch match;
  // The time in the backup name is not known beforehand, so the answer is matched by shape and
  // both paths are captured. The pattern also fixes the member order and the single line feed.
  const std::regex shape(R"re(\{"ok":\{"configPath":"([^"]*)","backupPath":"([^"]*)","providerId":"whatsapp"\}\}\n)re");
  ASSERT_TRUE(std::regex_match(answer.out, match, shape)) << answer.out;
  EXPECT_EQ(match[1].str(), config().string());
  const std::string backup = match[2].str();
  const std::string prefix = folder().string() + "/tarnwick.backup-";
  ASSERT_TRUE(backup.starts_with(prefix) && backup.ends_with(".json")) << backup;
  // stoll stops at the first character that is not a digit, so "1700000000.json" reads as
  // 1700000000 and the suffix needs no cutting.
  long long seconds = std::stoll(backup.substr(prefix.size()));
  EXPECT_GE(seconds, started);
  EXPECT_LE(seconds, now_seconds());
  EXPECT_EQ(backups(), std::vector<std::string>{backup});
  EXPECT_EQ(read_file(backup), written);
  EXPECT_EQ(mode_of(backup), 0600u);
  EXPECT_EQ(mode_of(config()), 0644u);
  // The bluebubbles entry survives a save that names only whatsapp: the settings are merged in,
  // not written over the whole document.
  EXPECT_EQ(json::parse(read_file(config())), json::parse(R"({"channels": {
      "bluebubbles": {"enabled": true, "password": "p q", "serverUrl": "http://h:1234"},
      "whatsapp": {"dmPolicy": "pairing", "enabled": true}}})"));
  EXPECT_EQ(fake_->calls().size(), 1u);  // whatsapp is not registered through the tool
}

// JSON5 allows a number to start with a plus sign, so reading +15550001 as a value could turn it
// into 15550001. The code 0042 is a similar trap, where a number would lose its leading zeros.
// Both have to stay strings in the file and unchanged on the command line.
TEST_F(ChannelConfigSave, APhoneNumberKeepsItsPlusInTheFileAndOnTheCommandLine) {
  fake_->answer_default({});
  auto saved = save("signal", {{"account", "+15550001"}, {"cliPath", "/usr/bin/signal-cli"}});
  ASSERT_TRUE(saved) << saved.error();
  auto telegram = save("telegram", {{"account", "+15550001"}, {"cliPath", "/usr/bin/signal-cli"}, {"code", "0042"}});
  ASSERT_TRUE(telegram) << telegram.error();
  // The same account setting reaches the tool for signal only; for telegram it is left out of the
  // call, yet the file checks below find it under both channels.
  EXPECT_EQ(fake_->calls(),
            (Calls{{"channels", "add", "--channel", "signal", "--signal-number", "+15550001", "--cli-path",
                    "/usr/bin/signal-cli"},
                   {"channels", "add", "--channel", "telegram", "--cli-path", "/usr/bin/signal-cli", "--code", "0042"}}));
  const json channels = json::parse(read_file(config()))["channels"];
  EXPECT_EQ(channels["signal"], json::parse(R"({"account":"+15550001","cliPath":"/usr/bin/signal-cli","enabled":true})"));
  EXPECT_EQ(channels["telegram"],
            json::parse(R"({"account":"+15550001","cliPath":"/usr/bin/signal-cli","code":"0042","enabled":true})"));
}

TEST_F(ChannelConfigSave, TheChannelsObjectTakesTheSettingsAndKeepsWhatTheyDoNotName) {
  fake_->answer_default({});
  struct Case {
    const char* label;
    // This is also what decides whether a backup is expected: text here must come back byte for
    // byte in the copy, and nullptr means there is nothing to copy.
    const char* before;  // nullptr: no file
    std::string provider;
    std::vector<SaveChannelSetting> settings;
    const char* after;
    // Only the calls this row adds. Empty means the tool did not run, either because no setting
    // gave a flag or because the provider registers without it.
    Calls calls;
  };
  const Case cases[] = {
      {"a blank value neither reaches the tool nor replaces the stored one",
       R"({"channels": {"telegram": {"botToken": "old", "enabled": false, "x": 1}}})", "telegram",
       {{"botToken", "   "}, {" dmPolicy ", " open "}},
       R"({"channels": {"telegram": {"botToken": "old", "dmPolicy": "open", "enabled": true, "x": 1}}})", {}},
      {"no settings: the tool does not run and only enabled is written", R"({"gateway": {"port": 1}})", "matrix", {},
       R"({"channels": {"matrix": {"enabled": true}}, "gateway": {"port": 1}})", {}},
      {"a channel list with a trailing comma; the same text elsewhere stays text", nullptr, "discord",
       {{"channels", "general, random,"}, {"guilds", "general, random,"}, {"token", "d"}},
       R"({"channels": {"discord": {"channels": ["general", "random"], "enabled": true,
            "guilds": "general, random,", "token": "d"}}})",
       {{"channels", "add", "--channel", "discord", "--token", "d"}}},
      {"a blank file is an empty document", " \n\t\n", "slack", {{"appToken", "xapp-1"}},
       R"({"channels": {"slack": {"appToken": "xapp-1", "enabled": true}}})",
       {{"channels", "add", "--channel", "slack", "--app-token", "xapp-1"}}},
      {"a list root is replaced", R"(["x"])", "irc", {{"nick", "bot"}},
       R"({"channels": {"irc": {"enabled": true, "nick": "bot"}}})", {}},
      {"what stands in the way becomes an object; JSON5 is read",
       "{channels: {teams: 'on', other: {enabled: true}}, // kept\n}", "teams", {{"appId", "a"}},
       R"({"channels": {"other": {"enabled": true}, "teams": {"appId": "a", "enabled": true}}})", {}},
      {"later settings win, enabled too, with typed values", nullptr, "nostr",
       {{"relayUrls", "wss://a"}, {"relayUrls", "wss://b"}, {"enabled", "FALSE"}, {"autoDiscoverChannels", "True"},
        {"limits", "{depth: 2}"}, {"initialSyncLimit", "10"}},
       R"({"channels": {"nostr": {"autoDiscoverChannels": true, "enabled": false, "initialSyncLimit": 10,
            "limits": {"depth": 2}, "relayUrls": "wss://b"}}})",
       {{"channels", "add", "--channel", "nostr", "--relay-urls", "wss://a", "--relay-urls", "wss://b",
         "--auto-discover-channels", "--initial-sync-limit", "10"}}},
      {"a switch that is not on is stored as typed", nullptr, "mattermost", {{"autoDiscoverChannels", "maybe"}},
       R"({"channels": {"mattermost": {"autoDiscoverChannels": "maybe", "enabled": true}}})", {}},
      {"an id is only trimmed: blanks and slashes stay one argument and one member", nullptr, " my chan/x ",
       {{"token", "t"}}, R"({"channels": {"my chan/x": {"enabled": true, "token": "t"}}})",
       {{"channels", "add", "--channel", "my chan/x", "--token", "t"}}},
      {"webchat and zalouser register without the tool", nullptr, "zalouser", {{"token", "z"}},
       R"({"channels": {"zalouser": {"enabled": true, "token": "z"}}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the previous row's configuration along with its backups, so each row starts from its
    // own document or from none.
    fs::remove_all(folder());
    if (c.before) write_file(config(), c.before, fs::perms(0600));
    // The fake's log is not reset between rows. The first two rows add no call, so discord starts
    // at 0 and slack at 1; the slice below then holds just this row's calls.
    const std::size_t calls_before = fake_->calls().size();
    auto saved = save(c.provider, c.settings);
    ASSERT_TRUE(saved) << saved.error();
    // The answer gives the id without outer blanks, so " my chan/x " comes back as "my chan/x",
    // the same name the file uses as its member.
    EXPECT_EQ(encode(*saved), (ordered_json{{"configPath", config().string()},
                                            {"backupPath", saved->backup_path ? json(*saved->backup_path) : json()},
                                            {"providerId", trimmed(c.provider)}}));
    EXPECT_EQ(json::parse(read_file(config())), json::parse(c.after));
    // Has to be fatal: the next check dereferences backup_path whenever the row started with a
    // file.
    ASSERT_EQ(saved->backup_path.has_value(), c.before != nullptr);
    if (c.before) {
      EXPECT_EQ(read_file(*saved->backup_path), c.before);
    }
    Calls calls = fake_->calls();
    EXPECT_EQ(Calls(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end()), c.calls);
  }
}

TEST_F(ChannelConfigSave, AToolThatFailsOrIsMissingDoesNotStopTheSaveNorShowItsArguments) {
  // The tool repeats the token in its own error output, so a save that passed that output on would
  // leak it. Exit code 2 must not turn the answer into an error either.
  fake_->answer_default({.out = "Error: unknown channel\n", .err = "token rejected: s3cret-token\n", .exit = 2});
  const json request = {{"providerId", "telegram"},
                        {"settings", json::array({{{"key", "botToken"}, {"value", "s3cret-token"}}})}};
  auto answer = test::invoke("save_tarnwick_channel_config", json{{"request", request}}.dump());
  EXPECT_EQ(answer.out, R"({"ok":{"configPath":")" + config().string() +
                            R"(","backupPath":null,"providerId":"telegram"}})"
                            "\n");
  // The log may mention that the tool failed, but the secret must appear neither from the tool's
  // output nor from the arguments it was given.
  EXPECT_EQ(answer.err.find("s3cret-token"), std::string::npos) << answer.err;
  EXPECT_EQ(fake_->calls(), (Calls{{"channels", "add", "--channel", "telegram", "--bot-token", "s3cret-token"}}));

  // From here on there is no tool to start at all, which is a different failure from one that runs
  // and exits with 2.
  fs::remove(fake_->tool());
  auto saved = save("telegram", {{"botToken", "other"}});
  ASSERT_TRUE(saved) << saved.error();
  // The first save wrote the file although the tool failed, so the second one finds it and has to
  // back it up.
  ASSERT_TRUE(saved->backup_path);
  EXPECT_EQ(json::parse(read_file(config())),
            json::parse(R"({"channels": {"telegram": {"botToken": "other", "enabled": true}}})"));
}

TEST_F(ChannelConfigSave, AValueTextThatWouldNestTheFileDeeperThanTheLimitStaysAText) {
  fake_->answer_default({});
  // channels.<provider> is the third level: 253 levels of value make a file of 256.
  struct Case {
    std::size_t value_levels;
    bool json_value;
  };
  // The cases sit on both sides of the limit. The root object, channels and telegram take three
  // levels, so 253 more give 256 and the value is stored as nested lists; 254 would give 257 and
  // the text is kept as a string. The case of 20000 shows that the same fallback holds far past
  // the limit.
  const Case cases[] = {{253, true}, {254, false}, {20000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value_levels);
    // N opening brackets followed by N closing ones are valid JSON nested N deep, so only the
    // depth can decide whether the text is parsed.
    const std::string text = std::string(c.value_levels, '[') + std::string(c.value_levels, ']');
    // All cases save to the same file. The second save therefore has to read back the 256 levels
    // the first one wrote, so the limit for reading must not be lower than the one for writing.
    ASSERT_TRUE(save("telegram", {{"allowFrom", text}}));
    json stored = json::parse(test::read_file(config()))["channels"]["telegram"]["allowFrom"];
    EXPECT_EQ(stored, c.json_value ? json::parse(text) : json(text));
  }
}

TEST_F(ChannelConfigSave, RefusalsAndUnreadableFilesLeaveEverythingAsItWas) {
  // The token would give a flag, so the empty call list at the end also shows that a blank id is
  // refused before the tool is considered.
  auto blank = save(" \t", {{"token", "t"}});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error(), "providerId is required");
  EXPECT_FALSE(fs::exists(folder()));

  // Neither JSON nor JSON5, since the brackets never close. Unlike a blank file, it is not taken
  // for an empty document: replacing it would destroy what the user had.
  const std::string broken = "{channels: [\n";
  write_file(config(), broken, fs::perms(0600));
  // Even a save without settings has to read the file first, as it would still set enabled.
  auto unreadable = save("telegram", {});
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(),
            "failed to parse existing config '" + config().string() + "': unsupported JSON/JSON5 format");
  EXPECT_EQ(read_file(config()), broken);
  // No backup either: the refusal comes before a copy is made, so repeated attempts do not pile up
  // files.
  EXPECT_TRUE(backups().empty());
  EXPECT_TRUE(fake_->calls().empty());

  // settings has to be present, even if empty, whereas remote may be left out as in the first
  // request above. Decoding fails before the id or the broken file is looked at.
  auto missing = test::invoke("save_tarnwick_channel_config", R"({"request":{"providerId":"telegram"}})");
  EXPECT_EQ(missing.out,
            R"({"error":"invalid args `request` for command `save_tarnwick_channel_config`: missing field `settings`"})"
            "\n");
}

}  // namespace
}  // namespace studio
