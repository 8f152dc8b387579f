/*
 * Turns a workspace's markdown files into one profile of optional texts. The local and the remote
 * loader differ only in how they find the workspace and fetch the files; both end in
 * build_role_profile_from_markdown, which uses the line and heading scanners here. The remote
 * loader sends one shell script and takes its output apart again with cut_remote_profile_file, so
 * script and cutter must agree on the marker spelling. A file that is missing just leaves its
 * texts absent, while configuration, session and script failures end the load with an error.
 */
#include "agents/role_profile.hpp"

#include <array>
#include <filesystem>
#include <vector>

#include "config/config_store.hpp"
#include "config/remote_config.hpp"
#include "core/shell_quote.hpp"
#include "core/text.hpp"
#include "exec/remote_command.hpp"
#include "exec/ssh_session.hpp"

namespace studio {

namespace {

namespace fs = std::filesystem;

using namespace std::string_view_literals;

// Keys must be written in ASCII lower case, because they are compared with text passed through
// ascii_lowercase; a key with a capital letter would never match.
constexpr std::array kNameKeys{"name"sv, "identity"sv, "名字"sv};
constexpr std::array kTitleKeys{"essence"sv, "title"sv, "role"sv, "身份"sv, "角色"sv};
constexpr std::array kTraitKeys{"vibe"sv, "tone"sv, "style"sv, "语气"sv, "风格"sv, "人格"sv};
// Heading keys are searched inside the heading, and neither "boundaries" nor "boundary" contains
// the other, so both are listed.
constexpr std::array kBoundaryKeys{"boundaries"sv, "boundary"sv, "边界"sv, "职责"sv};
constexpr std::array kTruthKeys{"core truths"sv, "truths"sv, "原则"sv, "准则"sv};

// More than one byte long in UTF-8, so code that steps over it must use size() and not 1.
constexpr std::string_view kFullWidthColon = "\uFF1A";
// The tilde stays unexpanded here; remote_workspace_shell_word turns it into the remote $HOME when
// the script is built.
constexpr std::string_view kRemoteDefaultWorkspace = "~/.tarnwick/workspace";
constexpr std::size_t kAgentsFallbackLines = 8;

// Both loaders index this list, and the order must match the identity, soul and agents parameters
// of build_role_profile_from_markdown. The remote script spells the same three names itself, so a
// rename has to be made in both places.
constexpr std::array kProfileFiles{"IDENTITY.md"sv, "SOUL.md"sv, "AGENTS.md"sv};

// Pieces between line feeds, a carriage return at a piece's end dropped, and
// no empty piece after a final line feed.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The pieces are views into the given text, which must outlive them. "a\r\n\nb\n" gives "a", ""
  // and "b"; an empty text gives no pieces.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, end + 1 would wrap from npos to 0 and the scan would start over without
    // end.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string_view strip_both_ends(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Indentation is ignored and no space is needed after the '#', so "#notes" also counts as a
// heading and ends a section.
bool is_heading(std::string_view line) { return trim(line).starts_with('#'); }

// "## Vibe ##" loses its outer '#' signs, then its blanks, and comes out as "vibe", ready to be
// searched for the lower-case keys.
std::string heading_text(std::string_view line) {
  std::string_view text = strip_both_ends(trim(line), '#');
  text = strip_both_ends(text, '*');
  text = strip_both_ends(text, '`');
  return ascii_lowercase(trim(text));
}

// Keeps the rule that a present text is never empty, and copies the view so that the result does
// not depend on the scanned text.
std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Joins the first kAgentsFallbackLines lines that are neither blank nor headings, each trimmed.
// Skipped lines do not count towards the limit, and a file of headings alone gives no summary.
std::optional<std::string> agents_file_summary(std::string_view text) {
  std::string summary;
  std::size_t kept = 0;
  for (auto line : text_lines(text)) {
    std::string_view item = trim(line);
    if (item.empty() || item.starts_with('#')) continue;
    // Tests the count before raising it, so the first kept line gets no line feed in front;
    // afterwards kept includes the current line.
    if (kept++ > 0) summary += '\n';
    summary += item;
    if (kept == kAgentsFallbackLines) break;
  }
  return non_empty(summary);
}

// A markdown file of the workspace; missing, unreadable or not UTF-8 is absent.
std::optional<std::string> read_profile_file(const fs::path& path) {
  auto text = read_tarnwick_config_text(path);
  // The reader's error is dropped on purpose of the profile's rule: one absent file must not fail
  // the whole load.
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The workspace is already quoted as a shell word, and "$WS/$f" is quoted again at use, so blanks
// in the path survive. A file that is not there is skipped by the -f test, and an if whose test
// fails yields status 0, so missing files do not make the script fail.
std::string remote_profile_script(std::string_view workspace) {
  std::string script = "WS=" + remote_workspace_shell_word(workspace) + ";";
  script +=
      R"( for f in IDENTITY.md SOUL.md AGENTS.md; do p="$WS/$f"; if [ -f "$p" ]; then echo "__BEGIN__$f"; )"
      R"(cat "$p"; echo "__END__$f"; fi; done)";
  return script;
}

}  // namespace

// The key must open the trimmed line and be followed at once by a colon: "Name: Ada" gives "Ada",
// while "Name : Ada" is passed over.
std::optional<std::string> extract_identity_field(std::string_view text, ProfileKeys keys) {
  for (auto raw : text_lines(text)) {
    std::string_view line = trim(raw);
    if (line.empty()) continue;
    // Used for comparing only; the value is cut from the untouched line and keeps its capitals.
    std::string lower = ascii_lowercase(line);
    bool keyed = false;
    for (auto key : keys) {
      // The min keeps substr from throwing when the line is shorter than the key: for "hi" and
      // "name" it takes offset 2 and rest is empty.
      std::string_view rest = std::string_view(lower).substr(std::min(key.size(), lower.size()));
      if (lower.starts_with(key) && (rest.starts_with(':') || rest.starts_with(kFullWidthColon))) {
        keyed = true;
        break;
      }
    }
    if (!keyed) continue;
    std::string_view value;
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      value = line.substr(colon + 1);
    } else {
      // Reached only when the line has no ASCII colon, so the key was matched through the
      // full-width one and this find cannot miss.
      value = line.substr(line.find(kFullWidthColon) + kFullWidthColon.size());
    }
    // An empty value does not end the search: "Name:" followed by "Identity: Ada" still gives
    // "Ada".
    if (auto found = non_empty(trim(value))) return found;
  }
  return std::nullopt;
}

std::optional<std::string> extract_markdown_section(std::string_view text, ProfileKeys keys) {
  auto lines = text_lines(text);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!is_heading(lines[at])) continue;
    std::string heading = heading_text(lines[at]);
    bool matches = false;
    // A key may stand anywhere in the heading, so "Voice and Tone" matches "tone".
    for (auto key : keys) matches = matches || heading.find(key) != std::string::npos;
    if (!matches) continue;
    std::string body;
    for (std::size_t next = at + 1; next < lines.size() && !is_heading(lines[next]); ++next) {
      // Decided by position and not by whether body is empty, so blank lines inside the section
      // are kept: "calm", "" and "brief" become "calm\n\nbrief".
      if (next > at + 1) body += '\n';
      body += lines[next];
    }
    return non_empty(trim(body));
  }
  return std::nullopt;
}

LoadRoleProfileResponse build_role_profile_from_markdown(std::string source_path,
                                                         const std::optional<std::string>& identity,
                                                         const std::optional<std::string>& soul,
                                                         const std::optional<std::string>& agents) {
  LoadRoleProfileResponse profile;
  profile.source_path = std::move(source_path);
  if (identity) {
    profile.name = extract_identity_field(*identity, kNameKeys);
    profile.title = extract_identity_field(*identity, kTitleKeys);
  }
  if (soul) {
    profile.traits = extract_markdown_section(*soul, kTraitKeys);
    auto boundaries = extract_markdown_section(*soul, kBoundaryKeys);
    auto truths = extract_markdown_section(*soul, kTruthKeys);
    // Both sections are joined with a blank line between them; one alone is used as it is, and
    // with neither the field stays absent, which lets the agents text step in below.
    if (boundaries && truths) profile.responsibilities = *boundaries + "\n\n" + *truths;
    else profile.responsibilities = boundaries ? boundaries : truths;
  }
  if (!profile.responsibilities && agents) profile.responsibilities = agents_file_summary(*agents);
  // Must come after all four texts are settled, since it only records whether one of them is
  // present.
  profile.found = profile.name || profile.title || profile.responsibilities || profile.traits;
  return profile;
}

Result<LoadRoleProfileResponse> load_tarnwick_local_role_profile(AppHandle& app) {
  auto config_path = resolve_tarnwick_config_path(app);
  if (!config_path) return fail(std::move(config_path.error()));
  auto document = load_existing_tarnwick_config(*config_path);
  if (!document) return fail(std::move(document.error()));
  fs::path workspace = resolve_workspace_dir_from_config(*document, app.home_dir());
  // Slot i holds the text of kProfileFiles[i], which is why the builder can be handed slots 0, 1
  // and 2 in order.
  std::array<std::optional<std::string>, kProfileFiles.size()> texts;
  for (std::size_t i = 0; i < kProfileFiles.size(); ++i) texts[i] = read_profile_file(workspace / kProfileFiles[i]);
  return build_role_profile_from_markdown(config_path_text(workspace), texts[0], texts[1], texts[2]);
}

Result<LoadRoleProfileResponse> load_tarnwick_remote_role_profile(LoadRemoteRoleProfileRequest request) {
  auto config_text = load_remote_tarnwick_config_json(request);
  if (!config_text) return fail(std::move(config_text.error()));
  // A configuration the host cannot give in a readable form leaves the default workspace.
  std::string workspace(kRemoteDefaultWorkspace);
  if (*config_text) {
    if (auto document = parse_tarnwick_config_value(**config_text)) {
      const json* value = config_value_at(*document, {"agents", "defaults", "workspace"});
      // The kind is tested before get_ref, which throws when the value is not a string; a blank or
      // non-text value keeps the default.
      if (value && value->is_string() && !is_blank(value->get_ref<const std::string&>()))
        workspace = trimmed(value->get_ref<const std::string&>());
    }
  }

  auto session = open_remote_ssh_session(request, kSshCommandTimeout);
  if (!session) return fail(std::move(session.error()));
  auto captured = ssh_exec_capture(*session, remote_profile_script(workspace));
  if (!captured) return fail(std::move(captured.error()));
  // A capture can succeed although the remote command failed, so the exit status is checked
  // separately.
  if (captured->exit_status != 0) {
    std::string error = "failed to read remote role profile (exit code: " + remote_exit_code_text(*captured) + ")";
    if (auto detail = trim(captured->stderr_text); !detail.empty()) error += ". " + bounded_text(detail);
    return fail(std::move(error));
  }
  // The source path is the workspace as configured, so a leading "~" is shown to the caller
  // unexpanded.
  return build_role_profile_from_markdown(workspace, cut_remote_profile_file(captured->stdout_text, kProfileFiles[0]),
                                          cut_remote_profile_file(captured->stdout_text, kProfileFiles[1]),
                                          cut_remote_profile_file(captured->stdout_text, kProfileFiles[2]));
}

std::string remote_workspace_shell_word(std::string_view workspace) {
  if (workspace == "~") return R"("$HOME")";
  // The shell does not expand a tilde inside quotes, hence $HOME. Dropping only the "~" keeps the
  // slash: "~/my work" becomes "$HOME"'/my work'.
  if (workspace.starts_with("~/")) return R"("$HOME")" + shell_single_quote(workspace.substr(1));
  return shell_single_quote(workspace);
}

std::optional<std::string> cut_remote_profile_file(std::string_view output, std::string_view file) {
  std::string begin = "__BEGIN__" + std::string(file);
  std::string end = "__END__" + std::string(file);
  auto start = output.find(begin);
  if (start == std::string_view::npos) return std::nullopt;
  start += begin.size();
  // Searching from behind the begin marker keeps stop from falling before start, so the length
  // below cannot wrap.
  auto stop = output.find(end, start);
  if (stop == std::string_view::npos) return std::nullopt;
  return non_empty(trim(output.substr(start, stop - start)));
}

}  // namespace studio
