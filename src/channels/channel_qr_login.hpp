#pragma once

// Binding a messaging channel by a QR code shown in the app, and dropping a
// channel's session: each one gateway call, locally or on a remote host.

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"

namespace studio {

struct StartTarnwickChannelQrLoginRequest {
  std::string provider_id;
  std::optional<bool> force;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: the local machine
};

template <>
struct RecordTraits<StartTarnwickChannelQrLoginRequest> {
  static constexpr std::string_view name = "StartTarnwickChannelQrLoginRequest";
  static constexpr auto fields = std::tuple{field("providerId", &StartTarnwickChannelQrLoginRequest::provider_id),
                                            field("force", &StartTarnwickChannelQrLoginRequest::force),
                                            field("timeoutMs", &StartTarnwickChannelQrLoginRequest::timeout_ms),
                                            field("remote", &StartTarnwickChannelQrLoginRequest::remote)};
};

struct StartTarnwickChannelQrLoginResponse {
  std::string provider_id;
  std::optional<std::string> qr_data_url;
  std::optional<std::string> session_key;
  std::string message;
  friend bool operator==(const StartTarnwickChannelQrLoginResponse&,
                         const StartTarnwickChannelQrLoginResponse&) = default;
};

template <>
struct RecordTraits<StartTarnwickChannelQrLoginResponse> {
  static constexpr std::string_view name = "StartTarnwickChannelQrLoginResponse";
  static constexpr auto fields = std::tuple{field("providerId", &StartTarnwickChannelQrLoginResponse::provider_id),
                                            field("qrDataUrl", &StartTarnwickChannelQrLoginResponse::qr_data_url),
                                            field("sessionKey", &StartTarnwickChannelQrLoginResponse::session_key),
                                            field("message", &StartTarnwickChannelQrLoginResponse::message)};
};

struct WaitTarnwickChannelQrLoginRequest {
  std::string provider_id;
  std::optional<std::string> session_key;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<RemoteTarnwickConnectionRequest> remote;
};

template <>
struct RecordTraits<WaitTarnwickChannelQrLoginRequest> {
  static constexpr std::string_view name = "WaitTarnwickChannelQrLoginRequest";
  static constexpr auto fields = std::tuple{field("providerId", &WaitTarnwickChannelQrLoginRequest::provider_id),
                                            field("sessionKey", &WaitTarnwickChannelQrLoginRequest::session_key),
                                            field("timeoutMs", &WaitTarnwickChannelQrLoginRequest::timeout_ms),
                                            field("remote", &WaitTarnwickChannelQrLoginRequest::remote)};
};

struct WaitTarnwickChannelQrLoginResponse {
  std::string provider_id;
  bool connected = false;
  std::string message;
  friend bool operator==(const WaitTarnwickChannelQrLoginResponse&,
                         const WaitTarnwickChannelQrLoginResponse&) = default;
};

template <>
struct RecordTraits<WaitTarnwickChannelQrLoginResponse> {
  static constexpr std::string_view name = "WaitTarnwickChannelQrLoginResponse";
  static constexpr auto fields = std::tuple{field("providerId", &WaitTarnwickChannelQrLoginResponse::provider_id),
                                            field("connected", &WaitTarnwickChannelQrLoginResponse::connected),
                                            field("message", &WaitTarnwickChannelQrLoginResponse::message)};
};

struct LogoutTarnwickChannelRequest {
  std::string provider_id;
  std::optional<RemoteTarnwickConnectionRequest> remote;
};

template <>
struct RecordTraits<LogoutTarnwickChannelRequest> {
  static constexpr std::string_view name = "LogoutTarnwickChannelRequest";
  static constexpr auto fields = std::tuple{field("providerId", &LogoutTarnwickChannelRequest::provider_id),
                                            field("remote", &LogoutTarnwickChannelRequest::remote)};
};

struct LogoutTarnwickChannelResponse {
  std::string provider_id;
  bool cleared = false;
  std::string message;
  friend bool operator==(const LogoutTarnwickChannelResponse&, const LogoutTarnwickChannelResponse&) = default;
};

template <>
struct RecordTraits<LogoutTarnwickChannelResponse> {
  static constexpr std::string_view name = "LogoutTarnwickChannelResponse";
  static constexpr auto fields = std::tuple{field("providerId", &LogoutTarnwickChannelResponse::provider_id),
                                            field("cleared", &LogoutTarnwickChannelResponse::cleared),
                                            field("message", &LogoutTarnwickChannelResponse::message)};
};

// "web.login.start" for the "whatsapp" channel, its wait clamped to
// 1000..180000 ms (35000 when not given). Errors: "providerId is required",
// "provider '<id>' does not support in-app QR binding", the session's and the
// gateway call's texts.
Result<StartTarnwickChannelQrLoginResponse> start_tarnwick_channel_qr_login(StartTarnwickChannelQrLoginRequest request);

// "web.login.wait" for the sign-in the session key names, its wait clamped to
// 1000..300000 ms (120000 when not given); blocks until the gateway answers.
Result<WaitTarnwickChannelQrLoginResponse> wait_tarnwick_channel_qr_login(WaitTarnwickChannelQrLoginRequest request);

// "channels.logout" for any channel whose id is plain letters, digits, "-",
// "." and "_"; else "providerId contains unsupported characters".
Result<LogoutTarnwickChannelResponse> logout_tarnwick_channel(LogoutTarnwickChannelRequest request);

}  // namespace studio
