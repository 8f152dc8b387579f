// Private key texts before the SSH library reads them: RSA keys in OpenSSH
// form rebuilt as PKCS#8 with their CRT parameters (ssh-keygen derives the
// same public key, and a signature made with the rebuilt key verifies against
// the original public key); other usable texts handed over as they are; keys
// that would cost far more than a signature should, encrypted keys and
// oversized texts refused with their reasons.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "exec/ssh_private_key.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio {
namespace {

struct KeyPair {
  std::string private_text, public_line;
};

KeyPair generate(const test::TempDir& dir, const std::string& name, const std::vector<std::string>& options) {
  const std::string path = dir.path() + "/" + name;
  std::vector<std::string> argv = {"ssh-keygen", "-q", "-C", "someone@example", "-f", path};
  argv.insert(argv.end(), options.begin(), options.end());
  if (std::find(options.begin(), options.end(), "-N") == options.end()) argv.insert(argv.end(), {"-N", ""});
  auto made = test::run_program(argv);
  EXPECT_EQ(made.status, 0) << made.err;
  return {test::read_file(path), test::read_file(path + ".pub")};
}

// A block the library passes over on its way to a key: SEQUENCE { INTEGER 0 }.
const std::string kCertificate = "-----BEGIN CERTIFICATE-----\nMAMCAQA=\n-----END CERTIFICATE-----\n";

// "TYPE BASE64" of a public key line, without its comment.
std::string key_part(const std::string& line) {
  auto second_space = line.find(' ', line.find(' ') + 1);
  return line.substr(0, second_space == std::string::npos ? line.find('\n') : second_space);
}

TEST(PrivateKeyForLibrary, RebuildsOpenSshRsaKeysAsTheSameKey) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"ssh-keygen default size", {"-t", "rsa"}},
      {"2048 bits", {"-t", "rsa", "-b", "2048"}},
      {"4096 bits", {"-t", "rsa", "-b", "4096"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto original = generate(dir, "id", c.options);
    ASSERT_TRUE(original.private_text.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----"));

    auto pem = private_key_for_library(original.private_text);
    ASSERT_TRUE(pem.has_value()) << pem.error();
    EXPECT_TRUE(pem->starts_with("-----BEGIN PRIVATE KEY-----\n")) << *pem;
    EXPECT_TRUE(pem->ends_with("-----END PRIVATE KEY-----\n")) << *pem;
    const std::string pem_path = dir.path() + "/rebuilt.pem";
    test::write_file(pem_path, *pem, std::filesystem::perms(0600));

    // The same public key, and a consistent key that carries the CRT exponents.
    auto derived = test::run_program({"ssh-keygen", "-y", "-f", pem_path});
    ASSERT_EQ(derived.status, 0) << derived.err;
    EXPECT_EQ(key_part(derived.out), key_part(original.public_line));
    auto checked = test::run_program({"openssl", "pkey", "-in", pem_path, "-check", "-noout"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("Key is valid"), std::string::npos) << checked.out;
    auto shown = test::run_program({"openssl", "pkey", "-in", pem_path, "-text", "-noout"});
    EXPECT_NE(shown.out.find("exponent1:"), std::string::npos);
    EXPECT_NE(shown.out.find("exponent2:"), std::string::npos);
    EXPECT_NE(shown.out.find("coefficient:"), std::string::npos);

    // Signed with the rebuilt key (ssh-keygen wants its public half beside it),
    // verified against the original public key.
    test::write_file(pem_path + ".pub", derived.out, std::filesystem::perms(0644));
    const std::string data = dir.path() + "/data";
    test::write_file(data, "signed words\n", std::filesystem::perms(0600));
    auto signed_data = test::run_program({"ssh-keygen", "-q", "-Y", "sign", "-f", pem_path, "-n", "file", data});
    ASSERT_EQ(signed_data.status, 0) << signed_data.err;
    test::write_file(dir.path() + "/allowed", "someone@example " + key_part(original.public_line) + "\n",
                     std::filesystem::perms(0600));
    auto verified = test::run_program({"ssh-keygen", "-Y", "verify", "-f", dir.path() + "/allowed", "-I",
                                       "someone@example", "-n", "file", "-s", data + ".sig"},
                                      test::read_file(data));
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  }
}

TEST(PrivateKeyForLibrary, HandsEveryOtherTextOverTrimmedWithOneLineFeed) {
  test::TempDir dir;
  const std::string pkcs1 = generate(dir, "pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}).private_text;
  auto with_crlf = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  struct Case {
    const char* name;
    std::string text, handed_over;
  };
  const Case cases[] = {
      {"ed25519 key", generate(dir, "ed25519", {"-t", "ed25519"}).private_text, ""},
      {"ecdsa key", generate(dir, "ecdsa", {"-t", "ecdsa"}).private_text, ""},
      {"ecdsa key in PEM form", generate(dir, "ecdsa-pem", {"-t", "ecdsa", "-m", "PEM"}).private_text, ""},
      {"RSA key in PEM form", pkcs1, ""},
      {"RSA key in PKCS#8 form", generate(dir, "pkcs8", {"-t", "rsa", "-b", "2048", "-m", "PKCS8"}).private_text, ""},
      {"RSA key in PEM form with CRLF and blanks around", " \r\n" + with_crlf(pkcs1) + "\r\n\t", pkcs1},
      {"RSA key in PEM form after text and a certificate", "Bag Attributes\n" + kCertificate + pkcs1, ""},
      {"the largest RSA key in PEM form", test::crafted_rsa_key(16384, "pem"), ""},
      {"garbage, for the library to refuse", "not a key at all", "not a key at all\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto handed = private_key_for_library(c.text);
    ASSERT_TRUE(handed.has_value()) << handed.error();
    EXPECT_EQ(*handed, c.handed_over.empty() ? c.text : c.handed_over);
  }
  auto largest = private_key_for_library(test::crafted_rsa_key(16384, "openssh"));
  ASSERT_TRUE(largest.has_value()) << largest.error();
  EXPECT_TRUE(largest->starts_with("-----BEGIN PRIVATE KEY-----\n"));
}

// Each refused before the library sees it: a signature with any of these keys
// would cost far more than its modulus allows (seconds to minutes), and an
// encrypted key would be decrypted with an empty pass phrase at whatever cost
// the file names (here 2^31-1 PBKDF2 rounds).
TEST(PrivateKeyForLibrary, RefusesCostlyEncryptedAndOversizedKeys) {
  test::TempDir dir;
  const std::string unreadable(kUnreadablePrivateKey);
  auto malformed = [](const char* part, const char* bound) {
    return std::string("the RSA key is malformed: ") + part + " is not smaller than " + bound;
  };
  const std::string long_d = test::crafted_rsa_key(2048, "pem", {"d=65536"});
  std::string long_d_as_pkcs1 = test::crafted_rsa_key(2048, "pkcs8", {"d=65536"});
  for (std::string_view label : {"-----BEGIN ", "-----END "})
    long_d_as_pkcs1.insert(long_d_as_pkcs1.find(label) + label.size(), "rsa ");
  std::string openssh_after_its_end = test::crafted_rsa_key(2048, "openssh", {"d=65536"});
  openssh_after_its_end.insert(std::string_view("-----BEGIN OPENSSH PRIVATE KEY-----").size(), "-tail");
  openssh_after_its_end += "ssh-rsa AAAA the public line\n";
  struct Case {
    const char* name;
    std::string text, reason;
  };
  const Case cases[] = {
      {"long d, OpenSSH form", test::crafted_rsa_key(4096, "openssh", {"d=65536"}), malformed("d", "n")},
      {"long d, PEM form", long_d, malformed("d", "n")},
      {"long d, PKCS#8 form", test::crafted_rsa_key(4096, "pkcs8", {"d=65536"}), malformed("d", "n")},
      {"long d, PKCS#8 under a lower-case PKCS#1 label", long_d_as_pkcs1, malformed("d", "n")},
      {"long d, PEM form after text and a certificate", "Bag Attributes\n" + kCertificate + long_d, malformed("d", "n")},
      {"long d, OpenSSH form framed loosely", openssh_after_its_end, malformed("d", "n")},
      {"long d, PEM form of indefinite length", test::crafted_rsa_key(2048, "pem-indefinite", {"d=65536"}), unreadable},
      {"long e, OpenSSH form", test::crafted_rsa_key(4096, "openssh", {"e=524288"}), malformed("e", "n")},
      {"long e, PEM form", test::crafted_rsa_key(4096, "pem", {"e=524288"}), malformed("e", "n")},
      {"long dP, PEM form", test::crafted_rsa_key(4096, "pem", {"dp=65536"}), malformed("dP", "p")},
      {"long dP, PKCS#8 form", test::crafted_rsa_key(4096, "pkcs8", {"dp=65536"}), malformed("dP", "p")},
      {"long dQ, PEM form", test::crafted_rsa_key(4096, "pem", {"dq=65536"}), malformed("dQ", "q")},
      {"long iqmp, OpenSSH form", test::crafted_rsa_key(4096, "openssh", {"iqmp=65536"}), malformed("iqmp", "p")},
      {"16,385 bits, OpenSSH form", test::crafted_rsa_key(16385, "openssh"), oversized_rsa_key_reason(16385)},
      {"131,072 bits, PKCS#8 form", test::crafted_rsa_key(131072, "pkcs8"), oversized_rsa_key_reason(131072)},
      {"encrypted PKCS#8, 2^31-1 PBKDF2 rounds", test::crafted_rsa_key(2048, "pkcs8-encrypted"), unreadable},
      {"encrypted PEM", test::crafted_rsa_key(2048, "pem-encrypted"), unreadable},
      {"encrypted OpenSSH form", test::crafted_rsa_key(2048, "openssh-encrypted"), unreadable},
      {"ed25519 key under a pass phrase", generate(dir, "locked", {"-t", "ed25519", "-N", "pass"}).private_text,
       unreadable},
      {"OpenSSH form with a letter outside base64", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blb*\n"
                                                    "-----END OPENSSH PRIVATE KEY-----",
       unreadable},
      {"a text of 1 MiB + 1", "k" + std::string((1 << 20) - 1, ' ') + "k",
       "the private key text is 1048577 bytes long; a private key text may be at most 1 MiB (1048576 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = private_key_for_library(c.text);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), c.reason);
  }
}

}  // namespace
}  // namespace studio
