/*
 * Turns the two sign-in requests into checks followed by work on a shared session. A start
 * validates its input, fills a new session, hands it to a worker thread and only then registers it
 * under an id. A status request finds the session by that id, pulls in new log lines and answers
 * from a snapshot, so the reply stays fixed while the worker goes on.
 */
#include "channels/weixin_login_command.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "channels/weixin_login_log.hpp"
#include "channels/weixin_login_process.hpp"
#include "core/text.hpp"
#include "exec/temp_secret_file.hpp"
#include "exec/tool_lookup.hpp"

namespace studio {

namespace {

constexpr std::string_view kWeixinProviderId = "tarnwick-weixin";

}  // namespace

Result<StartWeixinInlineLoginResponse> start_weixin_inline_login(AppHandle&, StartWeixinInlineLoginRequest request) {
  std::string provider = trimmed(request.provider_id);
  std::string scope = trimmed(request.instance_scope);
  std::fprintf(stderr, "[weixin-login] start invoke provider_id='%s' instance_scope='%s' remote='%s'\n",
               diagnostic_text(provider).c_str(), diagnostic_text(scope).c_str(), request.remote ? "true" : "false");
  if (provider != kWeixinProviderId) return fail("inline login is only supported for tarnwick-weixin");
  if (scope.empty()) return fail("instanceScope is required");
  if (!request.remote) {
    // The path found here is dropped, as the worker builds its own command line. Asking now makes
    // a missing tool fail this call instead of surfacing later as a failed session.
    if (auto tool = resolve_local_tarnwick_binary_path(); !tool) return fail(tool.error());
  }

  // No lock is taken while the fields are filled: no other thread holds the session before the
  // worker starts.
  auto session = std::make_shared<WeixinInlineLoginSession>();
  session->state.provider_id = provider;
  session->state.instance_scope = std::move(scope);
  // Lines already in the log belong to earlier sign-ins.
  session->state.log_offset = current_tarnwick_log_size();
  // Registered only once its worker runs: a start that fails leaves no
  // session that nobody could ever reach.
  if (auto started = spawn_weixin_inline_login_session(std::move(request.remote), session); !started)
    return fail("failed to start Weixin login worker: " + started.error());
  std::string id = WEIXIN_INLINE_LOGIN_SESSIONS().register_session(session, unix_millis_now());
  return StartWeixinInlineLoginResponse{.session_id = std::move(id),
                                        .provider_id = std::move(provider),
                                        .message = "Started Weixin login session. Waiting for QR output..."};
}

Result<GetWeixinInlineLoginStatusResponse> get_weixin_inline_login_status_impl(
    GetWeixinInlineLoginStatusRequest request) {
  std::string id = trimmed(request.session_id);
  if (id.empty()) return fail("sessionId is required");
  std::string scope = trimmed(request.instance_scope);
  if (scope.empty()) return fail("instanceScope is required");
  auto session = WEIXIN_INLINE_LOGIN_SESSIONS().find(id);
  if (!session) return fail("Weixin login session not found");

  // Must come before the snapshot, or the answer would lack the lines this refresh adds.
  refresh_weixin_inline_login_session_from_log(session);
  WeixinInlineLoginSessionState state = snapshot(*session);
  if (state.instance_scope != scope) return fail("Weixin login session belongs to a different instance");

  std::string logs;
  // Line feeds go between lines only: three lines get two, and no lines give an empty string.
  for (const auto& line : state.logs) {
    if (!logs.empty()) logs += '\n';
    logs += line;
  }
  return GetWeixinInlineLoginStatusResponse{.session_id = std::move(id),
                                            .provider_id = std::move(state.provider_id),
                                            .status = state.status,
                                            .message = std::move(state.message),
                                            .logs = std::move(logs),
                                            .login_url = std::move(state.login_url),
                                            .success = state.success,
                                            .finished = state.finished};
}

}  // namespace studio
