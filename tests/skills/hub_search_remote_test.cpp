// Searching the skill hub for a remote host (the test sshd's account): hits
// are marked installed by the host's runtime list alone; no folder, on the
// host or here, counts.

#include <gtest/gtest.h>

#include "harness/account_lock.hpp"
#include "harness/remote_fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"
#include "harness/sshd.hpp"
#include "harness/test_hub.hpp"
#include "skills/hub_search.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The two folders are bait: `local-folder` exists only in this machine's scratch home and
// `host-folder` only in the host account, while `r1` has no folder anywhere. A mark of true on
// either bait would show that a folder had been consulted.
class RemoteHubSearch : public testing::Test {
 protected:
  RemoteHubSearch() {
    hub_.answer("200 OK", R"({"results":[{"slug":"r1"},{"slug":"local-folder"},{"slug":"host-folder"}]})");
    fs::create_directories(env_.home() / ".tarnwick/workspace/skills/local-folder");
    test::write_account_file(".tarnwick/workspace/skills/host-folder/SKILL.md", "# host folder\n");
  }
  // The account outlives the scratch home, so the folder written there has to be removed by hand
  // or later tests would find it.
  ~RemoteHubSearch() override {
    test::remove_account_path(".tarnwick/workspace/skills/host-folder");
  }

  std::vector<std::pair<std::string, bool>> marks(const RemoteTarnwickConnectionRequest& remote) {
    auto answer = search_morvane_skills_impl({.query = "q", .remote = remote});
    EXPECT_TRUE(answer) << answer.error();
    std::vector<std::pair<std::string, bool>> found;
    if (answer) {
      for (const auto& hit : answer->results) found.emplace_back(hit.slug, hit.installed);
    }
    return found;
  }

  // Order matters here: the lock is built first and released last, so the account is written and
  // cleaned up only while it is held. `hub_` likewise has to come before `use_hub_`, which refers
  // to it.
  test::AccountLock account_;
  test::ScratchEnvironment env_;
  test::TestHub hub_;
  test::UseTestHub use_hub_{hub_};
  test::RemoteFakeTarnwick tool_;
};

using Marks = std::vector<std::pair<std::string, bool>>;

TEST_F(RemoteHubSearch, OnlyTheHostsRuntimeListCounts) {
  // `R1` marks `r1`, so case is ignored. `host-folder-other` does not mark `host-folder`, so a
  // name that merely starts with the slug is no match.
  tool_.answer("skills check --json", {.out = R"({"eligible":["R1","host-folder-other"]})"});
  EXPECT_EQ(marks(test::key_connection()), (Marks{{"r1", true}, {"local-folder", false}, {"host-folder", false}}));
  EXPECT_EQ(tool_.calls(), (std::vector<std::vector<std::string>>{{"skills", "check", "--json"}}));
}

TEST_F(RemoteHubSearch, AHostThatCannotBeReadLeavesEveryHitNotInstalled) {
  tool_.answer_default({.err = "broken", .exit = 2});
  EXPECT_EQ(marks(test::key_connection()), (Marks{{"r1", false}, {"local-folder", false}, {"host-folder", false}}));

  // With the wrong password no command can run on the host at all. The search still succeeds,
  // because `marks` expects an answer, and only the marks fall back to false.
  const auto& sshd = test::test_sshd();
  RemoteTarnwickConnectionRequest refused{sshd.host, sshd.port, sshd.user, "password", "wrong-password", std::nullopt};
  EXPECT_EQ(marks(refused), (Marks{{"r1", false}, {"local-folder", false}, {"host-folder", false}}));
}

}  // namespace
}  // namespace studio
