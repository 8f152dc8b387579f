#pragma once

// A channel's interactive sign-in (a QR code or questions in a terminal),
// run by the runtime's tool in a Terminal window: here, or over ssh on the
// remote host. The answer comes once the window is open; the sign-in itself
// is not watched.

#include <optional>
#include <string>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct RunTarnwickChannelLoginRequest {
  std::string provider_id;
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<RunTarnwickChannelLoginRequest> {
  static constexpr std::string_view name = "RunTarnwickChannelLoginRequest";
  static constexpr auto fields = std::tuple{field("providerId", &RunTarnwickChannelLoginRequest::provider_id),
                                            field("remote", &RunTarnwickChannelLoginRequest::remote)};
};

struct RunTarnwickChannelLoginResponse {
  bool success = true;
  std::string message;
  friend bool operator==(const RunTarnwickChannelLoginResponse&, const RunTarnwickChannelLoginResponse&) = default;
};

template <>
struct RecordTraits<RunTarnwickChannelLoginResponse> {
  static constexpr std::string_view name = "RunTarnwickChannelLoginResponse";
  static constexpr auto fields = std::tuple{field("success", &RunTarnwickChannelLoginResponse::success),
                                            field("message", &RunTarnwickChannelLoginResponse::message)};
};

// Errors: "providerId is required", "providerId contains unsupported
// characters", the tool lookup's text, the ssh line's texts, and the window's
// "failed to open Terminal for OAuth login..." texts.
Result<RunTarnwickChannelLoginResponse> run_tarnwick_channel_login(RunTarnwickChannelLoginRequest request);

}  // namespace studio
