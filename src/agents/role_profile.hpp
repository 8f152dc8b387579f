#pragma once

// The role profile of an instance's agent: name, title, responsibilities and
// traits, read from the markdown files of the runtime's workspace
// (IDENTITY.md, SOUL.md, AGENTS.md), locally or on a remote host.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"
#include "exec/remote_connection.hpp"
#include "shell/app_handle.hpp"

namespace studio {

struct LoadRemoteRoleProfileRequest : RemoteTarnwickConnectionRequest {};

template <>
struct RecordTraits<LoadRemoteRoleProfileRequest> {
  static constexpr std::string_view name = "LoadRemoteRoleProfileRequest";
  static constexpr auto fields = flat_connection_fields<LoadRemoteRoleProfileRequest>();
};

// A present text is never empty.
struct LoadRoleProfileResponse {
  std::string source_path;  // the workspace folder the files were sought in
  bool found = false;       // any of the four texts is present
  std::optional<std::string> name;
  std::optional<std::string> title;
  std::optional<std::string> responsibilities;
  std::optional<std::string> traits;
  friend bool operator==(const LoadRoleProfileResponse&, const LoadRoleProfileResponse&) = default;
};

template <>
struct RecordTraits<LoadRoleProfileResponse> {
  static constexpr std::string_view name = "LoadRoleProfileResponse";
  static constexpr auto fields = std::tuple{field("sourcePath", &LoadRoleProfileResponse::source_path),
                                            field("found", &LoadRoleProfileResponse::found),
                                            field("name", &LoadRoleProfileResponse::name),
                                            field("title", &LoadRoleProfileResponse::title),
                                            field("responsibilities", &LoadRoleProfileResponse::responsibilities),
                                            field("traits", &LoadRoleProfileResponse::traits)};
};

using ProfileKeys = std::span<const std::string_view>;

// The value of the first key line ("Key: value", also with the full-width
// colon) whose value is not empty; keys compared in ASCII lower case.
std::optional<std::string> extract_identity_field(std::string_view text, ProfileKeys keys);

// The body of the first heading whose text contains a key, up to the next
// heading of any level, trimmed; an empty body is absent and ends the search.
std::optional<std::string> extract_markdown_section(std::string_view text, ProfileKeys keys);

// The profile the three files give (each absent when missing). Never fails.
LoadRoleProfileResponse build_role_profile_from_markdown(std::string source_path,
                                                         const std::optional<std::string>& identity,
                                                         const std::optional<std::string>& soul,
                                                         const std::optional<std::string>& agents);

// The command for the local workspace (the configured one, else
// ~/.tarnwick/workspace); unreadable or missing files are absent. Errors: the
// configuration path's and the configuration reader's texts.
Result<LoadRoleProfileResponse> load_tarnwick_local_role_profile(AppHandle& app);

// The command for a remote host: its configuration names the workspace (else
// "~/.tarnwick/workspace"), one script prints the files between markers.
// Errors: the configuration read's, the session's and the capture's texts,
// "failed to read remote role profile (exit code: <code>)[. <error output>]".
Result<LoadRoleProfileResponse> load_tarnwick_remote_role_profile(LoadRemoteRoleProfileRequest request);

// The workspace text as one shell word: "~" and a leading "~/" become the
// remote account's $HOME, everything else is taken literally.
std::string remote_workspace_shell_word(std::string_view workspace);

// The text the script printed between "__BEGIN__<file>" and "__END__<file>",
// trimmed; absent when a marker is missing or nothing is left.
std::optional<std::string> cut_remote_profile_file(std::string_view output, std::string_view file);

}  // namespace studio
