/*
 * Turns sign-in output into changes of a session's state, one cleaned line at a time. Text with
 * carriage returns is cut into pieces that go back through the same append step. There a line
 * loses its terminal codes, is dropped if blank or a spawn echo, and is searched for phrases,
 * addresses and a device code before the lock is taken. Under the lock the findings are stored and
 * the status is derived from what the session now holds, so line order matters.
 */
#include "models/auth_output_analysis.hpp"

#include <array>
#include <initializer_list>

#include "core/text.hpp"
#include "exec/output_text.hpp"

namespace studio {

namespace {

constexpr std::array kSpawnEchoPrefixes = {std::string_view("spawn ssh "), std::string_view("spawn expect "),
                                           std::string_view("spawn /usr/bin/ssh ")};

// Compared with the lower-cased line, so these phrases, like the success phrases and markers
// below, must be lower case.
constexpr std::array kInputPromptPhrases = {std::string_view("paste the redirect url"),
                                            std::string_view("paste the authorization code"),
                                            std::string_view("paste the auth code"),
                                            std::string_view("full redirect url")};

constexpr std::array kSuccessPhrases = {std::string_view("default model available:"),
                                        std::string_view("oauth login completed"),
                                        std::string_view("authentication complete"),
                                        std::string_view("authentication successful"),
                                        std::string_view("login successful"),
                                        std::string_view("logged in successfully")};

constexpr std::array kDeviceCodeMarkers = {std::string_view("device"), std::string_view("verification"),
                                           std::string_view("user code"), std::string_view("code:"),
                                           std::string_view("enter code")};

constexpr std::string_view kDevicePageHost = "https://github.com";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  for (auto phrase : phrases)
    if (text.find(phrase) != std::string_view::npos) return true;
  return false;
}

// The address that starts with the first prefix found (tried in order), up to
// white space or a quote or closing bracket, without trailing punctuation.
std::optional<std::string> find_address(std::string_view line, std::initializer_list<std::string_view> prefixes,
                                        std::string_view trailing) {
  const std::string text = strip_ansi_codes(line);
  std::size_t start = std::string::npos;
  // Prefix order outranks position: with https listed first, an http address earlier in the line
  // loses to a later https one.
  for (auto prefix : prefixes) {
    start = text.find(prefix);
    if (start != std::string::npos) break;
  }
  if (start == std::string::npos) return std::nullopt;

  std::size_t end = start;
  while (end < text.size()) {
    const char c = text[end];
    if (c == '"' || c == '\'' || c == ')' || c == ']') break;
    Utf8Char ch = decode_utf8_char(text, end);
    // A byte that does not decode has length 0; counting it as one byte keeps the loop moving
    // forward.
    if (ch.length == 0) ch = {static_cast<unsigned char>(c), 1};
    if (is_unicode_white_space(ch.code)) break;
    end += ch.length;
  }
  std::string_view address = trim(std::string_view(text).substr(start, end - start));
  while (!address.empty() && trailing.find(address.back()) != std::string_view::npos) address.remove_suffix(1);
  return std::string(address);
}

bool is_code_character(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

// Hyphens count towards the 7 to 15 characters but not towards the 6 others required: ABCD-1234
// passes with 9 and 8, while AB-12-3 has 7 characters and fails with 5 besides its hyphens.
bool qualifies_as_user_code(std::string_view token) {
  if (token.size() < 7 || token.size() > 15) return false;
  if (token.find('-') == std::string_view::npos) return false;
  std::size_t alphanumeric = 0;
  for (char c : token) alphanumeric += c != '-';
  return alphanumeric >= 6;
}

}  // namespace

std::optional<std::string> parse_login_url(std::string_view line) {
  return find_address(line, {"https://", "http://"}, ",.;");
}

std::optional<std::string> parse_device_verification_uri(std::string_view line) {
  const std::string login_device = std::string(kDevicePageHost) + "/login/device";
  const std::string device = std::string(kDevicePageHost) + "/device";
  return find_address(line, {login_device, device}, ":;,.");
}

std::optional<std::string> parse_device_user_code(std::string_view line) {
  const std::string text = strip_ansi_codes(line);
  if (!contains_any(ascii_lower(text), kDeviceCodeMarkers)) return std::nullopt;
  // Upper-casing lets a code printed in small letters match. Each unbroken run of letters, digits
  // and hyphens is one token, and the first that qualifies wins.
  const std::string upper = ascii_upper(text);
  std::size_t i = 0;
  while (i < upper.size()) {
    while (i < upper.size() && !is_code_character(upper[i])) ++i;
    std::size_t start = i;
    while (i < upper.size() && is_code_character(upper[i])) ++i;
    std::string_view token = std::string_view(upper).substr(start, i - start);
    if (qualifies_as_user_code(token)) return std::string(token);
  }
  return std::nullopt;
}

void append_model_auth_login_log(ModelAuthLoginSession& session, std::string_view text) {
  // The pieces hold no carriage return, so the recursion goes one level deep. "10%\r20%" is logged
  // as two lines, "10%" and "20%", each taking the lock by itself.
  if (text.find('\r') != std::string_view::npos) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t stop = text.find('\r', start);
      if (stop == std::string_view::npos) stop = text.size();
      std::string_view piece = trim(text.substr(start, stop - start));
      if (!piece.empty()) append_model_auth_login_log(session, piece);
      start = stop + 1;
    }
    return;
  }

  const std::string line = trimmed(strip_ansi_codes(text));
  if (line.empty()) return;
  for (auto prefix : kSpawnEchoPrefixes)
    if (line.starts_with(prefix)) return;

  const std::string lower = ascii_lower(line);
  const bool asks_for_input = contains_any(lower, kInputPromptPhrases);
  const bool reports_success = contains_any(lower, kSuccessPhrases);
  auto verification_uri = parse_device_verification_uri(line);
  auto user_code = parse_device_user_code(line);
  auto login_url = parse_login_url(line);

  std::lock_guard guard(session.lock);
  ModelAuthLoginSessionState& state = session.state;
  state.logs.push_back(line);
  while (state.logs.size() > kModelAuthLoginLogLimit) state.logs.pop_front();

  // The first find stays: a later line with another address or code does not replace it.
  if (!state.verification_uri) state.verification_uri = std::move(verification_uri);
  if (!state.user_code) state.user_code = std::move(user_code);
  if (!state.login_url) state.login_url = std::move(login_url);

  if (asks_for_input) {
    state.awaiting_input = true;
    state.input_prompt = line;
  }
  // Looks at the stored fields, not just this line, so a plain line after an address leaves the
  // session waiting. Even after typed input has set it to running, the next plain line returns it
  // to waiting.
  const bool found_something = state.user_code || state.verification_uri || state.login_url;
  // Tested before the other cases, so a line with both a prompt and a success phrase ends as
  // success. It also replaces an earlier error outcome.
  if (reports_success) {
    state.finished = true;
    state.awaiting_input = false;
    state.success = true;
    state.input_prompt.reset();
    state.status = ModelAuthLoginStatus::success;
  } else if (state.status == ModelAuthLoginStatus::starting) {
    // A prompt outranks a known address: a session with both shows waiting_input until the input
    // is written or an outcome arrives.
    state.status = state.awaiting_input ? ModelAuthLoginStatus::waiting_input
                   : found_something    ? ModelAuthLoginStatus::waiting
                                        : ModelAuthLoginStatus::running;
  } else if (!state.finished) {
    if (state.awaiting_input) state.status = ModelAuthLoginStatus::waiting_input;
    else if (found_something) state.status = ModelAuthLoginStatus::waiting;
  }
  // Lines that arrive after the outcome are still logged and still replace the message, even where
  // the status stays as it was.
  state.message = bounded_text(line);
}

}  // namespace studio
