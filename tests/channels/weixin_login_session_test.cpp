// The Weixin sign-in session as its lines arrive: which lines it keeps, the
// login URL it picks out, the phrases that end it, and the outcome its worker
// gives it.

#include "channels/weixin_login_session.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channels/weixin_login_settings.hpp"

namespace studio {
namespace {

using Lines = std::vector<std::string>;

// Feeds the lines in order into a fresh session and never finalises it, so what the tests read
// from it afterwards comes from the lines alone.
std::shared_ptr<WeixinInlineLoginSession> session_after(const Lines& lines) {
  auto session = std::make_shared<WeixinInlineLoginSession>();
  for (const auto& line : lines) append_weixin_inline_login_log(*session, line);
  return session;
}

// Both iterators come from one named snapshot. Two separate calls could pair the begin of one
// container with the end of another. The vector lets the log be compared directly with a case's
// list.
Lines logs_of(const WeixinInlineLoginSession& session) {
  auto state = snapshot(session);
  return {state.logs.begin(), state.logs.end()};
}

TEST(WeixinLoginSettings, ComeFromTheLoginLinkHost) {
  EXPECT_EQ(WEIXIN_LOGIN_LINK_HOST(), "login.weixin.qq.com");
  EXPECT_EQ(WEIXIN_LOGIN_DOMAIN(), "weixin.qq.com");
  EXPECT_EQ(WEIXIN_OPEN_LOGIN_HOST(), "open.weixin.qq.com");
  // The order is part of the contract, as array equality compares position by position: /q/ links
  // before the bare host, and https before http within each pair. The URL search tries the markers
  // in this order, so a reordering would change which link wins.
  EXPECT_EQ(weixin_login_link_markers(),
            (std::array<std::string, 4>{"https://login.weixin.qq.com/q/", "http://login.weixin.qq.com/q/",
                                        "https://login.weixin.qq.com", "http://login.weixin.qq.com"}));
}

TEST(WeixinLineIntake, KeepsLinesAndMovesTheStatus) {
  // One flag, finished, stands for two expectations: it is compared with the session's success
  // flag as well. A failed end has no row here, because it comes from finalisation.
  struct Case {
    const char* label;
    Lines lines;
    Lines logs;
    WeixinInlineLoginStatus status;
    std::string message;
    std::optional<std::string> login_url;
    bool finished;
  };
  // Two different links, so that a case can tell whether the stored URL is the earlier or the
  // later one.
  const std::string first = "https://login.weixin.qq.com/q/First1";
  const std::string second = "https://login.weixin.qq.com/q/Second2";
  // The message follows the latest stored line even after the status has settled. In the last case
  // the success phrase comes first and the link second: the status stays success rather than going
  // back to waiting, yet the link is still recorded because none was held before. With a link
  // already held, as in the case with First1 and Second2, the later one is ignored.
  const Case cases[] = {
      {"nothing yet", {}, {}, WeixinInlineLoginStatus::starting, "Preparing Weixin login session...", std::nullopt,
       false},
      {"blank lines are ignored, others trimmed",
       {"", "  \t", "  Preparing plugin  "},
       {"Preparing plugin"},
       WeixinInlineLoginStatus::running,
       "Preparing plugin",
       std::nullopt,
       false},
      {"a repeat right after is stored once, later again",
       {"tick", " tick ", "tock", "tick"},
       {"tick", "tock", "tick"},
       WeixinInlineLoginStatus::running,
       "tick",
       std::nullopt,
       false},
      {"a URL moves running to waiting",
       {"Starting", "Scan " + first},
       {"Starting", "Scan " + first},
       WeixinInlineLoginStatus::waiting,
       "Scan " + first,
       first,
       false},
      {"a URL in the first line goes straight to waiting",
       {"Scan " + first},
       {"Scan " + first},
       WeixinInlineLoginStatus::waiting,
       "Scan " + first,
       first,
       false},
      {"the first URL stays",
       {"Scan " + first, "Rescan " + second, "still waiting"},
       {"Scan " + first, "Rescan " + second, "still waiting"},
       WeixinInlineLoginStatus::waiting,
       "still waiting",
       first,
       false},
      {"an English success phrase in capitals ends it",
       {"Scan " + first, "LOGIN SUCCESSFUL for account 42"},
       {"Scan " + first, "LOGIN SUCCESSFUL for account 42"},
       WeixinInlineLoginStatus::success,
       "LOGIN SUCCESSFUL for account 42",
       first,
       true},
      {"a Chinese success phrase ends it", {"✅ 登录成功"}, {"✅ 登录成功"}, WeixinInlineLoginStatus::success,
       "✅ 登录成功", std::nullopt, true},
      {"lines after success still arrive but the status stays",
       {"扫码成功", "gateway restarting " + second},
       {"扫码成功", "gateway restarting " + second},
       WeixinInlineLoginStatus::success,
       "gateway restarting " + second,
       second,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs its own session, since the repeat check, the stored URL and the finished
    // flag all depend on earlier lines.
    auto session = session_after(c.lines);
    auto state = snapshot(*session);
    // For the ticks, " tick " is trimmed before it is compared with its predecessor, so it counts
    // as a repeat. The tick after tock is stored again, because the comparison looks at the line
    // just before and not at the whole log.
    EXPECT_EQ(logs_of(*session), c.logs);
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.message, c.message);
    EXPECT_EQ(state.login_url, c.login_url);
    EXPECT_EQ(state.finished, c.finished);
    EXPECT_EQ(state.success, c.finished);
  }
}

TEST(WeixinLineIntake, KeepsTheNewest300Lines) {
  auto session = std::make_shared<WeixinInlineLoginSession>();
  // The number makes each line differ from the one before. Equal neighbours would be stored once,
  // and the limit would not be reached.
  for (int i = 1; i <= 301; ++i) append_weixin_inline_login_log(*session, "line " + std::to_string(i));
  auto logs = logs_of(*session);
  // Must stop the test on a mismatch, because front() and back() on an empty vector are undefined.
  ASSERT_EQ(logs.size(), 300u);
  EXPECT_EQ(logs.front(), "line 2");
  EXPECT_EQ(logs.back(), "line 301");
  EXPECT_EQ(snapshot(*session).message, "line 301");
}

// The worker's verdict outranks the phrases. A session that a success phrase has already finished
// can still be turned into an error, and one that is still waiting can become a success without
// any phrase.
TEST(WeixinFinalisation, OverridesWhatTheLinesSet) {
  struct Case {
    const char* label;
    Lines lines;
    bool success;
    std::string message;
    WeixinInlineLoginStatus status;
  };
  const Case cases[] = {
      {"a failure after a success phrase", {"登录成功"}, false, "login process exited with code 1",
       WeixinInlineLoginStatus::error},
      {"success without a phrase", {"Scan https://login.weixin.qq.com/q/abc"}, true, "Weixin login finished.",
       WeixinInlineLoginStatus::success},
      {"failure before any line", {}, false, "remote host is required", WeixinInlineLoginStatus::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto session = session_after(c.lines);
    // Comes after all the lines, as it does when a worker ends, so that it meets whatever status
    // they left: success, waiting or starting.
    finalize_weixin_inline_login_session(*session, c.success, c.message);
    auto state = snapshot(*session);
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.success, c.success);
    EXPECT_TRUE(state.finished);
    EXPECT_EQ(state.message, c.message);
    // The closing message replaces the session's message but is not added to the log. With no
    // lines the log stays empty.
    EXPECT_EQ(logs_of(*session), c.lines);
  }
}

// The phrase may stand anywhere in the line, with a prefix, blanks or an account name around it.
TEST(WeixinSuccessSignal, EnglishInAnyCaseChineseAsWritten) {
  struct Case {
    const char* line;
    bool success;
  };
  // "logged in" alone is not enough in English and needs a form of success beside it, while the
  // Chinese 已登录 counts by itself. The near misses matter because a wrong match would finish the
  // session as a success too early.
  const Case cases[] = {
      {"Login successful", true},
      {"  [weixin] Logged In Successfully as bot  ", true},
      {"you have successfully logged in", true},
      {"Login complete.", true},
      {"LOGIN COMPLETED", true},
      {"channel login completed for tarnwick-weixin", true},
      {"Bind successful", true},
      {"binding successful", true},
      {"绑定成功", true},
      {"已登录：bot", true},
      {"已完成登录", true},
      {"扫码成功，请在手机上确认", true},
      {"login failed", false},
      {"logged in", false},
      {"登录失败", false},
      {"Waiting for scan", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_weixin_inline_login_success_signal(c.line), c.success);
  }
}

// Two searches are covered. The known login host markers come first, and then other hosts on the
// platform domain are accepted if the link looks like a login page.
TEST(WeixinLoginUrl, IsFoundAfterAMarkerOrOnThePlatformDomain) {
  struct Case {
    const char* text;
    std::optional<std::string> url;
  };
  // After a marker, the link runs until a blank, a quote, a closing bracket or the wide space
  // U+3000, and then loses trailing punctuation: "abc.;:," gives "abc". The domain search is
  // looser about brackets and keeps the '>' in "a>b". It also skips a link that is no login page
  // and goes on to the next one. The domain name elsewhere in the text does not qualify a link on
  // another host.
  const Case cases[] = {
      {"Scan https://login.weixin.qq.com/q/AbC123xyz789, then wait", "https://login.weixin.qq.com/q/AbC123xyz789"},
      {"Open https://login.weixin.qq.com/q/abc.;:,", "https://login.weixin.qq.com/q/abc"},
      {"Done at https://login.weixin.qq.com/q/abc.", "https://login.weixin.qq.com/q/abc"},
      {R"(url="https://login.weixin.qq.com/q/dq" next)", "https://login.weixin.qq.com/q/dq"},
      {"url='https://login.weixin.qq.com/q/sq'", "https://login.weixin.qq.com/q/sq"},
      {"(see https://login.weixin.qq.com/q/paren)", "https://login.weixin.qq.com/q/paren"},
      {"[https://login.weixin.qq.com/q/square]", "https://login.weixin.qq.com/q/square"},
      {"<https://login.weixin.qq.com/q/angle>", "https://login.weixin.qq.com/q/angle"},
      {"https://login.weixin.qq.com/q/wide\u3000next", "https://login.weixin.qq.com/q/wide"},
      // The markers go in order: a /q/ link over a bare host, whatever comes first.
      {"https://login.weixin.qq.com/l/bare then http://login.weixin.qq.com/q/plain",
       "http://login.weixin.qq.com/q/plain"},
      {"go to https://login.weixin.qq.com/l/bare now", "https://login.weixin.qq.com/l/bare"},
      {"go to http://login.weixin.qq.com/cgi-bin/x now", "http://login.weixin.qq.com/cgi-bin/x"},
      // Elsewhere on the domain: login pages only.
      {"auth https://open.weixin.qq.com/connect/qrconnect?appid=wx1 ok",
       "https://open.weixin.qq.com/connect/qrconnect?appid=wx1"},
      {"auth https://mp.weixin.qq.com/connect/oauth2/authorize?x=1", "https://mp.weixin.qq.com/connect/oauth2/authorize?x=1"},
      {"http://mp.weixin.qq.com/q/longer-code", "http://mp.weixin.qq.com/q/longer-code"},
      {"tag https://open.weixin.qq.com/a>b done", "https://open.weixin.qq.com/a>b"},
      {"see https://weixin.qq.com/about/info and https://mp.weixin.qq.com/q/abcdef",
       "https://mp.weixin.qq.com/q/abcdef"},
      {"short http://x.cn/q/ on weixin.qq.com", std::nullopt},
      {"weixin.qq.com before https://example.com/q/abcdefghijklmnop", std::nullopt},
      {"https://weixin.qq.com/about/us/long/page", std::nullopt},
      {"no link here", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_weixin_login_url(c.text), c.url);
  }
}

TEST(WeixinLoginUrl, WithAMarkerStartsAtItsFirstOccurrence) {
  // The marker occurs twice, and the link at the first occurrence is returned, cut before the
  // closing bracket.
  EXPECT_EQ(extract_weixin_login_url_with_marker("a https://ex.io/1) b https://ex.io/2", "https://ex.io"),
            "https://ex.io/1");
  // The marker is matched in its exact case, unlike the English success phrases.
  EXPECT_EQ(extract_weixin_login_url_with_marker("HTTPS://EX.IO/1", "https://ex.io"), std::nullopt);
  EXPECT_EQ(extract_weixin_login_url_with_marker("nothing", "https://ex.io"), std::nullopt);
}

// An id is built from the process id and the start time in milliseconds. If that number is taken,
// the session gets another, so no earlier entry is overwritten.
TEST(WeixinSessionRegistry, StartsInTheSameMillisecondGetTheirOwnIds) {
  WeixinInlineLoginSessionRegistry registry;
  auto first = std::make_shared<WeixinInlineLoginSession>();
  auto second = std::make_shared<WeixinInlineLoginSession>();
  auto third = std::make_shared<WeixinInlineLoginSession>();
  // The process id differs from run to run, so the expected prefix has to be built here.
  const std::string prefix = "weixin-inline-" + std::to_string(::getpid()) + "-";
  EXPECT_EQ(registry.register_session(first, 1000), prefix + "1000");
  // 1000 is already in use, so this start moves on to 1001. The later start at 5000 is free and
  // keeps its own time.
  EXPECT_EQ(registry.register_session(second, 1000), prefix + "1001");
  EXPECT_EQ(registry.register_session(third, 5000), prefix + "5000");
  EXPECT_EQ(registry.find(prefix + "1000"), first);
  EXPECT_EQ(registry.find(prefix + "1001"), second);
  EXPECT_EQ(registry.find(prefix + "5000"), third);
  // "100" is a leading part of "1000" and "1001", which shows that the lookup takes whole ids and
  // returns null for an unknown one.
  EXPECT_EQ(registry.find(prefix + "100"), nullptr);
}

}  // namespace
}  // namespace studio
