#pragma once

// Whether the runtime holds a usable credential profile of the expected kind
// for a model provider, as a sign-in leaves it: from the runtime's own report
// (`tarnwick models status --json`) or, for the GitHub Copilot device sign-in,
// from the runtime's device sign-in file. Locally or on a remote host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct CheckModelAuthStatusRequest {
  std::string provider_id;
  std::optional<std::string> expected_auth_mode;  // "oauth" (also when absent or blank), "token" or "any"
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: this machine
};

template <>
struct RecordTraits<CheckModelAuthStatusRequest> {
  static constexpr std::string_view name = "CheckModelAuthStatusRequest";
  static constexpr auto fields = std::tuple{field("providerId", &CheckModelAuthStatusRequest::provider_id),
                                            field("expectedAuthMode", &CheckModelAuthStatusRequest::expected_auth_mode),
                                            field("remote", &CheckModelAuthStatusRequest::remote)};
};

struct CheckModelAuthStatusResponse {
  bool verified = false;
  std::string message;
  std::optional<std::string> status;  // the runtime's word for the provider, "ok", "missing", or none
  std::uint64_t profile_count = 0;
  friend bool operator==(const CheckModelAuthStatusResponse&, const CheckModelAuthStatusResponse&) = default;
};

template <>
struct RecordTraits<CheckModelAuthStatusResponse> {
  static constexpr std::string_view name = "CheckModelAuthStatusResponse";
  static constexpr auto fields = std::tuple{field("verified", &CheckModelAuthStatusResponse::verified),
                                            field("message", &CheckModelAuthStatusResponse::message),
                                            field("status", &CheckModelAuthStatusResponse::status),
                                            field("profileCount", &CheckModelAuthStatusResponse::profile_count)};
};

// Fails for a bad request, a runtime report that cannot be had or read, and
// SSH failures; a provider the report does not know is a verdict, not a failure.
Result<CheckModelAuthStatusResponse> check_model_auth_status(CheckModelAuthStatusRequest request);

}  // namespace studio
