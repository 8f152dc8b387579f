#pragma once

// Letting the runtime fix the findings of its own security audit, locally or
// on a remote host, and saying how many remain.

#include <optional>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct RepairTarnwickSecurityRequest {
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<RepairTarnwickSecurityRequest> {
  static constexpr std::string_view name = "RepairTarnwickSecurityRequest";
  static constexpr auto fields = std::tuple{field("remote", &RepairTarnwickSecurityRequest::remote)};
};

// success, message, output: also the answer of the uninstall and the one-shot sign-in.
struct RepairTarnwickSecurityResponse {
  bool success = false;
  std::string message;
  std::optional<std::string> output;
  friend bool operator==(const RepairTarnwickSecurityResponse&, const RepairTarnwickSecurityResponse&) = default;
};

template <>
struct RecordTraits<RepairTarnwickSecurityResponse> {
  static constexpr std::string_view name = "RepairTarnwickSecurityResponse";
  static constexpr auto fields = std::tuple{field("success", &RepairTarnwickSecurityResponse::success),
                                            field("message", &RepairTarnwickSecurityResponse::message),
                                            field("output", &RepairTarnwickSecurityResponse::output)};
};

// The audit with fixes (deep, else plain) locally, or on the request's remote
// host; the command runs it on the blocking pool.
Result<RepairTarnwickSecurityResponse> repair_tarnwick_security_config_impl(
    std::optional<RepairTarnwickSecurityRequest> request);

// The local repair.
Result<RepairTarnwickSecurityResponse> repair_tarnwick_security_config();

}  // namespace studio
