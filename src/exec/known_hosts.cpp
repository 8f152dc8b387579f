#include "exec/known_hosts.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "core/text.hpp"

namespace studio {
namespace {

enum class Marker { none, revoked, cert_authority };

struct Line {
  Marker marker = Marker::none;
  std::string_view hosts;
  std::string_view type;
  std::string blob;  // the key, decoded
};

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view take_word(std::string_view& text) {
  std::size_t end = 0;
  while (end < text.size() && !is_blank_char(text[end])) ++end;
  std::string_view word = text.substr(0, end);
  text = skip_blanks(text.substr(end));
  return word;
}

// Padded base64 whose unused bits are zero, the only form OpenSSH accepts.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    int value = base64_digit_value(text[i]);
    if (value < 0) return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    if (i % 4 == 3) {
      bytes.push_back(static_cast<char>(bits >> 16));
      bytes.push_back(static_cast<char>(bits >> 8));
      bytes.push_back(static_cast<char>(bits));
      bits = 0;
    }
  }
  if (padding == 2) {
    if (bits & 0xF) return std::nullopt;
    bytes.push_back(static_cast<char>(bits >> 4));
  } else if (padding == 1) {
    if (bits & 0x3) return std::nullopt;
    bytes.push_back(static_cast<char>(bits >> 10));
    bytes.push_back(static_cast<char>(bits >> 2));
  }
  return bytes;
}

std::string encode_base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return text;
}

// The key blob names its own type first; a line whose type word says
// otherwise is not a key OpenSSH would read.
bool blob_has_type(std::string_view blob, std::string_view type) {
  if (blob.size() < 4) return false;
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(blob[static_cast<std::size_t>(i)]);
  return length == type.size() && blob.substr(4, length) == type;
}

Marker take_markers(std::string_view& rest, bool& bad) {
  Marker marker = Marker::none;
  while (rest.starts_with('@')) {
    std::string_view word = take_word(rest);
    if (marker != Marker::none || (word != "@revoked" && word != "@cert-authority")) {
      bad = true;
      return marker;
    }
    marker = word == "@revoked" ? Marker::revoked : Marker::cert_authority;
  }
  return marker;
}

// One line: [marker] hosts type base64 [comment]; nothing for blank,
// comment and unreadable lines.
std::optional<Line> parse_line(std::string_view text) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  std::string_view rest = skip_blanks(text);
  if (rest.empty() || rest.front() == '#') return std::nullopt;
  Line line;
  bool bad = false;
  line.marker = take_markers(rest, bad);
  if (bad) return std::nullopt;
  line.hosts = take_word(rest);
  line.type = take_word(rest);
  std::string_view encoded = take_word(rest);
  if (line.hosts.empty() || line.type.empty() || line.type.front() == '#' || encoded.empty()) return std::nullopt;
  auto blob = decode_base64(encoded);
  if (!blob || !blob_has_type(*blob, line.type)) return std::nullopt;
  line.blob = std::move(*blob);
  return line;
}

// Calls `visit` with every readable line, in file order, until it returns false.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    raw = raw.substr(0, raw.find('\0'));  // OpenSSH reads a line up to its first NUL
    if (auto line = parse_line(raw); line && !visit(*line)) return;
  }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `*` and `?` wildcards, the pattern folded to lower case.
bool match_pattern(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// OpenSSH keeps patterns in a buffer of 1024 bytes; a longer one makes the
// whole list fail to match.
constexpr std::size_t kLongestPattern = 1022;

// 1 for a match, -1 when a negated pattern matches (the line is then not
// for this name), 0 otherwise. `name` is in lower case.
int match_pattern_list(std::string_view name, std::string_view patterns) {
  bool positive = false;
  for (std::string_view pattern : split_view(patterns, ',')) {
    bool negated = pattern.starts_with('!');
    if (negated) pattern.remove_prefix(1);
    if (pattern.size() > kLongestPattern) return 0;
    if (match_pattern(name, pattern)) {
      if (negated) return -1;
      positive = true;
    }
  }
  return positive ? 1 : 0;
}

constexpr std::string_view kHashMagic = "|1|";
constexpr std::size_t kSha1Length = 20;

// The salt of a hashed name "|1|salt|hash", or nothing when it is not one.
std::optional<std::string> hashed_name_salt(std::string_view hosts) {
  if (!hosts.starts_with(kHashMagic)) return std::nullopt;
  hosts.remove_prefix(kHashMagic.size());
  std::size_t end = hosts.find('|');
  if (end == std::string_view::npos || end == 0 || end > 1024) return std::nullopt;
  auto salt = decode_base64(hosts.substr(0, end));
  if (!salt || salt->size() != kSha1Length) return std::nullopt;
  return salt;
}

std::string hashed_name(const std::string& salt, std::string_view name) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()), reinterpret_cast<const unsigned char*>(name.data()),
       name.size(), mac.data(), &length);
  return std::string(kHashMagic) + encode_base64(salt) + "|" +
         encode_base64(std::string_view(reinterpret_cast<const char*>(mac.data()), length));
}

// Whether a line's hosts field names any of `names` (lower case).
bool hosts_match_any(std::string_view hosts, std::span<const std::string> names) {
  if (hosts.starts_with('|')) {
    auto salt = hashed_name_salt(hosts);
    return salt &&
           std::ranges::any_of(names, [&](const std::string& name) { return hashed_name(*salt, name) == hosts; });
  }
  return std::ranges::any_of(names, [&](const std::string& name) { return match_pattern_list(name, hosts) == 1; });
}

bool hosts_match(std::string_view hosts, const std::string& name) { return hosts_match_any(hosts, {&name, 1}); }

// The key a caller asks about, decoded once.
struct WantedKey {
  std::string_view type;
  std::optional<std::string> blob;
  explicit WantedKey(const KnownHostKey& key) : type(key.type), blob(decode_base64(key.base64)) {}
  bool held_by(const Line& line) const { return line.type == type && blob && *blob == line.blob; }
};

// OpenSSH refuses a revoked key whatever hosts its line names.
bool key_revoked(std::string_view text, const WantedKey& key) {
  bool revoked = false;
  for_each_line(text, [&](const Line& line) {
    revoked = line.marker == Marker::revoked && key.held_by(line);
    return !revoked;
  });
  return revoked;
}

// "host" or "[host]:N", N a port number written as OpenSSH writes it.
bool names_host_on_a_port(std::string_view name, std::string_view host, std::string_view bracketed) {
  if (name == host) return true;
  if (!name.starts_with(bracketed)) return false;
  std::string_view digits = name.substr(bracketed.size());
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return error == std::errc() && end == digits.data() + digits.size() && std::to_string(port) == digits;
}

}  // namespace

std::string known_host_name(std::string_view host, std::uint16_t port) {
  if (port == 22) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

KnownHostCheck check_known_host(std::string_view text, std::string_view host, std::uint16_t port,
                                const KnownHostKey& key) {
  const WantedKey wanted(key);
  const std::string name = known_host_name(ascii_lowercase(host), port);
  bool trusted = false, changed = false, revoked = false;
  for_each_line(text, [&](const Line& line) {
    bool held = wanted.held_by(line);
    if (line.marker == Marker::revoked) {
      revoked = held;
      return !revoked;
    }
    // A CA key vouches only for certificates signed with it; a plain host
    // key is neither trusted nor shown changed by it.
    if (line.marker == Marker::cert_authority) return true;
    // A recorded key of any type makes another key a changed one: whoever
    // sits in the path chooses which type of key to show.
    bool& outcome = held ? trusted : changed;
    if (!outcome) outcome = hosts_match(line.hosts, name);
    return true;
  });
  if (revoked) return KnownHostCheck::revoked;
  if (trusted) return KnownHostCheck::trusted;
  return changed ? KnownHostCheck::changed : KnownHostCheck::unknown;
}

bool known_host_key_trusted_for_host(std::string_view text, std::string_view host, std::span<const std::uint16_t> ports,
                                     const KnownHostKey& key) {
  const WantedKey wanted(key);
  if (key_revoked(text, wanted)) return false;
  const std::string lower_host = ascii_lowercase(host);
  std::vector<std::string> names;
  for (std::uint16_t port : ports) {
    std::string name = known_host_name(lower_host, port);
    if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
  }
  const std::string bracketed = "[" + lower_host + "]:";
  bool trusted = false;
  for_each_line(text, [&](const Line& line) {
    if (line.marker != Marker::none || !wanted.held_by(line)) return true;
    if (line.hosts.starts_with('|')) {
      trusted = hosts_match_any(line.hosts, names);
      return !trusted;
    }
    // A plain name tells its port: the host's own names on any port count,
    // still subject to the line's negated patterns.
    std::vector<std::string> candidates = names;
    for (std::string_view pattern : split_view(line.hosts, ',')) {
      std::string name = ascii_lowercase(pattern);
      if (names_host_on_a_port(name, lower_host, bracketed)) candidates.push_back(std::move(name));
    }
    trusted = hosts_match_any(line.hosts, candidates);
    return !trusted;
  });
  return trusted;
}

std::vector<std::string> known_host_key_types(std::string_view text, std::string_view host, std::uint16_t port) {
  const std::string name = known_host_name(ascii_lowercase(host), port);
  std::vector<std::string> types;
  for_each_line(text, [&](const Line& line) {
    if (line.marker == Marker::none && std::ranges::find(types, line.type) == types.end() &&
        hosts_match(line.hosts, name))
      types.emplace_back(line.type);
    return true;
  });
  return types;
}

std::string known_host_line(std::string_view host, std::uint16_t port, const KnownHostKey& key) {
  return known_host_name(host, port) + " " + key.type + " " + key.base64 + "\n";
}

}  // namespace studio
