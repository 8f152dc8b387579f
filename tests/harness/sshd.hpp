#pragma once

// The throwaway sshd that tests/harness/sshd.sh starts on 127.0.0.1, and the
// test account it signs into. Tests that need it are labelled `sshd`.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exec/remote_connection.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio::test {

struct TestSshd {
  std::string folder;  // the harness's folder: account file, sshd.pid, sshd.log
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string home;         // the account's home folder on this machine
  std::string password;
  std::string key_path;     // its authorized ed25519 private key
  std::string key_text;
  std::string host_key_pub; // the server's host key, "ssh-ed25519 AAAA... comment"
  // Private keys of the account by name: "ed25519", "ecdsa", "rsa" (OpenSSH
  // form), "rsa_pem", "rsa_pkcs8" (all authorized), "passphrase" (authorized,
  // behind a pass phrase) and "unknown" (not authorized).
  std::map<std::string, std::string> key_texts;
};

// Reads the account file the harness wrote; fails the test when the harness is
// not running.
const TestSshd& test_sshd();

// What the test sshd has logged so far.
std::string test_sshd_log();
// The connections the test sshd serves now (it forks one process a connection).
std::size_t test_sshd_connections();

// Writes a file into the test account's home (as its owner), making folders.
void write_account_file(const std::string& relative_path, const std::string& content, unsigned mode = 0644);
void remove_account_path(const std::string& relative_path);

// The test account signed in with its key.
RemoteTarnwickConnectionRequest key_connection();

// The known_hosts line that trusts a server's key ("TYPE KEY comment") under a name.
std::string known_hosts_line(const std::string& name, const std::string& host_key_pub);

// An RSA private key of any size, made in a blink (its factors are not
// prime), by tests/fixtures/rsa-key/crafted-rsa-key: form "openssh", "pem"
// (PKCS#1), "pkcs8" or "pem-indefinite" (BER), or one of the first three
// followed by "-encrypted"; `parts` such as "d=8192" lengthen d, e, dp, dq or
// iqmp to about that many bits.
std::string crafted_rsa_key(int bits, const std::string& form, const std::vector<std::string>& parts = {});
// The same for a real PKCS#1 key text, which stays a working key unless e is lengthened.
std::string rewritten_rsa_key(const std::string& pkcs1_text, const std::string& form,
                              const std::vector<std::string>& parts = {});

// One more sshd for the test account (tests/harness/sshd.sh another) on a spare
// port of 127.0.0.1, with host keys of its own of the types given (ed25519,
// ecdsa, ecdsa-384, ecdsa-521, rsa, or several such as "rsa ed25519"); stopped
// with the object.
class AnotherSshd {
 public:
  explicit AnotherSshd(std::string host_key_type = "ed25519");
  ~AnotherSshd();
  AnotherSshd(const AnotherSshd&) = delete;
  AnotherSshd& operator=(const AnotherSshd&) = delete;

  std::uint16_t port() const { return port_; }
  // The key of one of its types (the first one's by default): "TYPE AAAA... comment".
  std::string host_key_pub(const std::string& type = {}) const;
  std::string log() const;           // what it has logged so far

 private:
  TempDir dir_;
  std::string folder_;  // the sshd's own, inside dir_
  std::string host_key_type_;
  std::uint16_t port_ = 0;
};

// A port of 127.0.0.1 that refuses connections while the object lives (bound, never listening).
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace studio::test
