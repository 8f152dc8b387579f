// The known_hosts file as OpenSSH reads it: which lines vouch for a server's
// key, which say it changed or is revoked, and which are passed over.

#include "exec/known_hosts.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

// kKey is the key the server shows in the CheckKnownHost tables. kOtherKey has the same type but
// another value, so a line that holds it for the host asked about means a changed key. The RSA and
// ECDSA keys let a table tell a record of another type from a record of another key.
const KnownHostKey kKey{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIH8k2prjrj4K/LodN+DjGLgUxv2PjVw9aT0rCLF6NNnL"};
const KnownHostKey kOtherKey{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAINRZGMj8OmvSeKTrbJAtnylVXECGiwNwfqiDmqLm17T8"};
const KnownHostKey kRsaKey{
    "ssh-rsa",
    "AAAAB3NzaC1yc2EAAAADAQABAAAAgQDKXsrO/kVptevEYDMgfd8v/4Ry8O2KVnWZW69sqeE6c7efZbT5MWB82DZMgJlM8r"
    "7ufGO9uGfL4SA1sy6dNe7RFFNCkPIm6q1+xGssRJOQ/RvtXtI4h4uHMXmJ+/b2WX/WStoDDPJFi9CYNOvbfU89r9mMp7"
    "fPKR7wLf4i6L4tFQ=="};
const KnownHostKey kEcdsaKey{
    "ecdsa-sha2-nistp256",
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBP+xJ+HTvmb5CIrtNrhKkZ4I0YU3mHrUuqH3F+"
    "F4W7uI4117fNO/2Id/69vGI1HI/8QZN0tXthpw7JlyCBQy/0w="};

// "[MARKER ]HOSTS TYPE BASE64" without its line feed.
std::string entry(const std::string& hosts, const KnownHostKey& key) {
  // No line feed is added, so a caller can append a comment, a carriage return or a NUL byte
  // before ending the line itself. A marker travels inside `hosts`: entry("@revoked *", kKey) puts
  // "@revoked" in front of the pattern.
  return hosts + " " + key.type + " " + key.base64;
}

// A host list of `count` other names, then `last` when it is given.
std::string long_host_list(int count, const std::string& last = "") {
  // long_host_list(2, "example.com") gives "node-0.example.net,node-1.example.net,example.com".
  // With a count of 10000 the list passes 200,000 characters, far beyond a line buffer of a few
  // kilobytes. The count must be above zero when `last` is given, or the list would open with a
  // comma.
  std::string list;
  for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::string("node-") + std::to_string(i) + ".example.net";
  return last.empty() ? list : list + "," + last;
}

// Runs ssh-keygen -H over the lines and gives the hashed file back.
std::string hashed_by_ssh_keygen(const std::string& text) {
  // ssh-keygen -H rewrites the file in place, so the result is read back from the same path while
  // the folder is still in scope. Each hashed name gets a random salt, which makes the text differ
  // from run to run. Callers can check its form but not compare it with a fixed string.
  test::TempDir dir;
  const std::string file = dir.path() + "/known_hosts";
  test::write_file(file, text, std::filesystem::perms(0600));
  auto hashed = test::run_program({"ssh-keygen", "-q", "-H", "-f", file});
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function must
  // return a string. The test therefore goes on after a failed run, and the callers assert for
  // themselves that the names were hashed.
  EXPECT_EQ(hashed.status, 0) << hashed.err;
  return test::read_file(file);
}

// Turns the answer into a word, so that a failed comparison prints "changed" against "trusted" and
// not the raw value of an enum. A new enumerator needs its own case here: two values without one
// would both become "?" and compare as equal.
const char* check_name(KnownHostCheck check) {
  switch (check) {
    case KnownHostCheck::unknown:
      return "unknown";
    case KnownHostCheck::trusted:
      return "trusted";
    case KnownHostCheck::changed:
      return "changed";
    case KnownHostCheck::revoked:
      return "revoked";
  }
  return "?";
}

// The name is the text that a host pattern has to match, so its form is fixed exactly. Port 22
// leaves even the IPv6 address ::1 without brackets, port 0 is written out like other ports, and
// capitals in the host are kept. Case is ignored later, when names are compared.
TEST(KnownHostName, IsTheBareHostOnPort22AndBracketedElsewhere) {
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* name;
  };
  const Case cases[] = {
      {"example.com", 22, "example.com"},
      {"example.com", 2222, "[example.com]:2222"},
      {"127.0.0.1", 22022, "[127.0.0.1]:22022"},
      {"::1", 22, "::1"},
      {"::1", 2200, "[::1]:2200"},
      {"Example.COM", 0, "[Example.COM]:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " port " + std::to_string(c.port));
    EXPECT_EQ(known_host_name(c.host, c.port), c.name);
    // The line is that same name, the type and the base64 text, closed by one line feed so that
    // lines can be joined without further care.
    EXPECT_EQ(known_host_line(c.host, c.port, kKey), std::string(c.name) + " ssh-ed25519 " + kKey.base64 + "\n");
  }
}

// Checks written lines from both sides: ssh-keygen must find them, and the reader under test must
// trust the keys in them. Two lines are joined directly, so a missing line feed in known_host_line
// would spoil the second one.
TEST(KnownHostLine, IsFoundByOpenSsh) {
  test::TempDir dir;
  const std::string file = dir.path() + "/known_hosts";
  const std::string text = known_host_line("example.com", 2222, kRsaKey) + known_host_line("example.org", 22, kKey);
  test::write_file(file, text, std::filesystem::perms(0600));
  for (const std::string name : {"[example.com]:2222", "example.org"}) {
    SCOPED_TRACE(name);
    // ssh-keygen -F takes the name in its bracketed form and exits with 0 only when a line for it
    // is found.
    auto found = test::run_program({"ssh-keygen", "-F", name, "-f", file});
    EXPECT_EQ(found.status, 0) << found.err;
  }
  EXPECT_EQ(check_known_host(text, "example.com", 2222, kRsaKey), KnownHostCheck::trusted);
  EXPECT_EQ(check_known_host(text, "example.org", 22, kKey), KnownHostCheck::trusted);
}

// The rows fix how several lines combine. A matching @revoked key wins over everything, even after
// a trusting line and whatever host that line names. Next, one unmarked line for the host with
// this very key gives trusted, wherever it stands among others. Failing that, an unmarked line for
// the host with another key, of the same type or not, gives changed. Otherwise the answer is
// unknown.
TEST(CheckKnownHost, AnswersForKeysMarkersAndLineForms) {
  struct Case {
    const char* what;
    // Has to be a std::string and not a C string, because some rows carry NUL bytes inside the
    // text.
    std::string text;
    const char* host;
    std::uint16_t port;
    KnownHostCheck expected;
  };
  // Longer than a 4 KiB buffer. A reader that took a line in pieces could treat the rest of a long
  // comment as a new line, or lose the line after it.
  const std::string padding(5000, 'x');
  // Rows with a NUL give the length explicitly, since a string built from a bare literal would
  // stop there: "\0junk" is 5 bytes and "example.c\0om " is 13. In the row with a NUL inside the
  // key, "example.com ssh-ed25519 " takes 24 characters, so position 30 leaves 6 characters of
  // base64 and the line holds no readable key. A NUL ends only its own line: reading resumes after
  // the next line feed, where kOtherKey still gives changed.
  const Case cases[] = {
      {"no lines", "", "example.com", 22, KnownHostCheck::unknown},
      {"bare name, port 22", entry("example.com", kKey) + "\n", "example.com", 22, KnownHostCheck::trusted},
      {"bracketed name, its port", entry("[example.com]:2222", kKey) + "\n", "example.com", 2222,
       KnownHostCheck::trusted},
      {"names differ in case", entry("Example.COM", kKey) + "\n", "EXAMPLE.com", 22, KnownHostCheck::trusted},
      {"negated line with another key is no change", entry("!db.example.com,*", kOtherKey) + "\n", "db.example.com", 22,
       KnownHostCheck::unknown},
      {"changed key", entry("example.com", kOtherKey) + "\n", "example.com", 22, KnownHostCheck::changed},
      {"changed key under a pattern", entry("*.example.com", kOtherKey) + "\n", "db.example.com", 22,
       KnownHostCheck::changed},
      // Whoever is in the path picks the type of key the server shows.
      {"keys of other types only", entry("example.com", kRsaKey) + "\n" + entry("example.com", kEcdsaKey) + "\n",
       "example.com", 22, KnownHostCheck::changed},
      {"a key of another type under a pattern", entry("*.example.com", kRsaKey) + "\n", "db.example.com", 22,
       KnownHostCheck::changed},
      {"a key of another type for another port", entry("[example.com]:2222", kRsaKey) + "\n", "example.com", 22,
       KnownHostCheck::unknown},
      {"the recorded key beside another of its type",
       entry("example.com", kOtherKey) + "\n" + entry("example.com", kKey) + "\n", "example.com", 22,
       KnownHostCheck::trusted},
      {"the recorded key among keys of other types",
       entry("example.com", kRsaKey) + "\n" + entry("example.com", kKey) + "\n" + entry("example.com", kEcdsaKey) +
           "\n",
       "example.com", 22, KnownHostCheck::trusted},
      {"another type revoked is no record of the host", entry("@revoked example.com", kRsaKey) + "\n", "example.com",
       22, KnownHostCheck::unknown},
      {"another type as certificate authority is no record of the host",
       entry("@cert-authority example.com", kRsaKey) + "\n", "example.com", 22, KnownHostCheck::unknown},
      {"the key recorded for another host later", entry("example.com", kKey) + "\n" + entry("example.org", kKey) + "\n",
       "example.com", 22, KnownHostCheck::trusted},
      {"another key recorded for another host later",
       entry("example.com", kOtherKey) + "\n" + entry("example.org", kOtherKey) + "\n", "example.com", 22,
       KnownHostCheck::changed},
      {"another key for another port", entry("[example.com]:2222", kOtherKey) + "\n", "example.com", 22,
       KnownHostCheck::unknown},
      {"revoked under the host", entry("@revoked example.com", kKey) + "\n", "example.com", 22,
       KnownHostCheck::revoked},
      {"revoked under another host, after a trusting line",
       entry("example.com", kKey) + "\n" + entry("@revoked other.example.net", kKey) + "\n", "example.com", 22,
       KnownHostCheck::revoked},
      {"revoked under a negated host", entry("@revoked !example.com", kKey) + "\n", "example.com", 22,
       KnownHostCheck::revoked},
      {"another key revoked", entry("@revoked *", kOtherKey) + "\n" + entry("example.com", kKey) + "\n", "example.com",
       22, KnownHostCheck::trusted},
      {"revoked line is no record of the host", entry("@revoked example.com", kOtherKey) + "\n", "example.com", 22,
       KnownHostCheck::unknown},
      {"certificate authority does not trust a plain key", entry("@cert-authority example.com", kKey) + "\n",
       "example.com", 22, KnownHostCheck::unknown},
      {"certificate authority does not change a plain key", entry("@cert-authority *.example.com", kOtherKey) + "\n",
       "db.example.com", 22, KnownHostCheck::unknown},
      {"blank, indented and tab-separated lines",
       "\n   \n\t# note\n  \texample.com\t" + kKey.type + " \t" + kKey.base64 + "\tcomment words\n", "example.com", 22,
       KnownHostCheck::trusted},
      {"comment after the key", entry("example.com", kKey) + " user@laptop\n", "example.com", 22,
       KnownHostCheck::trusted},
      {"no final line feed", entry("example.org", kRsaKey) + "\n" + entry("example.com", kKey), "example.com", 22,
       KnownHostCheck::trusted},
      {"CRLF line ends", entry("example.org", kRsaKey) + "\r\n" + entry("example.com", kKey) + "\r\n", "example.com",
       22, KnownHostCheck::trusted},
      {"CRLF after a comment", entry("[example.com]:2222", kOtherKey) + " note\r\n", "example.com", 2222,
       KnownHostCheck::changed},
      {"5,000-character comment line first", "#" + padding + "\n" + entry("example.com", kOtherKey) + "\n",
       "example.com", 22, KnownHostCheck::changed},
      {"5,000-character comment after a key first",
       entry("example.org", kKey) + " " + padding + "\n" + entry("example.com", kOtherKey) + "\n", "example.com", 22,
       KnownHostCheck::changed},
      {"10,000 names first", entry(long_host_list(10000), kKey) + "\n" + entry("example.com", kOtherKey) + "\n",
       "example.com", 22, KnownHostCheck::changed},
      {"the host after 10,000 names", entry(long_host_list(10000, "example.com"), kKey) + "\n", "example.com", 22,
       KnownHostCheck::trusted},
      // A line ends at its first NUL byte.
      {"another key, then a NUL and junk", entry("example.com", kOtherKey) + std::string("\0junk", 5) + "\n",
       "example.com", 22, KnownHostCheck::changed},
      {"the key, then a NUL and junk", entry("example.com", kKey) + std::string("\0 junk", 6) + "\n", "example.com",
       22, KnownHostCheck::trusted},
      {"a NUL inside the key", entry("example.com", kKey).insert(30, 1, '\0') + "\n", "example.com", 22,
       KnownHostCheck::unknown},
      {"a NUL before the hosts field ends", std::string("example.c\0om ", 13) + kKey.type + " " + kKey.base64 + "\n",
       "example.com", 22, KnownHostCheck::unknown},
      {"a NUL in a line before the decisive one",
       std::string("\0", 1) + entry("example.com", kKey) + "\n" + entry("example.com", kOtherKey) + "\n",
       "example.com", 22, KnownHostCheck::changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(check_name(check_known_host(c.text, c.host, c.port, kKey)), check_name(c.expected));
  }
}

// Each line here names example.com or comes close to it, yet must count as no record at all. Most
// rows hold the shown key or a part of it, so a reader that is too lenient would answer trusted,
// changed or revoked instead of unknown.
TEST(CheckKnownHost, PassesOverLinesItCannotReadAndReadsOn) {
  const std::string blob = kKey.base64;
  // The key text is 68 characters without padding, so cutting one off or adding "=" breaks the
  // groups of four. Putting "!" at position 20 keeps the length and breaks only the alphabet. The
  // row with "ssh-rsa" before an ed25519 key has a type field that disagrees with the key. In the
  // RSA row "R==" replaces "Q==": Q is 010000 and R is 010001, and with two padding signs only the
  // first two bits carry data, so R leaves an unused bit set.
  const std::string lines[] = {
      "example.com",
      "example.com ssh-ed25519",
      "example.com ssh-ed25519 # no key",
      "example.com " + blob,
      "@revoked",
      "@revoked example.com",
      "@bogus example.com ssh-ed25519 " + blob,
      "@revokedexample.com ssh-ed25519 " + blob,
      "@cert-authority @revoked example.com ssh-ed25519 " + blob,
      "example.com ssh-ed25519 " + blob.substr(0, blob.size() - 1),
      "example.com ssh-ed25519 " + blob.substr(0, 20) + "!" + blob.substr(21),
      "example.com ssh-ed25519 " + blob + "=",
      "example.com ssh-rsa " + blob,
      // Base64 whose unused bits are not zero.
      "example.com ssh-rsa " + kRsaKey.base64.substr(0, kRsaKey.base64.size() - 3) + "R==",
      "|1|!!!!not+base64!!!!|AAAAAAAAAAAAAAAAAAAAAAAAAAA= ssh-ed25519 " + blob,
      "|1|c2hvcnQ=|AAAAAAAAAAAAAAAAAAAAAAAAAAA= ssh-ed25519 " + blob,
      "|1||AAAAAAAAAAAAAAAAAAAAAAAAAAA= ssh-ed25519 " + blob,
      "|2|AAAAAAAAAAAAAAAAAAAAAAAAAAA=|AAAAAAAAAAAAAAAAAAAAAAAAAAA= ssh-ed25519 " + blob,
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(check_known_host(line + "\n", "example.com", 22, kKey), KnownHostCheck::unknown);
    // A good line with another key follows the unreadable one. The answer must turn to changed,
    // which shows that the bad line was skipped and did not end the reading.
    EXPECT_EQ(check_known_host(line + "\n" + entry("example.com", kOtherKey) + "\n", "example.com", 22, kKey),
              KnownHostCheck::changed);
    // An unreadable line must not contribute its type either, even where the type field itself
    // looks right.
    EXPECT_TRUE(known_host_key_types(line + "\n", "example.com", 22).empty());
  }
}

// The host patterns of one line against what OpenSSH's own lookup finds.
TEST(KnownHostKeyTypes, MatchNamesAsOpenSshDoes) {
  struct Case {
    std::string patterns;
    const char* host;
    std::uint16_t port;
    bool matches;
  };
  // A pattern is matched against the whole name, port included. "*:2222" therefore fits
  // "[example.com]:2222", while "[example.com]:22" never fits port 22, whose name is bare. A "?"
  // stands for exactly one character, so "db?" takes db1 but not db12. A negated pattern that
  // matches rejects the line wherever it stands in the list, and one that does not match is no
  // match by itself. The length limit lies between the last two rows: 1,022 characters still work,
  // and 1,023 fail the line although example.com matched before.
  const Case cases[] = {
      {"example.com", "example.com", 22, true},
      {"example.com", "example.com", 2222, false},
      {"example.org", "example.com", 22, false},
      {"[example.com]:2222", "example.com", 2222, true},
      {"[example.com]:2222", "example.com", 2223, false},
      {"[example.com]:2222", "example.com", 22, false},
      {"[example.com]:22", "example.com", 22, false},
      {"Example.Com", "example.com", 22, true},
      {"example.org,example.com,10.0.0.1", "example.com", 22, true},
      {"example.org,[example.com]:2222", "example.com", 2222, true},
      {"*.example.com", "db.example.com", 22, true},
      {"*.example.com", "example.com", 22, false},
      {"*", "example.com", 2222, true},
      {"[*.example.com]:2222", "db.example.com", 2222, true},
      {"*:2222", "example.com", 2222, true},
      {"[*]:2222", "example.com", 2223, false},
      {"db?.example.com", "db1.example.com", 22, true},
      {"db?.example.com", "db12.example.com", 22, false},
      {"example.c?", "example.com", 22, false},
      {"*1*2*", "db12.example.com", 22, true},
      {"*.example.com,!db.example.com", "db.example.com", 22, false},
      {"*.example.com,!db.example.com", "web.example.com", 22, true},
      {"!db.example.com,db.example.com", "db.example.com", 22, false},
      {"!db.example.com", "web.example.com", 22, false},
      {"example.com,,", "example.com", 22, true},
      {"192.168.1.*", "192.168.1.20", 22, true},
      {std::string(1021, '*') + "m", "example.com", 22, true},
      // A pattern longer than OpenSSH's buffer makes the whole list fail.
      {"example.com," + std::string(1022, '*') + "m", "example.com", 22, false},
  };
  test::TempDir dir;
  const std::string file = dir.path() + "/known_hosts";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patterns + " for " + c.host + " port " + std::to_string(c.port));
    // One line per case, so the result is either this single type or nothing, and the exit status
    // of ssh-keygen speaks for the same line.
    const std::string text = entry(c.patterns, kKey) + "\n";
    const auto types = known_host_key_types(text, c.host, c.port);
    EXPECT_EQ(types, c.matches ? std::vector<std::string>{"ssh-ed25519"} : std::vector<std::string>{});
    test::write_file(file, text, std::filesystem::perms(0600));
    // The lookup uses the name from known_host_name, so both sides answer the same question. When
    // this check fails while the one above passes, the table disagrees with the installed OpenSSH
    // and not with the code under test.
    auto found = test::run_program({"ssh-keygen", "-F", known_host_name(c.host, c.port), "-f", file});
    EXPECT_EQ(found.status == 0, c.matches) << found.out << found.err;
  }
}

TEST(KnownHostKeyTypes, AreThoseOfUnmarkedMatchingLinesOnceInFileOrder) {
  // example.com has three plain lines, one RSA and two ed25519, so its list must be ssh-rsa and
  // then ssh-ed25519 once. The ECDSA key stands under port 2222 and must not leak into port 22.
  const std::string plain = entry("example.com", kRsaKey) + "\n" + entry("[example.com]:2222", kEcdsaKey) + "\n" +
                            entry("example.com", kKey) + "\n" + entry("example.com", kOtherKey) + "\n";
  // The marked lines and the example.org line are added after hashing and stay readable, so one
  // text mixes both forms. Both marked lines name example.com with an ECDSA key: if markers were
  // ignored, that type would show up first in its list.
  const std::string text = entry("@cert-authority example.com", kEcdsaKey) + "\n" +
                           entry("@revoked example.com", kEcdsaKey) + "\n" + entry("example.org", kEcdsaKey) + "\n" +
                           hashed_by_ssh_keygen(plain);
  // Proves that hashing took place. The readable marked lines do not trip the search, because
  // "ecdsa-" and not "ssh-" follows their host name.
  ASSERT_EQ(text.find("example.com ssh-"), std::string::npos) << text;
  struct Case {
    const char* host;
    std::uint16_t port;
    std::vector<std::string> types;
  };
  const Case cases[] = {
      {"example.com", 22, {"ssh-rsa", "ssh-ed25519"}},
      {"EXAMPLE.COM", 22, {"ssh-rsa", "ssh-ed25519"}},
      {"example.com", 2222, {"ecdsa-sha2-nistp256"}},
      {"example.org", 22, {"ecdsa-sha2-nistp256"}},
      {"example.net", 22, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " port " + std::to_string(c.port));
    EXPECT_EQ(known_host_key_types(text, c.host, c.port), c.types);
  }
}

// A hashed name cannot be compared without regard to case, so the host has to be put in lower case
// before it is hashed. The row with "Example.Com" fails without that step. The port is part of the
// hashed name too, which is why port 2223 finds nothing.
TEST(CheckKnownHost, MatchesNamesHashedBySshKeygen) {
  const std::string text = hashed_by_ssh_keygen(entry("example.org", kRsaKey) + "\n" + entry("example.com", kKey) +
                                                "\n" + entry("[example.com]:2222", kEcdsaKey) + "\n");
  const auto lines = test::lines_of(text);
  // The three entries must come back as three lines, each starting with the "|1|" of a hashed
  // name. Otherwise the cases below would pass on readable names and prove nothing about hashes.
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) ASSERT_TRUE(line.starts_with("|1|")) << line;
  struct Case {
    const char* host;
    std::uint16_t port;
    // A reference is enough, since it is bound to the constants at the top, which outlive the
    // table.
    const KnownHostKey& key;
    KnownHostCheck expected;
  };
  const Case cases[] = {
      {"example.com", 22, kKey, KnownHostCheck::trusted},
      {"Example.Com", 22, kKey, KnownHostCheck::trusted},
      {"example.com", 22, kOtherKey, KnownHostCheck::changed},
      {"example.com", 22, kEcdsaKey, KnownHostCheck::changed},
      {"example.com", 2222, kEcdsaKey, KnownHostCheck::trusted},
      {"example.com", 2222, kKey, KnownHostCheck::changed},
      {"example.com", 2223, kEcdsaKey, KnownHostCheck::unknown},
      {"example.org", 22, kRsaKey, KnownHostCheck::trusted},
      {"example.net", 22, kRsaKey, KnownHostCheck::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " port " + std::to_string(c.port) + " " + c.key.type);
    EXPECT_STREQ(check_name(check_known_host(text, c.host, c.port, c.key)), check_name(c.expected));
  }
}

// This question is wider than check_known_host: does the file hold this key for the host under
// some port? A name written out in full counts on whatever port it carries, while a pattern counts
// only under the ports passed in. A revoked key is refused whichever line revokes it.
TEST(KnownHostKeyTrustedForHost, TrustsTheHostsOwnNamesOnAnyPort) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::uint16_t> ports;
    bool trusted;
  };
  // Port 8022 is left out on purpose. Rows that use it can succeed only through a name written in
  // full, as "[example.com]:8022" does and "[*.com]:8022" does not.
  const std::vector<std::uint16_t> fallback = {2200, 22, 2222, 22022};
  // The port in a full name must be a plain number up to 65535: an empty one, "22x", "022" and
  // 65536 are all turned down. Negation is judged for the port in the name that was found.
  // "!*:8022" cancels "[example.com]:8022", but "!*:2200" leaves it standing, although 2200 is
  // among the ports tried.
  const Case cases[] = {
      {"no lines", "", fallback, false},
      {"bare name", entry("example.com", kKey) + "\n", {2200}, true},
      {"a port not tried", entry("[example.com]:8022", kKey) + "\n", fallback, true},
      {"a name in a list", entry("example.org,[EXAMPLE.com]:8022", kKey) + "\n", fallback, true},
      {"another key", entry("[example.com]:8022", kOtherKey) + "\n", fallback, false},
      {"a key of another type", entry("[example.com]:8022", kRsaKey) + "\n", fallback, false},
      {"another host", entry("[example.org]:8022", kKey) + "\n", fallback, false},
      {"a host that starts alike", entry("[example.com.evil]:8022", kKey) + "\n", fallback, false},
      {"no port number", entry("[example.com]:", kKey) + "\n", fallback, false},
      {"not a port number", entry("[example.com]:22x", kKey) + "\n", fallback, false},
      {"beyond the last port", entry("[example.com]:65536", kKey) + "\n", fallback, false},
      {"a leading zero", entry("[example.com]:022", kKey) + "\n", fallback, false},
      {"negated in its line", entry("[example.com]:8022,!*:8022", kKey) + "\n", fallback, false},
      {"negated for another port", entry("[example.com]:8022,!*:2200", kKey) + "\n", fallback, true},
      {"pattern, a port tried", entry("[*.com]:2222", kKey) + "\n", fallback, true},
      {"pattern, a port not tried", entry("[*.com]:8022", kKey) + "\n", fallback, false},
      {"pattern for port 22", entry("*.com", kKey) + "\n", {22}, true},
      {"pattern without port 22", entry("*.com", kKey) + "\n", {2222}, false},
      {"revoked elsewhere", entry("example.com", kKey) + "\n" + entry("@revoked *", kKey) + "\n", fallback, false},
      {"another key revoked", entry("example.com", kKey) + "\n" + entry("@revoked *", kOtherKey) + "\n", fallback,
       true},
      {"certificate authority", entry("@cert-authority example.com", kKey) + "\n", fallback, false},
      {"after unreadable and long lines",
       "example.com\n#" + std::string(5000, 'x') + "\n" + entry(long_host_list(10000), kOtherKey) + "\n" +
           entry("[example.com]:8022", kKey) + "\r\n",
       fallback, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(known_host_key_trusted_for_host(c.text, "example.com", c.ports, kKey), c.trusted);
  }
}

// A hashed name does not reveal its port, so it can be found only by hashing the host with each
// port given. The entry for port 8022 is missed when 8022 is not in the list, and an empty list
// finds nothing.
TEST(KnownHostKeyTrustedForHost, TriesHashedNamesUnderTheGivenPortsOnly) {
  // Hosts cloned from one image share a key: 300 hashed lines hold it for other hosts.
  std::string plain;
  for (int i = 0; i < 300; ++i) plain += entry("[node-" + std::to_string(i) + ".example.net]:2200", kKey) + "\n";
  // The line for example.com comes last, so the search has to go on past 300 lines that hold the
  // right key for other hosts.
  plain += entry("[example.com]:8022", kKey) + "\n";
  const std::string text = hashed_by_ssh_keygen(plain);
  // Both the node names and the wanted host contain "example", so this one search shows that no
  // name was left readable.
  ASSERT_EQ(text.find("example"), std::string::npos);
  struct Case {
    const char* what;
    std::string host;
    std::vector<std::uint16_t> ports;
    const KnownHostKey& key;
    bool trusted;
  };
  // In the first row 8022 is the last of five ports and its line is the last of 301. With a salt
  // of its own on each line, a hash cannot be reused from line to line, so up to 1,505 of them are
  // needed.
  const Case cases[] = {
      {"its port among those tried", "example.com", {2200, 22, 2222, 22022, 8022}, kKey, true},
      {"its port alone, host in capitals", "EXAMPLE.COM", {8022}, kKey, true},
      {"a wrong port", "example.com", {2200, 22, 2222, 22022}, kKey, false},
      {"no ports", "example.com", {}, kKey, false},
      {"another key", "example.com", {8022}, kOtherKey, false},
      {"one of the other hosts", "node-299.example.net", {2200}, kKey, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(known_host_key_trusted_for_host(text, c.host, c.ports, c.key), c.trusted);
  }
}

}  // namespace
}  // namespace studio
