/*
 * Turns a sign-in request into the argument words for the runtime tool, and those words into one
 * line of shell text. Ids are trimmed first and then checked character by character; the joined
 * text relies on that check, because it adds no quotes.
 */
#include "models/auth_login_command.hpp"

#include "core/text.hpp"

namespace studio {

bool is_plain_auth_id(std::string_view id) {
  for (char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_';
    if (!plain) return false;
  }
  return true;
}

Result<std::vector<std::string>> resolve_model_auth_login_command(const RunModelAuthLoginRequest& request) {
  std::string mode = trimmed(request.login_mode.value_or(""));
  if (mode.empty()) mode = kProviderLoginMode;

  // This mode returns before the provider id is looked at, so a blank or odd id is no error here.
  if (mode == kGithubCopilotLoginMode) return std::vector<std::string>{"models", "auth", "login-github-copilot", "--yes"};
  if (mode != kProviderLoginMode) return fail("unsupported loginMode '" + bounded_text(mode) + "'");

  const std::string provider = trimmed(request.provider_id);
  if (provider.empty()) return fail("providerId is required");
  if (!is_plain_auth_id(provider)) return fail("providerId contains unsupported characters");
  const std::string method = trimmed(request.method_id.value_or(""));
  if (!method.empty() && !is_plain_auth_id(method)) return fail("methodId contains unsupported characters");

  std::vector<std::string> args{"models", "auth", "login", "--provider", provider};
  // A method of blanks counts as absent: it trims to nothing and --method is left out.
  if (!method.empty()) {
    args.emplace_back("--method");
    args.push_back(method);
  }
  return args;
}

std::string model_auth_login_command_text(const std::vector<std::string>& args) {
  std::string text = "tarnwick";
  for (const auto& arg : args) text += " " + arg;
  return text;
}

}  // namespace studio
