#pragma once

// What the skill tests share: the runtime package tree the installer module
// bridge expects, with the fake tool as <prefix>/bin/tarnwick and a
// skills-install module of the test's own making.

#include <filesystem>
#include <string>

#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio::test {

class FakeRuntimePackage {
 public:
  // <scratch>/prefix/bin/tarnwick (the fake tool; bin first on PATH) and
  // <scratch>/prefix/lib/node_modules/tarnwick/dist.
  explicit FakeRuntimePackage(ScratchEnvironment& env)
      : prefix_(env.folder("prefix")), tool_(env, prefix_ / "bin") {
    std::filesystem::create_directories(dist());
    env.set("PATH", (prefix_ / "bin").string() + ":/usr/bin:/bin");
    env.set("FAKE_INSTALLER_LOG", (env.root() / "installer-call.json").string());
    log_ = env.root() / "installer-call.json";
  }

  const std::filesystem::path& prefix() const { return prefix_; }
  std::filesystem::path root() const { return prefix_ / "lib/node_modules/tarnwick"; }
  std::filesystem::path dist() const { return root() / "dist"; }
  FakeTarnwick& tool() { return tool_; }

  // dist/skills-install-<suffix>.js exporting `name` (installSkill or t): it
  // records what it received (the request, node's argv and /proc/self/cmdline)
  // in the file FAKE_INSTALLER_LOG names, then runs `body`, which returns the answer.
  void write_installer(const std::string& body, const std::string& name = "installSkill",
                       const std::string& suffix = "Ab12") const {
    write_file(dist() / ("skills-install-" + suffix + ".js"),
               "import fs from 'node:fs';\n"
               "export async function " + name + "(request) {\n"
               "  fs.writeFileSync(process.env.FAKE_INSTALLER_LOG, JSON.stringify({request, argv: process.argv,\n"
               "    cmdline: fs.readFileSync('/proc/self/cmdline', 'utf8').split('\\0')}));\n" +
                   body + "\n}\n");
  }
  // What the installer recorded, or an empty text when it never ran.
  std::string installer_log() const { return read_file(log_); }

 private:
  std::filesystem::path prefix_;
  FakeTarnwick tool_;
  std::filesystem::path log_;
};

}  // namespace studio::test
