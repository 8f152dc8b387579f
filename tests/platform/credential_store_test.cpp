// The credential store against a real Secret Service (gnome-keyring-daemon on
// a private session bus, started by tests/harness/keyring-session.sh). What it
// stores is read back with secret-tool, an independent Secret Service client.

#include "platform/credential_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "harness/process.hpp"
#include "shell/application_context.hpp"

namespace studio {
namespace {

class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run under tests/harness/keyring-session.sh (CTest does this)";
    auto context = build_application_context();
    ASSERT_TRUE(context) << context.error();
    service_ = context->identifier;
    // Tests may share one keyring: every account of this test is its own.
    prefix_ = "test-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}());
  }

  std::string account(const std::string& path) const { return prefix_ + "/" + path; }

  // What an outside client finds under service and account (exit status 1: nothing).
  test::ProcessResult lookup(const std::string& account) const {
    return test::run_program({"secret-tool", "lookup", "service", service_, "account", account});
  }

  std::string service_;
  std::string prefix_;
};

TEST_F(CredentialStoreTest, PutStoresOneItemUnderServiceAndAccountThatGetAndOthersFind) {
  CredentialStore store(service_);
  struct Case {
    const char* path;
    std::string secret;
  };
  const Case cases[] = {
      {"connection.password", "s3cret pass"},
      {"connection.sshPrivateKey",
       "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n"},
      {"models.apiKey", "sk-ünïcødé-密钥"},
      {"channel.settingsByProvider.telegram.botToken", "123:abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(store.put(account(c.path), c.secret));
    auto outside = lookup(account(c.path));
    EXPECT_EQ(outside.status, 0) << outside.err;
    EXPECT_EQ(outside.out, c.secret);
    auto read = store.get(account(c.path));
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, c.secret);
  }
  for (const auto& c : cases) ASSERT_TRUE(store.remove(account(c.path)));
}

TEST_F(CredentialStoreTest, PutReplacesTheSecretAndRemoveTakesOnlyItsOwnAccount) {
  CredentialStore store(service_);
  const std::string password = account("connection.password");
  const std::string key = account("models.apiKey");
  ASSERT_TRUE(store.put(password, "first"));
  ASSERT_TRUE(store.put(password, "second"));
  ASSERT_TRUE(store.put(key, "sk-1"));

  auto all = test::run_program({"secret-tool", "search", "--all", "service", service_, "account", password});
  EXPECT_EQ(test::run_program({"grep", "-c", "^secret = "}, all.out).out, "1\n") << all.out << all.err;
  EXPECT_EQ(lookup(password).out, "second");

  ASSERT_TRUE(store.remove(password));
  EXPECT_EQ(lookup(password).status, 1);
  auto gone = store.get(password);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(gone->has_value());
  EXPECT_EQ(lookup(key).out, "sk-1");
  // Removing what is not there is not a failure.
  EXPECT_TRUE(store.remove(password));
  ASSERT_TRUE(store.remove(key));
}

TEST_F(CredentialStoreTest, AnotherServiceNameDoesNotSeeTheItems) {
  CredentialStore ours(service_);
  CredentialStore theirs(service_ + ".other");
  ASSERT_TRUE(ours.put(account("connection.password"), "mine"));
  auto read = theirs.get(account("connection.password"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->has_value());
  ASSERT_TRUE(ours.remove(account("connection.password")));
}

// The child of the test below, whose session bus cannot be reached: prints
// what each call answered, one line each, and leaves before any test runs.
[[maybe_unused]] const bool without_service_child = [] {
  if (!std::getenv("STUDIO_CREDENTIAL_CHILD")) return false;
  CredentialStore store("app.qorvu.tarnwick-studio");
  auto put = store.put("rec-1/connection.password", "never-in-an-error");
  auto get = store.get("rec-1/connection.password");
  auto removed = store.remove("rec-1/connection.password");
  std::printf("put=%s\nget=%s\nremove=%s\n", put ? "ok" : put.error().c_str(), get ? "ok" : get.error().c_str(),
              removed ? "ok" : removed.error().c_str());
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST(CredentialStoreWithoutService, EveryCallFailsAndNoTextNamesTheSecret) {
  auto child = test::run_program({"/proc/self/exe"}, {},
                                 {{"STUDIO_CREDENTIAL_CHILD", "1"},
                                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/studio-test-bus"}});
  ASSERT_EQ(child.status, 0) << child.out << child.err;
  int failures = 0;
  for (const auto& line : test::lines_of(child.out)) {
    for (const char* call : {"put=", "get=", "remove="}) {
      if (!line.starts_with(call)) continue;
      ++failures;
      std::string text = line.substr(std::string(call).size());
      EXPECT_TRUE(text.starts_with("the system credential store is unavailable: ")) << line;
      EXPECT_EQ(text.find("never-in-an-error"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(failures, 3) << child.out;
}

TEST_F(CredentialStoreTest, AnEmptyAccountIsRefused) {
  CredentialStore store(service_);
  EXPECT_EQ(store.put("", "x").error(), "account is required");
  EXPECT_EQ(store.get("").error(), "account is required");
  EXPECT_EQ(store.remove("").error(), "account is required");
}

}  // namespace
}  // namespace studio
