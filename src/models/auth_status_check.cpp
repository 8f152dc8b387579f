/*
 * Decides whether a provider has a usable credential profile. The request is normalised and
 * checked first; then one provider, unless token mode is asked for, is judged from a device
 * sign-in file, and the others from a status report, either one read locally or over SSH. The text
 * goes to a judging function that picks out the JSON and counts profiles. Failing to obtain the
 * report or to parse it is an error, while a missing profile is an ordinary unverified answer.
 */
#include "models/auth_status_check.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>

#include "core/json5.hpp"
#include "core/json_nesting.hpp"
#include "core/text.hpp"
#include "exec/local_command.hpp"
#include "exec/output_text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"
#include "models/auth_login_command.hpp"

namespace studio {

namespace {

constexpr std::string_view kDeviceAuthProvider = "github-copilot";
constexpr std::string_view kReportCommand = "tarnwick models status --json";
// Prints nothing and exits with 0 when the file does not exist, so a remote host without it gets
// the "missing" verdict. Without the test, cat would fail and the check would end in an error.
constexpr std::string_view kDeviceAuthCommand =
    "if [ -f ~/.tarnwick/identity/device-auth.json ]; then cat ~/.tarnwick/identity/device-auth.json; fi";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// "<what> (exit code: N). <output>" for a remote command that failed; the
// output is standard output and error output, each trimmed, the empty ones
// left out.
std::string remote_failure_text(std::string_view what, const SshCapture& capture) {
  return with_detail(std::string(what) + " (exit code: " + remote_exit_code_text(capture) + ").",
                     merge_command_output(trim(capture.stdout_text), trim(capture.stderr_text)), " ");
}

// Opens a session for this one command and returns standard output as it came; error output
// appears only in the failure text. An exit status other than 0 is a failure even if output was
// printed.
Result<std::string> remote_command_output(const RemoteTarnwickConnectionRequest& connection,
                                          std::string_view command, std::string_view what) {
  auto session = open_remote_ssh_session(connection, kSshCommandTimeout);
  if (!session) return fail(session.error());
  auto captured = ssh_exec_capture(*session, command);
  if (!captured) return fail(captured.error());
  if (captured->exit_status != 0) return fail(remote_failure_text(what, *captured));
  return std::move(captured->stdout_text);
}

// ---- choosing the JSON out of the report ----

std::optional<json> parse_whole(std::string_view text) {
  auto value = parse_json_within(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Where the bracket at `open` closes, strings taken into account; only
// brackets of its own kind count.
std::optional<std::size_t> balanced_end(std::string_view text, std::size_t open) {
  // text[open] must be a bracket, as whatever is not '{' is treated as '['. In {"a":"}"} the brace
  // at index 6 lies inside a string, so the answer is 8. Without a closing bracket there is no
  // answer.
  const char opening = text[open];
  const char closing = opening == '{' ? '}' : ']';
  int depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t at = open; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == opening) {
      ++depth;
    } else if (c == closing) {
      if (depth <= 1) return at;
      --depth;
    }
  }
  return std::nullopt;
}

// The report as a whole when it is JSON; else the first bracketed part of it
// that is; else the report itself, for the reader to say what is wrong.
std::string choose_report_json(std::string_view report) {
  const std::string without_escapes = strip_ansi_codes(report);
  std::string cleaned = without_escapes;
  for (std::size_t at; (at = cleaned.find(kByteOrderMark)) != std::string::npos;)
    cleaned.erase(at, kByteOrderMark.size());
  cleaned = trimmed(cleaned);
  if (parse_whole(cleaned)) return cleaned;
  // Moving on by one character after a failure gives nested brackets their turn too. In "[info]
  // {"a":1}" the part [info] is balanced but not JSON, so the object after it is chosen.
  for (std::size_t at = 0; (at = cleaned.find_first_of("{[", at)) != std::string::npos; ++at) {
    auto end = balanced_end(cleaned, at);
    if (!end) continue;
    std::string candidate = trimmed(std::string_view(cleaned).substr(at, *end - at + 1));
    if (parse_whole(candidate)) return candidate;
  }
  return trimmed(without_escapes);
}

// ---- reading the report ----

const json* member_at(const json& value, std::initializer_list<const char*> keys) {
  // The result points into the caller's document and lasts only as long as that does. A missing
  // key and a non-object on the way both give null.
  const json* at = &value;
  for (const char* key : keys) {
    if (!at->is_object()) return nullptr;
    auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

// The first element of the array that names the provider.
const json* provider_entry(const json& report, std::initializer_list<const char*> keys, std::string_view provider) {
  const json* list = member_at(report, keys);
  if (!list || !list->is_array()) return nullptr;
  for (const auto& entry : *list) {
    const json* name = member_at(entry, {"provider"});
    if (name && name->is_string() && name->get_ref<const std::string&>() == provider) return &entry;
  }
  return nullptr;
}

// Accepts only non-negative integers: -1, 2.0 and "2" read as 0, as do a null entry and a missing
// member.
std::uint64_t count_at(const json* entry, std::initializer_list<const char*> keys) {
  const json* value = entry ? member_at(*entry, keys) : nullptr;
  return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

// Testing against max - b avoids the wrap a + b could have: for a = max and b = 1 the test holds
// and max is returned.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

Result<CheckModelAuthStatusResponse> judge_report(std::string_view report, const std::string& provider,
                                                  const std::string& mode) {
  const std::string chosen = choose_report_json(report);
  auto parsed = parse_json_within(chosen);
  if (!parsed) return fail("failed to parse Tarnwick models status JSON: " + parsed.error());
  // The entry pointers below point into this object, so it must stay alive and unchanged until the
  // answer is built.
  json document = std::move(*parsed);

  const json* oauth_entry = provider_entry(document, {"auth", "oauth", "providers"}, provider);
  const json* provider_listing = provider_entry(document, {"auth", "providers"}, provider);
  std::string entry_status = "unknown";
  std::uint64_t entry_profiles = 0;
  if (oauth_entry) {
    if (const json* status = member_at(*oauth_entry, {"status"}); status && status->is_string())
      entry_status = status->get<std::string>();
    if (const json* profiles = member_at(*oauth_entry, {"profiles"}); profiles && profiles->is_array())
      entry_profiles = profiles->size();
  }
  const std::uint64_t oauth_count = count_at(provider_listing, {"profiles", "oauth"});
  const std::uint64_t token_count = count_at(provider_listing, {"profiles", "token"});
  // Takes the larger figure, not the sum, so profiles present in both sections are not counted
  // twice: 2 listed and 3 counted give 3.
  const std::uint64_t oauth_profiles = std::max(entry_profiles, oauth_count);
  // When the oauth section has an entry, that entry alone decides: a status other than "ok" means
  // inactive even if the other section counts profiles. That count decides only when there is no
  // entry.
  const bool oauth_active = oauth_entry ? entry_status == "ok" && entry_profiles >= 1 : oauth_profiles >= 1;

  const std::string quoted = "'" + bounded_text(provider) + "'.";
  // An oauth entry without profiles does not make the provider unknown: it goes on below, so its
  // status reaches the caller.
  if (!oauth_entry && oauth_profiles == 0 && token_count == 0)
    return CheckModelAuthStatusResponse{false, "No auth status found for provider " + quoted, std::nullopt, 0};

  CheckModelAuthStatusResponse answer;
  if (mode == "oauth") {
    answer.verified = oauth_active;
    answer.message = (oauth_active ? "OAuth profile is active for provider " : "OAuth profile is not ready for provider ") + quoted;
    answer.profile_count = oauth_profiles;
  } else if (mode == "token") {
    answer.verified = token_count >= 1;
    answer.message = (answer.verified ? "Token profile is active for provider " : "Token profile is not ready for provider ") + quoted;
    answer.profile_count = answer.verified ? token_count : 0;
  } else {
    answer.verified = oauth_active || token_count >= 1;
    answer.message = (answer.verified ? "Auth profile is active for provider " : "No usable auth profile found for provider ") + quoted;
    // With 2 OAuth and 1 token profiles this gives 3. Unverified implies no token profiles, so the
    // OAuth figure is all there is to report.
    answer.profile_count = answer.verified ? saturating_sum(oauth_profiles, token_count) : oauth_profiles;
  }
  // The oauth entry's status is reported in token mode too, so a verified answer can carry a
  // status other than "ok".
  if (oauth_entry) answer.status = entry_status;
  else if (answer.verified) answer.status = "ok";
  return answer;
}

// ---- the device sign-in file ----

CheckModelAuthStatusResponse judge_device_auth_file(std::string_view text) {
  std::uint64_t count = 0;
  if (!is_blank(text)) {
    std::optional<json> document = parse_whole(text);
    if (!document) {
      if (auto relaxed = parse_json5(text)) document = std::move(*relaxed);
    }
    auto non_blank_token = [](const json* value) { return value && value->is_string() && !is_blank(value->get_ref<const std::string&>()); };
    if (document) {
      // A filled operator token settles the count at 1 whatever else is stored. Otherwise each
      // member of tokens with a non-blank token counts, so two such members give 2.
      if (non_blank_token(member_at(*document, {"tokens", "operator", "token"}))) {
        count = 1;
      } else if (const json* tokens = member_at(*document, {"tokens"}); tokens && tokens->is_object()) {
        count = static_cast<std::uint64_t>(std::count_if(tokens->begin(), tokens->end(), [&](const json& entry) {
          return entry.is_object() && non_blank_token(member_at(entry, {"token"}));
        }));
      }
    }
  }
  if (count >= 1) return {true, "GitHub Copilot device auth token is available.", "ok", count};
  return {false, "GitHub Copilot device auth token is not available yet.", "missing", 0};
}

// The file's text; a file that is missing or unreadable reads as nothing.
Result<std::string> read_local_device_auth_file() {
  const char* home = std::getenv("HOME");
  // Without HOME no path can be formed, so this is an error, unlike an absent file, which leads to
  // the "missing" verdict.
  if (!home) return fail("failed to resolve HOME: environment variable not found");
  if (!is_valid_utf8(home)) return fail("failed to resolve HOME: environment variable was not valid unicode");
  std::ifstream in(std::filesystem::path(home) / ".tarnwick" / "identity" / "device-auth.json", std::ios::binary);
  if (!in) return std::string();
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::string();
  return text;
}

}  // namespace

Result<CheckModelAuthStatusResponse> check_model_auth_status(CheckModelAuthStatusRequest request) {
  const std::string provider = trimmed(request.provider_id);
  std::string mode = request.expected_auth_mode ? unicode_lowercase(trim(*request.expected_auth_mode)) : std::string();
  if (mode.empty()) mode = "oauth";
  if (provider.empty()) return fail("providerId is required");
  if (!is_plain_auth_id(provider)) return fail("providerId contains unsupported characters");
  if (mode != "oauth" && mode != "token" && mode != "any")
    return fail("expectedAuthMode must be one of oauth|token|any (got '" + bounded_text(mode) + "')");

  // In token mode this provider is judged from the general report like the others; the device file
  // answers only for oauth and any.
  if (provider == kDeviceAuthProvider && mode != "token") {
    auto text = request.remote ? remote_command_output(*request.remote, kDeviceAuthCommand,
                                                       "failed to inspect GitHub Copilot device auth status")
                               : read_local_device_auth_file();
    if (!text) return fail(text.error());
    return judge_device_auth_file(*text);
  }

  Result<std::string> report;
  if (request.remote) {
    report = remote_command_output(*request.remote, kReportCommand, "Tarnwick models status failed");
  } else {
    report = run_tarnwick_command({"models", "status", "--json"});
    // Local errors get their context here and return at once, so the check below only passes on
    // remote errors.
    if (!report) return fail("failed to run Tarnwick models status: " + report.error());
  }
  if (!report) return fail(report.error());
  return judge_report(*report, provider, mode);
}

}  // namespace studio
