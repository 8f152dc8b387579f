/*
 * Decides whether an address may leave the program and, if so, passes it to the desktop's default
 * handler through GIO. open_url asks url_in_scope first, so a refused address never reaches GIO. A
 * refusal and a failed launch both come back as an error that quotes the address through
 * bounded_text.
 */
#include "platform/url_opener.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

#include "core/text.hpp"

namespace studio {

namespace {

// The size test has to come first: std::equal reads prefix.size() characters from text without
// knowing where it ends.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // std::tolower takes only unsigned char values or EOF, so a plain char holding a byte
           // above 0x7f must be cast first.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool url_in_scope(std::string_view url, std::span<const std::string> scope) {
  return std::any_of(scope.begin(), scope.end(), [&](const std::string& pattern) {
    std::string_view prefix = pattern;
    if (!prefix.empty() && prefix.back() == '*') prefix.remove_suffix(1);
    return url.size() > prefix.size() && starts_with_no_case(url, prefix);
  });
}

Result<void> open_url(std::string_view url, std::span<const std::string> scope) {
  // GIO needs a null-terminated string, which a string_view does not promise, hence the copy.
  std::string text(url);
  if (!url_in_scope(url, scope)) return fail("Not allowed to open url " + bounded_text(text));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    // The message belongs to the GError, so it is copied before the error is freed.
    std::string reason = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return fail("failed to open url " + bounded_text(text) + ": " + reason);
  }
  return {};
}

}  // namespace studio
