// The remote install, upgrade and uninstall commands as a peer calls them
// through studio-invoke: requests refused before anything runs.

#include <gtest/gtest.h>

#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

// Runs studio-invoke once per table row with a request that must be refused, and compares all of
// its standard output with a single error line. Since --events is on, an event printed before the
// refusal would break that comparison. Each row gets its own ScratchEnvironment, so rows share no
// state.
TEST(LifecycleCommands, RefusedRequestsAnswerTheirErrorWithoutAConnection) {
  struct Case {
    const char* command;
    // A request may be an object or an array read by position: in the second row the seventh
    // element, "windows", is the target system. The port 70000 is refused because a u16 ends at
    // 65535.
    const char* args;
    // The whole answer line without its newline, so wording and key text must match exactly.
    const char* answer;
  };
  // Port 1 answers nothing here: a connection attempt would show as its error instead.
  const Case cases[] = {
      {"uninstall_tarnwick_remote", R"({"request":{"host":"127.0.0.1","port":1,"username":"u","targetOs":"Win32"}})",
       R"({"error":"remote windows uninstall is not supported in this flow"})"},
      {"uninstall_tarnwick_remote", R"({"request":["127.0.0.1",1,"u",null,null,null,"windows"]})",
       R"({"error":"remote windows uninstall is not supported in this flow"})"},
      {"uninstall_tarnwick_remote", R"({"request":{"host":"h"}})",
       R"({"error":"invalid args `request` for command `uninstall_tarnwick_remote`: missing field `username`"})"},
      {"upgrade_tarnwick_runtime",
       R"({"request":{"remote":{"host":"127.0.0.1","port":1,"username":"u"},"remoteTargetOs":"windows"}})",
       R"({"error":"Tarnwick upgrade over SSH is not supported for Windows servers."})"},
      {"upgrade_tarnwick_runtime", R"({"request":[null,null,3]})",
       R"({"error":"invalid args `request` for command `upgrade_tarnwick_runtime`: invalid length 3, expected fewer elements in array"})"},
      {"start_remote_install", R"({"request":{"targetOs":"Win32","host":"127.0.0.1","port":1,"username":"u"}})",
       R"({"error":"remote windows install is not supported in this flow"})"},
      {"start_remote_install", R"({"request":{"host":"h","username":"u","port":70000}})",
       R"({"error":"invalid args `request` for command `start_remote_install`: invalid value: integer `70000`, expected u16"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    test::ScratchEnvironment env;
    auto result = test::run_program({STUDIO_INVOKE_PATH, "--events", c.command, c.args});
    EXPECT_EQ(result.out, std::string(c.answer) + "\n");
    // A refusal must show in the exit status as well as in the text.
    EXPECT_EQ(result.status, 1);
  }
}

}  // namespace
}  // namespace studio
