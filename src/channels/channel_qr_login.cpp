/*
 * Turns three requests (start a QR sign-in, wait for it, drop a channel's session) into one
 * gateway call each and shapes the JSON reply into a typed response. Each command checks the
 * channel id before anything is run, then goes through call_gateway, which picks the local tool or
 * an SSH session. Nothing is kept here between calls, so the session key from the start response
 * has to come back in the wait request for the wait to name that sign-in.
 */
#include "channels/channel_qr_login.hpp"

#include <algorithm>

#include "channels/gateway_call.hpp"
#include "config/setting_text.hpp"
#include "core/text.hpp"
#include "exec/output_json.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

namespace {

// The only channel whose sign-in the gateway can show as a QR code.
constexpr std::string_view kQrChannel = "whatsapp";

constexpr std::uint64_t kStartDefaultMs = 35000;
constexpr std::uint64_t kStartMaxMs = 180000;
constexpr std::uint64_t kWaitDefaultMs = 120000;
constexpr std::uint64_t kWaitMaxMs = 300000;
constexpr std::uint64_t kMinWaitMs = 1000;

// A missing wait gives the fallback unchanged, while a given one is pulled into range: 0 becomes
// 1000, and 400000 becomes 300000 under kWaitMaxMs. std::clamp needs max to be no lower than
// kMinWaitMs, so keep that true when changing the limits.
std::uint64_t clamped_wait_ms(const std::optional<std::uint64_t>& requested, std::uint64_t fallback,
                              std::uint64_t max) {
  if (!requested) return fallback;
  return std::clamp(*requested, kMinWaitMs, max);
}

// The comparison is exact once the outer blanks are gone: " whatsapp " passes and comes back
// trimmed, "WhatsApp" is refused.
Result<std::string> qr_channel_id(const std::string& provider_id) {
  std::string id = trimmed(provider_id);
  if (id.empty()) return fail("providerId is required");
  if (id != kQrChannel) return fail("provider '" + bounded_text(id) + "' does not support in-app QR binding");
  return id;
}

// One gateway call where the request says: this machine, or a session of its
// own on the remote host, closed once the call has returned.
Result<json> call_gateway(const std::optional<RemoteTarnwickConnectionRequest>& remote, std::string_view method,
                          const json& params) {
  if (!remote) return run_gateway_call_local(method, params);
  auto session = open_remote_ssh_session(*remote, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  return run_gateway_call_remote(*session, method, params);
}

// The gateway's own words, held to the size of any outside text.
std::optional<std::string> bounded_message(const json& reply) {
  auto message = get_json_text(reply, "/message");
  if (message) *message = bounded_text(*message);
  return message;
}

// The contains test has to come first, because at() throws on a path the reply lacks. Comparing
// with json(true) makes a text "true" or the number 1 count as false, with no conversion that
// could throw.
bool pointer_is_true(const json& reply, const char* pointer) {
  const json::json_pointer at(pointer);
  return reply.contains(at) && reply.at(at) == json(true);
}

}  // namespace

Result<StartTarnwickChannelQrLoginResponse> start_tarnwick_channel_qr_login(StartTarnwickChannelQrLoginRequest request) {
  auto id = qr_channel_id(request.provider_id);
  if (!id) return fail(std::move(id.error()));
  // timeoutMs does double duty: the gateway method reads it, and gateway_call_timeout_ms derives
  // the tool's own timeout from it, so the default 35000 gives the tool 50000.
  json params = {{"force", request.force.value_or(false)},
                 {"timeoutMs", clamped_wait_ms(request.timeout_ms, kStartDefaultMs, kStartMaxMs)}};
  auto reply = call_gateway(request.remote, "web.login.start", params);
  if (!reply) return fail(std::move(reply.error()));
  return StartTarnwickChannelQrLoginResponse{std::move(*id), get_json_text(*reply, "/qrDataUrl"),
                                             get_json_text(*reply, "/sessionKey"),
                                             bounded_message(*reply).value_or("QR login started.")};
}

Result<WaitTarnwickChannelQrLoginResponse> wait_tarnwick_channel_qr_login(WaitTarnwickChannelQrLoginRequest request) {
  auto id = qr_channel_id(request.provider_id);
  if (!id) return fail(std::move(id.error()));
  json params = {{"timeoutMs", clamped_wait_ms(request.timeout_ms, kWaitDefaultMs, kWaitMaxMs)}};
  // A blank key is left out of the parameters altogether, not sent as an empty text.
  if (request.session_key && !is_blank(*request.session_key)) params["sessionKey"] = trimmed(*request.session_key);
  auto reply = call_gateway(request.remote, "web.login.wait", params);
  if (!reply) return fail(std::move(reply.error()));
  return WaitTarnwickChannelQrLoginResponse{std::move(*id), pointer_is_true(*reply, "/connected"),
                                            bounded_message(*reply).value_or("Waiting for QR scan finished.")};
}

Result<LogoutTarnwickChannelResponse> logout_tarnwick_channel(LogoutTarnwickChannelRequest request) {
  std::string id = trimmed(request.provider_id);
  if (id.empty()) return fail("providerId is required");
  if (!is_plain_provider_id(id)) return fail("providerId contains unsupported characters");
  auto reply = call_gateway(request.remote, "channels.logout", json{{"channel", id}});
  if (!reply) return fail(std::move(reply.error()));
  bool cleared = pointer_is_true(*reply, "/cleared");
  // The channel named in the reply wins over the requested id. A reply without "cleared" reads as
  // false and so gives the second message, still as a successful response.
  return LogoutTarnwickChannelResponse{get_json_text(*reply, "/channel").value_or(id), cleared,
                                       cleared ? "Channel session cleared." : "No active channel session found."};
}

}  // namespace studio
