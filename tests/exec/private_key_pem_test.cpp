// RSA keys in OpenSSH form rebuilt as PKCS#8 with their CRT parameters: the
// same key (ssh-keygen derives the same public key, and a signature made with
// the rebuilt key verifies against the original public key); every other
// text is left alone.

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

// "TYPE BASE64" of a public key line, without its comment.
std::string key_part(const std::string& line) {
  auto second_space = line.find(' ', line.find(' ') + 1);
  return line.substr(0, second_space == std::string::npos ? line.find('\n') : second_space);
}

TEST(RsaKeyWithCrtAsPem, RebuildsOpenSshRsaKeysAsTheSameKey) {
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

    auto rebuilt = rsa_key_with_crt_as_pem(original.private_text);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error();
    auto& pem = *rebuilt;
    ASSERT_TRUE(pem.has_value());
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

TEST(RsaKeyWithCrtAsPem, LeavesEveryOtherTextAlone) {
  test::TempDir dir;
  const std::string rsa = generate(dir, "rsa", {"-t", "rsa", "-b", "2048"}).private_text;
  std::string truncated = rsa;
  truncated.erase(truncated.size() / 2, 200);
  std::string wrong_letter = rsa;
  wrong_letter[wrong_letter.find('\n') + 10] = '*';
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"ed25519 key", generate(dir, "ed25519", {"-t", "ed25519"}).private_text},
      {"ecdsa key", generate(dir, "ecdsa", {"-t", "ecdsa"}).private_text},
      {"RSA key under a pass phrase", generate(dir, "locked", {"-t", "rsa", "-b", "2048", "-N", "pass"}).private_text},
      {"RSA key in PEM form", generate(dir, "pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}).private_text},
      {"RSA key in PKCS#8 form", generate(dir, "pkcs8", {"-t", "rsa", "-b", "2048", "-m", "PKCS8"}).private_text},
      {"RSA key with its middle cut out", truncated},
      {"RSA key with a letter outside base64", wrong_letter},
      {"RSA key without its end line", rsa.substr(0, rsa.find("-----END"))},
      {"only the markers", "-----BEGIN OPENSSH PRIVATE KEY-----\n-----END OPENSSH PRIVATE KEY-----\n"},
      {"garbage", "not a key at all"},
      {"empty text", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty() && std::string(c.name) != "empty text");
    auto rebuilt = rsa_key_with_crt_as_pem(c.text);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error();
    EXPECT_EQ(*rebuilt, std::nullopt);
  }
}

// OpenSSH's bound: 16,384 bits are rebuilt, one bit more is refused before
// any work on the key (a 131,072-bit key would take hours to sign with).
TEST(RsaKeyWithCrtAsPem, RefusesKeysLargerThanSshAccepts) {
  auto largest = rsa_key_with_crt_as_pem(test::crafted_rsa_key(16384, "openssh"));
  ASSERT_TRUE(largest.has_value()) << largest.error();
  ASSERT_TRUE(largest->has_value());
  EXPECT_TRUE((*largest)->starts_with("-----BEGIN PRIVATE KEY-----\n"));
  for (int bits : {16385, 131072}) {
    SCOPED_TRACE(bits);
    auto refused = rsa_key_with_crt_as_pem(test::crafted_rsa_key(bits, "openssh"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "the RSA key has " + std::to_string(bits) + " bits; SSH accepts RSA keys of at most 16384 bits");
  }
}

}  // namespace
}  // namespace studio
