/*
 * Asks the release feed for the latest runtime version and marks a dashboard response when it is
 * newer than the installed one. The enrich function goes through the cache, which runs the query
 * only when its entry is absent or stale; the query fetches the body and hands it to the parser.
 * Versions are compared as lists of numbers, not as text. The cache entry is the only shared
 * state, and its mutex guards each access.
 */
#include "dashboard/latest_version.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "core/build_settings.hpp"
#include "core/text.hpp"
#include "platform/http_client.hpp"

namespace studio {

namespace {

constexpr std::string_view kReleasePath = "/repos/tarnwick/tarnwick/releases/latest";
constexpr std::chrono::milliseconds kReleaseQueryLimit{4000};
// 8 << 20 is 8,388,608 bytes.
constexpr std::size_t kMaxReplyBytes = std::size_t{8} << 20;
// No real release is tagged longer; anything longer is not shown as a version.
constexpr std::size_t kMaxTagCharacters = 256;

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10: "é" is C3 A9
// and counts once.
std::size_t character_count(std::string_view text) {
  return std::ranges::count_if(text, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; });
}

// Blanks, then every leading "v" or "V", then blanks again.
std::string_view without_v_prefix(std::string_view text) {
  text = trim(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // The second trim handles text such as "v 1.2", where a blank follows the prefix.
  return trim(text);
}

// The body as JSON, refusing a key given twice in the top-level object
// (the reader itself would keep the last one).
std::optional<json> parse_body_without_repeated_keys(std::string_view body) {
  // One key set per open object, used as a stack. Only the outermost object's keys are checked, so
  // {"a":{"x":1},"b":{"x":2}} passes and {"name":"1","name":"2"} is refused.
  std::vector<std::set<std::string>> objects;
  bool repeated = false;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) objects.emplace_back();
    else if (event == json::parse_event_t::object_end) objects.pop_back();
    else if (event == json::parse_event_t::key && objects.size() == 1 &&
             !objects.back().insert(parsed.get<std::string>()).second)
      repeated = true;
    // Returning true keeps the value; the callback only observes.
    return true;
  };
  // Without exceptions, a syntax error comes back as a discarded value, tested next.
  json value = json::parse(body, watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

}  // namespace

// "v1.10.0-beta2" gives 1, 10, 0, 2; everything that is not a digit merely separates.
std::vector<std::uint64_t> parse_version_components(std::string_view text) {
  text = without_v_prefix(text);
  std::vector<std::uint64_t> components;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] < '0' || text[at] > '9') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::uint64_t number = 0;
    // from_chars reports a number above 18446744073709551615 as out of range, and it is not added.
    if (std::from_chars(text.data() + at, text.data() + end, number).ec == std::errc()) components.push_back(number);
    at = end;
  }
  return components;
}

bool is_newer_version(std::string_view installed, std::string_view latest) {
  const auto mine = parse_version_components(installed);
  const auto theirs = parse_version_components(latest);
  if (mine.empty() || theirs.empty()) return false;
  for (std::size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
    const std::uint64_t a = i < mine.size() ? mine[i] : 0;
    const std::uint64_t b = i < theirs.size() ? theirs[i] : 0;
    // The first difference decides: 1.10 is newer than 1.9 because 10 > 9, though as text it would
    // sort lower. 1.2 and 1.2.0 come out equal.
    if (a != b) return b > a;
  }
  return false;
}

Result<LatestRelease> parse_latest_release_body(std::string_view body) {
  auto value = parse_body_without_repeated_keys(body);
  if (!value) return fail("the release feed's answer is not JSON with distinct keys");
  auto release = decode<GitHubReleaseResponse>(*value);
  if (!release) return fail("the release feed's answer is not a release: " + release.error());
  // A present tag_name wins even when it is blank; the name is consulted only when there is no
  // tag.
  const std::optional<std::string>& taken = release->tag_name ? release->tag_name : release->name;
  // The length is measured before blanks and "v"s are removed. An unusable tag is a successful
  // empty answer, not an error, so the cache stores it too.
  if (!taken || character_count(*taken) > kMaxTagCharacters) return LatestRelease{};
  std::string_view version = without_v_prefix(*taken);
  if (version.empty()) return LatestRelease{};
  return LatestRelease{std::string(version)};
}

Result<LatestRelease> query_latest_runtime_release() {
  const auto& settings = build_settings();
  HttpGetRequest request{
      .url = settings.release_feed_base + std::string(kReleasePath),
      .headers = {{"User-Agent", "tarnwick-studio"}, {"Accept", "application/vnd.github+json"}},
      .time_limit = kReleaseQueryLimit,
      .limit_applies_to = HttpTimeLimit::whole_request,
      .extra_ca_file = settings.extra_ca_file,
      .max_body_bytes = kMaxReplyBytes,
  };
  auto response = http_get(request);
  if (!response) return fail(std::move(response.error().message));
  // The status is tested before body_error, so an HTTP error is reported by its status even if
  // reading the body failed as well.
  if (response->status >= 400 && response->status <= 599) return fail(http_status_text(response->status));
  if (response->body_error) return fail(std::move(*response->body_error));
  return parse_latest_release_body(response->body);
}

Result<LatestRelease> LatestReleaseCache::get(const WallClock& now, const ReleaseQuery& query) {
  {
    // The inner scope releases the lock before the query. Callers that find the entry stale at the
    // same time may each query, and the last to store wins.
    std::lock_guard hold(lock_);
    if (entry_) {
      const auto stored_at = entry_->stored_at;
      const auto current = now();
      // The first test rejects a negative age, which would otherwise count as fresh. The cast
      // drops fractions: 1799.9 s is still fresh, 1800 s is not.
      if (current >= stored_at &&
          std::chrono::duration_cast<std::chrono::seconds>(current - stored_at) < kFreshFor) {
        return entry_->version;
      }
    }
  }
  auto latest = query();
  // A failure is not stored, so the next call queries again.
  if (!latest) return latest;
  std::lock_guard hold(lock_);
  // The clock is read again here, so the age counts from the answer's arrival and not from the
  // start of the query.
  entry_ = Entry{*latest, now()};
  return latest;
}

// The local static is built once, on the first call, even when threads race to it.
LatestReleaseCache& TARNWICK_LATEST_RELEASE_CACHE() {
  static LatestReleaseCache cache;
  return cache;
}

void enrich_dashboard_response_with_latest_version(LoadTarnwickDashboardOverviewResponse& response,
                                                   LatestReleaseCache& cache, const WallClock& now,
                                                   const ReleaseQuery& query) {
  const std::string_view installed = trim(response.runtime_version);
  // Returning before the cache is touched means no request is made when there is nothing to
  // compare with.
  if (installed.empty() || installed == "N/A") return;
  auto latest = cache.get(now, query);
  // Tests for a failed query first, then for a feed that named no version; either way both fields
  // stay as they were.
  if (!latest || !*latest) return;
  response.update_available = is_newer_version(installed, **latest);
  response.latest_runtime_version = **latest;
}

// Binds the process-wide cache, the system clock and the real query; the longer overload takes all
// three from its caller.
void enrich_dashboard_response_with_latest_version(LoadTarnwickDashboardOverviewResponse& response) {
  enrich_dashboard_response_with_latest_version(response, TARNWICK_LATEST_RELEASE_CACHE(),
                                                [] { return std::chrono::system_clock::now(); },
                                                query_latest_runtime_release);
}

}  // namespace studio
