// The models save and the primary-model save on a real SSH host (the
// throwaway sshd and its test account): what the host's file holds, the
// host's backup copy, the answers, and that nothing local is touched.

#include <gtest/gtest.h>

#include <chrono>

#include "config/config_test_support.hpp"
#include "harness/account_lock.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "models/models_config_save.hpp"
#include "models/primary_model_save.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::mode_of;
using test::read_file;
using test::key_connection;
using test::test_sshd;
using test::write_account_file;

// Saves models and a primary model to the test account on the SSH host, then reads the resulting
// files as ordinary paths under that account's home. The saves go in two ways: by command name
// with a JSON request that carries the password connection, or as direct calls through a HomeApp
// on the scratch home with the key connection. The account's folder is state shared by every test
// here, so the fixture clears it around each one. The scratch home stands for the local side and
// must stay without a .tarnwick folder.
ordered_json connection_json() {
  const auto& sshd = test_sshd();
  return ordered_json{{"host", sshd.host}, {"port", sshd.port}, {"username", sshd.user},
                      {"authMethod", "password"}, {"password", sshd.password}};
}

class RemoteModelsSave : public testing::Test {
 protected:
  // Clearing beforehand matters too: a run that was cut short leaves its folder behind, and the
  // tests count backups exactly.
  void SetUp() override { test::remove_account_path(".tarnwick"); }
  void TearDown() override { test::remove_account_path(".tarnwick"); }

  // Both the expected text in the answers and the path that read_file and mode_of open, so the
  // host has to share this machine's file system.
  fs::path folder() const { return fs::path(test_sshd().home) / ".tarnwick"; }
  fs::path config() const { return folder() / "tarnwick.json"; }
  std::vector<std::string> backups() const {
    return test::files_matching(folder().string(), "tarnwick.backup-*.json");
  }
  Result<SavePrimaryModelResponse> save_primary(const std::string& reference) {
    test::HomeApp app(env_.home());
    return save_tarnwick_primary_model(app, SavePrimaryModelRequest{reference, key_connection()});
  }

  // A member is built before SetUp and destroyed after TearDown, so both removals of the folder
  // fall within the lock's lifetime.
  test::AccountLock account_;  // ~/.tarnwick is the account's only copy
  test::ScratchEnvironment env_;
};

// Whole seconds, the unit used in the backup's name. A save within the same second as the reading
// still satisfies the >= check.
long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(RemoteModelsSave, TheModelsSaveWritesTheHostsFileAfterTheHostsOwnBackup) {
  // JSON5 on purpose: a comment, bare keys, single quotes and a trailing comma. The rewritten file
  // loses all of these, and the text model 'x/y' gives way to an object, so only the backup can
  // still equal this string. Mode 0640 differs from the backup's 0600, which lets the mode checks
  // tell the two files apart.
  const std::string before = "// on the host\n{agents: {defaults: {model: 'x/y'}}, env: {KEEP: '1'},}\n";
  write_account_file(".tarnwick/tarnwick.json", before, 0640);
  ordered_json request{{"providerId", "moonshot"},
                       {"providerLabel", "Moonshot"},
                       {"authMode", "api-key"},
                       {"envVar", "MOONSHOT_API_KEY"},
                       {"credential", "sk-moon"},
                       {"baseUrl", "https://api.moonshot.ai/v1"},
                       {"writeProviderConfig", true},
                       {"models", ordered_json::array({{{"id", "kimi-k2"}, {"name", "Kimi K2"}}})},
                       {"remote", connection_json()}};
  long long started = now_seconds();
  auto answer = invoke("save_tarnwick_models_config", ordered_json{{"request", request}}.dump());
  ASSERT_EQ(answer.status, 0) << answer.out;
  auto backup_files = backups();
  // Must stop the test on failure, because front() on an empty vector is undefined.
  ASSERT_EQ(backup_files.size(), 1u);
  const std::string& backup = backup_files.front();
  // Compared as text, so key order and the closing line feed count. The primary model is the
  // provider id joined to the model's id: moonshot and kimi-k2 give moonshot/kimi-k2.
  EXPECT_EQ(answer.out, R"({"ok":{"configPath":")" + config().string() + R"(","backupPath":")" + backup +
                            R"(","primaryModel":"moonshot/kimi-k2","providerId":"moonshot"}})"
                            "\n");
  std::string prefix = folder().string() + "/tarnwick.backup-";
  // stoll stops at the first character that is no digit, so 1700000000.json reads as 1700000000.
  long long seconds = std::stoll(backup.substr(prefix.size()));
  EXPECT_GE(seconds, started);
  EXPECT_LE(seconds, now_seconds());
  EXPECT_EQ(read_file(backup), before);
  EXPECT_EQ(mode_of(backup), 0600u);
  // An existing file keeps its mode, although the backup made from it is narrowed to 0600.
  EXPECT_EQ(mode_of(config()), 0640u);
  // The written form, plus the line feed that ends the host's here-document.
  EXPECT_EQ(read_file(config()),
            "{\n"
            "  \"agents\": {\n"
            "    \"defaults\": {\n"
            "      \"model\": {\n"
            "        \"primary\": \"moonshot/kimi-k2\"\n"
            "      },\n"
            "      \"models\": {\n"
            "        \"moonshot/kimi-k2\": {\n"
            "          \"alias\": \"Kimi K2\"\n"
            "        }\n"
            "      }\n"
            "    }\n"
            "  },\n"
            "  \"env\": {\n"
            "    \"KEEP\": \"1\",\n"
            "    \"MOONSHOT_API_KEY\": \"sk-moon\"\n"
            "  },\n"
            "  \"models\": {\n"
            "    \"mode\": \"merge\",\n"
            "    \"providers\": {\n"
            "      \"moonshot\": {\n"
            "        \"api\": \"openai-completions\",\n"
            "        \"apiKey\": \"${MOONSHOT_API_KEY}\",\n"
            "        \"auth\": \"api-key\",\n"
            "        \"baseUrl\": \"https://api.moonshot.ai/v1\",\n"
            "        \"models\": [\n"
            "          {\n"
            "            \"id\": \"kimi-k2\",\n"
            "            \"name\": \"Kimi K2\"\n"
            "          }\n"
            "        ]\n"
            "      }\n"
            "    }\n"
            "  }\n"
            "}\n"
            "\n");
  EXPECT_FALSE(fs::exists(env_.home() / ".tarnwick"));  // nothing local
}

TEST_F(RemoteModelsSave, AHostWithoutAFileStartsEmptyAndReportsNoBackup) {
  auto saved = save_primary(" p/m ");
  ASSERT_TRUE(saved) << saved.error();
  // The backupPath key stays in the answer as null; it is not left out.
  EXPECT_EQ(encode(*saved), (ordered_json{{"configPath", config().string()}, {"backupPath", nullptr},
                                          {"primaryModel", "p/m"}}));
  EXPECT_EQ(json::parse(read_file(config())), json::parse(R"({"agents":{"defaults":{"model":{"primary":"p/m"}}}})"));
  // These modes apply when the save itself creates the folder and the file.
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(config()), 0600u);
  EXPECT_TRUE(backups().empty());

  // Builds on the file the first save left, so this time there is something to back up.
  test::HomeApp app(env_.home());
  SaveModelsConfigRequest request{"p", "P", "none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false,
                                  std::nullopt, {{"m2", "M2"}}, key_connection()};
  auto models = save_tarnwick_models_config(app, request);
  ASSERT_TRUE(models) << models.error();
  ASSERT_TRUE(models->backup_path);
  // The first save made no backup, so the single one found must be the one this answer names,
  // holding p/m from before the change to p/m2.
  EXPECT_EQ(backups(), std::vector<std::string>{*models->backup_path});
  EXPECT_EQ(json::parse(read_file(*models->backup_path)), json::parse(R"({"agents":{"defaults":{"model":{"primary":"p/m"}}}})"));
  EXPECT_EQ(json::parse(read_file(config())),
            json::parse(R"({"agents":{"defaults":{"model":{"primary":"p/m2"},"models":{"p/m2":{"alias":"M2"}}}}})"));
}

TEST_F(RemoteModelsSave, TheHostsFailuresSayWhy) {
  // `prepare` runs once per case, `connection` once per save, and both saves must report the same
  // `error`.
  struct Case {
    const char* label;
    std::function<void()> prepare;
    std::function<RemoteTarnwickConnectionRequest()> connection;
    std::string error;
  };
  // In "{a: }" the closing brace is the fifth character, hence column 5. Mode 0000 shuts out the
  // file's owner but not root, so the second case needs an ordinary account.
  const Case cases[] = {
      {"a file neither JSON nor JSON5", [] { write_account_file(".tarnwick/tarnwick.json", "{a: }", 0600); },
       key_connection, "failed to parse remote tarnwick config: unexpected character '}' at line 1, column 5"},
      {"a file the account cannot read", [] { write_account_file(".tarnwick/tarnwick.json", "{}", 0000); },
       key_connection,
       "remote command failed with exit code 1: cat: " + config().string() + ": Permission denied"},
      {"a wrong password", [] {},
       [] {
         // Host, port and user stay valid, so the refusal comes from the server's password check.
         auto c = key_connection();
         c.auth_method = "password";
         c.password = "not-the-password";
         return c;
       },
       "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password"},
      {"a blank host", [] {},
       [] {
         auto c = key_connection();
         // A space and not an empty string, which shows that blank counts as missing.
         c.host = " ";
         return c;
       },
       "remote host is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::remove_account_path(".tarnwick");
    c.prepare();
    test::HomeApp app(env_.home());
    auto primary = save_tarnwick_primary_model(app, SavePrimaryModelRequest{"p/m", c.connection()});
    // A failed primary save must leave the prepared state as it was, since the models save below
    // runs on it without a new prepare().
    ASSERT_FALSE(primary);
    EXPECT_EQ(primary.error(), c.error);
    SaveModelsConfigRequest request{"p",   "P",          "none", std::nullopt, std::nullopt,       std::nullopt,
                                    std::nullopt, true, std::nullopt, {{"m", "M"}}, c.connection()};
    auto models = save_tarnwick_models_config(app, request);
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error(), c.error);
    // Checked after both saves: neither may leave a copy behind when it fails.
    EXPECT_TRUE(backups().empty());
  }
  EXPECT_FALSE(fs::exists(env_.home() / ".tarnwick"));
}

}  // namespace
}  // namespace studio
