// The latest-version check: version numbers and their comparison, the feed's
// body, the half-hour cache with a clock of the test's own, and the query as
// a local HTTPS feed receives it.

#include "dashboard/latest_version.hpp"

#include <gtest/gtest.h>

#include "core/build_settings.hpp"
#include "dashboard/dashboard_test_support.hpp"
#include "harness/test_hub.hpp"

namespace studio {
namespace {

using namespace std::chrono_literals;
using Components = std::vector<std::uint64_t>;

// Both helpers build a successful Result. nothing() is a success that holds no version, which the
// tests keep apart from a failed query, made with fail(...).
Result<LatestRelease> found(const char* version) { return LatestRelease{version}; }
Result<LatestRelease> nothing() { return LatestRelease{}; }

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(VersionComponents, EveryRunOfDigitsInOrder) {
  struct Case {
    std::string_view text;
    Components components;
  };
  // A suffix such as beta.1 or rc1 adds its number as one more component. A run of digits too big
  // for 64 bits is dropped without ending the parse, so 1.99999999999999999999.3 gives {1, 3},
  // while 18446744073709551615, the largest 64-bit value, is still kept.
  const Case cases[] = {
      {"2026.1.5", {2026, 1, 5}},
      {"  vV1.2.3-beta.1 ", {1, 2, 3, 1}},
      {"2026.1.5 (build 42)", {2026, 1, 5, 42}},
      {"1.2.3+rc1", {1, 2, 3, 1}},
      {"v", {}},
      {"", {}},
      {"nightly", {}},
      {"1.99999999999999999999.3", {1, 3}},
      {"18446744073709551615.0", {18446744073709551615ull, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_version_components(c.text), c.components);
  }
}

// A feed that answers what the test says and counts how often it is asked.
struct FakeFeed {
  Result<LatestRelease> answer = LatestRelease{"3.0"};
  int asked = 0;
  // The returned query holds a pointer to this feed, so the feed must outlive it. It reads answer
  // when it is called, so a test can change the answer between two calls.
  ReleaseQuery query() {
    return [this] {
      ++asked;
      return answer;
    };
  }
};

// Times count from a fixed instant, so no result depends on when the test runs. A negative
// argument gives a time before that instant.
std::chrono::system_clock::time_point at(std::chrono::seconds since) {
  return std::chrono::system_clock::time_point{} + 1'700'000'000s + since;
}

TEST(LatestVersionEnrichment, ComparesTheInstalledVersionWithTheFeeds) {
  struct Case {
    const char* installed;
    LatestRelease latest;
    bool asked;
    std::optional<std::string> latest_shown;
    bool update;
  };
  // Missing components count as zero, so 1.2 equals 1.2.0. A suffix number counts as a further
  // component: 1.2.3-rc.1 is {1, 2, 3, 1} and therefore newer than 1.2.3. An installed version
  // that is blank or exactly N/A stops the check before the feed is asked. The lower-case n/a and
  // nightly do ask, and the feed's version is shown, but without digits of their own they never
  // report an update.
  const Case cases[] = {
      {"2026.1.5", "2026.1.10", true, "2026.1.10", true},
      {"1.2", "1.2.0", true, "1.2.0", false},
      {"1.2.3", "1.2.3", true, "1.2.3", false},
      {"1.3", "1.2.9", true, "1.2.9", false},
      {"1.2.3-beta.1", "1.2.3", true, "1.2.3", false},
      {"1.2.3", "1.2.3-rc.1", true, "1.2.3-rc.1", true},
      {" v2.0.1 ", "3.0", true, "3.0", true},
      {"nightly", "3.0", true, "3.0", false},
      {"n/a", "3.0", true, "3.0", false},
      {"N/A", "3.0", false, std::nullopt, false},
      {"", "3.0", false, std::nullopt, false},
      {" \t", "3.0", false, std::nullopt, false},
      {"1.0", std::nullopt, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed);
    // A new cache and feed for each case keep an earlier answer from being served here, which
    // would spoil the count of queries.
    LatestReleaseCache cache;
    FakeFeed feed{.answer = c.latest};
    LoadTarnwickDashboardOverviewResponse response;
    response.runtime_version = c.installed;
    enrich_dashboard_response_with_latest_version(response, cache, [] { return at(0s); }, feed.query());
    EXPECT_EQ(feed.asked, c.asked ? 1 : 0);
    EXPECT_EQ(response.latest_runtime_version, c.latest_shown);
    EXPECT_EQ(response.update_available, c.update);
    // The installed version goes out as it came in, blanks and leading v included; trimming serves
    // only the comparison.
    EXPECT_EQ(response.runtime_version, c.installed);
  }
}

TEST(LatestVersionEnrichment, AFailureChangesNothing) {
  LatestReleaseCache cache;
  FakeFeed feed{.answer = fail("404 Not Found")};
  LoadTarnwickDashboardOverviewResponse response;
  response.runtime_version = "1.0";
  // The fields start with values that a reset would visibly change, so the test tells "left alone"
  // from "cleared".
  response.latest_runtime_version = "0.9";
  response.update_available = true;
  enrich_dashboard_response_with_latest_version(response, cache, [] { return at(0s); }, feed.query());
  EXPECT_EQ(response.latest_runtime_version, "0.9");
  EXPECT_TRUE(response.update_available);
}

TEST(LatestReleaseCache, FreshForHalfAnHourOfTheStoringClock) {
  struct Case {
    const char* label;
    std::chrono::milliseconds later;
    bool asked_again;
  };
  // The limit itself is already stale: 1799.9 s is served from the cache, 1800 s asks again. An
  // entry stored later than the present clock reading is not trusted either, so a clock set back
  // by one second leads to a new query.
  const Case cases[] = {
      {"at once", 0s, false},
      {"1799 s later", 1799s, false},
      {"1799.9 s later", 1799s + 900ms, false},
      {"1800 s later", 1800s, true},
      {"the clock went back a second", -1s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LatestReleaseCache cache;
    FakeFeed feed;
    auto now = at(0s);
    // The clock reads now by reference, so assigning to now below moves the time the cache sees.
    const WallClock clock = [&] { return now; };
    EXPECT_EQ(cache.get(clock, feed.query()), found("3.0"));
    // The feed's answer changes before the second call, so the version returned shows whether it
    // came from the cache or from the feed.
    feed.answer = LatestRelease{"3.1"};
    now = at(0s) + c.later;
    EXPECT_EQ(cache.get(clock, feed.query()), found(c.asked_again ? "3.1" : "3.0"));
    EXPECT_EQ(feed.asked, c.asked_again ? 2 : 1);
  }
}

TEST(LatestReleaseCache, KeepsAnAbsentVersionButNoFailure) {
  LatestReleaseCache cache;
  FakeFeed feed{.answer = fail("time out")};
  const WallClock clock = [] { return at(0s); };
  // The failure is returned but not stored, so the next call asks again. That second answer, a
  // release without a version, is stored, and the third call gets it although the feed now has
  // 3.0. Hence two queries for three calls.
  EXPECT_FALSE(cache.get(clock, feed.query()));
  feed.answer = LatestRelease{};
  EXPECT_EQ(cache.get(clock, feed.query()), nothing());
  feed.answer = LatestRelease{"3.0"};
  EXPECT_EQ(cache.get(clock, feed.query()), nothing());
  EXPECT_EQ(feed.asked, 2);
}

TEST(ReleaseFeedBody, TheTagElseTheNameWithoutBlanksAndLeadingVs) {
  struct Case {
    const char* label;
    std::string body;
    Result<LatestRelease> latest;
  };
  // The limit of 256 counts characters, not bytes, and includes the leading v: v plus 255 two-byte
  // characters is 511 bytes and passes, v plus 256 digits does not. A tag that is too long gives
  // an absent version, not a failure.
  const Case cases[] = {
      {"a tag", R"({"tag_name":"v2026.1.10","name":"Release 10","draft":false})", LatestRelease{"2026.1.10"}},
      {"blanks and vV around", R"({"tag_name":"  vV3.0 "})", LatestRelease{"3.0"}},
      {"only v letters", R"({"tag_name":"vVv"})", LatestRelease{}},
      {"an empty tag wins over the name", R"({"tag_name":"","name":"v3.0"})", LatestRelease{}},
      {"a null tag gives way to the name", R"({"tag_name":null,"name":" V3.0 "})", LatestRelease{"3.0"}},
      {"no tag", R"({"name":"v3.0"})", LatestRelease{"3.0"}},
      {"an empty object", "{}", LatestRelease{}},
      {"the two-element array form", R"(["v4.1", "ignored"])", LatestRelease{"4.1"}},
      {"a tag of 256 characters", json{{"tag_name", "v" + std::string(255, '1')}}.dump(),
       LatestRelease{std::string(255, '1')}},
      {"a tag of 257 characters", json{{"tag_name", "v" + std::string(256, '1')}}.dump(), LatestRelease{}},
      {"256 characters of two bytes each", json{{"tag_name", "v" + repeated("\u00e9", 255)}}.dump(),
       LatestRelease{repeated("\u00e9", 255)}},
      {"a 10 MB tag", json{{"tag_name", "v1." + std::string(10'000'000, '2')}}.dump(), LatestRelease{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_latest_release_body(c.body), c.latest);
  }
  // These bodies are failures and not absent versions: a repeated key, a tag that is not text,
  // arrays of any length but two, a bare string, and input that is not JSON.
  const char* refused[] = {
      R"({"tag_name":"v1","tag_name":"v2"})", R"({"tag_name":3})", R"(["v1"])", R"(["v1","n","x"])", R"("v1")",
      "<html>rate limited</html>", ""};
  for (const char* body : refused) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(parse_latest_release_body(body));
  }
}

class ReleaseFeed : public testing::Test {
 protected:
  void SetUp() override {
    // The settings are kept first, because the override replaces them for code outside the fixture
    // too; TearDown puts them back so that later tests don't query this hub.
    saved_ = build_settings();
    BuildSettings settings = saved_;
    settings.release_feed_base = hub_.base();
    settings.extra_ca_file = hub_.ca_file();
    override_build_settings(settings);
  }
  void TearDown() override { override_build_settings(saved_); }

  test::TestHub hub_;
  BuildSettings saved_;
};

TEST_F(ReleaseFeed, OneGetOfTheLatestReleaseWithTheTwoHeaders) {
  hub_.answer("200 OK", R"({"tag_name":"v2.0.2"})");
  EXPECT_EQ(query_latest_runtime_release(), found("2.0.2"));
  auto requests = hub_.requests();
  ASSERT_EQ(requests.size(), 1u);
  expect_latest_release_request(requests[0]);
}

TEST_F(ReleaseFeed, AReplyOverEightMebibytesIsNotRead) {
  const std::string release = R"({"tag_name":"v9.9"})";
  // Blanks after the JSON value keep it valid, so size alone decides. The release text is 19
  // bytes, and 8388589 blanks bring the body to exactly 8388608, which is accepted; one more blank
  // makes the query fail.
  hub_.answer("200 OK", release + std::string((8 << 20) - release.size(), ' '));
  EXPECT_EQ(query_latest_runtime_release(), found("9.9"));
  hub_.answer("200 OK", release + std::string((8 << 20) - release.size() + 1, ' '));
  EXPECT_FALSE(query_latest_runtime_release());
}

TEST_F(ReleaseFeed, ErrorStatusesAndAnUntrustedCertificateFail) {
  for (const char* status : {"404 Not Found", "403 rate limit exceeded", "500 Internal Server Error", "599 Odd"}) {
    SCOPED_TRACE(status);
    // The body is a valid release each time, so only the status can make the query fail.
    hub_.answer(status, R"({"tag_name":"v9.9"})");
    EXPECT_FALSE(query_latest_runtime_release());
  }
  hub_.answer("200 OK", R"({"tag_name":"v9.9"})");
  // Same good answer, but without the hub's certificate authority in the settings, so the failure
  // comes from the certificate check.
  BuildSettings without_ca = build_settings();
  without_ca.extra_ca_file.clear();
  override_build_settings(without_ca);
  EXPECT_FALSE(query_latest_runtime_release());
}

}  // namespace
}  // namespace studio
