#pragma once

// Installing one hub skill by its slug through the runtime's own
// `skills install`, on this machine or on a remote host, retried with
// `--force` and then `--update` when the runtime says it is already there.

#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct InstallMorvaneSkillRequest {
  std::string slug;
  std::optional<std::string> display_name;  // absent or blank: the slug
  std::optional<RemoteTarnwickConnectionRequest> remote;
};

template <>
struct RecordTraits<InstallMorvaneSkillRequest> {
  static constexpr std::string_view name = "InstallMorvaneSkillRequest";
  static constexpr auto fields = std::tuple{to_program("slug", &InstallMorvaneSkillRequest::slug),
                                            field("displayName", &InstallMorvaneSkillRequest::display_name),
                                            field("remote", &InstallMorvaneSkillRequest::remote)};
};

struct InstallMorvaneSkillResponse {
  std::string slug;
  std::string display_name;
  bool installed = false;
  std::string message;
};

template <>
struct RecordTraits<InstallMorvaneSkillResponse> {
  static constexpr std::string_view name = "InstallMorvaneSkillResponse";
  static constexpr auto fields = std::tuple{field("slug", &InstallMorvaneSkillResponse::slug),
                                            field("displayName", &InstallMorvaneSkillResponse::display_name),
                                            field("installed", &InstallMorvaneSkillResponse::installed),
                                            field("message", &InstallMorvaneSkillResponse::message)};
};

// Errors: "skill slug is required", "skill slug must not begin with '-'", the
// session's text, or the first attempt's text (the retries' texts are never
// shown). Locally a skill whose workspace folder exists counts as installed
// when every attempt failed.
Result<InstallMorvaneSkillResponse> install_morvane_skill_impl(InstallMorvaneSkillRequest request);

// Whether the runtime refused because the skill is already there.
bool tarnwick_install_skill_error_is_already_present(std::string_view error);

}  // namespace studio
