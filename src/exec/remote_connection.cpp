/*
 * Helps session and command-line builders choose the sign-in method and turn away host or user
 * texts with control characters.
 */
#include "exec/remote_connection.hpp"

#include "core/text.hpp"

namespace studio {

bool auth_method_is(const std::optional<std::string>& auth_method, std::string_view word) {
  if (!auth_method) return false;
  return equals_ignoring_ascii_case(trim(*auth_method), word);
}

namespace {

bool has_control_character(std::string_view text) {
  // Read as unsigned, so UTF-8 bytes from 0x80 up do not turn negative and fall below 0x20.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

Result<void> check_remote_target_texts(std::string_view host, std::string_view username) {
  if (has_control_character(host)) return fail("remote host contains invalid characters");
  if (has_control_character(username)) return fail("remote username contains invalid characters");
  return {};
}

}  // namespace studio
