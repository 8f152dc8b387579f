/*
 * Prepares the folders from which a fake command-line tool takes its answers, and reads back the
 * calls it logged. Each answer becomes a case folder of small files, and write_case lays it out
 * the same way for both kinds of fake: a Writer decides whether the files land in a local scratch
 * folder or in the test sshd's account. Numbered cases carry the arguments they match in "argv",
 * while the default case has none. Calls come back from calls.log, one JSON array a line.
 */
#include "harness/fake_tarnwick.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <functional>

#include "harness/process.hpp"
#include "harness/sshd.hpp"

namespace studio::test {

namespace {

using Writer = std::function<void(const std::string& relative, const std::string& content, unsigned mode)>;

// Uses up one number of the caller's counter: 0 gives "0000" and the next call "0001". The padding
// keeps names in the order the cases were added when sorted as text.
std::string case_name(int& next) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d", next++);
  return name;
}

// Writes only what differs from an empty, successful answer, so a missing file means its default:
// no "exit" file stands for status 0.
void write_case(const Writer& write, const std::string& folder, const FakeAnswer& answer) {
  write(folder + "/.case", "", 0644);  // the folder exists even for an answer of nothing at all
  if (!answer.out.empty()) write(folder + "/stdout", answer.out, 0644);
  if (!answer.err.empty()) write(folder + "/stderr", answer.err, 0644);
  if (answer.exit != 0) write(folder + "/exit", std::to_string(answer.exit), 0644);
  if (answer.signal) write(folder + "/signal", *answer.signal, 0644);
  if (answer.run) write(folder + "/run", "#!/bin/bash\n" + *answer.run, 0755);
}

// For example, "npm" gives "FAKE_NPM_DIR", and a name such as "a-b" gives "FAKE_A_B_DIR", since a
// hyphen cannot stand in a shell variable's name.
std::string env_name(const std::string& tool) {
  std::string name = "FAKE_";
  for (char c : tool) name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
  return name + "_DIR";
}

Writer local_writer(const std::filesystem::path& root) {
  // The root is captured by value, so the writer stays usable after the argument it was made from
  // has gone.
  return [root](const std::string& relative, const std::string& content, unsigned mode) {
    write_file(root / relative, content, std::filesystem::perms(mode));
  };
}

}  // namespace

std::string fake_tool_script() {
  return read_file(std::filesystem::path(STUDIO_SOURCE_DIR) / "tests/fixtures/fake-tarnwick");
}

std::string fake_npm_global_install_script() {
  return read_file(std::filesystem::path(STUDIO_SOURCE_DIR) / "tests/fixtures/fake-npm-global-install");
}

std::string node_stack_lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "    at Object.call (gateway.js:" + std::to_string(i) + ":3)\n";
  return lines;
}

// An empty log gives no calls, and a line that is not a JSON array of strings throws.
std::vector<std::vector<std::string>> fake_tool_calls(const std::string& log) {
  std::vector<std::vector<std::string>> calls;
  for (const auto& line : lines_of(log)) calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  return calls;
}

FakeTarnwickTest::FakeTarnwickTest() : bin_(env_.folder("bin")) {
  env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
  fake_.emplace(env_, bin_);
}

// The new fake overwrites the program at the same path, but gets a state folder of its own and
// points the environment variable at it, so old cases and calls no longer count.
FakeTarnwick& FakeTarnwickTest::fresh_fake() { return fake_.emplace(env_, bin_); }

FakeTarnwick::FakeTarnwick(ScratchEnvironment& env, const std::filesystem::path& bin_dir, const std::string& name) {
  // Counts across all fakes of the process, so two under the same name never share a folder.
  static int instances = 0;
  state_ = env.folder("fake-" + name + "-" + std::to_string(instances++));
  std::filesystem::create_directories(bin_dir);
  tool_ = bin_dir / name;
  std::filesystem::copy_file(std::filesystem::path(STUDIO_SOURCE_DIR) / "tests/fixtures/fake-tarnwick", tool_,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(tool_, std::filesystem::perms(0755));
  env.set(env_name(name), state_.string());
}

void FakeTarnwick::answer(const std::string& args, const FakeAnswer& answer) {
  const std::string folder = "cases/" + case_name(next_case_);
  write_file(state_ / folder / "argv", args);
  write_case(local_writer(state_), folder, answer);
}

void FakeTarnwick::answer_default(const FakeAnswer& answer) { write_case(local_writer(state_), "cases/default", answer); }

std::vector<std::vector<std::string>> FakeTarnwick::calls() const {
  return fake_tool_calls(read_file(state_ / "calls.log"));
}

void FakeTarnwick::write(const std::string& relative, const std::string& content, unsigned mode) const {
  write_file(state_ / relative, content, std::filesystem::perms(mode));
}

RemoteFakeTool::RemoteFakeTool(const std::string& name, const std::string& folder) : name_(name), folder_(folder) {
  // Clears whatever an earlier run left behind if it ended before its destructor could.
  remove_account_path(state());
  write_account_file(tool(), fake_tool_script(), 0755);
}

RemoteFakeTool::~RemoteFakeTool() {
  remove_account_path(tool());
  remove_account_path(state());
}

void RemoteFakeTool::answer(const std::string& args, const FakeAnswer& answer) {
  const std::string folder = state() + "/cases/" + case_name(next_case_);
  write_account_file(folder + "/argv", args);
  write_case(&write_account_file, folder, answer);
}

void RemoteFakeTool::answer_default(const FakeAnswer& answer) {
  write_case(&write_account_file, state() + "/cases/default", answer);
}

std::vector<std::vector<std::string>> RemoteFakeTool::calls() const {
  // The account's home lies on this machine, so the log is read directly, without a connection.
  return fake_tool_calls(read_file(test_sshd().home + "/" + state() + "/calls.log"));
}

void RemoteFakeTool::remove_program() const { remove_account_path(tool()); }

// The case counter is not reset: after cases 0000 and 0001 are cleared, the next one is 0002.
void RemoteFakeTool::clear_cases() const { remove_account_path(state() + "/cases"); }

void RemoteFakeTool::write(const std::string& relative, const std::string& content, unsigned mode) const {
  write_account_file(state() + "/" + relative, content, mode);
}

}  // namespace studio::test
