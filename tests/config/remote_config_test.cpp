// The configuration store on a real SSH host (the throwaway sshd and its test
// account): what the host's files hold afterwards, their modes, the host's
// backup copies, the answers of the commands, and every failure text.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "config/config_sanitize.hpp"
#include "config/remote_config.hpp"
#include "config/config_store.hpp"
#include "config/security_repair.hpp"
#include "config/tools_config.hpp"
#include "config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::mode_of;
using test::read_file;
using test::key_connection;
using test::test_sshd;
using test::write_account_file;

// The same key login that key_connection() gives, in the JSON form the commands take. The caller
// gets an object of its own, so a test may erase or change fields, as the port and password cases
// do.
ordered_json connection_json() {
  const auto& sshd = test_sshd();
  ordered_json connection = ordered_json::object();
  connection["host"] = sshd.host;
  connection["port"] = sshd.port;
  connection["username"] = sshd.user;
  connection["authMethod"] = "ssh";
  connection["sshPrivateKey"] = sshd.key_text;
  return connection;
}

// Works in the home folder of a real account, not in a scratch one, so the tests built on it have
// to clear the state they leave there. The helpers read the host's files directly through the file
// system, which needs the sshd to run on this machine.
class RemoteConfig : public testing::Test {
 protected:
  // Clearing before the test as well as after it covers a run that was broken off before its
  // TearDown.
  void SetUp() override { test::remove_account_path(".tarnwick"); }
  // The members are destroyed after TearDown, so account_ is still held while the folder is
  // removed.
  void TearDown() override { test::remove_account_path(".tarnwick"); }

  fs::path folder() const { return fs::path(test_sshd().home) / ".tarnwick"; }
  fs::path config() const { return folder() / "tarnwick.json"; }
  // Sorted, so that the result can be compared with an expected list whatever order the folder
  // yields.
  std::vector<std::string> backups() const {
    auto found = test::files_matching(folder().string(), "tarnwick.backup-*.json");
    std::sort(found.begin(), found.end());
    return found;
  }

  test::AccountLock account_;  // ~/.tarnwick and ~/bin/tarnwick are the account's only copies
  test::ScratchEnvironment env_;
};

TEST_F(RemoteConfig, ReadsTheFileTrimmedOrNothingWhenThereIsNone) {
  // An empty content means that no file is written. An empty text means a successful read that
  // found nothing, which is not the same as an error.
  struct Case {
    const char* label;
    std::optional<std::string> content;
    std::optional<std::string> text;
  };
  // A blank file and one that holds just the marker both count as no configuration. The last case
  // shows that trimming takes the outer white space and leaves the JSON5 text unparsed.
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"blank file", " \n\n", std::nullopt},
      {"only the not-found marker", "__TARNWICK_CONFIG_NOT_FOUND__\n", std::nullopt},
      {"a document", "\n {a: 1} \n", "{a: 1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without this the "no file" case would depend on its place in the table, since it writes
    // nothing itself.
    test::remove_account_path(".tarnwick");
    if (c.content) write_account_file(".tarnwick/tarnwick.json", *c.content, 0600);
    EXPECT_EQ(load_remote_tarnwick_config_json_from_connection(key_connection()),
              Result<std::optional<std::string>>(c.text));
  }
}

TEST_F(RemoteConfig, ReadFailuresSayWhy) {
  auto no_host = key_connection();
  // Blanks alone count as a missing host, so the answer is about the field and not about a failed
  // connection.
  no_host.host = "  ";
  EXPECT_EQ(load_remote_tarnwick_config_json_from_connection(no_host),
            Result<std::optional<std::string>>(fail("remote host is required")));
  auto no_user = key_connection();
  no_user.username = "";
  EXPECT_EQ(load_remote_tarnwick_config_json_from_connection(no_user),
            Result<std::optional<std::string>>(fail("remote username is required")));

  // Mode 0000 takes the read permission from the owner too, so cat on the host fails and its own
  // words end up in the error. This works because the account is not root, which would read the
  // file regardless.
  write_account_file(".tarnwick/tarnwick.json", "{}", 0000);
  EXPECT_EQ(load_remote_tarnwick_config_json_from_connection(key_connection()),
            Result<std::optional<std::string>>(fail("remote command failed with exit code 1: cat: " +
                                                    config().string() + ": Permission denied")));
}

TEST_F(RemoteConfig, AWriteCreatesOwnerOnlyFilesAndTheHostKeepsABackupOfTheOldOne) {
  // The note holds characters a shell would expand or treat as quotes, and x looks like a
  // here-document delimiter. Both must arrive as plain text: neither may be evaluated, nor end the
  // document early.
  const std::string first = "{\n  \"note\": \"$HOME `id` '\\\"'\",\n  \"x\": \"__TARNWICK_REMOTE_CONFIG_1__\"\n}\n";
  auto written = write_remote_tarnwick_config_json(key_connection(), first);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->config_path, config().string());
  EXPECT_EQ(written->backup_path, std::nullopt);
  EXPECT_EQ(read_file(config()), first + "\n");  // the here-document adds its line feed
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(config()), 0600u);

  // An existing file keeps its mode; its copy is the owner's alone.
  ASSERT_EQ(::chmod(config().c_str(), 0644), 0);
  // The backup's name carries the time in whole seconds. Taking the clock before and after the
  // write gives the range in which that number must lie; equal bounds are fine when the write
  // stays within one second.
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto second = write_remote_tarnwick_config_json(key_connection(), "{}\n");
  auto after = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(second) << second.error();
  // The path is dereferenced from here on, so a missing backup has to end the test now.
  ASSERT_TRUE(second->backup_path);
  std::string prefix = folder().string() + "/tarnwick.backup-";
  ASSERT_TRUE(second->backup_path->starts_with(prefix)) << *second->backup_path;
  // What follows the prefix is a number and then ".json"; stoll stops at the first character that
  // is no digit, so the ending needs no cutting off.
  long long seconds = std::stoll(second->backup_path->substr(prefix.size()));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(backups(), std::vector<std::string>{*second->backup_path});
  EXPECT_EQ(read_file(*second->backup_path), first + "\n");
  EXPECT_EQ(mode_of(*second->backup_path), 0600u);
  // One line feed belongs to the text that was passed in and the other is added by the write,
  // which does not check whether the text already ends with one.
  EXPECT_EQ(read_file(config()), "{}\n\n");
  EXPECT_EQ(mode_of(config()), 0644u);
}

TEST_F(RemoteConfig, AStepOfTheWriteThatFailsFailsTheWrite) {
  // Start and end of the message are compared separately, because the middle holds paths and
  // quoting from the host's tools. An empty file_after means that the file's content is not
  // checked for that case.
  struct Case {
    const char* label;
    std::function<void()> prepare;
    std::string error_start;
    std::string error_end;
    std::optional<std::string> file_after;
  };
  // Each case stops the script at a different command: mkdir, cp, then mktemp. Mode 0200 lets the
  // owner write but not read, so the copy is what fails, and the old text must survive because no
  // backup of it exists.
  const Case cases[] = {
      {"the folder is a plain file", [] { write_account_file(".tarnwick", "not a folder", 0600); },
       "failed to write remote tarnwick config (exit code: 1): mkdir: cannot create directory", "File exists",
       std::nullopt},
      {"the backup cannot be copied",
       [] { write_account_file(".tarnwick/tarnwick.json", "{\"old\": 1}\n", 0200); },
       "failed to write remote tarnwick config (exit code: 1): cp: ", "Permission denied",
       "{\"old\": 1}\n"},
      {"the linked file's folder is missing",
       [this] {
         // A folder left over from elsewhere would let the write succeed, so its absence is made
         // certain first.
         test::remove_account_path("studio-missing");
         // The placeholder exists to bring the .tarnwick folder into being, without which the link
         // could not be created.
         write_account_file(".tarnwick/placeholder", "", 0600);
         // The link dangles on purpose. The failure comes from mktemp, which shows that the new
         // file is created in the folder of the link's target and not in .tarnwick, which does
         // exist.
         fs::create_symlink(test_sshd().home + "/studio-missing/c.json", folder() / "tarnwick.json");
       },
       "failed to write remote tarnwick config (exit code: 1): mktemp: ", "No such file or directory", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the plain file of the first case as well as a folder, so the next case can build its
    // own state.
    test::remove_account_path(".tarnwick");
    c.prepare();
    auto written = write_remote_tarnwick_config_json(key_connection(), "{\"new\": true}\n");
    ASSERT_FALSE(written) << written->config_path;
    EXPECT_TRUE(written.error().starts_with(c.error_start)) << written.error();
    EXPECT_TRUE(written.error().ends_with(c.error_end)) << written.error();
    if (c.file_after) {
      EXPECT_EQ(read_file(config()), *c.file_after);
    }
  }
}

TEST_F(RemoteConfig, AReadOnlyFileIsReplacedWholeAndKeepsItsMode) {
  // Mode 0400 would stop a write into the file itself. Renaming a new file over it needs write
  // permission on the folder, so the save still works, and the read permission is enough for the
  // backup.
  write_account_file(".tarnwick/tarnwick.json", "{\"old\": 2}\n", 0400);
  auto written = write_remote_tarnwick_config_json(key_connection(), "{\"new\": true}");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(config()), "{\"new\": true}\n");
  EXPECT_EQ(mode_of(config()), 0400u);
  ASSERT_TRUE(written->backup_path);
  EXPECT_EQ(read_file(*written->backup_path), "{\"old\": 2}\n");
}

// A configuration of about 3 MB, told apart by its writer.
std::string big_document(int writer) {
  json document = json::object();
  document["writer"] = writer;
  json& filler = document["filler"];
  // 3000 values of 1000 characters make up the size. The letter changes from key to key and
  // repeats after 26, so k0 and k26 are both filled with 'a'. Such a size gives writes time to
  // overlap and makes a mixed file noticeable.
  for (int i = 0; i < 3000; ++i) filler["k" + std::to_string(i)] = std::string(1000, static_cast<char>('a' + i % 26));
  return config_document_text(document).value();
}

TEST_F(RemoteConfig, WritesThatMeetLeaveOneWholeFileAndWholeBackups) {
  // The number -1 marks the starting file, which no writer thread uses, so a backup of it can be
  // recognised later.
  write_account_file(".tarnwick/tarnwick.json", big_document(-1), 0600);
  constexpr int kWriters = 20;
  std::vector<std::string> texts;
  for (int i = 0; i < kWriters; ++i) texts.push_back(big_document(i));
  // The slots exist before the threads start and each thread fills its own, so no lock is needed.
  // The optional keeps an answer that was never given apart from one that is an error.
  std::vector<std::optional<Result<RemoteConfigWrite>>> answers(kWriters);
  std::vector<std::thread> writers;
  // Not through a save: these stand for separate programs, which no lock of this one serialises.
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] { answers[i] = write_remote_tarnwick_config_json(key_connection(), texts[i]); });
  // The answers may be read only after the joins, which also make the threads' results visible
  // here.
  for (auto& writer : writers) writer.join();

  // Single writes may fail when so many connections meet; the test asks for at least one success
  // and then holds the file to the writers that reported one.
  std::set<int> succeeded;
  for (int i = 0; i < kWriters; ++i) {
    ASSERT_TRUE(answers[i]);
    if (*answers[i]) succeeded.insert(i);
  }
  ASSERT_FALSE(succeeded.empty());
  const std::string file = read_file(config());
  // With exceptions switched off, a text that does not parse gives a discarded value, which the
  // assertion can report.
  json document = json::parse(file, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << "the file does not parse";
  // The writer's number inside the file tells whose text won. A number outside the set would mean
  // that a write which reported failure had replaced the file after all.
  const int last = document["writer"].get<int>();
  EXPECT_TRUE(succeeded.contains(last)) << last;
  // Comparing the whole text catches a file that parses but was put together from two writers.
  EXPECT_EQ(file, texts[last] + "\n");
  for (const auto& backup : backups()) {
    SCOPED_TRACE(backup);
    json copy = json::parse(read_file(backup), nullptr, false);
    ASSERT_FALSE(copy.is_discarded()) << "a backup does not parse";
    // A backup may hold the starting file or the text of an earlier writer. The first was put
    // there directly and has no added line feed; writer 7's text, for example, must equal texts[7]
    // plus one.
    EXPECT_EQ(read_file(backup), copy["writer"].get<int>() < 0 ? big_document(-1) : texts[copy["writer"].get<int>()] + "\n");
  }
  // The new files of the writers were all renamed into place.
  for (const auto& entry : fs::directory_iterator(folder()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tarnwick.")) << entry.path();
}

TEST_F(RemoteConfig, SavesOfOneProgramToOneHostTakeTurnsAndKeepEveryKey) {
  write_account_file(".tarnwick/tarnwick.json", big_document(-1), 0600);
  constexpr int kSavers = 20;
  // Every slot starts as an error, so a saver that never stored its answer fails the check after
  // the joins.
  std::vector<Result<SaveToolsConfigResponse>> answers(kSavers, fail(std::string("not run")));
  std::vector<std::thread> savers;
  for (int i = 0; i < kSavers; ++i)
    savers.emplace_back([&, i] {
      // Each thread has an app object of its own, so whatever makes the saves take turns cannot
      // depend on a shared one.
      test::HomeApp app(env_.home());
      // A save reads the host's file, adds its setting and writes the whole document back. If two
      // of them overlapped, the later write would drop the other's key, so each saver uses a
      // different one.
      answers[i] = save_tarnwick_tools_config(
          app, SaveToolsConfigRequest{"brave", {{"brave.k" + std::to_string(i), "v" + std::to_string(i)}},
                                      key_connection()});
    });
  for (auto& saver : savers) saver.join();
  for (const auto& answer : answers) EXPECT_TRUE(answer) << answer.error();

  json document = json::parse(read_file(config()));
  // The large filler was not part of any request, so its full count shows that saves carry over
  // what they do not know.
  EXPECT_EQ(document["filler"].size(), 3000u);
  // The provider's prefix is dropped on the way in: the setting brave.k3 is stored as k3 under
  // webSearch.
  const json& web_search = document["plugins"]["entries"]["brave"]["config"]["webSearch"];
  for (int i = 0; i < kSavers; ++i) {
    SCOPED_TRACE(i);
    // The null default turns a lost key into a failed comparison for that index, and the loop goes
    // on to show the others.
    EXPECT_EQ(web_search.value("k" + std::to_string(i), json()), "v" + std::to_string(i));
  }
  for (const auto& backup : backups()) {
    SCOPED_TRACE(backup);
    EXPECT_FALSE(json::parse(read_file(backup), nullptr, false).is_discarded());
  }
}

TEST_F(RemoteConfig, AHostsFileNestedDeeperThanTheLimitIsRefusedAndLeftAsItWas) {
  // The column in the expected message follows from the text's shape: a level takes five
  // characters, so 256 levels fill 1280 columns and the next bracket stands at 1281.
  const std::string deep = test::nested_objects_text(100000);
  write_account_file(".tarnwick/tarnwick.json", deep, 0600);
  // The JSON5 reader names the bracket that opens level 257.
  const std::string refused =
      R"({"error":"failed to parse remote tarnwick config: nested deeper than 256 levels at line 1, column 1281"})"
      "\n";
  // The snapshot takes the connection's fields directly in its request, whereas the save further
  // down nests them under "remote".
  ordered_json snapshot = connection_json();
  snapshot["modelProviderIds"] = ordered_json::array();
  snapshot["channelProviderIds"] = ordered_json::array();
  snapshot["toolProviderIds"] = {"brave"};
  auto answered = invoke("load_tarnwick_remote_setup_snapshot", ordered_json{{"request", snapshot}}.dump());
  EXPECT_EQ(answered.out, refused);
  EXPECT_EQ(answered.status, 1);

  ordered_json save = {{"providerId", "brave"}, {"settings", ordered_json::array()}, {"remote", connection_json()}};
  // The save has to read the existing file before it can merge into it, so it stops with the same
  // error as the snapshot.
  EXPECT_EQ(invoke("save_tarnwick_tools_config", ordered_json{{"request", save}}.dump()).out, refused);
  EXPECT_EQ(read_file(config()), deep);
  // No backup means that the write script was not reached; it copies an existing file before
  // replacing it.
  EXPECT_TRUE(backups().empty());

  // At the limit the same document is read.
  write_account_file(".tarnwick/tarnwick.json", test::nested_objects_text(256), 0600);
  EXPECT_TRUE(invoke("load_tarnwick_remote_setup_snapshot", ordered_json{{"request", snapshot}}.dump())
                  .out.starts_with(R"({"ok":{"configPath":"~/.tarnwick/tarnwick.json","configExists":true,)"));
}

TEST_F(RemoteConfig, SanitisingWritesOnlyWhenSomethingChanges) {
  const std::string gateway_only =
      "{\n  \"gateway\": {\n    \"bind\": \"loopback\",\n    \"mode\": \"local\",\n    \"port\": 18789\n  }\n}\n\n";
  // With no file on the host, sanitising creates one that holds just the gateway defaults, and
  // there is nothing to back up.
  ASSERT_EQ(sanitize_remote_tarnwick_config(key_connection()), Result<void>());
  EXPECT_EQ(read_file(config()), gateway_only);
  EXPECT_TRUE(backups().empty());

  // Mode, bind and port are all present, so nothing is rewritten even though bind and port differ
  // from the defaults. The comment and the single quotes would be lost if the document were parsed
  // and written out again.
  const std::string complete = "// kept\n{gateway: {mode: 'local', bind: 'lan', port: 1}}\n";
  write_account_file(".tarnwick/tarnwick.json", complete, 0600);
  ASSERT_EQ(sanitize_remote_tarnwick_config(key_connection()), Result<void>());
  EXPECT_EQ(read_file(config()), complete);
  EXPECT_TRUE(backups().empty());

  // Three changes at once: accept_tos is dropped, the mode goes from remote to local, and the
  // missing bind and port are filled in. The outcome equals the file made from nothing, now with
  // one backup.
  write_account_file(".tarnwick/tarnwick.json", "{\"accept_tos\": true, \"gateway\": {\"mode\": \"remote\"}}", 0600);
  ASSERT_EQ(sanitize_remote_tarnwick_config(key_connection()), Result<void>());
  EXPECT_EQ(read_file(config()), gateway_only);
  EXPECT_EQ(backups().size(), 1u);

  write_account_file(".tarnwick/tarnwick.json", "{gateway: ", 0600);
  auto broken = sanitize_remote_tarnwick_config(key_connection());
  ASSERT_FALSE(broken);
  // Here the reason comes from the strict JSON parser, unlike in the tools save and the snapshot,
  // which report the JSON5 reader's words.
  EXPECT_TRUE(broken.error().starts_with("failed to parse remote tarnwick config: [json.exception.parse_error"))
      << broken.error();
}

TEST_F(RemoteConfig, TheToolsSaveWritesTheHostsFileAndReportsItsPaths) {
  ordered_json request = {{"providerId", "tavily"},
                          {"settings", ordered_json::array({{{"key", "tavily.apiKey"}, {"value", "tvly-1"}}})},
                          {"remote", connection_json()}};
  std::string args = ordered_json{{"request", request}}.dump();
  auto first = invoke("save_tarnwick_tools_config", args);
  EXPECT_EQ(first.out, R"({"ok":{"configPath":")" + config().string() +
                           R"(","backupPath":null,"providerId":"tavily"}})"
                           "\n");
  EXPECT_EQ(mode_of(config()), 0600u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  // Kept so that the backup of the second save can be compared with the exact bytes of the first.
  std::string first_file = read_file(config());
  EXPECT_EQ(json::parse(first_file)["plugins"]["entries"]["tavily"]["config"]["webSearch"]["apiKey"], "tvly-1");

  // The same arguments again: unlike sanitising, this save writes and makes a backup even when the
  // settings are already there.
  auto second = invoke("save_tarnwick_tools_config", args);
  std::smatch match;
  // The backup's path contains a time that is not known beforehand, so the answer is matched by a
  // pattern and both paths are captured for the checks below.
  std::regex answer(R"re(\{"ok":\{"configPath":"([^"]*)","backupPath":"([^"]*)","providerId":"tavily"\}\}\n)re");
  ASSERT_TRUE(std::regex_match(second.out, match, answer)) << second.out;
  EXPECT_EQ(match[1].str(), config().string());
  EXPECT_EQ(backups(), std::vector<std::string>{match[2].str()});
  EXPECT_EQ(read_file(match[2].str()), first_file);
  EXPECT_EQ(mode_of(match[2].str()), 0600u);

  test::remove_account_path(".tarnwick");
  // With a plain file in place of the folder, the read finds no configuration and lets the save go
  // on; mkdir in the write step is what fails.
  write_account_file(".tarnwick", "a plain file", 0600);
  auto refused = invoke("save_tarnwick_tools_config", args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.starts_with(
      R"({"error":"failed to write remote tarnwick config (exit code: 1): mkdir: cannot create directory)"))
      << refused.out;
  EXPECT_EQ(read_file(folder()), "a plain file");
}

TEST_F(RemoteConfig, TheToolsSaveRefusesARemoteFileItCannotRead) {
  write_account_file(".tarnwick/tarnwick.json", "{tools: ", 0600);
  // The reported column counts the trimmed text: "{tools:" has seven characters, so the input ends
  // at column 8. The blank at the end of the file is not counted.
  ordered_json request = {{"providerId", "brave"}, {"settings", ordered_json::array()}, {"remote", connection_json()}};
  EXPECT_EQ(invoke("save_tarnwick_tools_config", ordered_json{{"request", request}}.dump()).out,
            R"({"error":"failed to parse remote tarnwick config: unexpected end of input at line 1, column 8"})" "\n");
  EXPECT_EQ(read_file(config()), "{tools: ");
  EXPECT_TRUE(backups().empty());
}

TEST_F(RemoteConfig, TheRemoteSnapshotAnswersTheWholeRecord) {
  ordered_json request = connection_json();
  request["modelProviderIds"] = {"openai"};
  request["channelProviderIds"] = {"telegram"};
  request["toolProviderIds"] = {"brave"};
  std::string args = ordered_json{{"request", request}}.dump();
  // The complete answer for a host without a file: single values are null, lists and maps are
  // empty, and no field is left out. It is also the base for the list case further down.
  const std::string empty =
      R"({"ok":{"configPath":"~/.tarnwick/tarnwick.json","configExists":false,"primaryModelRef":null,)"
      R"("modelProviderId":null,"modelSelectedIds":[],"modelAuthModeByProvider":{},"modelBaseUrlByProvider":{},)"
      R"("modelHasCredentialByProvider":{},"modelIdsByProvider":{},"channelProviderId":null,)"
      R"("channelSettingsByProvider":{},"toolProviderId":null,"toolSettingsByProvider":{}}})"
      "\n";
  EXPECT_EQ(invoke("load_tarnwick_remote_setup_snapshot", args).out, empty);

  write_account_file(".tarnwick/tarnwick.json",
                     "{agents: {defaults: {model: {primary: 'openai/gpt-5'}}},\n"
                     " models: {providers: {openai: {apiKey: 'sk', models: ['gpt-5']}}},\n"
                     " channels: {telegram: {botToken: 't'}},\n"
                     " plugins: {entries: {brave: {config: {webSearch: {apiKey: 'b', mode: 'web'}}}}},}\n",
                     0600);
  // The model's key is reported just as a true flag, while channel and tool settings come back
  // with their values. The reference openai/gpt-5 is split into provider and model, and brave's
  // mode regains its prefix although apiKey has none.
  EXPECT_EQ(invoke("load_tarnwick_remote_setup_snapshot", args).out,
            R"({"ok":{"configPath":"~/.tarnwick/tarnwick.json","configExists":true,"primaryModelRef":"openai/gpt-5",)"
            R"("modelProviderId":"openai","modelSelectedIds":["gpt-5"],"modelAuthModeByProvider":{},)"
            R"("modelBaseUrlByProvider":{},"modelHasCredentialByProvider":{"openai":true},)"
            R"("modelIdsByProvider":{"openai":["gpt-5"]},"channelProviderId":"telegram",)"
            R"("channelSettingsByProvider":{"telegram":{"botToken":"t"}},"toolProviderId":"brave",)"
            R"("toolSettingsByProvider":{"brave":{"apiKey":"b","brave.mode":"web"}}}})"
            "\n");

  write_account_file(".tarnwick/tarnwick.json", "[1, 2]", 0600);
  std::string list_root = empty;
  // The replaced text, "configExists":false with its quotes, is exactly 20 characters long. A file
  // whose root is a list therefore counts as existing but yields no settings.
  list_root.replace(list_root.find("\"configExists\":false"), 20, "\"configExists\":true");
  EXPECT_EQ(invoke("load_tarnwick_remote_setup_snapshot", args).out, list_root);

  write_account_file(".tarnwick/tarnwick.json", "{a: }", 0600);
  EXPECT_EQ(invoke("load_tarnwick_remote_setup_snapshot", args).out,
            R"({"error":"failed to parse remote tarnwick config: unexpected character '}' at line 1, column 5"})" "\n");

  // With the host gone, the request fails while its arguments are decoded, so the answer names the
  // field and the command.
  request.erase("host");
  auto missing = invoke("load_tarnwick_remote_setup_snapshot", ordered_json{{"request", request}}.dump());
  EXPECT_EQ(missing.out,
            R"({"error":"invalid args `request` for command `load_tarnwick_remote_setup_snapshot`: missing field `host`"})"
            "\n");
}

// Inherits the account lock and the clearing of .tarnwick, and adds a shell script in the
// account's bin folder that plays the runtime's tool.
class RemoteRepair : public RemoteConfig {
 protected:
  // A stand-in runtime tool on the host, logging each call's arguments.
  void install_tool(const std::string& body) {
    // The log lies outside .tarnwick, so the fixture's clearing does not reach it. Removing it
    // here makes calls() report this tool's calls alone.
    test::remove_account_path("tarnwick-calls.log");
    // The line that logs comes before the body, so a call is recorded even when the body exits
    // with an error. The file needs mode 0755 to be run as a command.
    write_account_file("bin/tarnwick", "#!/bin/sh\necho \"$*\" >> \"$HOME/tarnwick-calls.log\"\n" + body, 0755);
  }
  std::string calls() const { return read_file(test_sshd().home + "/tarnwick-calls.log"); }
};

TEST_F(RemoteRepair, AnswersWhatTheHostsAuditPrintedOrWhyItFailed) {
  struct Case {
    const char* label;
    std::string tool;
    Result<RepairTarnwickSecurityResponse> answer;
    std::string calls;
  };
  // The log holds a call's arguments joined by blanks, one call to a line, so deep + plain also
  // fixes the order of the two audits.
  const std::string deep = "security audit --deep --fix --json\n";
  const std::string plain = "security audit --fix --json\n";
  // Blank standard output becomes no output at all, and the warnings on standard error are not put
  // in its place. When both audits fail, the two runs' texts are joined and then trimmed, so " out
  // " printed twice reads "out \n out", and the same goes for err.
  const Case cases[] = {
      {"deep audit", "printf '  {\"summary\": {\"critical\": 1}}\\n'\n",
       RepairTarnwickSecurityResponse{true, "Remote security repair applied.", "  {\"summary\": {\"critical\": 1}}\n"},
       deep},
      {"plain audit after a failing deep one",
       "case \"$*\" in *--deep*) echo 'no deep' >&2; exit 2;; esac\necho fixed\n",
       RepairTarnwickSecurityResponse{true, "Remote security repair applied.", "fixed\n"}, deep + plain},
      {"blank output", "printf ' \\n\\n'\necho 'only warnings' >&2\n",
       RepairTarnwickSecurityResponse{true, "Remote security repair applied.", std::nullopt}, deep},
      {"both fail with output", "echo ' out '; echo ' err ' >&2; exit 3\n",
       fail("failed to run remote Tarnwick security repair (exit code: 3). out \n out\nerr \n err"), deep + plain},
      {"both fail silently", "exit 1\n", fail("failed to run remote Tarnwick security repair (exit code: 1)"),
       deep + plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    install_tool(c.tool);
    auto repaired = repair_tarnwick_security_config_impl(RepairTarnwickSecurityRequest{key_connection()});
    // Both sides must agree on success first; the branches below read the value or the error of
    // each.
    ASSERT_EQ(repaired.has_value(), c.answer.has_value()) << (repaired ? repaired->message : repaired.error());
    if (repaired) {
      EXPECT_EQ(encode(*repaired), encode(*c.answer));
    } else {
      EXPECT_EQ(repaired.error(), c.answer.error());
    }
    EXPECT_EQ(calls(), c.calls);
  }
}

TEST_F(RemoteRepair, TheCommandRepairsTheNamedHostAndAPortlessRecordReachesIt) {
  install_tool("echo '{\"ok\":true}'\n");
  // 22 first, then the fallback ports, among them the test sshd's, which the
  // user has met before on its own port.
  const auto& sshd = test_sshd();
  // Known hosts on a port other than 22 are listed as [host]:port, so this entry vouches for the
  // sshd's key on its own port and for no other.
  test::write_file(env_.home() / ".ssh" / "known_hosts",
                   test::known_hosts_line("[" + sshd.host + "]:" + std::to_string(sshd.port), sshd.host_key_pub),
                   fs::perms(0600));
  ordered_json remote = connection_json();
  // Without the port, the repair has to find the sshd among the ports it tries.
  remote.erase("port");
  auto answer = invoke("repair_tarnwick_security_config_with_request",
                       ordered_json{{"request", {{"remote", remote}}}}.dump());
  EXPECT_EQ(answer.out,
            R"({"ok":{"success":true,"message":"Remote security repair applied.","output":"{\"ok\":true}\n"}})" "\n");

  remote = connection_json();
  remote["authMethod"] = "password";
  // The wrong password must end the repair at the login, and the message passes on which methods
  // the server would still accept.
  remote["password"] = "not-the-password";
  auto refused = invoke("repair_tarnwick_security_config_with_request",
                        ordered_json{{"request", {{"remote", remote}}}}.dump());
  EXPECT_EQ(refused.out, R"x({"error":"ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password"})x" "\n");
}

}  // namespace
}  // namespace studio
