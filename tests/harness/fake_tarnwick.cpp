#include "harness/fake_tarnwick.hpp"

#include <nlohmann/json.hpp>

#include "harness/process.hpp"

namespace studio::test {

FakeTarnwick::FakeTarnwick(ScratchEnvironment& env, const std::filesystem::path& bin_dir) {
  static int instances = 0;
  state_ = env.folder("fake-tarnwick-" + std::to_string(instances++));
  std::filesystem::create_directories(bin_dir);
  tool_ = bin_dir / "tarnwick";
  std::filesystem::copy_file(std::filesystem::path(STUDIO_SOURCE_DIR) / "tests/fixtures/fake-tarnwick", tool_,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(tool_, std::filesystem::perms(0755));
  env.set("FAKE_TARNWICK_DIR", state_.string());
}

void FakeTarnwick::answer(const std::string& args, const FakeAnswer& answer) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d", next_case_++);
  auto folder = state_ / "cases" / name;
  write_file(folder / "argv", args);
  write_case(folder, answer);
}

void FakeTarnwick::answer_default(const FakeAnswer& answer) { write_case(state_ / "cases" / "default", answer); }

void FakeTarnwick::write_case(const std::filesystem::path& folder, const FakeAnswer& answer) {
  std::filesystem::create_directories(folder);
  if (!answer.out.empty()) write_file(folder / "stdout", answer.out);
  if (!answer.err.empty()) write_file(folder / "stderr", answer.err);
  if (answer.exit != 0) write_file(folder / "exit", std::to_string(answer.exit));
  if (answer.signal) write_file(folder / "signal", *answer.signal);
  if (answer.run) write_file(folder / "run", "#!/bin/bash\n" + *answer.run, std::filesystem::perms(0755));
}

std::vector<std::vector<std::string>> FakeTarnwick::calls() const {
  std::vector<std::vector<std::string>> calls;
  for (const auto& line : lines_of(read_file(state_ / "calls.log")))
    calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  return calls;
}

FakeTarnwickTest::FakeTarnwickTest() : bin_(env_.folder("bin")) {
  env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
  fake_.emplace(env_, bin_);
}

FakeTarnwick& FakeTarnwickTest::fresh_fake() { return fake_.emplace(env_, bin_); }

}  // namespace studio::test
