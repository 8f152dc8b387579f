// Finding local tools: the search folders, path equality, the cached lookups of
// tarnwick, node and npm, the search path handed to the tool's children, and
// whether a login shell finds a command.
//
// The caches live as long as the process; ctest runs each test in a process
// of its own, and every test's tools lie in its own scratch folder.

#include "exec/tool_lookup.hpp"

#include <gtest/gtest.h>

#include "harness/fake_tarnwick.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The tests compare the lookup's error with this text as a whole, so any rewording in the lookup
// must be repeated here.
const std::string kTarnwickNotFound =
    "failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please ensure "
    "Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin.";

// Turns paths into plain text before comparing, because fs::path equality ignores repeated
// slashes: "/usr//bin" equals "/usr/bin" as a path, and a changed spelling would go unnoticed.
std::vector<std::string> as_texts(const std::vector<fs::path>& dirs) {
  std::vector<std::string> texts;
  for (const auto& dir : dirs) texts.push_back(dir.string());
  return texts;
}

void install_script(const fs::path& path, const std::string& body = "echo hi\n") {
  test::write_file(path, "#!/bin/sh\n" + body, fs::perms(0755));
}

class ToolLookup : public testing::Test {
 protected:
  void SetUp() override {
    // The fixed folders are searched whatever PATH says, so a tarnwick installed there could be
    // found in place of the scratch copies. The fatal assertion keeps the test body from running
    // on such a machine.
    for (const char* fixed : {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin"})
      ASSERT_FALSE(fs::exists(fs::path(fixed) / "tarnwick")) << "this machine has a real tarnwick in " << fixed;
    bin_ = env_.folder("bin");
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    // USERPROFILE stands in for an unset HOME, so a value left over from the machine could add
    // folders of its own.
    env_.set("USERPROFILE", std::nullopt);
  }

  test::ScratchEnvironment env_;
  fs::path bin_;
};

// Pins the order and the rule for repeats: the first mention of a folder keeps its place and its
// spelling. In "/usr/bin:/usr/bin/::/opt/x" the second entry equals the first and the third is
// empty, which leaves /usr/bin and /opt/x; the fixed /usr/bin is then not added again.
TEST_F(ToolLookup, SearchFoldersFollowPathThenFixedFoldersThenHome) {
  struct Case {
    const char* name;
    std::optional<std::string> path, home, userprofile;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, std::nullopt,
       {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin"}},
      {"repeated and empty PATH entries", "/usr/bin:/usr/bin/::/opt/x", std::nullopt, std::nullopt,
       {"/usr/bin", "/opt/x", "/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin"}},
      {"PATH entry keeps its place ahead of the fixed folders", "/usr/local/bin:/usr//bin", std::nullopt,
       std::nullopt, {"/usr/local/bin", "/usr//bin", "/opt/homebrew/bin", "/opt/local/bin"}},
      {"home folders", "/a", "/h", std::nullopt,
       {"/a", "/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin", "/h/.local/bin",
        "/h/.npm-global/bin", "/h/.cargo/bin"}},
      {"USERPROFILE when HOME is unset", std::nullopt, std::nullopt, "/u",
       {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin", "/u/.local/bin", "/u/.npm-global/bin",
        "/u/.cargo/bin"}},
      {"HOME before USERPROFILE", std::nullopt, "/h", "/u",
       {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin", "/h/.local/bin", "/h/.npm-global/bin",
        "/h/.cargo/bin"}},
      {"home folder already on PATH", "/h/.cargo/bin/", "/h", std::nullopt,
       {"/h/.cargo/bin/", "/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/usr/bin", "/h/.local/bin",
        "/h/.npm-global/bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case sets all three variables, absent ones included, so nothing carries over from the
    // case before.
    env_.set("PATH", c.path);
    env_.set("HOME", c.home);
    env_.set("USERPROFILE", c.userprofile);
    EXPECT_EQ(as_texts(local_tarnwick_search_dirs()), c.expected);
  }
}

// The comparison works on the text of the paths and never asks the file system. Repeated slashes,
// a trailing slash and inner "." parts do not count, but ".." is not resolved, letter case
// matters, and a relative path differs from an absolute one.
TEST(PushUniquePath, ComparesPathsComponentByComponent) {
  struct Case {
    const char* listed;
    const char* added;
    bool equal;
  };
  const Case cases[] = {
      {"/usr/bin", "/usr/bin", true},
      {"/usr/bin", "/usr/bin/", true},
      {"/usr/bin", "/usr//bin", true},
      {"/usr/bin", "/usr/./bin", true},
      {"/usr/bin", "/./usr/bin/.", true},
      {"bin", "bin/.", true},
      {"/usr/bin", "/usr/lib/../bin", false},
      {"/usr/bin", "/Usr/bin", false},
      {"/usr/bin", "usr/bin", false},
      {"bin", "./bin", false},
      {"/", "//", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listed) + " vs " + c.added);
    // With "/first" in front, a match has to be found beyond the first element, and the order of
    // the list is checked too.
    std::vector<fs::path> dirs{"/first", c.listed};
    push_unique_path(dirs, c.added);
    std::vector<std::string> expected{"/first", c.listed};
    // An equal path leaves the list as it was, with the listed spelling: adding "/usr/bin/" to
    // "/usr/bin" changes nothing. Any other path goes to the end exactly as given.
    if (!c.equal) expected.push_back(c.added);
    EXPECT_EQ(as_texts(dirs), expected);
  }
}

// Without a tool there is no search path for its children either, so the second function gives no
// value instead of a list that lacks the tool's folder.
TEST_F(ToolLookup, NoToolAnywhereGivesTheNotFoundText) {
  auto found = resolve_local_tarnwick_binary_path();
  ASSERT_FALSE(found) << found->string();
  EXPECT_EQ(found.error(), kTarnwickNotFound);
  EXPECT_EQ(build_local_tarnwick_path_env(), std::nullopt);
}

// The first lookup fills the cache. The second must notice that the cached file is gone and search
// again, or it would hand out a dead path.
TEST_F(ToolLookup, ToolInLocalBinOfHomeIsFoundAndForgottenOnceDeleted) {
  const fs::path tool = env_.home() / ".local/bin/tarnwick";
  install_script(tool);
  auto found = resolve_local_tarnwick_binary_path();
  ASSERT_TRUE(found) << found.error();
  // Results have their links resolved, so the expected path is made canonical too; the scratch
  // folder may itself lie behind a link.
  EXPECT_EQ(*found, fs::canonical(tool));
  fs::remove(tool);
  auto again = resolve_local_tarnwick_binary_path();
  ASSERT_FALSE(again) << again->string();
  EXPECT_EQ(again.error(), kTarnwickNotFound);
}

// Both copies exist before the first lookup, so the search order alone decides and no cached
// result plays a part.
TEST_F(ToolLookup, PathFolderComesBeforeHomeFolder) {
  install_script(env_.home() / ".local/bin/tarnwick");
  install_script(bin_ / "tarnwick");
  EXPECT_EQ(resolve_local_tarnwick_binary_path().value(), fs::canonical(bin_ / "tarnwick"));
}

TEST_F(ToolLookup, CachedToolIsKeptWhileItExists) {
  const fs::path home_tool = env_.home() / ".local/bin/tarnwick";
  install_script(home_tool);
  EXPECT_EQ(resolve_local_tarnwick_binary_path().value(), fs::canonical(home_tool));
  // A copy appearing earlier in the search order does not displace it...
  install_script(bin_ / "tarnwick");
  EXPECT_EQ(resolve_local_tarnwick_binary_path().value(), fs::canonical(home_tool));
  // ...until the cached file goes.
  fs::remove(home_tool);
  EXPECT_EQ(resolve_local_tarnwick_binary_path().value(), fs::canonical(bin_ / "tarnwick"));
}

// The link lies in a searched folder but its target does not, and the target even has another file
// name. The lookup must return the target, and the children's path must gain the target's folder.
TEST_F(ToolLookup, LinkedToolResolvesToItsRealPathAndItsFolderEndsThePath) {
  const fs::path real = env_.folder("elsewhere") / "tarnwick-1.2.3.js";
  install_script(real);
  fs::create_directories(env_.home() / ".local/bin");
  fs::create_symlink(real, env_.home() / ".local/bin/tarnwick");
  auto found = resolve_local_tarnwick_binary_path();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, fs::canonical(real));
  const std::string home = env_.home().string();
  // PATH gives the first three entries. The fixed folders follow without /usr/bin, which is
  // already listed, then the three home folders, and last the "elsewhere" folder of the real file.
  EXPECT_EQ(build_local_tarnwick_path_env(),
            bin_.string() + ":/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin:/opt/local/bin:" + home +
                "/.local/bin:" + home + "/.npm-global/bin:" + home + "/.cargo/bin:" +
                fs::canonical(real).parent_path().string());
}

// Here the tool's own folder is already the first PATH entry, so the value ends with the home
// folders.
TEST_F(ToolLookup, ToolFolderAlreadySearchedIsNotAddedTwice) {
  install_script(bin_ / "tarnwick");
  const std::string home = env_.home().string();
  EXPECT_EQ(build_local_tarnwick_path_env(),
            bin_.string() + ":/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin:/opt/local/bin:" + home +
                "/.local/bin:" + home + "/.npm-global/bin:" + home + "/.cargo/bin");
}

// A colon separates PATH entries and cannot be escaped, so "odd:home/.local/bin" would be read as
// two folders. The whole value is then absent, while the lookup, which needs no joined text, still
// finds the tool.
TEST_F(ToolLookup, PathValueIsAbsentWhenAFolderHoldsTheSeparator) {
  install_script(bin_ / "tarnwick");
  env_.set("HOME", (env_.root() / "odd:home").string());
  EXPECT_TRUE(resolve_local_tarnwick_binary_path());
  EXPECT_EQ(build_local_tarnwick_path_env(), std::nullopt);
}

// Pins that a directory under the tool's name satisfies the lookup: neither a regular file nor an
// executable one is asked for.
TEST_F(ToolLookup, DirectoryNamedLikeTheToolIsTakenAsTheTool) {
  fs::create_directories(bin_ / "tarnwick");
  EXPECT_EQ(resolve_local_tarnwick_binary_path().value(), fs::canonical(bin_ / "tarnwick"));
}

TEST_F(ToolLookup, NodeAndNpmHaveLookupsOfTheirOwn) {
  install_script(bin_ / "node");
  install_script(bin_ / "npm");
  EXPECT_EQ(resolve_local_node_binary_path().value(), fs::canonical(bin_ / "node"));
  EXPECT_EQ(resolve_local_npm_binary_path().value(), fs::canonical(bin_ / "npm"));
  EXPECT_FALSE(resolve_local_tarnwick_binary_path());
  // Each keeps its own cache: moving node does not disturb npm.
  const fs::path later = env_.folder("later");
  // The new PATH must be in place before node is looked up again: the cached node has gone by
  // then, and the fresh search finds the moved file only through the added folder.
  env_.set("PATH", bin_.string() + ":" + later.string() + ":/usr/bin:/bin");
  fs::rename(bin_ / "node", later / "node");
  EXPECT_EQ(resolve_local_node_binary_path().value(), fs::canonical(later / "node"));
  EXPECT_EQ(resolve_local_npm_binary_path().value(), fs::canonical(bin_ / "npm"));
}

TEST_F(ToolLookup, LoginShellFindsCommandsOnTheSearchPath) {
  // The system profile rebuilds PATH in a login shell; these folders are not in it.
  install_script(bin_ / "only-on-path");
  install_script(env_.home() / ".cargo/bin/only-in-home");
  // The apostrophe would end a single-quoted word early, so this name is found only when it is
  // quoted properly for the shell.
  install_script(bin_ / "it's");
  EXPECT_TRUE(command_exists_local("sh"));
  EXPECT_TRUE(command_exists_local("only-on-path"));
  EXPECT_TRUE(command_exists_local("only-in-home"));
  EXPECT_TRUE(command_exists_local("it's"));
  EXPECT_FALSE(command_exists_local("no-such-command-anywhere"));
  EXPECT_FALSE(command_exists_local(""));
}

// The first name tries to close a single-quoted word and start a command of its own, the second to
// have a substitution expanded. A false answer alone would not show that touch had run, so the
// marker file is checked as well.
TEST_F(ToolLookup, CommandNameCannotEscapeItsWord) {
  const fs::path marker = env_.root() / "marker";
  EXPECT_FALSE(command_exists_local("x'; touch '" + marker.string() + "'; '"));
  EXPECT_FALSE(command_exists_local("$(touch " + marker.string() + ")"));
  EXPECT_FALSE(fs::exists(marker));
}

// No tool is installed here, so the prefix does not depend on finding one: it holds the search
// folders alone.
TEST_F(ToolLookup, LineForALoginShellSetsTheSearchPathAgain) {
  const std::string line = with_local_search_path("tarnwick status");
  const std::string home = env_.home().string();
  EXPECT_EQ(line, "PATH='" + bin_.string() + ":/usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin:/opt/local/bin:" +
                      home + "/.local/bin:" + home + "/.npm-global/bin:" + home +
                      "/.cargo/bin'; export PATH; tarnwick status");
  // With a folder that cannot be joined into PATH, the command comes back unchanged, without a
  // partial prefix.
  env_.set("HOME", (env_.root() / "odd:home").string());
  EXPECT_EQ(with_local_search_path("tarnwick status"), "tarnwick status");
}

}  // namespace
}  // namespace studio
