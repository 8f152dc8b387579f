/*
 * Installs a scripted tool and a shell wrapper in the test sshd account's home and steers the tool
 * through files: answer() and answer_default() write case folders, and calls() parses the log of
 * argument lists. Construction clears the state folder before filling it, so an earlier object's
 * cases and calls cannot show up; destruction takes the wrapper and the folder away again.
 */
#include "harness/remote_fake_tarnwick.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"

namespace studio::test {

namespace {

constexpr const char* kStateDir = ".fake-tarnwick";

// The remote commands run without our environment: the wrapper names the folder.
constexpr const char* kWrapper =
    "#!/bin/sh\n"
    "FAKE_TARNWICK_DIR=\"$HOME/.fake-tarnwick\" exec \"$HOME/.fake-tarnwick/fake-tarnwick\" \"$@\"\n";

}  // namespace

RemoteFakeTarnwick::RemoteFakeTarnwick() {
  remove_account_path(kStateDir);
  write_account_file(std::string(kStateDir) + "/fake-tarnwick",
                     read_file(std::filesystem::path(STUDIO_SOURCE_DIR) / "tests/fixtures/fake-tarnwick"), 0755);
  write_account_file("bin/tarnwick", kWrapper, 0755);
}

RemoteFakeTarnwick::~RemoteFakeTarnwick() {
  remove_account_path("bin/tarnwick");
  remove_account_path(kStateDir);
}

void RemoteFakeTarnwick::answer(const std::string& args, const FakeAnswer& answer) {
  char name[16];
  // Counter 7 gives "0007": the zero padding keeps name order equal to creation order up to 9999.
  std::snprintf(name, sizeof name, "%04d", next_case_++);
  std::string folder = std::string(kStateDir) + "/cases/" + name;
  write_account_file(folder + "/argv", args);
  write_case(folder, answer);
}

void RemoteFakeTarnwick::answer_default(const FakeAnswer& answer) {
  write_case(std::string(kStateDir) + "/cases/default", answer);
}

void RemoteFakeTarnwick::write_case(const std::string& folder, const FakeAnswer& answer) {
  // The folder must exist even for an answer of nothing at all.
  write_account_file(folder + "/.case", "");
  // Only what differs from no output and status 0 gets a file.
  if (!answer.out.empty()) write_account_file(folder + "/stdout", answer.out);
  if (!answer.err.empty()) write_account_file(folder + "/stderr", answer.err);
  if (answer.exit != 0) write_account_file(folder + "/exit", std::to_string(answer.exit));
  if (answer.signal) write_account_file(folder + "/signal", *answer.signal);
  if (answer.run) write_account_file(folder + "/run", "#!/bin/bash\n" + *answer.run, 0755);
}

std::vector<std::vector<std::string>> RemoteFakeTarnwick::calls() const {
  std::vector<std::vector<std::string>> calls;
  // Each log line is one JSON array of strings. read_file gives empty text while no log exists,
  // and a malformed line throws.
  for (const auto& line : lines_of(read_file(std::filesystem::path(test_sshd().home) / kStateDir / "calls.log")))
    calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  return calls;
}

}  // namespace studio::test
