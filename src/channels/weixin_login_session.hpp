#pragma once

// The in-app Weixin sign-in as sessions the interface polls: the record of one
// sign-in, the process-wide registry, and the line intake through which every
// output line and every log line about the sign-in reaches its session.
//
// Locks: the registry's lock is held only to insert or find one entry, and no
// session lock is taken while it is held. A session's lock is held only for
// short reads and writes of its record, never while reading a file or a process.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/record.hpp"
#include "core/unique_millis.hpp"

namespace studio {

enum class WeixinInlineLoginStatus { starting, running, waiting, success, error };

template <>
struct EnumTraits<WeixinInlineLoginStatus> {
  static constexpr std::pair<WeixinInlineLoginStatus, std::string_view> names[] = {
      {WeixinInlineLoginStatus::starting, "starting"},
      {WeixinInlineLoginStatus::running, "running"},
      {WeixinInlineLoginStatus::waiting, "waiting"},
      {WeixinInlineLoginStatus::success, "success"},
      {WeixinInlineLoginStatus::error, "error"}};
};

inline constexpr std::size_t kWeixinInlineLoginLogLimit = 300;

struct WeixinInlineLoginSessionState {
  std::string provider_id;
  std::string instance_scope;  // the interface's instance; status requests must name the same
  WeixinInlineLoginStatus status = WeixinInlineLoginStatus::starting;
  std::string message = "Preparing Weixin login session...";
  std::deque<std::string> logs;  // oldest first, at most kWeixinInlineLoginLogLimit
  std::optional<std::string> login_url;  // the first one seen; never replaced
  bool success = false;
  bool finished = false;  // never reset
  std::optional<std::uint64_t> log_offset;  // where the next runtime log read starts
};

struct WeixinInlineLoginSession {
  mutable std::mutex lock;
  WeixinInlineLoginSessionState state;
};

using SharedWeixinInlineLoginSession = std::shared_ptr<WeixinInlineLoginSession>;

// A copy of every field, taken under the lock.
WeixinInlineLoginSessionState snapshot(const WeixinInlineLoginSession& session);

class WeixinInlineLoginSessionRegistry {
 public:
  // Registers the session under a new id "weixin-inline-<process id>-<milliseconds>".
  // The milliseconds are `now_millis`, or the next value no earlier session of
  // this process got.
  std::string register_session(SharedWeixinInlineLoginSession session, std::uint64_t now_millis);

  SharedWeixinInlineLoginSession find(std::string_view id) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, SharedWeixinInlineLoginSession, std::less<>> sessions_;
  UniqueMillis millis_;
};

// The registry of this process, created on first use; sessions stay in it
// until the process ends.
WeixinInlineLoginSessionRegistry& WEIXIN_INLINE_LOGIN_SESSIONS();

// The line intake: a trimmed, non-empty line that differs from the newest
// one joins the logs (the oldest dropped past 300), may give the session its
// login URL, and moves the status: a success phrase ends the session as
// successful; otherwise a known URL makes it "waiting" (unless finished) and
// a first line without one "running". The line becomes the message.
void append_weixin_inline_login_log(WeixinInlineLoginSession& session, std::string_view line);

// The sign-in's outcome; it overrides whatever lines set before.
void finalize_weixin_inline_login_session(WeixinInlineLoginSession& session, bool success, std::string message);

// Whether a line says the sign-in went through, in English (any letter case)
// or in Chinese.
bool is_weixin_inline_login_success_signal(std::string_view line);

// The first login link in a text: after one of the login-link markers, else
// an http(s) address on the platform's domain that looks like a login page.
std::optional<std::string> extract_weixin_login_url(std::string_view text);

// The address that starts where `marker` first occurs, up to white space or
// one of " ' > ) ], without trailing . , : ;
std::optional<std::string> extract_weixin_login_url_with_marker(std::string_view text, std::string_view marker);

}  // namespace studio
