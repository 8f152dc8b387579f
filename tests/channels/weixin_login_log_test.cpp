// The runtime's log files as the Weixin sign-in reads them: which file is
// current, which of its new lines reach a session, and the tailer that reads
// it while the sign-in waits for its URL. Times are set with `touch -d`.

#include "channels/weixin_login_log.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Giving a file to this id takes the rights of root, so the ownership test asserts that each chown
// succeeded.
constexpr uid_t kOtherUser = 65534;  // nobody

// The ASSERT leaves only this helper, not the test that called it: after a failed touch the test
// goes on with the failure recorded and the file's time unchanged.
void touch(const fs::path& path, const std::string& when) {
  auto touched = test::run_program({"touch", "-d", when, path.string()});
  ASSERT_EQ(touched.status, 0) << touched.err;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a test refreshes the session. Appending leaves the earlier bytes, and with them the
// session's offset, valid.
void append(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Both ends of the range come from one held snapshot; two calls to snapshot would pair iterators
// of different copies.
Lines logs_of(const WeixinInlineLoginSession& session) {
  auto state = snapshot(session);
  return {state.logs.begin(), state.logs.end()};
}

class WeixinLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // TMP and TEMP are fallbacks behind TMPDIR. Clearing them keeps folders named by the machine's
    // own environment out of the lookup.
    env_.set("TMP", std::nullopt);
    env_.set("TEMP", std::nullopt);
    logs_ = env_.tmp() / "tarnwick";
    fs::create_directories(logs_);
  }

  // A session that starts where sign-ins start: at the current log's end.
  std::shared_ptr<WeixinInlineLoginSession> new_session() {
    auto session = std::make_shared<WeixinInlineLoginSession>();
    // The size is empty when no log exists yet. The offset then stays empty too, and the first
    // refresh that finds a file reads it from its start.
    session->state.log_offset = current_tarnwick_log_size();
    return session;
  }

  test::ScratchEnvironment env_;
  fs::path logs_;
};

// The three decoys carry later times than both real candidates, so a name filter that let one
// through would choose it. A name must have both the "tarnwick-" start and the ".log" end to
// compete.
TEST_F(WeixinLogTest, TheCurrentFileIsTheNewestLogInTheTemporaryFolder) {
  test::write_file(logs_ / "tarnwick-1.log", "one\n");
  test::write_file(logs_ / "tarnwick-2.log", "two\n");
  test::write_file(logs_ / "tarnwick-3.txt", "not a log\n");
  test::write_file(logs_ / "gateway-4.log", "not ours\n");
  test::write_file(logs_ / "tarnwick.log", "no dash\n");
  // The lower number gets the later time, which shows that the modification time decides and not
  // the name.
  touch(logs_ / "tarnwick-1.log", "2026-03-01 10:00:00");
  touch(logs_ / "tarnwick-2.log", "2026-03-01 09:00:00");
  touch(logs_ / "tarnwick-3.txt", "2026-03-02 10:00:00");
  touch(logs_ / "gateway-4.log", "2026-03-02 10:00:00");
  touch(logs_ / "tarnwick.log", "2026-03-02 10:00:00");
  EXPECT_EQ(resolve_current_tarnwick_log_path(), logs_ / "tarnwick-1.log");
  EXPECT_EQ(current_tarnwick_log_size(), 4u);

  // Half a second later than tarnwick-1.log is enough to win. Times cut to whole seconds would
  // make this a tie.
  touch(logs_ / "tarnwick-2.log", "2026-03-01 10:00:00.5");
  EXPECT_EQ(resolve_current_tarnwick_log_path(), logs_ / "tarnwick-2.log");
}

TEST_F(WeixinLogTest, EqualTimesKeepTheOrderOfTheListing) {
  for (const char* name : {"tarnwick-a.log", "tarnwick-b.log", "tarnwick-c.log"}) {
    test::write_file(logs_ / name, "x\n");
    touch(logs_ / name, "2026-03-01 10:00:00");
  }
  fs::path first_listed;
  // The order of a directory listing is not specified, so the expected winner is taken from a
  // listing of the same unchanged folder instead of from the names. On a tie the first entry
  // listed stays the choice.
  for (const auto& entry : fs::directory_iterator(logs_)) {
    first_listed = entry.path();
    break;
  }
  EXPECT_EQ(resolve_current_tarnwick_log_path(), first_listed);
}

TEST_F(WeixinLogTest, TheTemporaryFolderComesFromTmpdirThenTmpThenTemp) {
  auto other = env_.folder("other");
  auto third = env_.folder("third");
  test::write_file(logs_ / "tarnwick-1.log", "tmpdir\n");
  test::write_file(other / "tarnwick" / "tarnwick-1.log", "tmp\n");
  test::write_file(third / "tarnwick" / "tarnwick-1.log", "temp\n");
  // All three folders hold a log from the start. Taking away one variable at a time then shows
  // which folder is next in line, and that a variable of lower rank does not win while a higher
  // one is set.
  env_.set("TMP", other.string());
  env_.set("TEMP", third.string());
  EXPECT_EQ(resolve_current_tarnwick_log_path(), logs_ / "tarnwick-1.log");
  env_.set("TMPDIR", std::nullopt);
  EXPECT_EQ(resolve_current_tarnwick_log_path(), other / "tarnwick" / "tarnwick-1.log");
  env_.set("TMP", std::nullopt);
  EXPECT_EQ(resolve_current_tarnwick_log_path(), third / "tarnwick" / "tarnwick-1.log");
}

TEST_F(WeixinLogTest, OnlyTheUsersOwnFolderAndFilesCount) {
  // Another user of a shared /tmp could make the folder or its files and
  // feed a sign-in a login link of their own.
  auto real = env_.folder("elsewhere");
  // The target folder and its file belong to the user running the test, so the link itself is the
  // only ground for refusing them.
  test::write_file(real / "tarnwick-1.log", "tarnwick-weixin planted\n");
  fs::remove_all(logs_);
  fs::create_directory_symlink(real, logs_);
  EXPECT_EQ(resolve_current_tarnwick_log_path(), std::nullopt) << "a link in place of the folder";

  fs::remove(logs_);
  fs::create_directory(logs_);
  test::write_file(logs_ / "tarnwick-1.log", "tarnwick-weixin planted\n");
  // The chown does not reach into the folder: the log inside still has the right owner, and the
  // folder's owner alone makes the lookup give nothing.
  ASSERT_EQ(::chown(logs_.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(resolve_current_tarnwick_log_path(), std::nullopt) << "another user's folder";
  EXPECT_EQ(current_tarnwick_log_size(), std::nullopt);

  ASSERT_EQ(::chown(logs_.c_str(), ::geteuid(), ::getegid()), 0);
  test::write_file(logs_ / "tarnwick-2.log", "tarnwick-weixin planted https://login.weixin.qq.com/q/Evil0000\n");
  touch(logs_ / "tarnwick-1.log", "2026-03-01 09:00:00");
  touch(logs_ / "tarnwick-2.log", "2026-03-01 10:00:00");
  // A change of owner leaves the modification time as it was, so this file is still the newest and
  // must lose on its owner.
  ASSERT_EQ(::chown((logs_ / "tarnwick-2.log").c_str(), kOtherUser, kOtherUser), 0);
  // The link belongs to the user although its target does not, so a check of the link's owner
  // alone would accept it.
  fs::create_symlink(logs_ / "tarnwick-2.log", logs_ / "tarnwick-3.log");
  EXPECT_EQ(resolve_current_tarnwick_log_path(), logs_ / "tarnwick-1.log");

  // This session has no offset, so it reads the whole current file. Had either of the newer
  // entries been chosen, its URL would show up in the session.
  auto session = std::make_shared<WeixinInlineLoginSession>();
  refresh_weixin_inline_login_session_from_log(session);
  EXPECT_EQ(logs_of(*session), Lines{"tarnwick-weixin planted"});
  EXPECT_EQ(snapshot(*session).login_url, std::nullopt);
}

TEST_F(WeixinLogTest, ARefreshFeedsOnlyNewSignInLines) {
  const auto log = logs_ / "tarnwick-2.log";
  test::write_file(log, "tarnwick-weixin old\n");
  auto session = new_session();
  EXPECT_EQ(snapshot(*session).log_offset, 20u);

  // Of these nine lines six are kept. The heartbeat, the blank line and the /about page fail the
  // filter, and the kept lines lose their carriage return and outer spaces.
  append(log,
         "[gateway] tarnwick-weixin: qr ready\r\n"
         "[gateway] heartbeat\n"
         "   \n"
         "  [plugin] open https://login.weixin.qq.com/q/LogUrl123 to sign in  \n"
         "[http] GET https://weixin.qq.com/q/abc\n"
         "[http] GET https://open.weixin.qq.com/connect\n"
         "[http] GET https://weixin.qq.com/about\n"
         "[bot] Login successful\n"
         "[bot] half a line about tarnwick-weixin");
  // The expected offset is the full size, with the unended last line counted in.
  const auto length = fs::file_size(log);
  refresh_weixin_inline_login_session_from_log(session);
  auto state = snapshot(*session);
  EXPECT_EQ(logs_of(*session), (Lines{"[gateway] tarnwick-weixin: qr ready",
                                      "[plugin] open https://login.weixin.qq.com/q/LogUrl123 to sign in",
                                      "[http] GET https://weixin.qq.com/q/abc",
                                      "[http] GET https://open.weixin.qq.com/connect", "[bot] Login successful",
                                      "[bot] half a line about tarnwick-weixin"}));
  // The first URL stays: the two later Weixin addresses in the same read are logged but do not
  // replace it.
  EXPECT_EQ(state.login_url, "https://login.weixin.qq.com/q/LogUrl123");
  // The success phrase finishes the session in the middle of the read, yet the line after it from
  // the same read is still logged.
  EXPECT_EQ(state.status, WeixinInlineLoginStatus::success);
  EXPECT_EQ(state.log_offset, length);

  // Finished: later lines no longer reach it.
  append(log, "\n[gateway] tarnwick-weixin: restarted\n");
  refresh_weixin_inline_login_session_from_log(session);
  EXPECT_EQ(snapshot(*session).logs.size(), 6u);
  EXPECT_EQ(snapshot(*session).log_offset, length);
}

TEST_F(WeixinLogTest, AHalfWrittenLineIsReadAgainWithTheNextRefresh) {
  const auto log = logs_ / "tarnwick-1.log";
  // An empty file gives an offset of 0, which differs from the empty offset of a missing file.
  test::write_file(log, "");
  auto session = new_session();
  append(log, "[gateway] tarnwick-weixin: waiting");
  refresh_weixin_inline_login_session_from_log(session);
  // The first refresh took 34 bytes as a whole line. The second starts at byte 34 and sees " for
  // scan", which names nothing the filter looks for and is dropped, then the full "scanned" line.
  append(log, " for scan\n[gateway] tarnwick-weixin: scanned\n");
  refresh_weixin_inline_login_session_from_log(session);
  // The offset moved past the half line: only the new bytes are read.
  EXPECT_EQ(logs_of(*session), (Lines{"[gateway] tarnwick-weixin: waiting", "[gateway] tarnwick-weixin: scanned"}));
  // The message follows the latest kept line. With neither a URL nor a success phrase seen, the
  // status stays at running.
  EXPECT_EQ(snapshot(*session).message, "[gateway] tarnwick-weixin: scanned");
  EXPECT_EQ(snapshot(*session).status, WeixinInlineLoginStatus::running);
}

TEST_F(WeixinLogTest, WithoutALogFileAtStartTheFirstRefreshReadsAll) {
  test::write_file(logs_ / "notes.txt", "tarnwick-weixin\n");
  auto session = new_session();
  EXPECT_EQ(snapshot(*session).log_offset, std::nullopt);
  // A refresh that finds no current file changes nothing and must not spoil the full read that
  // comes later.
  refresh_weixin_inline_login_session_from_log(session);
  EXPECT_TRUE(logs_of(*session).empty());

  test::write_file(logs_ / "tarnwick-9.log", "tarnwick-weixin first\ntarnwick-weixin second\n");
  refresh_weixin_inline_login_session_from_log(session);
  EXPECT_EQ(logs_of(*session), (Lines{"tarnwick-weixin first", "tarnwick-weixin second"}));
}

TEST_F(WeixinLogTest, ANewShorterCurrentFileIsReadFromItsEnd) {
  test::write_file(logs_ / "tarnwick-1.log", std::string(100, 'x') + "\n");
  touch(logs_ / "tarnwick-1.log", "2026-03-01 09:00:00");
  auto session = new_session();
  // This file keeps the time of its writing, which has to be later than the time set above for it
  // to become the current one.
  test::write_file(logs_ / "tarnwick-2.log", "tarnwick-weixin short\n");
  refresh_weixin_inline_login_session_from_log(session);
  EXPECT_TRUE(logs_of(*session).empty());
  // The old offset is 101, past the 22 bytes of the new file. It is moved back to the new end and
  // not to 0, so the line already there is skipped and only later ones arrive.
  EXPECT_EQ(snapshot(*session).log_offset, 22u);
  append(logs_ / "tarnwick-2.log", "tarnwick-weixin next\n");
  refresh_weixin_inline_login_session_from_log(session);
  EXPECT_EQ(logs_of(*session), Lines{"tarnwick-weixin next"});
}

TEST_F(WeixinLogTest, BytesThatAreNotUtf8StopTheRefreshWithoutAChange) {
  const auto log = logs_ / "tarnwick-1.log";
  test::write_file(log, "");
  auto session = new_session();
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. They hold back the whole read, the good
  // line before them included, and the offset stays at 0.
  append(log, "tarnwick-weixin good\ntarnwick-weixin bad \xff\xfe\n");
  refresh_weixin_inline_login_session_from_log(session);
  EXPECT_TRUE(logs_of(*session).empty());
  EXPECT_EQ(snapshot(*session).log_offset, 0u);
}

TEST(WeixinLogLine, NamesThePluginALoginPageOrASuccess) {
  struct Case {
    const char* line;
    bool kept;
  };
  // The plugin's name must match in its exact case, while a success phrase also counts in
  // capitals. A weixin.qq.com address needs the /q/ path to be kept.
  const Case cases[] = {
      {"[gateway] tarnwick-weixin: qr ready", true},
      {"open login.weixin.qq.com", true},
      {"https://weixin.qq.com/q/abc", true},
      {"https://open.weixin.qq.com/", true},
      {"已完成登录", true},
      {"LOGIN COMPLETE", true},
      {"[gateway] Tarnwick-Weixin: upper case", false},
      {"https://weixin.qq.com/about", false},
      {"[gateway] heartbeat", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_weixin_inline_login_log_line(c.line), c.kept);
  }
}

TEST_F(WeixinLogTest, TheTailerEndsOnceTheLogGivesTheUrl) {
  const auto log = logs_ / "tarnwick-1.log";
  test::write_file(log, "");
  auto session = new_session();
  WeixinLoginStopFlag stop;
  std::thread tailer([&] { run_weixin_inline_login_log_tailer(stop, session, std::chrono::milliseconds(10)); });
  // It does not matter whether the tailer has looked at the file yet: the bytes lie past offset 0,
  // so its first or a later look finds them.
  append(log, "[gateway] heartbeat\n[plugin] tarnwick-weixin: scan https://login.weixin.qq.com/q/Tail42\n");
  tailer.join();  // ends by itself
  auto state = snapshot(*session);
  EXPECT_EQ(state.login_url, "https://login.weixin.qq.com/q/Tail42");
  EXPECT_EQ(state.status, WeixinInlineLoginStatus::waiting);
  // The tailer ends by returning and leaves the flag, which its caller owns, unset.
  EXPECT_FALSE(stop.is_set());
}

TEST_F(WeixinLogTest, TheTailerEndsWhenStoppedOrFinished) {
  auto session = new_session();
  WeixinLoginStopFlag stop;
  // No log file exists and the session is unfinished, so only the flag can end this tailer. The
  // flag may be set before the thread reaches its wait, and that must end it as well.
  std::thread waiting([&] { run_weixin_inline_login_log_tailer(stop, session, std::chrono::hours(1)); });
  stop.set();
  waiting.join();  // does not sleep out the hour

  WeixinLoginStopFlag never;
  // The session is finished before the tailer starts and its flag is never set, so the join
  // returns only if the tailer checks for a finished session.
  finalize_weixin_inline_login_session(*session, false, "login process exited with code 1");
  std::thread finished([&] { run_weixin_inline_login_log_tailer(never, session, std::chrono::milliseconds(10)); });
  finished.join();
}

}  // namespace
}  // namespace studio
