/*
 * Installs one skill by running a small JavaScript module under node, which loads tarnwick's own
 * installer from its `dist` folder. The C++ side first finds the tarnwick binary, its package
 * root, the config, the home folder and node, so a missing piece is reported before a process
 * starts. The module gets its settings as arguments and the config on standard input, and answers
 * with JSON. Success needs both a clean exit and `ok` set to true in that answer.
 */
#include "skills/skill_installer_module.hpp"

#include "config/config_store.hpp"
#include "core/text.hpp"
#include "exec/child_process.hpp"
#include "exec/output_json.hpp"
#include "exec/output_text.hpp"
#include "exec/tool_lookup.hpp"

namespace studio {

namespace fs = std::filesystem;

// Run through `node -e`, where no script path sits in `argv`, so slicing off one element leaves
// the five values in the order the caller passes them. "-" as the last one means the config is
// read from standard input, and a config that doesn't parse becomes an empty object.
const std::string_view kSkillInstallerModule = R"js(import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const args = process.argv.slice(1);
if (args.length < 5) {
  throw new Error("invalid installer args: expected 5, got " + args.length);
}
const [root, skillName, installId, workspaceDir, configArg] = args;
const distDir = path.join(root, "dist");
const file = fs.readdirSync(distDir).find((name) => /^skills-install-.*\.js$/.test(name));
if (!file) {
  throw new Error("skills-install module not found under " + distDir);
}
const mod = await import(pathToFileURL(path.join(distDir, file)).href);
const installSkill = mod.t ?? mod.installSkill;
if (typeof installSkill !== "function") {
  throw new Error("installSkill export not found in " + file);
}
let config = {};
try {
  config = JSON.parse(configArg === "-" ? fs.readFileSync(0, "utf8") : configArg);
} catch {
  config = {};
}
const result = await installSkill({ workspaceDir, skillName, installId, timeoutMs: 480000, config });
process.stdout.write(JSON.stringify(result));
)js";

// Two layouts are known. A path ending in tarnwick.mjs has the package root as its own folder;
// otherwise "/usr/local/bin/tarnwick" gives the prefix "/usr/local" and the root
// "/usr/local/lib/node_modules/tarnwick". That second root has to exist, because `canonical`
// reports an error for a missing path.
Result<fs::path> resolve_tarnwick_package_root(const fs::path& tool) {
  fs::path root;
  if (equals_ignoring_ascii_case(tool.filename().string(), "tarnwick.mjs")) {
    root = tool.parent_path();
  } else {
    const fs::path prefix = tool.parent_path().parent_path();
    std::error_code error;
    if (!prefix.empty()) root = fs::canonical(prefix / "lib/node_modules/tarnwick", error);
    if (prefix.empty() || error) return fail("failed to derive tarnwick package root from binary path");
  }
  std::error_code error;
  if (!fs::exists(fs::symlink_status(root / "dist", error)))
    return fail("tarnwick dist directory not found under '" + config_path_text(root) + "'");
  return root;
}

Result<void> run_tarnwick_skill_install_with_module(AppHandle& app, std::string_view skill_name,
                                                    std::string_view install_id) {
  auto tool = resolve_local_tarnwick_binary_path();
  if (!tool) return fail(std::move(tool.error()));
  auto root = resolve_tarnwick_package_root(*tool);
  if (!root) return fail(std::move(root.error()));

  auto config_path = resolve_tarnwick_config_path(app);
  if (!config_path) return fail(std::move(config_path.error()));
  auto config = load_existing_tarnwick_config(*config_path);
  if (!config) return fail(std::move(config.error()));
  std::string config_json;
  try {
    // Serializing can throw, for instance on text that isn't valid UTF-8, so the exception is
    // turned into an ordinary error here.
    config_json = config->dump();
  } catch (const json::exception& e) {
    return fail(std::string("failed to serialize config for skill installer: ") + e.what());
  }

  const fs::path home = app.home_dir();
  if (home.empty()) return fail("failed to resolve home directory: no home folder is known");
  const fs::path workspace = home / ".tarnwick" / "workspace";

  auto node = resolve_local_node_binary_path();
  if (!node) return fail(std::move(node.error()));

  // The five values after the script must keep the order in which the module unpacks them: root,
  // skill, installer id, workspace, config. The config travels as input, which keeps it out of the
  // argument list and its size limit.
  ChildProcessSpec spec{.program = node->native(),
                        .args = {"--input-type=module", "-e", std::string(kSkillInstallerModule),
                                 config_path_text(*root), std::string(skill_name), std::string(install_id),
                                 config_path_text(workspace), "-"},
                        .input = std::move(config_json)};
  if (auto path = build_local_tarnwick_path_env()) spec.env.emplace_back("PATH", *path);
  auto run = run_child_process(spec);
  if (!run) return fail("failed to start skill installer module: " + run.error());

  // The streams are merged before the exit status is judged, since the failure text and the JSON
  // search both use the result.
  std::string output = merge_process_output_bytes(std::move(run->stdout_bytes), std::move(run->stderr_bytes));
  if (!run->success()) {
    std::string text = "skill installer module failed (exit code: " + exit_code_text(run->exit_code) + ")";
    return fail(with_detail(std::move(text), output));
  }
  auto answer = parse_json_prefix_from_output(output);
  if (!answer) return fail(std::move(answer.error()));
  if (answer->is_object()) {
    auto ok = answer->find("ok");
    // Just a boolean true counts as success; a missing `ok` or one of another type falls through
    // to the error texts.
    if (ok != answer->end() && ok->is_boolean() && ok->get<bool>()) return {};
    auto message = answer->find("message");
    if (message != answer->end() && message->is_string()) {
      std::string text = trimmed(message->get_ref<const std::string&>());
      if (!text.empty()) return fail("Install failed: " + bounded_text(text));
    }
  }
  // Reached when the answer isn't an object, or when it lacks a usable message to show.
  return fail("Install failed: installer returned non-ok status");
}

}  // namespace studio
