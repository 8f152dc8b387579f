// The process behind a Weixin sign-in: how its output is cut into session
// lines (the reader), and the local sign-in run for real on a pseudo-terminal
// against the fake runtime tool, to the outcome the worker gives the session.

#include "channels/weixin_login_process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"
#include "models/sign_in_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::eventually;

const std::string kUrl = "https://login.weixin.qq.com/q/AbC123xyz789";

// The lines are copied out of one snapshot, so a worker that is still adding to the session cannot
// change the list being compared.
Lines logs_of(const WeixinInlineLoginSession& session) {
  auto state = snapshot(session);
  return {state.logs.begin(), state.logs.end()};
}

// A success phrase finishes a session before the worker gives its outcome.
bool worker_done(const WeixinInlineLoginSession& session) {
  auto state = snapshot(session);
  // After a success phrase the session is already finished with status success, so that alone
  // proves nothing. An error or the exact closing message shows that the process has ended and its
  // exit code was weighed.
  return state.finished &&
         (state.status == WeixinInlineLoginStatus::error || state.message == "Weixin login finished.");
}

TEST(WeixinLoginOutputReader, CutsPiecesIntoLinesAndSpotsTheUrlEarly) {
  // For one step, sent holds what feed returned, followed by what paused returned if the output
  // pauses there.
  struct Step {
    std::string piece;
    Lines sent;
    bool then_pause = false;  // the output pauses after the piece
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    // What finish returns once no more output comes: the unended text, if there is some.
    Lines at_end;
  };
  // Each of these characters takes three bytes in UTF-8, so a cut after four bytes splits the
  // second one.
  const std::string chinese = "登录成功";
  // A URL goes out alone as soon as a character that cannot belong to it follows, or the output
  // pauses; its whole line follows at the line end. In the second case "Ab", "C123" and "..." are
  // held back because each could be part of a longer URL. The space then settles it, and the
  // trailing dots are left off. After a pause has given out "q/Ab", the longer "q/AbC123" counts
  // as the same URL and is not sent alone.
  const Case cases[] = {
      {"a URL before its line ends, then the line",
       {{"Scan " + kUrl.substr(0, 20), {}},
        {kUrl.substr(20) + " ", {kUrl}},
        {"then wait", {}},
        {"\n", {"Scan " + kUrl + " then wait"}}},
       {}},
      {"a URL cut by the end of a piece waits for its end",
       {{"Scan https://login.weixin.qq.com/q/Ab", {}},
        {"C123", {}},
        {"...", {}},
        {" ok", {"https://login.weixin.qq.com/q/AbC123"}},
        {"\n", {"Scan https://login.weixin.qq.com/q/AbC123... ok"}}},
       {}},
      {"a URL at the very end of the output still arrives with its line",
       {{"Scan " + kUrl, {}}},
       {"Scan " + kUrl}},
      {"a URL at the end of the output is taken when the output pauses",
       {{"Scan: " + kUrl, {kUrl}, true}, {"\n", {"Scan: " + kUrl}, true}},
       {}},
      {"a pause after a URL already sent sends nothing",
       {{"Scan " + kUrl + " then", {kUrl}, true}, {" wait", {}, true}, {"\n", {"Scan " + kUrl + " then wait"}}},
       {}},
      {"a longer form of a URL taken at a pause is not taken again",
       {{"Scan https://login.weixin.qq.com/q/Ab", {"https://login.weixin.qq.com/q/Ab"}, true},
        {"C123 ok\n", {"Scan https://login.weixin.qq.com/q/AbC123 ok"}}},
       {}},
      {"a different URL after one taken at a pause is taken",
       {{"Scan " + kUrl, {kUrl}, true},
        {"\n", {"Scan " + kUrl}},
        {"or https://login.weixin.qq.com/q/Other9 ", {"https://login.weixin.qq.com/q/Other9"}}},
       {"or https://login.weixin.qq.com/q/Other9"}},
      {"a URL already sent is not sent alone again",
       {{kUrl + "\n", {kUrl, kUrl}}, {"again " + kUrl + "\n", {"again " + kUrl}}},
       {}},
      {"carriage returns and line feeds both end lines",
       {{"one\r\ntwo\rthree\n\r\n  \nfour", {"one", "two", "three"}}},
       {"four"}},
      {"colour codes are removed", {{"\x1b[32mready\x1b[0m\n", {"ready"}}}, {}},
      {"a character split between pieces stays whole",
       {{chinese.substr(0, 4), {}}, {chinese.substr(4) + "\n", {chinese}}},
       {}},
      {"an unended text past 65,536 bytes is dropped",
       {{std::string(65537, 'x'), {}}, {"tail\n", {"tail"}}},
       {}},
      {"an unended text of 65,536 bytes is kept",
       {{std::string(65536, 'y'), {}}, {"\n", {std::string(65536, 'y')}}},
       {}},
      {"the last line without a line end", {{"last words", {}}}, {"last words"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The reader remembers unended text and URLs already sent, so each case needs its own.
    WeixinLoginOutputReader reader;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("piece " + std::to_string(i));
      auto sent = reader.feed(c.steps[i].piece);
      // The pause comes after the piece has been fed, and its lines go behind those of the piece,
      // in the order a session would get them.
      if (c.steps[i].then_pause) std::ranges::move(reader.paused(), std::back_inserter(sent));
      EXPECT_EQ(sent, c.steps[i].sent);
    }
    EXPECT_EQ(reader.finish(), c.at_end);
  }
}

class WeixinLoginProcessTest : public test::FakeTarnwickTest {
 protected:
  // Runs the local sign-in as the start command does and waits for its outcome.
  std::shared_ptr<WeixinInlineLoginSession> sign_in() {
    auto session = std::make_shared<WeixinInlineLoginSession>();
    // An empty first argument selects the sign-in on this machine. The call returns while the
    // sign-in is still running, which is why the wait follows.
    auto started = spawn_weixin_inline_login_session(std::nullopt, session);
    // The streamed part is evaluated only when the check fails, so error() is not asked of a
    // successful result. These checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(started.has_value()) << started.error();
    EXPECT_TRUE(eventually([&] { return worker_done(*session); }));
    return session;
  }

  // Temporary files for a spec to remove.
  std::vector<fs::path> cleanup_files() {
    // The files are made anew at each call, since a run that uses them as cleanup paths deletes
    // them.
    std::vector<fs::path> files{env_.tmp() / "tarnwick-studio-key-1.pem", env_.tmp() / "tarnwick-studio-pass-1.txt"};
    for (const auto& file : files) test::write_file(file, "secret", fs::perms(0600));
    return files;
  }
};

TEST_F(WeixinLoginProcessTest, TheToolsOutcomeBecomesTheSessionsOutcome) {
  struct Case {
    const char* label;
    // Shell lines for the fake tool to run. Without an exit line of their own they end with code
    // 0.
    std::string run;
    WeixinInlineLoginStatus status;
    std::string message;
    Lines logs;
  };
  // The exit code has the last word: code 0 is a success even without a phrase, and code 1 turns a
  // success already announced into an error. A process killed by a signal has no exit code, hence
  // "unknown".
  const Case cases[] = {
      {"exit 0 without a success phrase", "echo 'Scan " + kUrl + "'\n", WeixinInlineLoginStatus::success,
       "Weixin login finished.", {kUrl, "Scan " + kUrl}},
      {"exit 3", "echo 'Preparing'\nexit 3\n", WeixinInlineLoginStatus::error, "login process exited with code 3",
       {"Preparing"}},
      {"a success phrase, then exit 1", "echo '登录成功'\nexit 1\n", WeixinInlineLoginStatus::error,
       "login process exited with code 1", {"登录成功"}},
      {"ended by a signal", "echo 'bye'\nkill -KILL $$\n", WeixinInlineLoginStatus::error,
       "login process exited with code unknown", {"bye"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_->answer_default({.run = c.run});
    auto session = sign_in();
    auto state = snapshot(*session);
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.message, c.message);
    EXPECT_EQ(state.success, c.status == WeixinInlineLoginStatus::success);
    // The first case logs the URL twice, once alone and once within its line.
    EXPECT_EQ(logs_of(*session), c.logs);
  }
  const std::vector<std::string> args{"channels", "login", "--channel", "tarnwick-weixin", "--verbose"};
  // The fake keeps its calls across the cases, so four cases leave four equal entries.
  EXPECT_EQ(fake_->calls(), std::vector<std::vector<std::string>>(4, args));
}

TEST_F(WeixinLoginProcessTest, TheToolRunsOnATerminalWithItsSearchPath) {
  // A login shell rebuilds PATH from the system profile; the line puts the
  // tool's folder back, so a tool written for node finds what sits beside it.
  fake_->answer_default({.run = "echo \"term=$TERM color=$NO_COLOR\"\n"
                                "[ -t 0 ] && [ -t 1 ] && echo 'on a terminal'\n"
                                "echo 'to standard error' >&2\n"
                                "case \":$PATH:\" in *\":" +
                                bin_.string() + ":\"*) echo 'tool folder on PATH';; esac\n"});
  auto session = sign_in();
  // Standard error shares the terminal with standard output, so its line arrives in its place and
  // the list can be compared unsorted.
  EXPECT_EQ(logs_of(*session),
            (Lines{"term=xterm color=1", "on a terminal", "to standard error", "tool folder on PATH"}));
  EXPECT_EQ(snapshot(*session).status, WeixinInlineLoginStatus::success);
}

TEST_F(WeixinLoginProcessTest, AUrlWithoutALineEndReachesTheSessionAtOnce) {
  // The tool waits until this file exists, which lets the test look at the session while the
  // process is still running.
  const auto go = env_.root() / "go";
  // The space after the URL marks its end, so the reader can send it before the line is complete
  // and without waiting for a pause.
  fake_->answer_default({.run = "printf 'Scan " + kUrl + " '\n"
                                "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done\n"
                                "printf 'now\\n'\n"});
  // The session is started by hand here, since sign_in() returns only after the outcome and this
  // tool does not end before the go file exists.
  auto session = std::make_shared<WeixinInlineLoginSession>();
  ASSERT_TRUE(spawn_weixin_inline_login_session(std::nullopt, session).has_value());
  ASSERT_TRUE(eventually([&] { return snapshot(*session).login_url.has_value(); }));
  auto state = snapshot(*session);
  EXPECT_EQ(state.login_url, kUrl);
  EXPECT_EQ(state.status, WeixinInlineLoginStatus::waiting);
  EXPECT_FALSE(state.finished);
  EXPECT_EQ(logs_of(*session), Lines{kUrl});

  test::write_file(go, "");
  ASSERT_TRUE(eventually([&] { return worker_done(*session); }));
  // The text before and after the wait is joined into one line, and the URL is not sent alone a
  // second time.
  EXPECT_EQ(logs_of(*session), (Lines{kUrl, "Scan " + kUrl + " now"}));
  EXPECT_EQ(snapshot(*session).message, "Weixin login finished.");
}

TEST_F(WeixinLoginProcessTest, AUrlEndingTheOutputIsTakenOnceTheOutputPauses) {
  // The process prints its output in one write and waits; the URL ends it.
  const std::string scan = "\nScan " + kUrl;
  // The URL has 42 bytes and scan has 48, so the filler is 2,000 bytes and the whole output
  // exactly 2,048. A read that fills its buffer does not tell whether more will follow, and the
  // pause must still be noticed.
  const std::string filler(2048 - scan.size(), 'x');
  struct Case {
    const char* label;
    std::string output;
    // Lines that the session gets ahead of the URL.
    Lines before;
  };
  const Case cases[] = {
      {"a short read", "Scan " + kUrl, {}},
      {"a full read of 2,048 bytes", filler + scan, {filler}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto output = env_.root() / "output";
    const auto go = env_.root() / "go";
    test::write_file(output, c.output);
    // A go file left by the case before would let the process end its line at once, with no pause
    // to test.
    fs::remove(go);
    // With bash -c the arguments after the script start at $0, so $0 is the output file and $1 the
    // go file. The final echo supplies the missing line end.
    SpawnedProcessSpec spec{.program = "/bin/bash",
                            .args = {"-c", "cat \"$0\"; while [ ! -e \"$1\" ]; do sleep 0.05; done; echo",
                                     output.string(), go.string()},
                            .cleanup_paths = {}};
    auto session = std::make_shared<WeixinInlineLoginSession>();
    // The run blocks until the process ends, and the process waits for a file that this test
    // creates, so it needs a thread of its own.
    std::thread run([&] { EXPECT_TRUE(run_weixin_inline_login_process(spec, WeixinLoginOutput::pipes, session).has_value()); });
    // This is EXPECT and not ASSERT: returning early would destroy a thread that has not been
    // joined, which ends the whole test program, and the go file would never be written.
    EXPECT_TRUE(eventually([&] { return snapshot(*session).login_url.has_value(); }));
    EXPECT_EQ(snapshot(*session).login_url, kUrl);
    test::write_file(go, "");
    run.join();
    Lines logs = c.before;
    logs.insert(logs.end(), {kUrl, "Scan " + kUrl});
    EXPECT_EQ(logs_of(*session), logs);
  }
}

TEST_F(WeixinLoginProcessTest, WithoutTheToolTheLocalSpecCannotBeMade) {
  env_.set("PATH", "/usr/bin:/bin");
  // The tool is deleted as well as left off PATH, so another way of looking into its folder finds
  // nothing either. The test also needs a machine without a tarnwick in /usr/bin or /bin.
  fs::remove(bin_ / "tarnwick");
  auto spec = build_local_weixin_inline_login_process_spec(weixin_inline_login_args());
  ASSERT_FALSE(spec.has_value());
  EXPECT_EQ(spec.error(),
            "failed to locate local tarnwick binary. The packaged app may not inherit your shell PATH; please ensure "
            "Tarnwick is installed in a standard location such as /opt/homebrew/bin or /usr/local/bin.");
}

// Gives this process a standard input with something to read while it lives.
class TypedInput {
 public:
  // The write end is closed once the text is in, so a reader gets the text and then the end of
  // input. Nothing reads during the write, so the text has to fit into the pipe's buffer.
  explicit TypedInput(const std::string& text) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("write");
    ::close(fds[1]);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  // Putting the saved descriptor back also closes the pipe's read end, which by then is held only
  // as standard input.
  ~TypedInput() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  // A duplicate of the original standard input, owned by this object until the destructor restores
  // it.
  int saved_ = -1;
};

TEST_F(WeixinLoginProcessTest, APipedProcessReadsNoInputAndLeavesNoTemporaryFiles) {
  // ssh -tt would take the application's input (the driver's own calls).
  TypedInput input("meant for the application\n");
  auto files = cleanup_files();
  // The read fails at once if the process gets an empty input. If it inherited this program's
  // input instead, it would log "read: meant for the application".
  SpawnedProcessSpec spec{.program = "/bin/bash",
                          .args = {"-c",
                                   "if IFS= read -r line; then echo \"read: $line\"; else echo 'no input'; fi\n"
                                   "[ -t 1 ] || echo 'output on a pipe'\n"
                                   "echo 'error side' >&2\n"
                                   "exit 4"},
                          .cleanup_paths = files};
  auto session = std::make_shared<WeixinInlineLoginSession>();
  auto run = run_weixin_inline_login_process(spec, WeixinLoginOutput::pipes, session);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), "login process exited with code 4");
  auto logs = logs_of(*session);
  // Output and errors come through separate pipes, so the order in which their lines arrive is not
  // fixed.
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs, (Lines{"error side", "no input", "output on a pipe"}));
  // The files must be gone although the process failed.
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(WeixinLoginProcessTest, AProgramThatCannotStartFailsAndLeavesNoTemporaryFiles) {
  // Both ways of starting a process must report the same error text and remove the files, even
  // though no program ever ran.
  for (auto output : {WeixinLoginOutput::terminal, WeixinLoginOutput::pipes}) {
    SCOPED_TRACE(output == WeixinLoginOutput::terminal ? "terminal" : "pipes");
    auto files = cleanup_files();
    SpawnedProcessSpec spec{.program = "/nonexistent/login-tool", .args = {}, .cleanup_paths = files};
    auto session = std::make_shared<WeixinInlineLoginSession>();
    auto run = run_weixin_inline_login_process(spec, output, session);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(),
              "failed to start login process '/nonexistent/login-tool': No such file or directory (os error 2)");
    for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  }
}

}  // namespace
}  // namespace studio
