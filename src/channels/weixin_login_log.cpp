/*
 * Picks the newest log file of this user, reads what lies past the session's offset and passes the
 * lines about the sign-in to the session. The file is looked up afresh on every refresh, so a
 * newer log takes over while the sign-in runs. Both the tailer thread and status requests come
 * through the same refresh; the session's lock guards the offset and is not held while the file is
 * read. The stop flag lets the worker end the tailer without sitting out its period.
 */
#include "channels/weixin_login_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "channels/weixin_login_settings.hpp"
#include "core/text.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> temporary_folder() {
  // The first variable that is set wins and is used as it stands; only the system's own folder is
  // resolved to its canonical path.
  for (const char* name : {"TMPDIR", "TMP", "TEMP"})
    if (const char* value = std::getenv(name)) return fs::path(value);
  std::error_code error;
  fs::path system = fs::temp_directory_path(error);
  if (error) return std::nullopt;
  fs::path canonical = fs::canonical(system, error);
  if (error) return std::nullopt;
  return canonical;
}

// Another user may have made the folder (or a link in its place) in a shared
// temporary folder; its files would feed us lines.
bool is_own_real_folder(const fs::path& folder) {
  // lstat describes the entry itself, so a link to a folder fails S_ISDIR here, where stat would
  // follow it and pass.
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool is_log_file_name(const fs::path& name) {
  const std::string text = decode_utf8_lossy(name.string());
  return text.starts_with("tarnwick-") && text.ends_with(".log");
}

struct LogEntry {
  fs::path path;
  timespec modified{};  // the Unix epoch when unknown
};

// Newest first, with nanoseconds deciding within a second: 10 s 5 ns sorts before 10 s 3 ns, and
// both before 9 s.
bool newer(const LogEntry& a, const LogEntry& b) {
  if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
  return a.modified.tv_nsec > b.modified.tv_nsec;
}

// An open log file of this user, closed when the object goes.
class OpenLog {
 public:
  explicit OpenLog(const fs::path& path) {
    // Non-blocking, so a pipe under a log file's name cannot stall the open.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return;
    struct stat info {};
    // Asks the open descriptor, not the path, so the answer holds for the very file that will be
    // read, even if the name has since been given to another.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      ::close(fd_);
      // Marks the object unusable and keeps the destructor from closing the descriptor again.
      fd_ = -1;
      return;
    }
    length_ = static_cast<std::uint64_t>(info.st_size);
  }
  ~OpenLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;

  bool usable() const { return fd_ >= 0; }
  std::uint64_t length() const { return length_; }

  // Everything from `start` to the end of the file as it is now.
  std::optional<std::string> read_from(std::uint64_t start) const {
    std::string text;
    char buffer[8192];
    auto at = static_cast<off_t>(start);
    for (;;) {
      ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int fd_ = -1;
  std::uint64_t length_ = 0;
};

std::vector<std::string> sign_in_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!is_weixin_inline_login_log_line(line)) continue;
    if (std::string kept = trimmed(line); !kept.empty()) lines.push_back(std::move(kept));
  }
  return lines;
}

}  // namespace

std::optional<fs::path> resolve_current_tarnwick_log_path() {
  auto temporary = temporary_folder();
  if (!temporary) return std::nullopt;
  const fs::path folder = *temporary / "tarnwick";
  if (!is_own_real_folder(folder)) return std::nullopt;

  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return std::nullopt;
  std::vector<LogEntry> entries;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    // A listing that fails midway still offers the entries gathered so far.
    if (error) break;
    if (!is_log_file_name(it->path().filename())) continue;
    LogEntry entry{it->path()};
    struct stat info {};
    // A file that stat cannot describe stays in with the epoch as its time, so it sorts behind
    // files with later times and wins only when there are none.
    if (::stat(entry.path.c_str(), &info) == 0) {
      if (info.st_uid != ::geteuid()) continue;  // another user's file is no log of ours
      entry.modified = info.st_mtim;
    }
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), newer);
  if (entries.empty()) return std::nullopt;
  return entries.front().path;
}

std::optional<std::uint64_t> current_tarnwick_log_size() {
  auto path = resolve_current_tarnwick_log_path();
  if (!path) return std::nullopt;
  OpenLog log(*path);
  if (!log.usable()) return std::nullopt;
  return log.length();
}

bool is_weixin_inline_login_log_line(std::string_view line) {
  auto holds = [&](std::string_view part) { return line.find(part) != std::string_view::npos; };
  // The bare domain is not enough for this test; "/q/" must follow it directly.
  return holds("tarnwick-weixin") || holds(WEIXIN_LOGIN_LINK_HOST()) ||
         holds(std::string(WEIXIN_LOGIN_DOMAIN()) + "/q/") || holds(WEIXIN_OPEN_LOGIN_HOST()) ||
         is_weixin_inline_login_success_signal(line);
}

void refresh_weixin_inline_login_session_from_log(const SharedWeixinInlineLoginSession& session) {
  std::uint64_t offset = 0;
  {
    std::lock_guard guard(session->lock);
    if (session->state.finished) return;
    offset = session->state.log_offset.value_or(0);
  }
  auto path = resolve_current_tarnwick_log_path();
  if (!path) return;
  OpenLog log(*path);
  if (!log.usable()) return;
  const std::uint64_t length = log.length();
  // A file shorter than the offset is read from its own end: with offset 5000 and length 1200,
  // reading starts at 1200, and 1200 becomes the new offset.
  auto text = log.read_from(std::min(offset, length));
  // Leaves before the offset moves, so the next refresh tries the same stretch again.
  if (!text || !is_valid_utf8(*text)) return;
  const auto lines = sign_in_lines(*text);
  {
    std::lock_guard guard(session->lock);
    session->state.log_offset = length;
  }
  for (const auto& line : lines) append_weixin_inline_login_log(*session, line);
}

void WeixinLoginStopFlag::set() {
  {
    std::lock_guard guard(lock_);
    // Changed under the lock, so a waiter cannot miss the wake-up between testing the flag and
    // going to sleep.
    set_ = true;
  }
  changed_.notify_all();
}

bool WeixinLoginStopFlag::is_set() const {
  std::lock_guard guard(lock_);
  return set_;
}

bool WeixinLoginStopFlag::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock guard(lock_);
  // The predicate returns at once for a flag already set and ignores spurious wake-ups; false
  // means the time ran out.
  return changed_.wait_for(guard, limit, [&] { return set_; });
}

void run_weixin_inline_login_log_tailer(const WeixinLoginStopFlag& stop, const SharedWeixinInlineLoginSession& session,
                                        std::chrono::milliseconds period) {
  for (;;) {
    if (stop.is_set()) return;
    // The flag ends the wait early, so the sign-in's end is not held up.
    if (stop.wait_for(period)) return;
    refresh_weixin_inline_login_session_from_log(session);
    std::lock_guard guard(session->lock);
    // The process's output goes into the same session, so the state is checked whatever this
    // refresh found. Once the tailer has left, status requests still read the log until the
    // session is finished.
    if (session->state.login_url || session->state.finished) return;
  }
}

}  // namespace studio
