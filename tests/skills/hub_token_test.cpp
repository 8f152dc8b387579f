// The hub token on this machine: finding it in the hub tool's configuration
// files, the status that the tool's `whoami` completes, and the save through
// the tool's own sign-in (the tool installed first by a fake npm when missing).

#include "skills/hub_token.hpp"

#include <gtest/gtest.h>

#include "harness/fake_tarnwick.hpp"
#include "harness/process.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

std::string status_json(const LoadMorvaneTokenStatusResponse& status) { return encode(status).dump(); }

// These are the rules for picking a token out of a document whose shape is not fixed; the status
// and its message rest on them.
TEST(MorvaneTokenInFile, TakesTheFirstNonEmptyStringDepthFirst) {
  struct Case {
    const char* label;
    const char* text;
    std::optional<std::string> token;
  };
  // Within an object the token-named members come first, in a fixed order whatever the order in
  // the text: `token` wins over the rest, and `apiToken` over `authToken`. The other members
  // follow by ascending key, each searched to the bottom before the next. In
  // `{"a":"first","b":{"token":"t"}}` no member at the top is token-named, so `a` is visited
  // before `b` and `first` wins over the real token. Blank strings, numbers, booleans and null are
  // passed over, and text that does not parse gives nothing.
  const Case cases[] = {
      {"blank text", "  \n", std::nullopt},
      {"not JSON or JSON5", "{token: ", std::nullopt},
      {"plain token member", R"({"token":" t1 "})", "t1"},
      {"a string document", R"(" bare ")", "bare"},
      {"token-named members in their order", R"({"authToken":"d","accessToken":"c","apiToken":"b","token":"a"})", "a"},
      {"a blank token member gives way", R"({"token":"  ","authToken":"d","apiToken":"b"})", "b"},
      {"a token member without a string", R"({"token":{"x":1},"apiToken":"b"})", "b"},
      {"a token member holding an object", R"({"token":{"deep":"inner"},"apiToken":"b"})", "inner"},
      {"other members in ascending key order", R"({"zeta":"z","alpha":{"n":1},"beta":"b"})", "b"},
      {"other string before a token member further down", R"({"a":"first","b":{"token":"t"}})", "first"},
      {"token-named member inside, no string outside", R"({"a":1,"profile":{"apiToken":" t1 "}})", "t1"},
      {"arrays in order", R"({"list":[null, 3, [" "], ["x", "y"]]})", "x"},
      {"numbers, booleans and null give nothing", R"({"token":5,"a":true,"b":null,"c":[1.5]})", std::nullopt},
      {"JSON5", "// saved by the tool\n{profile: {token: 'j5',},}", "j5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_saved_morvane_token(c.text), c.token);
  }
}

TEST(MorvaneAccountLabel, IsTheFirstNonEmptyLine) {
  struct Case {
    const char* output;
    std::optional<std::string> label;
  };
  // Colour codes and the carriage return go before a line is judged, so `bob` comes out bare.
  // Output with nothing but blanks gives no label, not an empty one.
  const Case cases[] = {
      {"\n  alice \nx\n", "alice"},
      {"\x1b[32mbob\x1b[0m\r\nother", "bob"},
      {"  \n\t\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(extract_morvane_account_label(c.output), c.label);
  }
}

// Keeps the tests away from the developer's own setup. The search path holds the scratch `bin` and
// the system folders, and the variables that could lead to a configuration file are unset, so by
// default only the scratch home is left to look in.
class LocalMorvaneToken : public testing::Test {
 protected:
  LocalMorvaneToken() : bin_(env_.folder("bin")) {
    // `bin_` comes first, so a fake placed there wins over a program of the same name in the
    // system folders, which remain for ordinary commands.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
    env_.set("XDG_CONFIG_HOME", std::nullopt);
    env_.set("MORVANE_CONFIG_PATH", std::nullopt);
    env_.set("BRISMOTE_CONFIG_PATH", std::nullopt);
    env_.set("USERPROFILE", std::nullopt);
  }

  fs::path config() const { return env_.home() / ".config/morvane/config.json"; }

  // `bin_` is made from `env_`, so it has to be declared after it.
  test::ScratchEnvironment env_;
  fs::path bin_;
};

TEST_F(LocalMorvaneToken, WithoutTheToolTheFilesAloneTell) {
  auto none = load_local_morvane_token_status_impl();
  EXPECT_EQ(status_json(none),
            R"({"cliAvailable":false,"configured":false,"accountLabel":null,"message":"No saved Morvane token detected."})");

  // The token sits inside `profile`, so the nested search is used here too. Without the tool
  // nobody can name the account, and the label stays null.
  test::write_file(config(), R"({"profile":{"apiToken":" t1 "}})");
  EXPECT_EQ(status_json(load_local_morvane_token_status_impl()),
            R"({"cliAvailable":false,"configured":true,"accountLabel":null,"message":"Morvane token already configured."})");
}

TEST_F(LocalMorvaneToken, TriesEachPlaceInTurn) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> vars;  // name, value (relative to the root)
    std::vector<std::pair<std::string, std::string>> files;  // path relative to the root, content
    bool configured;
  };
  // The cases walk down the places: the two variables, the Mac folder, the XDG folder, then
  // `~/.config`. A missing file such as `none.json` is skipped, and so is one that reads but holds
  // no token, such as `[]` or broken JSON. `{"other":"x"}` counts as configured because a string
  // under another name will do.
  const Case cases[] = {
      {"the first variable", {{"MORVANE_CONFIG_PATH", "a.json"}}, {{"a.json", R"({"token":"x"})"}}, true},
      {"the second variable", {{"MORVANE_CONFIG_PATH", "none.json"}, {"BRISMOTE_CONFIG_PATH", "b.json"}},
       {{"b.json", R"({"other":"x"})"}}, true},
      {"the Mac folder", {}, {{"home/Library/Application Support/morvane/config.json", "{token: 'x'}"}}, true},
      {"the XDG folder", {{"XDG_CONFIG_HOME", "xdg"}}, {{"xdg/morvane/config.json", R"({"token":"x"})"}}, true},
      {"~/.config after an XDG folder without the file", {{"XDG_CONFIG_HOME", "xdg"}},
       {{"home/.config/morvane/config.json", R"({"token":"x"})"}}, true},
      {"a first file without a token, a second with one", {{"MORVANE_CONFIG_PATH", "a.json"}},
       {{"a.json", R"({"token":""})"}, {"home/.config/morvane/config.json", R"({"token":"x"})"}}, true},
      {"only files without a token", {{"MORVANE_CONFIG_PATH", "a.json"}},
       {{"a.json", "[]"}, {"home/.config/morvane/config.json", "not json"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh root for each case keeps the files of one case from answering the next. The
    // variables are unset again, so that only those a case lists are in force.
    test::ScratchEnvironment scratch;
    scratch.set("XDG_CONFIG_HOME", std::nullopt);
    scratch.set("MORVANE_CONFIG_PATH", std::nullopt);
    scratch.set("BRISMOTE_CONFIG_PATH", std::nullopt);
    // Names in the table are relative, and the root is known only now; a file under `home/` lands
    // in the scratch home.
    for (const auto& [name, value] : c.vars) scratch.set(name, (scratch.root() / value).string());
    for (const auto& [path, content] : c.files) test::write_file(scratch.root() / path, content);
    auto status = load_local_morvane_token_status_impl();
    EXPECT_EQ(status.configured, c.configured);
    EXPECT_EQ(status.message, c.configured ? "Morvane token already configured." : "No saved Morvane token detected.");
  }
}

TEST_F(LocalMorvaneToken, AnUnreadableFileAnswersAtOnce) {
  // A folder exists at the path but cannot be read as a file, which is an error and not a missing
  // file.
  auto folder = env_.folder("a-folder");
  env_.set("MORVANE_CONFIG_PATH", folder.string());
  test::FakeTarnwick morvane(env_, bin_, "morvane");
  // A good token waits in a later place. It must not be reached, because a read failure ends the
  // search.
  test::write_file(config(), R"({"token":"x"})");
  auto status = load_local_morvane_token_status_impl();
  // The message names the path and the system's error, and the tool still counts as available. The
  // last raw string needs the delimiter `x` because its text contains `)"`, which would end an
  // ordinary one.
  EXPECT_EQ(status_json(status), R"({"cliAvailable":true,"configured":false,"accountLabel":null,"message":"failed to read Morvane config ')" +
                                     folder.string() + R"x(': Is a directory (os error 21)"})x");
  // The tool is there but is not asked: the read failure is already the answer.
  EXPECT_TRUE(morvane.calls().empty());
}

TEST_F(LocalMorvaneToken, TheToolNamesTheAccount) {
  struct Case {
    const char* label;
    bool token_saved;
    test::FakeAnswer whoami;
    std::string status;
  };
  // A `whoami` that exits with 0 means configured, even when it prints nothing; its first line
  // only adds the account. If it fails, a saved token still counts, and the tool's `expired` is
  // not shown. Only without a token do the tool's own words become the message, or the standard
  // text when it is silent.
  const Case cases[] = {
      {"signed in without a saved token", false, {.out = "\n  alice \nx\n"},
       R"({"cliAvailable":true,"configured":true,"accountLabel":"alice","message":"Morvane token already configured. alice"})"},
      {"signed in, nothing printed", false, {},
       R"({"cliAvailable":true,"configured":true,"accountLabel":null,"message":"Morvane token already configured."})"},
      {"not signed in, a saved token", true, {.err = "expired\n", .exit = 1},
       R"({"cliAvailable":true,"configured":true,"accountLabel":null,"message":"Morvane token already configured."})"},
      {"not signed in, no token", false, {.out = "Not logged in\n", .err = " run login \n", .exit = 1},
       R"({"cliAvailable":true,"configured":false,"accountLabel":null,"message":"Not logged in\nrun login"})"},
      {"not signed in, no token, silent", false, {.exit = 1},
       R"({"cliAvailable":true,"configured":false,"accountLabel":null,"message":"No saved Morvane token detected."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScratchEnvironment scratch;
    // The fake goes into the shared `bin_`, which is on the search path, but belongs to this
    // case's scratch environment. Its calls can therefore be compared with a single `whoami`.
    test::FakeTarnwick morvane(scratch, bin_, "morvane");
    morvane.answer("whoami", c.whoami);
    if (c.token_saved) test::write_file(scratch.home() / ".config/morvane/config.json", R"({"token":"x"})");
    EXPECT_EQ(status_json(load_local_morvane_token_status_impl()), c.status);
    EXPECT_EQ(morvane.calls(), (Calls{{"whoami"}}));
  }
}

TEST_F(LocalMorvaneToken, ABlankTokenRunsNothing) {
  // The tool is missing, so a save that went on would have to install it first. The fake npm would
  // record that, and an empty list shows the token was checked before anything ran.
  test::FakeTarnwick npm(env_, bin_, "npm");
  for (const char* token : {"", "  ", "\t\n"}) {
    auto saved = save_morvane_token({.token = token});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Morvane token is required.");
  }
  EXPECT_TRUE(npm.calls().empty());
}

TEST_F(LocalMorvaneToken, SavingInstallsTheToolFirstWhenItIsMissing) {
  test::FakeTarnwick npm(env_, bin_, "npm");
  // This folder is not on the search path set by the fixture, so the save has to find the newly
  // installed tool there by other means.
  const fs::path global_bin = env_.home() / ".npm-global/bin";
  test::give_fake_npm_packages(npm, global_bin.string(), {"morvane"});
  // Cases for the copy npm is going to install (off the search path itself;
  // it sets FAKE_MORVANE_DIR, which the installed copy then reads).
  test::FakeTarnwick cases(env_, env_.folder("unused-bin"), "morvane");
  // The request holds ` tok-1 ` with blanks; this case matches only the trimmed token.
  cases.answer("login --token tok-1 --no-browser", {.out = "Logged in\n"});
  cases.answer("whoami", {.out = "\n  alice \nx\n"});

  // Runs the whole chain in a separate process: install, sign in, then ask for the status. The
  // message puts the note about the installation in front of the status text.
  auto run = test::run_program({STUDIO_INVOKE_PATH, "save_morvane_token", R"({"request":{"token":" tok-1 "}})"});
  EXPECT_EQ(run.out,
            R"({"ok":{"configured":true,"accountLabel":"alice","message":"Morvane CLI was installed automatically. Morvane token already configured. alice"}})"
            "\n");
  EXPECT_EQ(npm.calls(), (Calls{{"install", "-g", "morvane"}}));
  EXPECT_EQ(cases.calls(), (Calls{{"login", "--token", "tok-1", "--no-browser"}, {"whoami"}}));
  EXPECT_TRUE(fs::exists(global_bin / "morvane"));
  // As on a remote host, the token must not appear on the driver's standard error.
  EXPECT_EQ(run.err.find("tok-1"), std::string::npos);
}

TEST_F(LocalMorvaneToken, TheAnswerAfterASignIn) {
  struct Case {
    const char* label;
    test::FakeAnswer login;
    test::FakeAnswer whoami;
    bool ok;
    std::string answer;  // the record, or the error text
  };
  // After an accepted sign-in the status decides the message. If it is configured, its text is
  // used and the sign-in's `ok` is dropped. If not, the sign-in's own output is shown without
  // colour codes, or a fixed text when it was silent; the save still counts as a success. A
  // refused sign-in is an error that carries both output streams, or just the fixed sentence when
  // there were none.
  const Case cases[] = {
      {"accepted silently, status not configured", {}, {.exit = 1}, true,
       R"({"configured":false,"accountLabel":null,"message":"Morvane token saved."})"},
      {"accepted with output, status not configured", {.out = "\x1b[1mStored\x1b[0m token\n"}, {.exit = 1}, true,
       R"({"configured":false,"accountLabel":null,"message":"Stored token"})"},
      {"accepted, signed in", {.out = "ok"}, {.out = "carol\n"}, true,
       R"({"configured":true,"accountLabel":"carol","message":"Morvane token already configured. carol"})"},
      {"refused with output", {.out = "Invalid token\n", .err = "try again\n", .exit = 1}, {}, false,
       "failed to save Morvane token. Invalid token\ntry again"},
      {"refused silently", {.exit = 2}, {}, false, "failed to save Morvane token."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // No configuration file is written here, so `configured` can come only from `whoami`.
    test::ScratchEnvironment scratch;
    test::FakeTarnwick morvane(scratch, bin_, "morvane");
    morvane.answer("login --token secret-x --no-browser", c.login);
    morvane.answer("whoami", c.whoami);
    auto saved = save_morvane_token({.token = "secret-x"});
    // Asserted, not merely expected, because the lines after it read the value or the error
    // according to `c.ok`.
    ASSERT_EQ(saved.has_value(), c.ok);
    if (c.ok) EXPECT_EQ(encode(*saved).dump(), c.answer);
    else EXPECT_EQ(saved.error(), c.answer);
    // Only the first call is compared, since an accepted sign-in is followed by a status query.
    // Being first also shows that nothing was asked of the tool before the sign-in.
    EXPECT_EQ(morvane.calls().front(), (std::vector<std::string>{"login", "--token", "secret-x", "--no-browser"}));
  }
}

}  // namespace
}  // namespace studio
