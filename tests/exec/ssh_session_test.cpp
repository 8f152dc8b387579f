// Opening SSH sessions against the throwaway sshd: port fallback, host keys in
// the user's known_hosts, password and key sign-in, and the exact texts a user
// reads when one of them fails.

#include "exec/ssh_session.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/build_settings.hpp"
#include "core/text.hpp"
#include "exec/remote_command.hpp"
#include "harness/invoke_session.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "models/sign_in_test_support.hpp"

namespace studio {
namespace {

using namespace std::chrono_literals;
using test::files_matching;
using test::lines_of;
using test::read_file;
using test::test_sshd;

constexpr std::string_view kHint =
    " Verify that the saved port is the SSH port and that the server is exposing OpenSSH on that port.";

class SshSessionTest : public ::testing::Test {
 protected:
  RemoteTarnwickConnectionRequest with_password(std::optional<std::string> password) const {
    const auto& sshd = test_sshd();
    return {sshd.host, sshd.port, sshd.user, "password", std::move(password), std::nullopt};
  }
  RemoteTarnwickConnectionRequest with_key(std::optional<std::string> key) const {
    const auto& sshd = test_sshd();
    return {sshd.host, sshd.port, sshd.user, "ssh", std::nullopt, std::move(key)};
  }
  std::string known_hosts() const { return (env.home() / ".ssh" / "known_hosts").string(); }

  // A new key pair in the scratch folder: (private key path, public key line);
  // type "ecdsa-384" or "ecdsa-521" for those curves.
  std::pair<std::string, std::string> other_key(const std::string& name, const std::string& type = "ed25519") const {
    auto path = (env.root() / name).string();
    std::vector<std::string> argv = {"ssh-keygen", "-q", "-N", "", "-f", path, "-t", type.substr(0, type.find('-'))};
    if (type.starts_with("ecdsa-")) argv.insert(argv.end(), {"-b", type.substr(6)});
    auto made = test::run_program(argv);
    EXPECT_EQ(made.status, 0) << made.err;
    return {path, read_file(path + ".pub")};
  }

  test::ScratchEnvironment env;
};

TEST_F(SshSessionTest, PasswordSignInRecordsANewHostOnceAndRefusesAChangedKey) {
  auto first = open_remote_ssh_session(with_password(test_sshd().password), 10s);
  ASSERT_TRUE(first.has_value()) << first.error();
  auto lines = lines_of(read_file(known_hosts()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[127.0.0.1]:22022 ssh-ed25519 ")) << lines[0];
  // The recorded key is the server's own.
  auto server_key = test_sshd().host_key_pub.substr(0, test_sshd().host_key_pub.rfind(' '));
  EXPECT_EQ(lines[0], "[127.0.0.1]:22022 " + server_key);
  struct stat folder{}, file{};
  ASSERT_EQ(stat((env.home() / ".ssh").c_str(), &folder), 0);
  ASSERT_EQ(stat(known_hosts().c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(file.st_mode & 07777, 0600u);

  auto second = open_remote_ssh_session(with_password(test_sshd().password), 10s);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(lines_of(read_file(known_hosts())).size(), 1u);

  // Another ed25519 key recorded for the same host and port.
  auto [_, other_pub] = other_key("other");
  std::string forged = "[127.0.0.1]:22022 " + other_pub.substr(0, other_pub.rfind(' ')) + "\n";
  test::write_file(known_hosts(), forged, std::filesystem::perms(0600));
  auto refused = open_remote_ssh_session(with_password(test_sshd().password), 10s);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("127.0.0.1:22022"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("host key does not match"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find("Tried SSH ports"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find(kHint), std::string::npos) << refused.error();
  EXPECT_EQ(read_file(known_hosts()), forged);
}

TEST_F(SshSessionTest, AHashedEntryAndOtherHostsLinesAreKept) {
  auto server_key = test_sshd().host_key_pub.substr(0, test_sshd().host_key_pub.rfind(' '));
  std::string before = "[127.0.0.1]:22022 " + server_key + "\n";
  test::write_file(known_hosts(), before, std::filesystem::perms(0600));
  auto hashed = test::run_program({"ssh-keygen", "-q", "-H", "-f", known_hosts()});
  ASSERT_EQ(hashed.status, 0) << hashed.err;
  auto hashed_text = read_file(known_hosts());
  ASSERT_TRUE(hashed_text.starts_with("|1|")) << hashed_text;
  auto session = open_remote_ssh_session(with_password(test_sshd().password), 10s);
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_EQ(read_file(known_hosts()), hashed_text);

  // A last line without its line feed must not swallow the new one.
  std::string unrelated = "example.org " + server_key;
  test::write_file(known_hosts(), unrelated, std::filesystem::perms(0600));
  auto again = open_remote_ssh_session(with_password(test_sshd().password), 10s);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(read_file(known_hosts()), unrelated + "\n[127.0.0.1]:22022 " + server_key + "\n");
}

TEST_F(SshSessionTest, EveryKeyTypeAndFormSignsInAndRunsCommandsWithAndWithoutATerminal) {
  const auto& keys = test_sshd().key_texts;
  auto with_crlf = [](std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  struct Case {
    const char* label;
    std::string key;
  };
  const Case cases[] = {
      {"ed25519", keys.at("ed25519")},
      {"ecdsa", keys.at("ecdsa")},
      {"rsa, OpenSSH form", keys.at("rsa")},
      {"rsa, PEM form", keys.at("rsa_pem")},
      {"rsa, PKCS#8 form", keys.at("rsa_pkcs8")},
      {"rsa, OpenSSH form with CRLF", with_crlf(keys.at("rsa"))},
      {"rsa, PEM form with CRLF", with_crlf(keys.at("rsa_pem"))},
      {"rsa, PKCS#8 form without final line feed", trimmed(keys.at("rsa_pkcs8"))},
  };
  ASSERT_TRUE(keys.at("rsa_pem").starts_with("-----BEGIN RSA PRIVATE KEY-----"));
  ASSERT_TRUE(keys.at("rsa_pkcs8").starts_with("-----BEGIN PRIVATE KEY-----"));
  ASSERT_TRUE(keys.at("rsa").starts_with("-----BEGIN OPENSSH PRIVATE KEY-----"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto session = open_remote_ssh_session(with_key(c.key), 10s);
    ASSERT_TRUE(session.has_value()) << session.error();
    auto plain = ssh_exec_capture(*session, "whoami; echo to-stderr >&2; tty || true");
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(plain->stdout_text, test_sshd().user + "\nnot a tty\n");
    EXPECT_EQ(plain->stderr_text, "to-stderr\n");
    auto terminal = ssh_exec_bash_pty_capture(*session, "whoami; echo to-stderr >&2; tty | cut -c1-9");
    ASSERT_TRUE(terminal.has_value()) << terminal.error();
    EXPECT_EQ(terminal->stdout_text, test_sshd().user + "\r\nto-stderr\r\n/dev/pts/\r\n");
    EXPECT_EQ(terminal->stderr_text, "");
  }
}

TEST_F(SshSessionTest, AServerWithOnlyAnRsaHostKeyIsReachedAndRecordedOnce) {
  test::AnotherSshd rsa_only("rsa");
  auto connection = with_key(test_sshd().key_texts.at("rsa"));
  connection.port = rsa_only.port();
  auto first = open_remote_ssh_session(connection, 10s);
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string line = test::known_hosts_line("[127.0.0.1]:" + std::to_string(rsa_only.port()),
                                                  rsa_only.host_key_pub());
  ASSERT_TRUE(line.starts_with("[127.0.0.1]:" + std::to_string(rsa_only.port()) + " ssh-rsa ")) << line;
  EXPECT_EQ(read_file(known_hosts()), line);
  auto second = open_remote_ssh_session(connection, 10s);
  ASSERT_TRUE(second.has_value()) << second.error();
  auto ran = ssh_exec_capture(*second, "printf ok");
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(ran->stdout_text, "ok");
  EXPECT_EQ(read_file(known_hosts()), line);
}

TEST_F(SshSessionTest, AServerRecordedWithOneOfItsKeyTypesIsMetWithThatKey) {
  test::AnotherSshd both("rsa ed25519");
  const std::string line =
      test::known_hosts_line("[127.0.0.1]:" + std::to_string(both.port()), both.host_key_pub());
  ASSERT_TRUE(line.find(" ssh-rsa ") != std::string::npos) << line;
  test::write_file(known_hosts(), line, std::filesystem::perms(0600));
  auto connection = with_key(test_sshd().key_texts.at("ed25519"));
  connection.port = both.port();
  auto session = open_remote_ssh_session(connection, 10s);
  ASSERT_TRUE(session.has_value()) << session.error();
  // Met with its recorded RSA key, not taken as new under its ed25519 one.
  EXPECT_EQ(read_file(known_hosts()), line);
}

// Lines that a reader may stumble on, before what decides: the decision holds,
// no credential reaches the server, and the file stays as it was.
TEST_F(SshSessionTest, KnownHostsIsReadWholeAndARevokedOrChangedKeyGetsNoCredentials) {
  test::AnotherSshd server;
  const std::string name = "[127.0.0.1]:" + std::to_string(server.port());
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  auto [_, other_pub] = other_key("other");
  const std::string server_key = server.host_key_pub().substr(0, server.host_key_pub().rfind(' '));
  const std::string unreadable = name + "\n" + "# " + std::string(5000, 'c') + "\n" + "onlyoneword\n";
  const std::string changed =
      ": the server's host key does not match the key recorded in " + known_hosts();
  const std::string revoked = ": the server's host key is marked as revoked in " + known_hosts();
  struct Case {
    const char* label;
    std::string known_hosts;
    std::string cause;
  };
  const Case cases[] = {
      {"another key after unreadable lines", unreadable + test::known_hosts_line(name, other_pub), changed},
      {"its key revoked", "@revoked * " + server_key + "\n", revoked},
      {"its key recorded, and revoked after unreadable lines",
       test::known_hosts_line(name, server.host_key_pub()) + unreadable + "@revoked " + name + " " + server_key + "\n",
       revoked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::write_file(known_hosts(), c.known_hosts, std::filesystem::perms(0600));
    const std::size_t logged = server.log().size();
    auto connection = with_password(test_sshd().password);
    connection.port = server.port();
    auto refused = open_remote_ssh_session(connection, 10s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "host key verification failed for " + address + c.cause);
    const std::string log = server.log().substr(logged);
    EXPECT_EQ(log.find("Accepted"), std::string::npos) << log;
    EXPECT_EQ(log.find("password"), std::string::npos) << log;
    EXPECT_EQ(read_file(known_hosts()), c.known_hosts);
  }
}

// A host recorded with keys that are all not the server's is a changed host,
// whatever the types of the recorded keys and of the key shown: the one in the
// path picks the type. No credential reaches the server and the file stays as
// it is. Among several recorded keys, the server's own one is enough, in
// whatever order the lines stand.
TEST_F(SshSessionTest, ARecordedHostShowingNoneOfItsRecordedKeysIsRefusedWhateverTheKeyTypes) {
  test::AnotherSshd rsa_only("rsa"), ecdsa_only("ecdsa"), all_three("ed25519 ecdsa rsa"),
      two_curves("ecdsa-384 ecdsa-521");
  struct Server {
    std::uint16_t port;
    std::function<std::string()> log;
    std::function<std::string(const std::string&)> key;  // its host key of a type
  };
  const Server test_server{test_sshd().port, test::test_sshd_log, [](const std::string&) {
                             return test_sshd().host_key_pub;
                           }};
  auto another = [](const test::AnotherSshd& sshd) {
    return Server{sshd.port(), [&sshd] { return sshd.log(); },
                  [&sshd](const std::string& type) { return sshd.host_key_pub(type); }};
  };
  const Server rsa_server = another(rsa_only), ecdsa_server = another(ecdsa_only), three_keys = another(all_three),
               p384_and_p521 = another(two_curves);
  // Keys that no server holds.
  const std::string other_ed25519 = other_key("other-ed25519").second, other_ecdsa = other_key("other-ecdsa", "ecdsa").second,
                    other_rsa = other_key("other-rsa", "rsa").second,
                    other_p521 = other_key("other-p521", "ecdsa-521").second;
  auto lines = [](const Server& server, const std::vector<std::string>& keys) {
    std::string text;
    for (const auto& key : keys) text += test::known_hosts_line("[127.0.0.1]:" + std::to_string(server.port), key);
    return text;
  };
  std::string with_nul = lines(test_server, {other_ed25519});
  with_nul.insert(with_nul.size() - 1, std::string("\0junk", 5));
  struct Case {
    const char* label;
    const Server& server;
    std::string known_hosts;
    bool hashed;
    bool trusted;
  };
  const Case cases[] = {
      {"ECDSA recorded, ed25519 shown", test_server, lines(test_server, {other_ecdsa}), false, false},
      {"RSA recorded, ed25519 shown", test_server, lines(test_server, {other_rsa}), false, false},
      {"ECDSA and RSA recorded hashed, ed25519 shown", test_server, lines(test_server, {other_ecdsa, other_rsa}), true,
       false},
      {"ed25519 recorded, RSA-only server", rsa_server, lines(rsa_server, {other_ed25519}), false, false},
      {"ed25519 and ECDSA recorded hashed, RSA-only server", rsa_server,
       lines(rsa_server, {other_ed25519, other_ecdsa}), true, false},
      {"RSA recorded, ECDSA-only server", ecdsa_server, lines(ecdsa_server, {other_rsa}), false, false},
      {"another ed25519 key before its RSA key, a server of three types", three_keys,
       lines(three_keys, {other_ed25519, three_keys.key("rsa")}), false, false},
      {"another ed25519 key followed by a NUL and junk", test_server, with_nul, false, false},
      {"its ECDSA key only, a server of three types", three_keys, lines(three_keys, {three_keys.key("ecdsa")}), false,
       true},
      {"another ECDSA key before its ed25519 key, a server of three types", three_keys,
       lines(three_keys, {other_ecdsa, three_keys.key("ed25519")}), false, true},
      {"another RSA key before its ECDSA key, hashed, a server of three types", three_keys,
       lines(three_keys, {other_rsa, three_keys.key("ecdsa")}), true, true},
      {"other ECDSA and ed25519 keys, a server of three types", three_keys,
       lines(three_keys, {other_ecdsa, other_ed25519}), false, false},
      {"its RSA key after another ECDSA key, hashed", rsa_server, lines(rsa_server, {other_ecdsa, rsa_server.key("")}),
       true, true},
      // Asked in OpenSSH's order, P-384 before P-521, whatever the file's.
      {"another P-521 key before its P-384 key", p384_and_p521,
       lines(p384_and_p521, {other_p521, p384_and_p521.key("ecdsa-384")}), false, true},
      {"its P-384 key before another P-521 key", p384_and_p521,
       lines(p384_and_p521, {p384_and_p521.key("ecdsa-384"), other_p521}), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::write_file(known_hosts(), c.known_hosts, std::filesystem::perms(0600));
    if (c.hashed) {
      ASSERT_EQ(test::run_program({"ssh-keygen", "-q", "-H", "-f", known_hosts()}).status, 0);
    }
    const std::string before = read_file(known_hosts());
    ASSERT_EQ(before.find("127.0.0.1"), c.hashed ? std::string::npos : 1u);
    const std::size_t logged = c.server.log().size();
    auto connection = with_password(test_sshd().password);
    connection.port = c.server.port;
    auto opened = open_remote_ssh_session(connection, 10s);
    const std::string log = c.server.log().substr(logged);
    if (c.trusted) {
      ASSERT_TRUE(opened.has_value()) << opened.error();
      EXPECT_NE(log.find("Accepted password for " + test_sshd().user), std::string::npos) << log;
    } else {
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error(), "host key verification failed for 127.0.0.1:" + std::to_string(c.server.port) +
                                    ": the server's host key does not match the key recorded in " + known_hosts());
      EXPECT_EQ(log.find("password"), std::string::npos) << log;
    }
    EXPECT_EQ(read_file(known_hosts()), before);
  }

  // A host with no line of its own is still recorded on first use.
  const std::string others = test::known_hosts_line("[127.0.0.1]:1234", other_ed25519) +
                             test::known_hosts_line("127.0.0.1", other_rsa);
  test::write_file(known_hosts(), others, std::filesystem::perms(0600));
  auto connection = with_password(test_sshd().password);
  connection.port = ecdsa_only.port();
  auto first = open_remote_ssh_session(connection, 10s);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(read_file(known_hosts()),
            others + test::known_hosts_line("[127.0.0.1]:" + std::to_string(ecdsa_only.port()), ecdsa_only.host_key_pub()));
}

TEST_F(SshSessionTest, FallsBackFromARefusedSavedPortToATrustedServerOfTheUsualPorts) {
  // The test sshd is met once on its own port, and so trusted for the host.
  ASSERT_TRUE(open_remote_ssh_session(with_password(test_sshd().password), 10s).has_value());
  const std::string recorded = read_file(known_hosts());
  auto connection = with_password(test_sshd().password);
  connection.host = "  127.0.0.1\t";
  connection.port = 2200;
  auto session = open_remote_ssh_session(connection, 10s);
  ASSERT_TRUE(session.has_value()) << session.error();
  auto ran = ssh_exec_capture(*session, "printf ok");
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(ran->stdout_text, "ok");
  EXPECT_EQ(read_file(known_hosts()), recorded);
}

// The fallback ports of the build settings, replaced while the object lives.
class FallbackPorts {
 public:
  explicit FallbackPorts(std::vector<std::uint16_t> ports) : saved_(build_settings()) {
    BuildSettings settings = saved_;
    settings.ssh_fallback_ports = std::move(ports);
    override_build_settings(std::move(settings));
  }
  ~FallbackPorts() { override_build_settings(saved_); }
  FallbackPorts(const FallbackPorts&) = delete;
  FallbackPorts& operator=(const FallbackPorts&) = delete;

 private:
  BuildSettings saved_;
};

// Another sshd of the same account on a spare port stands in for the fallback
// ports; the requested port refuses.
class FallbackPortTest : public SshSessionTest {
 protected:
  RemoteTarnwickConnectionRequest to_dead_port() const {
    return {test_sshd().host, dead_.port(), test_sshd().user, "password", test_sshd().password, std::nullopt};
  }
  // The answer when the requested port refuses and no later port is used.
  std::string dead_port_refusal(const std::string& later_ports) const {
    const std::string dead = std::to_string(dead_.port());
    return "failed to connect to 127.0.0.1:" + dead + ": Connection refused (os error 111) Tried SSH ports: " + dead +
           ", " + later_ports + "." + std::string(kHint);
  }
  std::string untrusted() const { return std::to_string(second_.port()) + " (host key not trusted)"; }
  std::string key_line(const std::string& name) const { return test::known_hosts_line(name, second_.host_key_pub()); }
  // Its key for `count` other hosts, on the fallback ports among others.
  std::string many_hosts(int count) const {
    std::string text;
    for (int i = 0; i < count; ++i) {
      std::string host = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
      text += key_line(i % 2 ? host : "[" + host + "]:" + std::to_string(second_.port()));
    }
    return text;
  }

  test::AnotherSshd second_;
  test::RefusingPort dead_;
  FallbackPorts fallback_{{second_.port()}};
};

TEST_F(FallbackPortTest, AFallbackServerGetsThePasswordOnlyWhenItsKeyIsTrustedForTheHost) {
  const std::string port = std::to_string(second_.port());
  struct Case {
    const char* label;
    std::string known_hosts;  // empty: no file
    bool hashed;
    bool signed_in;
  };
  const Case cases[] = {
      {"no known hosts", "", false, false},
      {"its key for other hosts", key_line("127.0.0.9") + key_line("[127.0.0.9]:" + port), false, false},
      {"another key for its port", test::known_hosts_line("[127.0.0.1]:" + port, test_sshd().host_key_pub), false,
       false},
      {"its key for its port", key_line("[127.0.0.1]:" + port), false, true},
      {"its key for the host on port 22", key_line("127.0.0.1"), false, true},
      {"its key for the host on another port", key_line("example.org") + key_line("[127.0.0.1]:1234"), false, true},
      {"its key hashed for its port", key_line("[127.0.0.1]:" + port), true, true},
      {"its key hashed for the host on port 22", key_line("127.0.0.1"), true, true},
      // A hashed name is tried only under the ports this call can reach.
      {"its key hashed for a port never tried", key_line("[127.0.0.1]:4321"), true, false},
      {"its key hashed for 300 other hosts", many_hosts(300), true, false},
      {"its key as a certificate authority for the host", "@cert-authority 127.0.0.1 " + key_line("").substr(1),
       false, false},
      {"its key for the host, revoked", key_line("127.0.0.1") + "@revoked 127.0.0.9 " + key_line("").substr(1),
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(known_hosts());
    if (!c.known_hosts.empty()) test::write_file(known_hosts(), c.known_hosts, std::filesystem::perms(0600));
    if (c.hashed) {
      ASSERT_EQ(test::run_program({"ssh-keygen", "-q", "-H", "-f", known_hosts()}).status, 0);
    }
    const std::string before = read_file(known_hosts());
    const std::size_t logged = second_.log().size();

    auto opened = open_remote_ssh_session(to_dead_port(), 10s);
    const std::string log = second_.log().substr(logged);
    if (c.signed_in) {
      ASSERT_TRUE(opened.has_value()) << opened.error();
      auto ran = ssh_exec_capture(*opened, "whoami");
      ASSERT_TRUE(ran.has_value()) << ran.error();
      EXPECT_EQ(ran->stdout_text, test_sshd().user + "\n");
      EXPECT_NE(log.find("Accepted password for " + test_sshd().user), std::string::npos) << log;
    } else {
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error(), dead_port_refusal(untrusted()));
      EXPECT_EQ(log.find("password"), std::string::npos) << log;
    }
    // A fallback server is never recorded.
    EXPECT_EQ(read_file(known_hosts()), before);
  }
}

TEST_F(FallbackPortTest, TheDriverSignsInThroughAFallbackPortOnceThatPortWasUsedItself) {
  test::RefusingPort also_dead;
  const std::string fallback_ports = std::to_string(also_dead.port()) + "," + std::to_string(second_.port());
  auto whoami = [&](std::uint16_t port) {
    ordered_json remote = {{"host", test_sshd().host}, {"port", port}, {"username", test_sshd().user},
                           {"authMethod", "password"}, {"password", test_sshd().password}};
    ordered_json args = {{"request", {{"command", "whoami"}, {"remote", remote}}}};
    auto line = test::run_program({STUDIO_INVOKE_PATH, "execute_instance_command", args.dump()}, {},
                                  {{"STUDIO_SSH_FALLBACK_PORTS", fallback_ports}}).out;
    auto answer = ordered_json::parse(line);
    return answer.contains("ok") ? answer["ok"]["stdout"] : answer;
  };

  EXPECT_EQ(whoami(dead_.port()),
            ordered_json({{"error", dead_port_refusal(std::to_string(also_dead.port()) + ", " + untrusted())}}));
  EXPECT_EQ(second_.log().find("password"), std::string::npos) << second_.log();
  EXPECT_EQ(whoami(second_.port()), test_sshd().user + "\r\n");
  EXPECT_EQ(read_file(known_hosts()), key_line("[127.0.0.1]:" + std::to_string(second_.port())));
  EXPECT_EQ(whoami(dead_.port()), test_sshd().user + "\r\n");
}

TEST_F(SshSessionTest, WhenNoPortAnswersTheLastErrorTheTriedPortsAndTheHintAreGiven) {
  // Nothing listens on 127.0.0.2 (the test sshd is bound to 127.0.0.1 only).
  auto connection = with_password(test_sshd().password);
  connection.host = " 127.0.0.2 ";
  connection.port = 2200;
  auto failed = open_remote_ssh_session(connection, 5s);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "failed to connect to 127.0.0.2:22022: Connection refused (os error 111)"
                            " Tried SSH ports: 2200, 22, 2222, 22022." +
                                std::string(kHint));
  EXPECT_EQ(kHint.size(), 97u);
}

// A server that accepts connections and never says a word.
class SilentServer {
 public:
  SilentServer(const char* address, std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    inet_pton(AF_INET, address, &at.sin_addr);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd_, 8) == 0;
  }
  ~SilentServer() { close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST_F(SshSessionTest, ASilentServerFailsTheHandshakeAfterTheLimitAndTheNextPortsAreTried) {
  SilentServer silent("127.0.0.2", 22022);
  ASSERT_TRUE(silent.bound());
  auto connection = with_password(test_sshd().password);
  connection.host = "127.0.0.2";
  connection.port = std::nullopt;  // 22 first, then 2222, then 22022
  auto failed = open_remote_ssh_session(connection, 300ms);
  ASSERT_FALSE(failed.has_value());
  const auto& text = failed.error();
  EXPECT_TRUE(text.starts_with("ssh handshake failed for 127.0.0.2:22022: ")) << text;
  EXPECT_TRUE(text.ends_with(" Tried SSH ports: 22, 2222, 22022." + std::string(kHint))) << text;
}

// A server that accepts connections and closes each at once, before its banner.
class ClosingServer {
 public:
  explicit ClosingServer(const char* address) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address, &at.sin_addr);
    socklen_t length = sizeof at;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      return;
    port_ = ntohs(at.sin_port);
    closer_ = std::thread([fd = fd_] {
      for (int client; (client = accept(fd, nullptr, nullptr)) >= 0;) close(client);
    });
  }
  ~ClosingServer() {
    shutdown(fd_, SHUT_RDWR);  // ends the accept
    if (closer_.joinable()) closer_.join();
    close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread closer_;
};

// However a session ends, its connection ends with it: this process holds no
// socket of it afterwards and the server no connection.
TEST_F(SshSessionTest, EveryWayASessionEndsClosesItsConnection) {
  const auto& sshd = test_sshd();
  FallbackPorts requested_port_only({});
  SilentServer silent("127.0.0.2", 22022);
  ASSERT_TRUE(silent.bound());
  ClosingServer closing("127.0.0.2");
  ASSERT_NE(closing.port(), 0);
  const std::string changed_host = "[127.0.0.1]:22022 " + other_key("planted").second;
  auto on = [](const char* host, std::optional<std::uint16_t> port, RemoteTarnwickConnectionRequest connection) {
    connection.host = host;
    connection.port = port;
    return connection;
  };
  struct Case {
    const char* label;
    RemoteTarnwickConnectionRequest connection;
    std::string known_hosts;
    std::chrono::milliseconds limit;
    std::string answer;  // the start of the error text, or "ok" after a command ran
  };
  const Case cases[] = {
      {"signed in, a command run", with_password(sshd.password), "", 10s, "ok"},
      {"wrong password", with_password("wrong"), "", 10s, "ssh password auth failed: "},
      {"blank password", with_password(" "), "", 10s, "password is required for password auth"},
      {"key not authorized", with_key(sshd.key_texts.at("unknown")), "", 10s, "ssh key auth failed: "},
      {"changed host key", with_password(sshd.password), changed_host, 10s, "host key verification failed for "},
      {"handshake timed out", on("127.0.0.2", 22022, with_password(sshd.password)), "", 300ms,
       "ssh handshake failed for 127.0.0.2:22022: "},
      {"connection closed before the banner", on("127.0.0.2", closing.port(), with_password(sshd.password)), "", 10s,
       "ssh handshake failed for 127.0.0.2:" + std::to_string(closing.port()) + ": "},
  };
  const std::size_t held = test::sockets_held(getpid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(known_hosts());
    if (!c.known_hosts.empty()) test::write_file(known_hosts(), c.known_hosts, std::filesystem::perms(0600));
    {
      auto opened = open_remote_ssh_session(c.connection, c.limit);
      std::string answer = opened ? "" : opened.error();
      if (opened) {
        auto ran = ssh_exec_capture(*opened, "whoami");
        answer = ran && ran->stdout_text == sshd.user + "\n" ? "ok" : "command failed";
      }
      EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
    }
    EXPECT_EQ(test::sockets_held(getpid()), held);
    EXPECT_TRUE(test::eventually([] { return test::test_sshd_connections() == 0; }, 10s))
        << test::test_sshd_connections() << " connections left";
  }
}

// Many calls in one driver, signed in or refused: afterwards the driver holds
// no socket and the server no connection (each used to stay until the end).
TEST_F(SshSessionTest, ManyCallsInOneDriverLeaveNoConnectionOpen) {
  const auto& sshd = test_sshd();
  test::InvokeSession driver;
  auto whoami = [&](const std::string& password) {
    nlohmann::json remote = {{"host", sshd.host},         {"port", sshd.port},       {"username", sshd.user},
                             {"authMethod", "password"}, {"password", password}};
    return driver.call_with_request("execute_instance_command", {{"command", "whoami"}, {"remote", remote}});
  };
  int signed_in = 0, refused = 0;
  for (int call = 0; call < 50; ++call) {
    bool wrong = call % 5 == 4;
    auto answer = whoami(wrong ? "wrong" : sshd.password);
    if (wrong && answer == nlohmann::json{{"error", "ssh password auth failed: Access denied for 'password'. "
                                                    "Authentication that can continue: publickey,password"}})
      ++refused;
    else if (!wrong && answer.contains("ok") && answer["ok"]["stdout"] == sshd.user + "\r\n")
      ++signed_in;
    else
      ADD_FAILURE() << "call " << call << ": " << answer.dump();
  }
  EXPECT_EQ(signed_in, 40);
  EXPECT_EQ(refused, 10);
  EXPECT_TRUE(test::eventually([&] { return test::sockets_held(driver.pid()) == 0; }, 10s))
      << test::sockets_held(driver.pid()) << " sockets held";
  EXPECT_TRUE(test::eventually([] { return test::test_sshd_connections() == 0; }, 10s))
      << test::test_sshd_connections() << " connections left";
}

TEST_F(SshSessionTest, ChecksHostAndUsernameFirst) {
  struct Case {
    const char* host;
    const char* user;
    const char* error;
  };
  const Case cases[] = {{" \t", "u", "remote host is required"},
                        {"", "", "remote host is required"},
                        {"127.0.0.1", " ", "remote username is required"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    RemoteTarnwickConnectionRequest connection{c.host, 22022, c.user, "password", "pw", std::nullopt};
    auto failed = open_remote_ssh_session(connection, 1s);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(known_hosts()));
}

TEST_F(SshSessionTest, AHostOrUserHoldingAControlCharacterIsRefusedBeforeAnythingElse) {
  const auto& sshd = test_sshd();
  // Blanks around the names are still trimmed away, as a pasted name has them.
  auto padded = open_remote_ssh_session(
      {" " + sshd.host + "\n", sshd.port, "\t" + sshd.user + " ", "ssh", std::nullopt, sshd.key_text}, 10s);
  ASSERT_TRUE(padded.has_value()) << padded.error();

  // The server is recorded under another key: a check of the right name must refuse it.
  const std::string recorded = "[" + sshd.host + "]:" + std::to_string(sshd.port) + " " + other_key("planted").second;
  test::write_file(known_hosts(), recorded, std::filesystem::perms(0600));
  struct Case {
    const char* label;
    std::string host;
    std::string user;
    std::string error;
  };
  const std::string host_error = "remote host contains invalid characters";
  const std::string user_error = "remote username contains invalid characters";
  const Case cases[] = {
      {"NUL in the host", std::string("127.0.0.1\0x", 11), sshd.user, host_error},
      {"line feed in the host", "127.0.0.1\n[evil]:1", sshd.user, host_error},
      {"escape in the host", "127.0.0.1\x1b[31m", sshd.user, host_error},
      {"DEL in the host", "127.0.0.1\x7f", sshd.user, host_error},
      {"NUL in the user", sshd.host, sshd.user + std::string("\0root", 5), user_error},
      {"line feed in the user", sshd.host, "a\nb", user_error},
      {"escape in the user", sshd.host, "a\x1b" "b", user_error},
      {"DEL in the user", sshd.host, "a\x7f", user_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RemoteTarnwickConnectionRequest connection{c.host, sshd.port, c.user, "password", sshd.password, std::nullopt};
    auto failed = open_remote_ssh_session(connection, 10s);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), c.error);
  }
  EXPECT_EQ(read_file(known_hosts()), recorded);
  // The right name meets the recorded key and is refused for it.
  auto changed = open_remote_ssh_session(with_password(sshd.password), 10s);
  ASSERT_FALSE(changed.has_value());
  EXPECT_TRUE(changed.error().starts_with("host key verification failed for ")) << changed.error();
}

TEST(RemoteTargetTexts, OrdinaryHostsAndUsersPass) {
  for (const char* host : {"192.0.2.1", "[::1]", "::1", "host-name.example", "xn--bcher-kva.example", "büro.example"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(check_remote_target_texts(host, "deploy_user-1"), Result<void>());
  }
  EXPECT_EQ(check_remote_target_texts("h", "jörg.o'neil"), Result<void>());
  EXPECT_EQ(check_remote_target_texts("h\t", "u"), Result<void>(fail(std::string("remote host contains invalid characters"))));
  EXPECT_EQ(check_remote_target_texts("h", "\r"), Result<void>(fail(std::string("remote username contains invalid characters"))));
}

TEST_F(SshSessionTest, PasswordSignInTrimsThePasswordAndRefusesAWrongOrBlankOne) {
  const auto& sshd = test_sshd();
  auto padded = open_remote_ssh_session(with_password("  " + sshd.password + "\n"), 10s);
  EXPECT_TRUE(padded.has_value()) << padded.error();

  auto wrong = open_remote_ssh_session(with_password(sshd.password + "x"), 10s);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "ssh password auth failed: Access denied for 'password'. Authentication that can continue: publickey,password");

  struct Case {
    std::optional<std::string> method;
    std::optional<std::string> password;
  };
  const Case blank[] = {{"password", "   "}, {"password", std::nullopt}, {std::nullopt, ""},
                        {"key", "\n"},       {"", std::nullopt}};
  for (const auto& c : blank) {
    SCOPED_TRACE(c.method.value_or("<null>"));
    RemoteTarnwickConnectionRequest connection{sshd.host, sshd.port, sshd.user, c.method, c.password, sshd.key_text};
    auto failed = open_remote_ssh_session(connection, 10s);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "password is required for password auth");
  }
}

TEST_F(SshSessionTest, KeySignInFromTheKeyTextLeavesNoKeyFileBehind) {
  const auto& sshd = test_sshd();
  std::string key = trimmed(sshd.key_text);
  struct Case {
    const char* label;
    std::string text;
    std::optional<std::string> method;
  };
  const Case cases[] = {{"as saved", sshd.key_text, "ssh"},
                        {"without final line feed", key, "SSH"},
                        {"several line feeds and blanks", "  " + key + "\n\n\n", " ssh "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RemoteTarnwickConnectionRequest connection{sshd.host, sshd.port, sshd.user, c.method, "wrong", c.text};
    auto session = open_remote_ssh_session(connection, 10s);
    ASSERT_TRUE(session.has_value()) << session.error();
    auto ran = ssh_exec_capture(*session, "whoami");
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(ran->stdout_text, sshd.user + "\n");
  }
  EXPECT_EQ(files_matching(env.tmp().string(), "tarnwick-studio-ssh-*.pem"), std::vector<std::string>{});
}

TEST_F(SshSessionTest, KeySignInFailuresNameTheCauseAndLeaveNoKeyFile) {
  auto [other_path, _] = other_key("stranger");
  struct Case {
    const char* label;
    std::optional<std::string> key;
    std::string prefix;
  };
  const Case cases[] = {
      {"absent", std::nullopt, "ssh private key is required for ssh auth"},
      {"blank", " \n ", "ssh private key is required for ssh auth"},
      {"not authorized", read_file(other_path), "ssh key auth failed: "},
      {"not known to the server", test_sshd().key_texts.at("unknown"), "ssh key auth failed: "},
      {"behind a pass phrase", test_sshd().key_texts.at("passphrase"), "ssh key auth failed: "},
      {"not a key", "hello", "ssh key auth failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto failed = open_remote_ssh_session(with_key(c.key), 10s);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with(c.prefix)) << failed.error();
    if (c.prefix.ends_with(": ")) {
      EXPECT_GT(failed.error().size(), c.prefix.size());
    }
  }
  // An RSA key larger than SSH accepts, in either form, is refused before
  // anything is computed with it: signing with the largest would not end.
  for (int bits : {16385, 131072}) {
    for (const char* form : {"openssh", "pem"}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + form);
      auto failed = open_remote_ssh_session(with_key(test::crafted_rsa_key(bits, form)), 10s);
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error(), "ssh key auth failed: the RSA key has " + std::to_string(bits) +
                                    " bits; SSH accepts RSA keys of at most 16384 bits");
    }
  }
  // So is a key whose other numbers make signing far dearer than its modulus
  // does, before the server hears of it: here the account's own authorized
  // key, lengthened so that it would still sign in.
  const std::string authorized = test_sshd().key_texts.at("rsa_pem");
  struct Costly {
    const char* label;
    std::string key, reason;
  };
  const Costly costly[] = {
      {"a long dP, PEM form", test::rewritten_rsa_key(authorized, "pem", {"dp=65536"}), "dP is not smaller than p"},
      {"a long d, OpenSSH form", test::rewritten_rsa_key(authorized, "openssh", {"d=65536"}), "d is not smaller than n"},
  };
  for (const auto& c : costly) {
    SCOPED_TRACE(c.label);
    const std::size_t logged = test::test_sshd_log().size();
    auto failed = open_remote_ssh_session(with_key(c.key), 10s);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "ssh key auth failed: the RSA key is malformed: " + c.reason);
    const std::string log = test::test_sshd_log().substr(logged);
    EXPECT_EQ(log.find("publickey"), std::string::npos) << log;
  }
  EXPECT_EQ(files_matching(env.tmp().string(), "tarnwick-studio-ssh-*.pem"), std::vector<std::string>{});
}

}  // namespace
}  // namespace studio
