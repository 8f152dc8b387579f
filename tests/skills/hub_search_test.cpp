// Searching the skill hub from this machine: what the hub is asked, how its
// hits are read, how each is marked installed (the runtime's list, the
// workspace's skill folders), and the failure texts.

#include "skills/hub_search.hpp"

#include <gtest/gtest.h>

#include "core/build_settings.hpp"
#include "core/text.hpp"
#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "harness/test_hub.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoSkills = R"({"skills":[]})";

// Each test gets a scratch home with a fake runtime, plus a hub of its own that replays the reply
// given to `answer` and records the requests. A search therefore meets three sources a test can
// set: the hub's reply, the runtime's list and the folders under `skills_dir()`.
class HubSearchTest : public test::FakeTarnwickTest {
 protected:
  // An empty but readable list is the starting point, so hits stay unmarked unless a test supplies
  // another list or makes a folder.
  HubSearchTest() { fake_->answer("skills list --json", {.out = kNoSkills}); }

  // Leaving out `limit` sends an empty optional, which is not the same as 0: the first asks for
  // the default of 24, the second is raised to 1.
  Result<SearchMorvaneSkillsResponse> search(const std::string& query, std::optional<std::uint64_t> limit = {}) {
    return search_morvane_skills_impl({.query = query, .limit = limit});
  }

  fs::path skills_dir() const { return env_.home() / ".tarnwick/workspace/skills"; }

  // `use_hub_` holds on to `hub_`, so it is declared after it and goes away before it.
  test::TestHub hub_;
  test::UseTestHub use_hub_{hub_};
};

TEST_F(HubSearchTest, AsksTheHubWithTheEncodedQueryAndABoundedLimit) {
  hub_.answer("200 OK", R"({"results":[]})");
  struct Case {
    std::string query;
    std::optional<std::uint64_t> limit;
    std::string path;
    std::string answered_query;
  };
  // The query is trimmed and then form-encoded: a space becomes `+`, a plus sign `%2B`, and é its
  // two UTF-8 bytes `%C3%A9`. The limit is held between 1 and 50, so 0 goes out as 1, and 51 and
  // the largest 64-bit value both go out as 50. The answer carries the trimmed query, not the
  // encoded one.
  const Case cases[] = {
      {" a b ", std::nullopt, "/api/v1/search?q=a+b&limit=24", "a b"},
      {"x", 0, "/api/v1/search?q=x&limit=1", "x"},
      {"x", 1, "/api/v1/search?q=x&limit=1", "x"},
      {"x", 50, "/api/v1/search?q=x&limit=50", "x"},
      {"x", 51, "/api/v1/search?q=x&limit=50", "x"},
      {"x", UINT64_MAX, "/api/v1/search?q=x&limit=50", "x"},
      {"\tc++ & café\n", 7, "/api/v1/search?q=c%2B%2B+%26+caf%C3%A9&limit=7", "c++ & café"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.query);
    auto answer = search(c.query, c.limit);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->query, c.answered_query);
    EXPECT_TRUE(answer->results.empty());
    auto seen = hub_.requests();
    // The hub keeps its requests over the whole loop, so after case `i` there must be `i + 1` of
    // them and the newest sits at index `i`. A repeated or skipped request would show up here.
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen[i].path, c.path);
    EXPECT_EQ(seen[i].user_agent, "tarnwick-studio/1.0.1 (+" + hub_.base() + ")");
  }
}

TEST_F(HubSearchTest, ABlankQueryAsksNobody) {
  // Trimming leaves nothing to search for, so the answer is an empty success, not an error, and
  // neither the hub nor the runtime is asked.
  auto answer = search(" \t ");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(encode(*answer).dump(), R"({"query":"","results":[]})");
  EXPECT_TRUE(hub_.requests().empty());
  EXPECT_TRUE(fake_->calls().empty());
}

TEST_F(HubSearchTest, ReadsEachHitByTheItemRules) {
  // The hits cover the item rules one by one. Text is trimmed, unknown members are ignored, and a
  // hit whose slug is blank is dropped. A missing `displayName` falls back to the slug, but one
  // that is present and blank stays empty. A blank version turns into null, a null summary into
  // empty text. The second `s1` is kept, so slugs are not made unique.
  hub_.answer("200 OK", R"({"total":9,"results":[
    {"slug":" s1 ","displayName":" One ","summary":" x ","version":" 1.2 ","updatedAt":5,"extra":[1]},
    {"slug":"  "},
    {"slug":"no-name","other":true},
    {"slug":"blank-name","displayName":"   ","version":"  ","summary":null,"updatedAt":null},
    {"slug":"s1","displayName":"Again"}
  ]})");
  // More hits than the limit asked for: all of them come back, in the hub's order.
  auto answer = search("s", 2);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(encode(*answer).dump(),
            R"({"query":"s","results":[)"
            R"({"slug":"s1","displayName":"One","summary":"x","version":"1.2","updatedAtMs":5,"installed":false},)"
            R"({"slug":"no-name","displayName":"no-name","summary":"","version":null,"updatedAtMs":null,"installed":false},)"
            R"({"slug":"blank-name","displayName":"","summary":"","version":null,"updatedAtMs":null,"installed":false},)"
            R"({"slug":"s1","displayName":"Again","summary":"","version":null,"updatedAtMs":null,"installed":false}]})");
}

TEST_F(HubSearchTest, MarksHitsInstalledFromTheRuntimeListAndTheWorkspaceFolders) {
  hub_.answer("200 OK", R"({"results":[
    {"slug":"by-key"},{"slug":"by-name","displayName":"Shown Name"},{"slug":"off"},
    {"slug":"folder-only"},{"slug":"nowhere"}]})");
  // The fixture's list is empty, so this test needs a fake with another answer. `BY-KEY` matches a
  // slug and `shown name` a display name, both regardless of case. The second entry has no
  // `installed` member and counts through `eligible`; `off` is listed but disabled and not
  // installed, so being in the list is not enough.
  fresh_fake().answer("skills list --json", {.out = R"({"skills":[
    {"name":"Key Skill","skillKey":"BY-KEY","installed":true},
    {"name":"shown name","skillKey":"other","eligible":true},
    {"name":"off","disabled":true,"installed":false}]})"});
  // This slug is absent from the runtime's list, so its mark can come only from the folder.
  fs::create_directories(skills_dir() / "folder-only");

  auto answer = search("q");
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::pair<std::string, bool>> marks;
  for (const auto& hit : answer->results) marks.emplace_back(hit.slug, hit.installed);
  EXPECT_EQ(marks, (std::vector<std::pair<std::string, bool>>{
                       {"by-key", true}, {"by-name", true}, {"off", false}, {"folder-only", true}, {"nowhere", false}}));
}

TEST_F(HubSearchTest, AnUnreadableRuntimeListLeavesTheFoldersToDecide) {
  hub_.answer("200 OK", R"({"results":[{"slug":"s1"},{"slug":"s2"}]})");
  // Exit code 1 for whatever is asked makes the list unreadable. The search must not fail over it:
  // `s1` is still marked by its folder, and `s2`, which has none, is not.
  fresh_fake().answer_default({.err = "runtime broken", .exit = 1});
  fs::create_directories(skills_dir() / "s1");

  auto answer = search("q");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->results.size(), 2u);
  EXPECT_TRUE(answer->results[0].installed);
  EXPECT_FALSE(answer->results[1].installed);
  // Shows that the runtime really was asked, and that the marks did not come from skipping it.
  EXPECT_FALSE(fake_->calls().empty());
}

TEST_F(HubSearchTest, FailsWithTheHubsStatusOrAParseFailure) {
  struct Case {
    const char* status;
    const char* body;
    const char* error;
  };
  // The reason phrase is derived from the code, not taken from the hub: `404 Nope` is reported as
  // `404 Not Found`, and 599 has no known phrase. A body follows after a full stop, with colour
  // codes removed, lines trimmed and blank lines dropped. A 302 is reported as a failure and not
  // followed. With status 200, one malformed item fails the whole reply, even when the item before
  // it was good.
  const Case cases[] = {
      {"404 Nope", "", "Morvane search failed with status 404 Not Found"},
      {"599 Whatever", "down\n", "Morvane search failed with status 599 <unknown status code>. down"},
      {"500 Broken", "\x1b[31mfirst\x1b[0m line \r\n\n  second\n", "Morvane search failed with status 500 Internal Server Error. first line\nsecond"},
      {"302 Found", "moved", "Morvane search failed with status 302 Found. moved"},
      {"200 OK", "{}", "failed to parse Morvane search response: error decoding response body"},
      {"200 OK", "not json", "failed to parse Morvane search response: error decoding response body"},
      {"200 OK", R"({"results":{}})", "failed to parse Morvane search response: error decoding response body"},
      {"200 OK", R"({"results":[{"displayName":"x"}]})", "failed to parse Morvane search response: error decoding response body"},
      {"200 OK", R"({"results":[{"slug":5}]})", "failed to parse Morvane search response: error decoding response body"},
      {"200 OK", R"({"results":[{"slug":"a"},{"slug":"b","summary":3}]})", "failed to parse Morvane search response: error decoding response body"},
      {"200 OK", R"({"results":[{"slug":"a","updatedAt":-1}]})", "failed to parse Morvane search response: error decoding response body"},
      {"200 OK", R"({"results":[{"slug":"a","updatedAt":1.5}]})", "failed to parse Morvane search response: error decoding response body"},
      {"200 OK", R"({"results":["a"]})", "failed to parse Morvane search response: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.body);
    hub_.answer(c.status, c.body);
    auto answer = search("q");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  // The instance is looked at only after a hub answer that reads.
  EXPECT_TRUE(fake_->calls().empty());
}

// Two separate bounds are tested: how much of a reply is read, and how much of an error body is
// shown.
TEST_F(HubSearchTest, ALargeReplyIsReadOnlyToEightMebibytesAndShownCut) {
  const std::string empty = R"({"results":[]})";
  // 8 << 20 is 8,388,608 bytes.
  const std::size_t limit = 8 << 20;
  std::string lines;
  // The text grows to just over 1 MiB, well within the reading limit, so it is read whole and has
  // to be shortened for display. The numbered first line and `last words` let the test recognise
  // both ends.
  for (int i = 0; lines.size() < (1 << 20); ++i) lines += "upstream trace " + std::to_string(i) + "\n";
  lines += "last words";
  // A search that unexpectedly succeeds gives a fixed text here, so the comparison fails readably
  // and `error()` is not called on a good result.
  auto search_error = [&] {
    auto answer = search("q");
    return answer ? std::string("(no error)") : answer.error();
  };

  // Trailing blanks are valid after a JSON document, so the size can be set exactly: the 14 bytes
  // of `empty` plus 8,388,594 blanks make 8,388,608, which is still accepted.
  hub_.answer("200 OK", empty + std::string(limit - empty.size(), ' '));
  EXPECT_TRUE(search("q"));

  // One blank more, 8,388,609 bytes, is over the limit, although the JSON in front is complete.
  hub_.answer("200 OK", empty + std::string(limit - empty.size() + 1, ' '));
  EXPECT_EQ(search_error(), "skill hub reply is too large");
  // An error status whose body is too large to read counts as having none.
  hub_.answer("404 Nope", std::string(10'000'000, 'x'));
  EXPECT_EQ(search_error(), "Morvane search failed with status 404 Not Found");

  hub_.answer("500 Broken", lines);
  const std::string error = search_error();
  const std::string head = "Morvane search failed with status 500 Internal Server Error. upstream trace 0\n";
  EXPECT_TRUE(error.starts_with(head)) << error.substr(0, 200);
  EXPECT_TRUE(error.ends_with("\nlast words"));
  EXPECT_NE(error.find(" bytes cut] ... "), std::string::npos);
  // The shortened text follows the fixed wording, so `head` plus the bound is an upper limit. It
  // is slightly generous, because `head` also contains the first trace line, which is part of the
  // shortened text.
  EXPECT_LE(error.size(), head.size() + kBoundedTextMaxBytes);
}

TEST_F(HubSearchTest, AnUntrustedHubOrAnUnreadableCaFileFails) {
  hub_.answer("200 OK", R"({"results":[]})");
  // The settings are copied, changed in one field and put back, so the hub's address stays as it
  // was. Without the extra CA the hub's certificate cannot be verified, and the search fails while
  // connecting.
  BuildSettings settings = build_settings();
  settings.extra_ca_file.clear();
  override_build_settings(settings);
  auto untrusted = search("q");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("failed to search Morvane: ")) << untrusted.error();

  // A CA file that cannot be read fails earlier, while the client is being built, and so has a
  // different prefix from the connection failure above.
  settings.extra_ca_file = env_.root() / "missing.pem";
  override_build_settings(settings);
  auto unreadable = search("q");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "failed to build Morvane search client: failed to read extra CA file '" +
                                    (env_.root() / "missing.pem").string() + "': No such file or directory");
  // Neither attempt got as far as a request, although the hub had a good answer ready.
  EXPECT_TRUE(hub_.requests().empty());
}

TEST_F(HubSearchTest, TheDriverTakesTheHubAndItsCaFromItsEnvironment) {
  hub_.answer("200 OK", R"({"results":[{"slug":" s1 ","displayName":" One ","summary":" x ","version":" ","updatedAt":5},{"slug":"  "}],"total":2})");
  fs::create_directories(skills_dir() / "s1");
  // The driver is a process of its own, so settings overridden in this one do not reach it; the
  // hub and its CA have to be passed as variables. The limit of 99 goes out as 50, and the blank
  // version comes back as null.
  auto run = test::run_program(
      {STUDIO_INVOKE_PATH, "search_morvane_skills_for_instance", R"({"request":{"query":" a b ","limit":99}})"}, "",
      {{"STUDIO_HUB_BASE", hub_.base()}, {"STUDIO_EXTRA_CA_FILE", hub_.ca_file().string()}});
  EXPECT_EQ(run.out,
            R"({"ok":{"query":"a b","results":[{"slug":"s1","displayName":"One","summary":"x","version":null,"updatedAtMs":5,"installed":true}]}})"
            "\n");
  auto seen = hub_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v1/search?q=a+b&limit=50");
  EXPECT_EQ(seen[0].user_agent, "tarnwick-studio/1.0.1 (+" + hub_.base() + ")");

  // The arguments are decoded before the command runs, so this needs no hub variables. The error
  // is printed as a JSON record on standard output, like a result.
  auto missing_query = test::run_program({STUDIO_INVOKE_PATH, "search_morvane_skills_for_instance", R"({"request":{}})"});
  EXPECT_EQ(missing_query.out,
            "{\"error\":\"invalid args `request` for command `search_morvane_skills_for_instance`: missing field "
            "`query`\"}\n");
}

TEST_F(HubSearchTest, TheLocalFolderTestStaysInsideTheSkillsFolder) {
  fs::create_directories(skills_dir() / "s1");
  fs::create_directories(skills_dir() / "group/inner");
  fs::create_directories(env_.home() / ".tarnwick/workspace/outside");
  fs::create_directories(env_.root() / "elsewhere");
  // The link's target lies outside the skills folder, yet the slug `linked` counts as existing.
  // What must stay inside is the slug as written, not the place a link leads to.
  fs::create_directory_symlink(env_.root() / "elsewhere", skills_dir() / "linked");
  test::write_file(skills_dir() / "plain-file", "x");
  struct Case {
    std::string slug;
    bool exists;
  };
  // A slug is trimmed and may name a nested folder. It is refused when it is blank, absolute or
  // contains `.` or `..` parts, even where the path would end at a real skill: `group/../s1` and
  // the full path of `s1` are both false. A plain file does not count either.
  const Case cases[] = {
      {"s1", true},
      {"  s1\t", true},
      {"linked", true},
      {"group/inner", true},
      {"", false},
      {"   ", false},
      {"missing", false},
      {"plain-file", false},
      {"../outside", false},
      {"group/../s1", false},
      {"..", false},
      {".", false},
      {skills_dir().string() + "/s1", false},
      {"/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    EXPECT_EQ(morvane_skill_dir_exists_on_local_disk(c.slug), c.exists);
  }
}

TEST_F(HubSearchTest, TheLocalFolderTestFollowsTheConfiguredWorkspace) {
  auto workspace = env_.folder("my-workspace");
  // The configuration file moves the workspace, and the skills folder moves with it: `s2` in the
  // new place is found, while `s1` in the default place no longer counts.
  test::write_file(env_.home() / ".tarnwick/tarnwick.json",
                   R"({"agents":{"defaults":{"workspace":")" + workspace.string() + R"("}}})");
  fs::create_directories(workspace / "skills/s2");
  fs::create_directories(skills_dir() / "s1");
  EXPECT_TRUE(morvane_skill_dir_exists_on_local_disk("s2"));
  EXPECT_FALSE(morvane_skill_dir_exists_on_local_disk("s1"));

  // The configuration is found through the home folder. Without `HOME` the answer is false, not an
  // error, although the folder of `s2` still exists.
  env_.set("HOME", std::nullopt);
  EXPECT_FALSE(morvane_skill_dir_exists_on_local_disk("s2"));
}

}  // namespace
}  // namespace studio
