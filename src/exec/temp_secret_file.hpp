#pragma once

// Files that hold a secret for a moment (a private key, a password, an expect
// script that reads a password): in the system's temporary folder, created new
// (never an existing file) readable by the owner only, and removed by whoever
// uses them as soon as that use ends.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace studio {

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_millis_now();

// The system's temporary folder joined with a file name.
std::filesystem::path temp_file_path(std::string_view file_name);

// What went wrong while making a secret file, for callers that word it themselves.
struct SecretFileFailure {
  enum Step { create, write, secure } step;
  std::string cause;  // the system's text
  int code = 0;       // its errno
  std::filesystem::path path;
};

// Creates `path` new with mode 0600, writes `content`, sets the mode again and
// closes it. After a failed write or mode change the file is removed.
std::expected<void, SecretFileFailure> create_secret_file(const std::filesystem::path& path,
                                                          std::string_view content);

// Creates "tarnwick-studio-<purpose>-<pid>-<ms><suffix>" in the temporary
// folder as a secret file. A name already taken (another call in the same
// millisecond, or a file someone left there) moves on to the next millisecond.
std::expected<std::filesystem::path, SecretFileFailure> create_temp_secret_file(std::string_view purpose,
                                                                                std::string_view suffix,
                                                                                std::string_view content);

// create_temp_secret_file with the failure worded for the interactive lines.
Result<std::filesystem::path> write_temp_secret_file(std::string_view purpose, std::string_view suffix,
                                                     std::string_view content);

// "tarnwick-studio-oauth-ssh-<pid>-<ms>.pem" holding the trimmed key and one line feed.
Result<std::filesystem::path> write_temp_ssh_private_key_file(std::string_view key);

}  // namespace studio
