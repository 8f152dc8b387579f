#pragma once

// Switching one runtime skill on ("install": made usable first where that
// can be done) or off ("remove"), on this machine or a remote host, and
// answering the skill's state afterwards.

#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct ApplyTarnwickSkillRequest {
  std::string id;
  std::string name;
  std::optional<std::string> skill_key;  // absent or blank: the name
  std::string action;                    // "install" or "remove", any case, blanks around
  std::optional<std::string> install_id;
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: this machine
};

template <>
struct RecordTraits<ApplyTarnwickSkillRequest> {
  using R = ApplyTarnwickSkillRequest;
  static constexpr std::string_view name = "ApplyTarnwickSkillRequest";
  static constexpr auto fields = std::tuple{field("id", &R::id),         field("name", &R::name),
                                            field("skillKey", &R::skill_key), field("action", &R::action),
                                            to_program("installId", &R::install_id), field("remote", &R::remote)};
};

struct ApplyTarnwickSkillResponse {
  std::string id;
  std::string name;
  std::string skill_key;
  std::string action;
  std::string status;  // "success" or "pending"
  bool installed = false;
  bool eligible = false;
  bool disabled = false;
  bool install_executed = false;
  std::optional<std::string> recommended_install_id;
  std::string message;
  friend bool operator==(const ApplyTarnwickSkillResponse&, const ApplyTarnwickSkillResponse&) = default;
};

template <>
struct RecordTraits<ApplyTarnwickSkillResponse> {
  using R = ApplyTarnwickSkillResponse;
  static constexpr std::string_view name = "ApplyTarnwickSkillResponse";
  static constexpr auto fields = std::tuple{field("id", &R::id),
                                            field("name", &R::name),
                                            field("skillKey", &R::skill_key),
                                            field("action", &R::action),
                                            field("status", &R::status),
                                            field("installed", &R::installed),
                                            field("eligible", &R::eligible),
                                            field("disabled", &R::disabled),
                                            field("installExecuted", &R::install_executed),
                                            field("recommendedInstallId", &R::recommended_install_id),
                                            field("message", &R::message)};
};

// The command (on the blocking pool).
Result<ApplyTarnwickSkillResponse> apply_tarnwick_skill_impl(AppHandle& app, ApplyTarnwickSkillRequest request);

// skills.entries.<key>.enabled in the local configuration, every other member
// kept; the file replaced whole (its mode kept, a new one 0600), no backup
// copy. Errors: "skill key is required", "failed to create config directory
// '<dir>': <cause>", the store's read texts, "Tarnwick config root must be an
// object", "failed to serialize Tarnwick config: <cause>", "failed to write
// Tarnwick config '<path>': <cause>".
Result<void> update_tarnwick_skill_enabled(AppHandle& app, std::string_view skill_key, bool enabled);

// The same in a remote host's configuration (which leaves the host's dated
// backup copy). Errors: "skill key is required", the remote read's and
// write's texts, "failed to parse remote tarnwick config: <cause>", "Tarnwick
// config root must be an object", "failed to serialize remote config: <cause>".
Result<void> update_remote_tarnwick_skill_enabled(const RemoteTarnwickConnectionRequest& connection,
                                                  std::string_view skill_key, bool enabled);

// The hub tool on the host (installed when missing), then "morvane install
// '<spec>'" there. Error: the bootstrap's and the session's texts, "remote
// skill install failed (exit code: <code>)[. <output>]".
Result<void> run_remote_skill_install(const RemoteTarnwickConnectionRequest& connection, std::string_view spec);

}  // namespace studio
