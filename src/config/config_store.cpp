/*
 * Reads, parses, backs up and writes the configuration file, and looks up or creates values inside
 * the parsed document. File contents are replaced through a staged file and a rename, for the
 * configuration and its backups alike. The low-level helpers return a bare system cause, to which
 * the outer functions add the path and the operation. No locking happens here: a caller that
 * reads, changes and writes must hold the change lock throughout.
 */
#include "config/config_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "core/fd_write.hpp"
#include "core/json5.hpp"
#include "core/json_nesting.hpp"
#include "core/named_thread.hpp"
#include "core/text.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

// A failed system call's text, e.g. "Permission denied (os error 13)".
struct OsFailure {
  std::string cause;
};
template <class T = void>
using OsResult = std::expected<T, OsFailure>;

// The code is passed in rather than read from errno here, so that clean-up calls made before this
// one cannot alter it.
std::unexpected<OsFailure> os_failure(int code) { return std::unexpected(OsFailure{os_error_text(code)}); }

// Owns one descriptor and closes it on every way out of a function. It cannot be copied, as two
// owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the close's own failure (a deferred write error shows here).
  int close() {
    int rc = ::close(fd_);
    // Cleared even when the close failed, so the destructor does not close the number again after
    // another thread may have been given it.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

OsResult<std::string> read_whole_file(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_failure(errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal arrived before any data was read; the read is simply repeated.
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Puts `bytes` at `target` through a new file beside it that is renamed over
// it: readers see the old file or the new one, never a part.
OsResult<> replace_file(const fs::path& target, std::string_view bytes, mode_t mode) {
  // Shared by all threads, so two replacements running at once in this process stage under
  // different names; the process id keeps other processes apart.
  static std::atomic<unsigned> counter{0};
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path staged;
  int raw = -1;
  for (int attempt = 0; raw < 0; ++attempt) {
    // For "tarnwick.json", process 4242 and counter 0 this gives ".tarnwick.json.studio-4242-0".
    // It lies in the target's folder because a rename cannot cross file systems.
    staged = folder / ("." + target.filename().string() + ".studio-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter++));
    raw = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only a name already in use is worth another try, for instance one left by an earlier process
    // with the same id. Any other error, or the 101st taken name, ends the loop.
    if (raw < 0 && (errno != EEXIST || attempt >= 100)) return os_failure(errno);
  }
  FileDescriptor fd(raw);
  // The error code arrives as an argument, evaluated before the unlink can overwrite errno.
  auto abandon = [&](int code) {
    ::unlink(staged.c_str());
    return os_failure(code);
  };
  if (int code = write_fully(fd.get(), bytes); code != 0) return abandon(code);
  // The contents go to disk before the rename; otherwise a crash could leave the final name on an
  // empty or partial file.
  if (::fsync(fd.get()) != 0) return abandon(errno);
  // Set on the open file because the mode given to open is narrowed by the umask. Until here the
  // file is 0600, so its contents are not exposed while being written.
  if (::fchmod(fd.get(), mode) != 0) return abandon(errno);
  if (fd.close() != 0) return abandon(errno);
  if (::rename(staged.c_str(), target.c_str()) != 0) return abandon(errno);
  // The rename itself on disk; a folder that cannot be synced loses nothing already written.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// The file a chain of symbolic links ends at (the path itself when it is no link).
fs::path final_link_target(fs::path path) {
  // The limit of 40 ends the walk when links form a loop. A link to a missing file yields that
  // missing path, so a write creates the file there.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) return path;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return path;
    // A relative link counts from the folder holding the link: "/a/t.json" pointing to
    // "conf/t.json" leads to "/a/conf/t.json".
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

std::uint64_t unix_seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::string quoted_path(const fs::path& path) { return "'" + config_path_text(path) + "'"; }

}  // namespace

Result<fs::path> resolve_tarnwick_config_path(AppHandle& app) {
  fs::path home = app.home_dir();
  if (home.empty()) return fail("failed to resolve home directory: no home folder is known");
  return home / ".tarnwick" / "tarnwick.json";
}

// Fails with the bare cause, without the path, so that each caller can word its own message.
Result<std::string> read_utf8_file(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(std::move(bytes.error().cause));
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return std::move(*bytes);
}

Result<std::string> read_tarnwick_config_text(const fs::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return fail(config_read_error_text(path, text.error()));
  return text;
}

Result<json> load_existing_tarnwick_config(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return json::object();
  auto bytes = read_tarnwick_config_text(path);
  if (!bytes) return fail(std::move(bytes.error()));
  // An empty or blank file stands for an empty object, as a missing one does, so a first save can
  // start from it.
  if (is_blank(*bytes)) return json::object();
  auto relaxed = parse_json5(*bytes);
  if (relaxed) return std::move(*relaxed);
  auto strict = parse_json_within(*bytes);
  if (strict) return std::move(*strict);
  // A file that reads but for its depth gets that cause, not the format's.
  const bool too_deep = is_json_nesting_error(relaxed.error()) || is_json_nesting_error(strict.error());
  return fail("failed to parse existing config " + quoted_path(path) + ": " +
              (too_deep ? json_nesting_limit_text() : std::string("unsupported JSON/JSON5 format")));
}

// Takes the strict reader first, the reverse of the file loader. Blank text and text neither
// reader accepts both give nothing, so the caller cannot tell them apart.
std::optional<json> parse_tarnwick_config_value(std::string_view text) {
  std::string_view body = trim(text);
  if (body.empty()) return std::nullopt;
  if (auto strict = parse_json_within(body)) return std::move(*strict);
  if (auto value = parse_json5(body)) return std::move(*value);
  return std::nullopt;
}

// Replaces whatever is in the way: with "agents" holding a string, asking for "agents" discards
// the string and returns an empty object. The result refers into the document, so changes made
// through it are part of what gets saved.
json& ensure_nested_object(json& object, std::string_view key) {
  if (!object.is_object()) object = json::object();
  json& member = object[std::string(key)];
  if (!member.is_object()) member = json::object();
  return member;
}

const json* config_value_at(const json& document, std::initializer_list<std::string_view> keys) {
  const json* at = &document;
  for (auto key : keys) {
    // A value on the way that is not an object ends the search like a missing key, and nothing is
    // created. With no keys the document itself is returned.
    if (!at->is_object()) return nullptr;
    auto found = at->find(std::string(key));
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

Result<std::string> config_document_text(const json& document) {
  // The writer recurses once a level: nothing deeper than the readers take is written.
  if (!json_nests_within(document)) return fail(json_nesting_limit_text());
  try {
    return document.dump(2) + "\n";
  } catch (const json::exception& e) {
    // The dump throws on strings that are not valid UTF-8; this turns that into an ordinary error
    // for the caller.
    return fail(e.what());
  }
}

// Paths are raw bytes on this platform, while messages and reported paths must be valid UTF-8, so
// undecodable bytes are replaced.
std::string config_path_text(const fs::path& path) { return decode_utf8_lossy(path.string()); }

std::string config_read_error_text(const fs::path& path, std::string_view cause) {
  return "failed to read config " + quoted_path(path) + ": " + std::string(cause);
}

std::string config_write_error_text(const fs::path& path, std::string_view cause) {
  return "failed to write config " + quoted_path(path) + ": " + std::string(cause);
}

std::string config_backup_error_text(const fs::path& path, const fs::path& backup, std::string_view cause) {
  return "failed to create config backup " + quoted_path(path) + " -> " + quoted_path(backup) + ": " +
         std::string(cause);
}

Result<void> create_config_dir_all(const fs::path& config_path) {
  fs::path folder = config_path.parent_path();
  if (folder.empty()) return {};
  fs::path made;
  // Walks from the root down: for "/home/ann/.tarnwick/tarnwick.json" it visits "/", "home", "ann"
  // and ".tarnwick". Folders that already exist keep their mode.
  for (const auto& part : folder) {
    made /= part;
    struct stat info;
    if (::stat(made.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (::mkdir(made.c_str(), 0700) != 0) {
      // Saved at once, as the stat in the next test can change errno. That test accepts a folder
      // another process made since the first look; a plain file of that name remains an error.
      int code = errno;
      if (code == EEXIST && ::stat(made.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      return fail(os_error_text(code));
    }
    // A restrictive umask could leave it without owner access; a lax one never widens it.
    if (::chmod(made.c_str(), 0700) != 0) return fail(os_error_text(errno));
  }
  return {};
}

fs::path config_backup_path(const fs::path& config_path, std::uint64_t unix_seconds) {
  fs::path folder = config_path.has_parent_path() ? config_path.parent_path() : fs::path(".");
  // For 1700000000 the name is "tarnwick.backup-1700000000.json", whatever the configuration file
  // itself is called.
  return folder / ("tarnwick.backup-" + std::to_string(unix_seconds) + ".json");
}

Result<fs::path> create_config_backup(const fs::path& config_path) {
  fs::path backup = config_backup_path(config_path, unix_seconds_now());
  auto failed = [&](const std::string& cause) { return fail(config_backup_error_text(config_path, backup, cause)); };
  struct stat info;
  if (::stat(config_path.c_str(), &info) != 0) return failed(os_error_text(errno));
  // Copied as raw bytes with no UTF-8 or JSON check, so the backup matches the file exactly. A
  // source mode of 0644 becomes 0600 for the copy, and 0400 stays 0400.
  auto bytes = read_whole_file(config_path);
  if (!bytes) return failed(bytes.error().cause);
  // The copy holds the same keys and tokens: at most owner-readable.
  auto copied = replace_file(backup, *bytes, info.st_mode & 0600);
  if (!copied) return failed(copied.error().cause);
  return backup;
}

Result<void> write_tarnwick_config_file(const fs::path& config_path, std::string_view text) {
  // The link is followed first because a rename onto it would replace the link itself and leave
  // the file it points to unchanged.
  fs::path target = final_link_target(config_path);
  mode_t mode = 0600;
  // Keeps the permission bits and drops the file type: 0100644 becomes 0644. The 0600 above
  // remains for a file that does not exist yet.
  if (struct stat info; ::stat(target.c_str(), &info) == 0) mode = info.st_mode & 07777;
  auto written = replace_file(target, text, mode);
  // Names the path the caller asked for, even when a link led the write elsewhere.
  if (!written) return fail(config_write_error_text(config_path, written.error().cause));
  return {};
}

fs::path resolve_workspace_dir_from_config(const json& document, const fs::path& home) {
  const json* value = config_value_at(document, {"agents", "defaults", "workspace"});
  if (value && value->is_string()) {
    // A workspace that is missing, not a string or only blanks falls through to the default folder
    // under home.
    std::string_view text = trim(value->get_ref<const std::string&>());
    if (!text.empty()) return fs::path(std::string(text));
  }
  return home / ".tarnwick" / "workspace";
}

fs::path resolve_local_tarnwick_workspace_dir() {
  const char* home = std::getenv("HOME");
  // Without HOME there is no base for the default either, so the caller gets an empty path and
  // must check for it.
  if (home == nullptr) return {};
  fs::path home_dir = home;
  auto document = load_existing_tarnwick_config(home_dir / ".tarnwick" / "tarnwick.json");
  // A configuration that cannot be read or parsed is not reported here; the default folder is used
  // instead.
  if (!document) return home_dir / ".tarnwick" / "workspace";
  return resolve_workspace_dir_from_config(*document, home_dir);
}

}  // namespace studio
