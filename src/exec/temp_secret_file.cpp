/*
 * Puts secrets such as private keys into newly created files that only their owner can read or
 * write. The two outer functions go through create_temp_secret_file, which picks a name in the
 * temp folder and lets create_secret_file make one attempt per name. A failure travels up as step,
 * system code and path, and the outer functions turn it into text. On success the file stays on
 * disk, and removing it is up to the caller.
 */
#include "exec/temp_secret_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "core/fd_write.hpp"
#include "core/named_thread.hpp"
#include "core/text.hpp"

namespace studio {

std::uint64_t unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 counts negative, which the unsigned cast would turn into a huge
  // number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::filesystem::path temp_file_path(std::string_view file_name) {
  // TMPDIR as it is, even when it names no folder: creating the file then
  // fails with the system's reason rather than landing somewhere else.
  const char* folder = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both lead to /tmp. The name must be relative, since joining an
  // absolute path would discard the folder.
  return std::filesystem::path(folder && *folder ? folder : "/tmp") / file_name;
}

std::expected<void, SecretFileFailure> create_secret_file(const std::filesystem::path& path,
                                                          std::string_view content) {
  auto failure = [&](SecretFileFailure::Step step, int code) {
    return std::unexpected(SecretFileFailure{step, os_error_text(code), code, path});
  };
  // O_EXCL refuses a name that already exists, even as a symbolic link, so the secret cannot land
  // in a file that somebody else put there. The mode applies from creation on, leaving no moment
  // with wider access.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure(SecretFileFailure::create, errno);
  auto give_up = [&](SecretFileFailure::Step step, int code) {
    ::close(fd);
    ::unlink(path.c_str());
    return failure(step, code);
  };
  if (int code = write_fully(fd, content); code != 0) return give_up(SecretFileFailure::write, code);
  // The umask can take bits away from the mode given to open; this sets exactly 0600 whatever the
  // umask is.
  if (::fchmod(fd, 0600) != 0) return give_up(SecretFileFailure::secure, errno);
  // Closing may report a delayed write error, so the file counts as failed and is removed. give_up
  // would close the descriptor a second time.
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(path.c_str());
    return failure(SecretFileFailure::secure, code);
  }
  return {};
}

std::expected<std::filesystem::path, SecretFileFailure> create_temp_secret_file(std::string_view purpose,
                                                                                std::string_view suffix,
                                                                                std::string_view content) {
  constexpr int kNamesTried = 1000;
  const std::string prefix = "tarnwick-studio-" + std::string(purpose) + "-" + std::to_string(::getpid()) + "-";
  const std::uint64_t millis = unix_millis_now();
  // Taken names are passed by counting up from one clock reading: 5000 is followed by 5001, and
  // the last try is 5999.
  for (int step = 0;; ++step) {
    auto path = temp_file_path(prefix + std::to_string(millis + step) + std::string(suffix));
    auto made = create_secret_file(path, content);
    if (made) return path;
    // Only a taken name is worth another try; a missing folder or a full disk would fail the same
    // way under the next name.
    if (made.error().step != SecretFileFailure::create || made.error().code != EEXIST || step + 1 == kNamesTried)
      return std::unexpected(made.error());
  }
}

Result<std::filesystem::path> write_temp_secret_file(std::string_view purpose, std::string_view suffix,
                                                     std::string_view content) {
  auto made = create_temp_secret_file(purpose, suffix, content);
  if (made) return *made;
  const std::string where = " temp file '" + made.error().path.string() + "': " + made.error().cause;
  switch (made.error().step) {
    case SecretFileFailure::create: return fail("failed to create" + where);
    case SecretFileFailure::write: return fail("failed to write" + where);
    default: return fail("failed to secure" + where);
  }
}

Result<std::filesystem::path> write_temp_ssh_private_key_file(std::string_view key) {
  auto text = trim(key);
  if (text.empty()) return fail("ssh private key is empty");
  std::string content(text);
  // Trimming removed the final line feed, and OpenSSH key parsers can reject a file whose last
  // line lacks one.
  content += '\n';
  auto made = create_temp_secret_file("oauth-ssh", ".pem", content);
  if (made) return *made;
  switch (made.error().step) {
    case SecretFileFailure::create: return fail("failed to create temp ssh key file: " + made.error().cause);
    case SecretFileFailure::write: return fail("failed to write temp ssh key file: " + made.error().cause);
    default: return fail("failed to secure temp ssh key file: " + made.error().cause);
  }
}

}  // namespace studio
