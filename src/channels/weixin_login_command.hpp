#pragma once

// The two commands of the in-app Weixin sign-in: one starts a session for an
// instance and answers its id at once, the other brings the session up to
// date from the runtime log and answers a copy of it.

#include <optional>
#include <string>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"
#include "channels/weixin_login_session.hpp"

namespace studio {

struct StartWeixinInlineLoginRequest {
  std::string provider_id;
  std::string instance_scope;
  std::optional<RemoteTarnwickConnectionRequest> remote;  // absent: this machine
};

template <>
struct RecordTraits<StartWeixinInlineLoginRequest> {
  using R = StartWeixinInlineLoginRequest;
  static constexpr std::string_view name = "StartWeixinInlineLoginRequest";
  static constexpr auto fields = std::tuple{field("providerId", &R::provider_id),
                                            field("instanceScope", &R::instance_scope), field("remote", &R::remote)};
};

struct StartWeixinInlineLoginResponse {
  std::string session_id;
  std::string provider_id;
  std::string message;
};

template <>
struct RecordTraits<StartWeixinInlineLoginResponse> {
  using R = StartWeixinInlineLoginResponse;
  static constexpr std::string_view name = "StartWeixinInlineLoginResponse";
  static constexpr auto fields = std::tuple{field("sessionId", &R::session_id), field("providerId", &R::provider_id),
                                            field("message", &R::message)};
};

struct GetWeixinInlineLoginStatusRequest {
  std::string session_id;
  std::string instance_scope;
};

template <>
struct RecordTraits<GetWeixinInlineLoginStatusRequest> {
  using R = GetWeixinInlineLoginStatusRequest;
  static constexpr std::string_view name = "GetWeixinInlineLoginStatusRequest";
  static constexpr auto fields =
      std::tuple{field("sessionId", &R::session_id), field("instanceScope", &R::instance_scope)};
};

struct GetWeixinInlineLoginStatusResponse {
  std::string session_id;
  std::string provider_id;
  WeixinInlineLoginStatus status = WeixinInlineLoginStatus::starting;
  std::string message;
  std::string logs;  // the lines joined with line feeds
  std::optional<std::string> login_url;
  bool success = false;
  bool finished = false;
};

template <>
struct RecordTraits<GetWeixinInlineLoginStatusResponse> {
  using R = GetWeixinInlineLoginStatusResponse;
  static constexpr std::string_view name = "GetWeixinInlineLoginStatusResponse";
  static constexpr auto fields =
      std::tuple{field("sessionId", &R::session_id), field("providerId", &R::provider_id),
                 field("status", &R::status),        field("message", &R::message),
                 field("logs", &R::logs),            field("loginUrl", &R::login_url),
                 field("success", &R::success),      field("finished", &R::finished)};
};

// Starts a session's worker for the instance (its log offset at the current
// log file's end) and then registers the session; a start that fails
// registers nothing. Only the plugin "tarnwick-weixin" signs in this way; a
// local start needs the runtime tool. The handle is not used.
Result<StartWeixinInlineLoginResponse> start_weixin_inline_login(AppHandle& app, StartWeixinInlineLoginRequest request);

// The session, refreshed from the runtime log, when it belongs to the instance.
Result<GetWeixinInlineLoginStatusResponse> get_weixin_inline_login_status_impl(
    GetWeixinInlineLoginStatusRequest request);

}  // namespace studio
