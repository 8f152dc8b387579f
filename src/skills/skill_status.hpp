#pragma once

// The state of the skills an instance's interface asks about (and, on
// request, of every other skill the runtime reports): a status, an installed
// flag and one line for the user per skill, locally or on a remote host. The
// derivation is shared with the apply command and the skill hub.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "skills/runtime_skills.hpp"

namespace studio {

struct TarnwickSkillLookupItem {
  std::string id;
  std::string name;
  std::optional<std::string> skill_key;
};

template <>
struct RecordTraits<TarnwickSkillLookupItem> {
  static constexpr std::string_view name = "TarnwickSkillLookupItem";
  static constexpr auto fields = std::tuple{field("id", &TarnwickSkillLookupItem::id),
                                            field("name", &TarnwickSkillLookupItem::name),
                                            field("skillKey", &TarnwickSkillLookupItem::skill_key)};
};

struct LoadTarnwickSkillsStatusRequest {
  std::vector<TarnwickSkillLookupItem> skills;
  std::optional<bool> include_all_runtime_skills;  // absent or null: false
};

template <>
struct RecordTraits<LoadTarnwickSkillsStatusRequest> {
  static constexpr std::string_view name = "LoadTarnwickSkillsStatusRequest";
  static constexpr auto fields =
      std::tuple{field("skills", &LoadTarnwickSkillsStatusRequest::skills),
                 field("includeAllRuntimeSkills", &LoadTarnwickSkillsStatusRequest::include_all_runtime_skills)};
};

// The remote command's request: the connection fields at its top level.
struct LoadRemoteTarnwickSkillsStatusRequest : RemoteTarnwickConnectionRequest {
  std::vector<TarnwickSkillLookupItem> skills;
  std::optional<bool> include_all_runtime_skills;  // absent or null: false
};

template <>
struct RecordTraits<LoadRemoteTarnwickSkillsStatusRequest> {
  using R = LoadRemoteTarnwickSkillsStatusRequest;
  static constexpr std::string_view name = "LoadRemoteTarnwickSkillsStatusRequest";
  static constexpr auto fields =
      std::tuple_cat(flat_connection_fields<R>(), std::tuple{field("skills", &R::skills),
                                                             field("includeAllRuntimeSkills", &R::include_all_runtime_skills)});
};

struct TarnwickSkillStatusItem {
  std::string id;
  std::string name;
  std::string skill_key;
  std::string status;  // "success" or "pending"
  bool installed = false;
  bool eligible = false;
  bool disabled = false;
  std::optional<std::string> recommended_install_id;
  std::optional<std::string> message;
  friend bool operator==(const TarnwickSkillStatusItem&, const TarnwickSkillStatusItem&) = default;
};

template <>
struct RecordTraits<TarnwickSkillStatusItem> {
  using R = TarnwickSkillStatusItem;
  static constexpr std::string_view name = "TarnwickSkillStatusItem";
  static constexpr auto fields = std::tuple{field("id", &R::id),
                                            field("name", &R::name),
                                            field("skillKey", &R::skill_key),
                                            field("status", &R::status),
                                            field("installed", &R::installed),
                                            field("eligible", &R::eligible),
                                            field("disabled", &R::disabled),
                                            field("recommendedInstallId", &R::recommended_install_id),
                                            field("message", &R::message)};
};

struct LoadTarnwickSkillsStatusResponse {
  std::vector<TarnwickSkillStatusItem> statuses;  // requested skills in request order, then runtime-only ones
};

template <>
struct RecordTraits<LoadTarnwickSkillsStatusResponse> {
  static constexpr std::string_view name = "LoadTarnwickSkillsStatusResponse";
  static constexpr auto fields = std::tuple{field("statuses", &LoadTarnwickSkillsStatusResponse::statuses)};
};

// True when the missing requirements name only credentials or settings
// (env, config) and nothing else a user cannot type in (bins, anyBins, os);
// other categories ("blocked") do not count either way. False for none.
bool is_skill_waiting_for_credentials_only(const std::vector<std::string>& missing);

struct DerivedSkillStatus {
  std::string status;  // "success" or "pending"
  bool installed = false;
};

DerivedSkillStatus derive_skill_status(const RuntimeSkillEntry& entry);

// The line the status commands show for a reported skill.
std::string skill_status_message(const RuntimeSkillEntry& entry);

// "morvane-runtime-<slug>" for a skill nobody asked about; the slug keeps
// ASCII letters (lower-cased) and digits, turns everything else into "-" and
// is trimmed of "-"; an empty slug becomes "k" and the key's hash in hex.
std::string runtime_only_skill_id(std::string_view skill_key);

// Appends one item per runtime skill that no requested item matched (one per
// skill key, ASCII case ignored), in the list's order.
void append_runtime_only_tarnwick_skill_statuses(std::vector<TarnwickSkillStatusItem>& statuses,
                                                 const std::vector<TarnwickSkillLookupItem>& requested,
                                                 const RuntimeSkillList& skills);

// The local command (on the blocking pool): the runtime's list from the first
// of check, list, check after preparing, list after preparing that works,
// with the workspace skill folders. Error: the last attempt's.
Result<LoadTarnwickSkillsStatusResponse> load_tarnwick_skills_status_impl(LoadTarnwickSkillsStatusRequest request);

// The remote command: the host's list; its errors unchanged.
Result<LoadTarnwickSkillsStatusResponse> load_tarnwick_remote_skills_status_impl(
    LoadRemoteTarnwickSkillsStatusRequest request);

}  // namespace studio
