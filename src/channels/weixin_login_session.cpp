/*
 * Turns the text lines of a sign-in into a session record that can be polled. A line is searched
 * for a success phrase and a login link before the session's lock is taken, then folded into the
 * record under it. The outcome can also be set directly, which ends the session whatever the lines
 * said. The registry hands out shared sessions by id under a lock of its own, and a reader gets a
 * copy of the whole record.
 */
#include "channels/weixin_login_session.hpp"

#include <unistd.h>

#include <array>

#include "channels/weixin_login_settings.hpp"
#include "core/text.hpp"

namespace studio {

namespace {

constexpr std::array<std::string_view, 8> kEnglishSuccessPhrases{
    "login successful", "logged in successfully", "successfully logged in", "login complete",
    "login completed",  "channel login completed", "bind successful",       "binding successful"};
constexpr std::array<std::string_view, 5> kChineseSuccessPhrases{"登录成功", "扫码成功", "绑定成功", "已登录",
                                                                 "已完成登录"};

// Where an address that starts at `from` ends: at white space or one of `ends`.
std::size_t address_end(std::string_view text, std::size_t from, std::string_view ends) {
  std::size_t at = from;
  while (at < text.size()) {
    // Compared byte by byte before decoding: the callers pass ASCII characters, and no byte of a
    // multi-byte UTF-8 character equals one of those.
    if (ends.find(text[at]) != std::string_view::npos) break;
    const Utf8Char next = decode_utf8_char(text, at);
    // A byte that does not decode stays in the address and is stepped over alone; adding its
    // length of 0 would keep the loop here forever.
    if (next.length == 0) {
      ++at;
      continue;
    }
    if (is_unicode_white_space(next.code)) break;
    at += next.length;
  }
  return at;
}

// The address from `from`, trimmed and without trailing . , : ;
std::string cut_address(std::string_view text, std::size_t from, std::string_view ends) {
  std::string_view address = trim(text.substr(from, address_end(text, from, ends) - from));
  // A loop, since several marks can follow a link in a sentence: "/q/abc.," becomes "/q/abc".
  while (!address.empty() && std::string_view(".,:;").find(address.back()) != std::string_view::npos)
    address.remove_suffix(1);
  return std::string(address);
}

bool looks_like_login_page(std::string_view candidate) {
  const std::string_view host = WEIXIN_LOGIN_LINK_HOST();
  // With the host "login.weixin.qq.com" the first label is "login", and an address holding that
  // word anywhere passes the name test.
  const std::string_view first_label = host.substr(0, host.find('.'));
  const bool names_login = candidate.find(first_label) != std::string_view::npos ||
                           candidate.find("/q/") != std::string_view::npos ||
                           candidate.find("connect/oauth2") != std::string_view::npos ||
                           candidate.find(WEIXIN_OPEN_LOGIN_HOST()) != std::string_view::npos;
  // The length is in bytes: an address of 20 fails and one of 21 passes.
  return names_login && candidate.size() > 20;
}

}  // namespace

WeixinInlineLoginSessionState snapshot(const WeixinInlineLoginSession& session) {
  // The returned copy is built before the guard is destroyed, so the fields belong to one moment
  // even while another thread appends lines.
  std::lock_guard guard(session.lock);
  return session.state;
}

std::string WeixinInlineLoginSessionRegistry::register_session(SharedWeixinInlineLoginSession session,
                                                               std::uint64_t now_millis) {
  // The lock covers drawing the number as well as the insertion, so two threads registering in the
  // same millisecond get different ids.
  std::lock_guard guard(lock_);
  std::string id = "weixin-inline-" + std::to_string(::getpid()) + "-" + std::to_string(millis_.next(now_millis));
  sessions_.insert_or_assign(id, std::move(session));
  return id;
}

SharedWeixinInlineLoginSession WeixinInlineLoginSessionRegistry::find(std::string_view id) const {
  std::lock_guard guard(lock_);
  auto found = sessions_.find(id);
  // The caller shares ownership, so the session can be used, and its own lock taken, after the
  // registry's lock is gone. An unknown id gives null.
  return found == sessions_.end() ? nullptr : found->second;
}

// Never destroyed: detached sign-in workers may still use it while the process exits.
WeixinInlineLoginSessionRegistry& WEIXIN_INLINE_LOGIN_SESSIONS() {
  static auto* registry = new WeixinInlineLoginSessionRegistry();
  return *registry;
}

void append_weixin_inline_login_log(WeixinInlineLoginSession& session, std::string_view line) {
  const std::string text = trimmed(line);
  if (text.empty()) return;
  // Found before the lock: the lock is held only for the record's fields.
  const bool success_signal = is_weixin_inline_login_success_signal(text);
  std::optional<std::string> url = extract_weixin_login_url(text);

  std::lock_guard guard(session.lock);
  auto& state = session.state;
  // Only the newest line is compared: A, A is logged once, but A, B, A three times. A repeat
  // leaves the status and message alone too.
  if (!state.logs.empty() && state.logs.back() == text) return;
  state.logs.push_back(text);
  while (state.logs.size() > kWeixinInlineLoginLogLimit) state.logs.pop_front();
  if (!state.login_url) state.login_url = std::move(url);
  // This comes before the status steps below, so a line with both a success phrase and a link ends
  // as success, not waiting.
  if (success_signal) {
    state.success = true;
    state.finished = true;
    state.status = WeixinInlineLoginStatus::success;
    state.message = bounded_text(text);
    return;
  }
  // The first line moves the session out of starting: to waiting with a link, to running without
  // one. A link in a later line then turns running into waiting.
  if (state.status == WeixinInlineLoginStatus::starting) {
    state.status = state.login_url ? WeixinInlineLoginStatus::waiting : WeixinInlineLoginStatus::running;
  } else if (state.login_url && !state.finished) {
    state.status = WeixinInlineLoginStatus::waiting;
  }
  state.message = bounded_text(text);
}

void finalize_weixin_inline_login_session(WeixinInlineLoginSession& session, bool success, std::string message) {
  std::lock_guard guard(session.lock);
  session.state.success = success;
  session.state.finished = true;
  session.state.status = success ? WeixinInlineLoginStatus::success : WeixinInlineLoginStatus::error;
  session.state.message = std::move(message);
}

bool is_weixin_inline_login_success_signal(std::string_view line) {
  // Only the English phrases need the lowercased copy; the Chinese ones have no letter case and
  // are sought in the line as given. Both match anywhere in the line.
  const std::string lowered = unicode_lowercase(trim(line));
  for (auto phrase : kEnglishSuccessPhrases)
    if (lowered.find(phrase) != std::string::npos) return true;
  for (auto phrase : kChineseSuccessPhrases)
    if (line.find(phrase) != std::string_view::npos) return true;
  return false;
}

std::optional<std::string> extract_weixin_login_url_with_marker(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string url = cut_address(text, at, "\"'>)]");
  if (url.empty()) return std::nullopt;
  return url;
}

std::optional<std::string> extract_weixin_login_url(std::string_view text) {
  // The outer order is by marker, not by position: a link with "/q/" wins over a bare host link
  // that stands earlier in the text.
  for (const auto& marker : weixin_login_link_markers())
    if (auto url = extract_weixin_login_url_with_marker(text, marker)) return url;
  for (std::string_view scheme : {"https://", "http://"}) {
    // The search resumes right after the scheme of a rejected address, so a later address in the
    // same line still gets its turn.
    for (auto at = text.find(scheme); at != std::string_view::npos; at = text.find(scheme, at + scheme.size())) {
      if (text.substr(at).find(WEIXIN_LOGIN_DOMAIN()) == std::string_view::npos) continue;
      // A ">" does not end an address found this way.
      std::string candidate = cut_address(text, at, "\"')]");
      if (looks_like_login_page(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace studio
