#pragma once

// The runtime's own log files, read for the Weixin sign-in: lines about the
// Weixin plugin, its login links or a finished sign-in can appear there as
// well as in the sign-in command's output. The log is always this machine's,
// also for a sign-in on a remote host.
//
// The temporary folder may be shared with other users (/tmp): only a log
// folder that is a real folder of this user, and only log files of this
// user, are read; anything else counts as no log file.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "channels/weixin_login_session.hpp"

namespace studio {

inline constexpr std::chrono::milliseconds kWeixinLogTailPeriod{2000};

// The runtime's current log file: of the files "tarnwick-*.log" in the folder
// "tarnwick" of the temporary folder (TMPDIR, else TMP, else TEMP, else the
// system's), the one modified last; with equal times the listing's order decides.
std::optional<std::filesystem::path> resolve_current_tarnwick_log_path();

// The size of the current log file, where a new session starts reading.
std::optional<std::uint64_t> current_tarnwick_log_size();

// Whether a log line concerns the sign-in: it names the Weixin plugin or a
// login page, or says the sign-in went through.
bool is_weixin_inline_login_log_line(std::string_view line);

// Feeds the sign-in lines written to the current log file since the
// session's offset into the session, and moves the offset to the file's end.
// A finished session is left alone; every failure is silent.
void refresh_weixin_inline_login_session_from_log(const SharedWeixinInlineLoginSession& session);

// Set once the sign-in's output has ended; wakes a tailer that waits.
class WeixinLoginStopFlag {
 public:
  void set();
  bool is_set() const;
  // Waits up to `limit`, less once the flag is set; whether it is set.
  bool wait_for(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// The log tailer: refreshes the session every `period` until the flag is set,
// the session knows its login URL, or it is finished.
void run_weixin_inline_login_log_tailer(const WeixinLoginStopFlag& stop, const SharedWeixinInlineLoginSession& session,
                                        std::chrono::milliseconds period = kWeixinLogTailPeriod);

}  // namespace studio
