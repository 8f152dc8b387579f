#pragma once

// Whether a newer runtime than the installed one has been released: the
// release feed's latest release, kept for half an hour in one process-wide
// cache, compared with the installed version number by number. Advisory: a
// failure changes nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "dashboard/dashboard_records.hpp"

namespace studio {

// The feed's answer; other keys are ignored.
struct GitHubReleaseResponse {
  std::optional<std::string> tag_name;
  std::optional<std::string> name;
};

template <>
struct RecordTraits<GitHubReleaseResponse> {
  using R = GitHubReleaseResponse;
  static constexpr std::string_view name = "GitHubReleaseResponse";
  static constexpr auto fields = std::tuple{field("tag_name", &R::tag_name), field("name", &R::name)};
};

// The latest released version, absent when the feed named none.
using LatestRelease = std::optional<std::string>;
using ReleaseQuery = std::function<Result<LatestRelease>()>;
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// One stored answer and when it was stored. Fresh for 1799 whole seconds;
// an entry from the future (the clock went back) is stale.
class LatestReleaseCache {
 public:
  static constexpr std::chrono::seconds kFreshFor{1800};

  // The stored answer while fresh, else the query's, stored when it
  // succeeds. The lock is not held during the query.
  Result<LatestRelease> get(const WallClock& now, const ReleaseQuery& query);

 private:
  struct Entry {
    LatestRelease version;
    std::chrono::system_clock::time_point stored_at;
  };
  std::mutex lock_;
  std::optional<Entry> entry_;
};

// The one cache of the process, shared by the four dashboard commands that
// enrich their answers.
LatestReleaseCache& TARNWICK_LATEST_RELEASE_CACHE();

// Fills `latestRuntimeVersion` and `updateAvailable` from the feed (through
// the cache) unless the installed version is blank or "N/A".
void enrich_dashboard_response_with_latest_version(LoadTarnwickDashboardOverviewResponse& response);
void enrich_dashboard_response_with_latest_version(LoadTarnwickDashboardOverviewResponse& response,
                                                   LatestReleaseCache& cache, const WallClock& now,
                                                   const ReleaseQuery& query);

// GET <release feed>/repos/tarnwick/tarnwick/releases/latest, 4 s in all.
Result<LatestRelease> query_latest_runtime_release();

// The version a feed body names: `tag_name`, else `name`, without blanks
// and leading "v"s; absent when that leaves nothing. Error: not a release body.
Result<LatestRelease> parse_latest_release_body(std::string_view body);

// Every run of ASCII digits of the text (after blanks and leading "v"s),
// as numbers; runs too long for 64 bits are left out.
std::vector<std::uint64_t> parse_version_components(std::string_view text);

// Whether `latest` is newer than `installed`, component by component, a
// missing one counting as 0; false when either has no number.
bool is_newer_version(std::string_view installed, std::string_view latest);

}  // namespace studio
