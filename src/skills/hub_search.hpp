#pragma once

// Searching the skill hub's web service, with each hit marked as installed or
// not on one instance (the runtime's own list; locally also the workspace's
// skill folders).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct SearchMorvaneSkillsRequest {
  std::string query;
  std::optional<std::uint64_t> limit;  // absent: 24; asked of the hub as 1 to 50
  std::optional<RemoteTarnwickConnectionRequest> remote;
};

template <>
struct RecordTraits<SearchMorvaneSkillsRequest> {
  static constexpr std::string_view name = "SearchMorvaneSkillsRequest";
  static constexpr auto fields = std::tuple{field("query", &SearchMorvaneSkillsRequest::query),
                                            field("limit", &SearchMorvaneSkillsRequest::limit),
                                            field("remote", &SearchMorvaneSkillsRequest::remote)};
};

struct SearchMorvaneSkillItem {
  std::string slug;
  std::string display_name;
  std::string summary;
  std::optional<std::string> version;
  std::optional<std::uint64_t> updated_at_ms;
  bool installed = false;
  friend bool operator==(const SearchMorvaneSkillItem&, const SearchMorvaneSkillItem&) = default;
};

template <>
struct RecordTraits<SearchMorvaneSkillItem> {
  static constexpr std::string_view name = "SearchMorvaneSkillItem";
  static constexpr auto fields = std::tuple{field("slug", &SearchMorvaneSkillItem::slug),
                                            field("displayName", &SearchMorvaneSkillItem::display_name),
                                            field("summary", &SearchMorvaneSkillItem::summary),
                                            field("version", &SearchMorvaneSkillItem::version),
                                            field("updatedAtMs", &SearchMorvaneSkillItem::updated_at_ms),
                                            field("installed", &SearchMorvaneSkillItem::installed)};
};

struct SearchMorvaneSkillsResponse {
  std::string query;
  std::vector<SearchMorvaneSkillItem> results;
};

template <>
struct RecordTraits<SearchMorvaneSkillsResponse> {
  static constexpr std::string_view name = "SearchMorvaneSkillsResponse";
  static constexpr auto fields = std::tuple{field("query", &SearchMorvaneSkillsResponse::query),
                                            field("results", &SearchMorvaneSkillsResponse::results)};
};

// One hub request (20 s for the answer, 20 s more for its body), then the
// chosen instance's installed list; a list that cannot be read marks nothing
// installed through the runtime. Errors: "failed to build Morvane search
// client: ...", "failed to search Morvane: ...", "Morvane search failed with
// status 404 Not Found[. <body>]", "failed to parse Morvane search response: ...".
Result<SearchMorvaneSkillsResponse> search_morvane_skills_impl(SearchMorvaneSkillsRequest request);

// Whether <workspace>/skills/<slug> is a folder (links followed). A slug that
// would name a place outside that folder gives false.
bool morvane_skill_dir_exists_on_local_disk(std::string_view slug);

}  // namespace studio
