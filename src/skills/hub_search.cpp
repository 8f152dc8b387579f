/*
 * Turns a search text into hub hits that are each marked as installed or not. One GET request
 * fetches the hub's answer, which is decoded into private record types; then the chosen instance's
 * installed list is loaded and every kept hit is looked up in it by slug and display name. The hub
 * is asked first, so a hub failure returns before any instance is read. The folder check at the
 * end serves local searches and also the install code, which calls it after its retries were
 * refused.
 */
#include "skills/hub_search.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "config/config_store.hpp"
#include "core/build_settings.hpp"
#include "core/text.hpp"
#include "exec/output_text.hpp"
#include "platform/http_client.hpp"
#include "skills/runtime_skills.hpp"
#include "skills/skill_status.hpp"

namespace studio {

namespace {

// The hub's answer as it is read; anything else in it is ignored.
struct MorvaneSearchApiItem {
  std::string slug;
  std::optional<std::string> display_name;
  std::optional<std::string> summary;
  std::optional<std::string> version;
  // Passed on unchanged as updated_at_ms; no unit conversion happens on the way.
  std::optional<std::uint64_t> updated_at;
};

struct MorvaneSearchApiResponse {
  std::vector<MorvaneSearchApiItem> results;
};

}  // namespace

// The unnamed namespace is closed around these two specializations because a template can only be
// specialized in a scope that encloses it. They have to stand before fetch_hub_results, which
// decodes into these types.
template <>
struct RecordTraits<MorvaneSearchApiItem> {
  static constexpr std::string_view name = "MorvaneSearchApiItem";
  static constexpr auto fields = std::tuple{field("slug", &MorvaneSearchApiItem::slug),
                                            field("displayName", &MorvaneSearchApiItem::display_name),
                                            field("summary", &MorvaneSearchApiItem::summary),
                                            field("version", &MorvaneSearchApiItem::version),
                                            field("updatedAt", &MorvaneSearchApiItem::updated_at)};
};

template <>
struct RecordTraits<MorvaneSearchApiResponse> {
  static constexpr std::string_view name = "MorvaneSearchApiResponse";
  static constexpr auto fields = std::tuple{field("results", &MorvaneSearchApiResponse::results)};
};

namespace {

constexpr std::uint64_t kDefaultLimit = 24;
constexpr std::uint64_t kMaxLimit = 50;
constexpr auto kSearchTimeLimit = std::chrono::seconds(20);
constexpr std::string_view kProductToken = "tarnwick-studio/1.0.1";
// 8 << 20 is 8,388,608 bytes, that is 8 MiB.
constexpr std::size_t kMaxReplyBytes = std::size_t{8} << 20;
constexpr std::string_view kParseFailure = "failed to parse Morvane search response: ";

// Strips all trailing slashes, so a base ending in "//" still gives exactly one slash when
// "/api/v1/search" is appended.
std::string hub_base() {
  std::string base = build_settings().hub_base;
  while (base.ends_with('/')) base.pop_back();
  return base;
}

Result<MorvaneSearchApiResponse> fetch_hub_results(const std::string& query, std::uint64_t limit) {
  const std::string base = hub_base();
  HttpGetRequest get{
      .url = base + "/api/v1/search?" + form_urlencoded({{"q", query}, {"limit", std::to_string(limit)}}),
      .headers = {{"User-Agent", std::string(kProductToken) + " (+" + base + ")"}},
      .time_limit = kSearchTimeLimit,
      .limit_applies_to = HttpTimeLimit::answer_then_body,
      .extra_ca_file = build_settings().extra_ca_file,
      .max_body_bytes = kMaxReplyBytes,
  };
  auto response = http_get(get);
  // No usable response at all: only a failure while building the request gets the "client"
  // wording, every other stage the general one.
  if (!response) {
    const auto& failure = response.error();
    if (failure.stage == HttpFailureStage::build) return fail("failed to build Morvane search client: " + failure.message);
    return fail("failed to search Morvane: " + failure.message);
  }

  // The status is judged before the body flags, so a 500 with a broken or oversized body is still
  // reported as a 500.
  if (response->status < 200 || response->status > 299) {
    // A body that could not be read to its end counts as empty.
    std::string body = response->body_error ? std::string() : decode_utf8_lossy(std::move(response->body));
    std::string detail = clean_tarnwick_output_text(body);
    std::string status = "Morvane search failed with status " + http_status_text(response->status);
    return fail(with_detail(std::move(status), detail));
  }
  // Checked before body_error, so an oversized reply gets its own text instead of a parse failure.
  if (response->body_too_large) return fail("skill hub reply is too large");
  if (response->body_error) return fail(std::string(kParseFailure) + *response->body_error);

  // With exceptions turned off, malformed text gives a discarded value instead of throwing.
  json document = json::parse(response->body, nullptr, false);
  // This placeholder text is never shown: malformed JSON and JSON of the wrong shape both end in
  // the same "error decoding response body".
  Result<MorvaneSearchApiResponse> decoded = fail("not JSON");
  if (!document.is_discarded()) decoded = decode<MorvaneSearchApiResponse>(document);
  if (!decoded) return fail(std::string(kParseFailure) + "error decoding response body");
  return std::move(*decoded);
}

}  // namespace

Result<SearchMorvaneSkillsResponse> search_morvane_skills_impl(SearchMorvaneSkillsRequest request) {
  // Absent gives 24, 0 becomes 1 and 200 becomes 50.
  std::uint64_t limit = std::clamp<std::uint64_t>(request.limit.value_or(kDefaultLimit), 1, kMaxLimit);
  std::string query = trimmed(request.query);
  // A blank query succeeds with an empty answer, without contacting the hub or the instance.
  if (query.empty()) return SearchMorvaneSkillsResponse{};

  auto hub = fetch_hub_results(query, limit);
  if (!hub) return fail(std::move(hub.error()));

  // An instance whose list cannot be read still gets its hits, judged by
  // their folders alone.
  auto listed = request.remote ? load_remote_installed_runtime_skills(*request.remote)
                               : load_local_installed_runtime_skills();
  const RuntimeSkillList installed = listed ? std::move(*listed) : RuntimeSkillList{};

  SearchMorvaneSkillsResponse answer{.query = query};
  // Hits keep the hub's order. Those with a blank slug are dropped, so fewer than `limit` may come
  // back.
  for (const auto& item : hub->results) {
    std::string slug = trimmed(item.slug);
    if (slug.empty()) continue;
    std::string display_name = trimmed(item.display_name.value_or(slug));
    const RuntimeSkillEntry* entry = find_runtime_skill(installed, slug, display_name);
    // Being listed is not enough; the status derived from the entry decides.
    bool runtime_installed = entry != nullptr && derive_skill_status(*entry).installed;
    // This machine's disk says nothing about a remote host, so the folder only counts for local
    // searches.
    bool folder_installed = !request.remote && morvane_skill_dir_exists_on_local_disk(slug);
    std::optional<std::string> version;
    if (item.version && !is_blank(*item.version)) version = trimmed(*item.version);
    // The slug and display name are moved out here, so both installed checks must run before this.
    answer.results.push_back({
        .slug = std::move(slug),
        .display_name = std::move(display_name),
        .summary = trimmed(item.summary.value_or("")),
        .version = std::move(version),
        .updated_at_ms = item.updated_at,
        .installed = runtime_installed || folder_installed,
    });
  }
  return answer;
}

// The slug comes from outside, so it is vetted before being joined to a path. A leading "/" is
// refused because joining an absolute path would replace the workspace part altogether.
bool morvane_skill_dir_exists_on_local_disk(std::string_view slug) {
  std::string name = trimmed(slug);
  if (name.empty() || name.starts_with('/')) return false;
  std::filesystem::path relative(name);
  for (const auto& part : relative) {
    // Tested on the parts as written, not on the normalized path: "a/../b" is refused although it
    // would normalize to "b".
    if (part == "..") return false;
  }
  // "." and the like name the skills folder itself, not a skill in it.
  std::filesystem::path normal = relative.lexically_normal();
  if (normal.empty() || normal == "." || normal == "./") return false;

  std::filesystem::path workspace = resolve_local_tarnwick_workspace_dir();
  // An empty workspace would make the path relative to the process's current directory.
  if (workspace.empty()) return false;
  // The error_code overload does not throw on file system errors; a missing or unreadable place
  // simply gives false.
  std::error_code error;
  return std::filesystem::is_directory(workspace / "skills" / relative, error);
}

}  // namespace studio
