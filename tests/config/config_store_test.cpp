// The local configuration file as the runtime and the user see it: what is
// read from it, the bytes and modes written, the dated backup copy, and the
// texts of every failure.

#include "config/config_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "config_test_support.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_file;
using test::write_file;

// Each test gets a fresh fixture and so an empty scratch home. The configuration path is worked
// out from it but nothing is created, so tests make the folder themselves where they need it.
class ConfigStore : public testing::Test {
 protected:
  fs::path config() const { return env_.home() / ".tarnwick" / "tarnwick.json"; }
  // Sorted because directory order is unspecified. Tests compare the whole list, so an unexpected
  // extra file fails them too.
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::ScratchEnvironment env_;
};

// The home comes from the application handle, and an empty path there means that no home is known.
// Resolving is pure path work and creates no folder.
TEST_F(ConfigStore, ResolvesTheFileUnderTheHandlesHomeWithoutTouchingIt) {
  test::HomeApp app(env_.home());
  EXPECT_EQ(resolve_tarnwick_config_path(app), Result<fs::path>(config()));
  EXPECT_FALSE(fs::exists(env_.home() / ".tarnwick"));
  test::HomeApp homeless("");
  EXPECT_EQ(resolve_tarnwick_config_path(homeless),
            Result<fs::path>(fail("failed to resolve home directory: no home folder is known")));
}

// A missing or blank file reads as an empty object, so callers need no special case for a first
// start. Other roots, such as a list or a number, are returned as they are and are not rejected
// here.
TEST_F(ConfigStore, ReadsMissingBlankJson5AndStrictFiles) {
  struct Case {
    const char* label;
    std::optional<std::string> content;
    json document;
  };
  const Case cases[] = {
      {"no file", std::nullopt, json::object()},
      {"blanks and line feeds", " \n\n\t \n", json::object()},
      {"hand edited", "// mine\n{gateway: {port: 1, /* x */ mode: 'local',},}\n",
       json{{"gateway", {{"mode", "local"}, {"port", 1}}}}},
      {"strict", R"({"b": 1, "a": [true, null]})", json{{"a", {true, nullptr}}, {"b", 1}}},
      {"list root", "[1, 2]", json{1, 2}},
      {"number root", "7", json(7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the file of the case before. Removing a file that is not there is no error, which
    // covers the first round.
    fs::remove(config());
    if (c.content) write_file(config(), *c.content);
    EXPECT_EQ(load_existing_tarnwick_config(config()), Result<json>(c.document));
  }
  fs::remove(config());
  load_existing_tarnwick_config(config()).value();
  EXPECT_FALSE(fs::exists(config()));  // reading creates nothing
}

TEST_F(ConfigStore, ReadFailuresNameThePath) {
  std::string path = config().string();
  write_file(config(), "{gateway: ");
  EXPECT_EQ(load_existing_tarnwick_config(config()),
            Result<json>(fail("failed to parse existing config '" + path + "': unsupported JSON/JSON5 format")));
  // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it. The text is refused
  // as unreadable before its JSON form matters, hence "failed to read" and not "failed to parse".
  write_file(config(), "{\"name\": \"caf\xe9\"}");
  EXPECT_EQ(load_existing_tarnwick_config(config()),
            Result<json>(fail("failed to read config '" + path + "': stream did not contain valid UTF-8")));
  // The file has to go first, because a folder cannot be created where a plain file stands.
  fs::remove(config());
  fs::create_directories(config());
  EXPECT_EQ(load_existing_tarnwick_config(config()),
            Result<json>(fail("failed to read config '" + path + "': Is a directory (os error 21)")));
}

// The limit holds for the strict and the JSON5 reader alike, and its error differs from the one
// for an unsupported format, so the user learns the real cause.
TEST_F(ConfigStore, AFileNestedDeeperThanTheLimitIsRefusedWithThatCause) {
  const std::string path = config().string();
  const std::string refused = "failed to parse existing config '" + path + "': nested deeper than 256 levels";
  struct Case {
    std::size_t levels;
    bool json5_form;
    bool read;
  };
  // 256 levels are still read and 257 are not, in both forms. The 100000 levels check that a text
  // far beyond the limit ends in the same ordinary error.
  const Case cases[] = {{255, false, true}, {256, false, true}, {257, false, false},
                        {256, true, true},  {257, true, false}, {100000, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + (c.json5_form ? " levels, JSON5" : " levels, strict"));
    std::string text = test::nested_objects_text(c.levels);
    // A comment makes it a text only the JSON5 reader takes.
    if (c.json5_form) text = "// hand edited\n" + text;
    write_file(config(), text);
    auto loaded = load_existing_tarnwick_config(config());
    if (c.read) {
      ASSERT_TRUE(loaded) << loaded.error();
      // The compact dump has no blanks, just like the generated text, so equal strings prove that
      // no level was lost. The comment line of the JSON5 form is not part of the document.
      EXPECT_EQ(loaded->dump(), test::nested_objects_text(c.levels));
      EXPECT_EQ(parse_tarnwick_config_value(text), std::optional<json>(*loaded));
    } else {
      EXPECT_EQ(loaded, Result<json>(fail(refused)));
      // Parsing a held text has no error channel: too deep, blank and malformed all come back as
      // no value. Code that needs the cause has to load from the file.
      EXPECT_EQ(parse_tarnwick_config_value(text), std::nullopt);
    }
  }
}

TEST_F(ConfigStore, ParsesATextHeldElsewhereStrictFirstThenJson5) {
  // Differs from loading a file, where blank content gives an empty object.
  EXPECT_EQ(parse_tarnwick_config_value("  \n"), std::nullopt);
  EXPECT_EQ(parse_tarnwick_config_value(" {\"a\": 1} "), json({{"a", 1}}));
  EXPECT_EQ(parse_tarnwick_config_value("{a: 1, // c\n}"), json({{"a", 1}}));
  EXPECT_EQ(parse_tarnwick_config_value("[1]"), json({1}));
  EXPECT_EQ(parse_tarnwick_config_value("{a: "), std::nullopt);
}

// The result is a reference into the document, so what is set through it lands there without being
// written back. Calling this on a key that holds a list, text or null discards that value.
TEST_F(ConfigStore, EnsureNestedObjectReplacesWhatIsNoObjectAndKeepsTheRest) {
  json document = json::parse(R"({"keep": 1, "list": [1], "text": "x", "null": null, "obj": {"inner": 2}})");
  for (const char* key : {"list", "text", "null", "missing"}) {
    SCOPED_TRACE(key);
    json& made = ensure_nested_object(document, key);
    EXPECT_EQ(made, json::object());
    made["set"] = true;
  }
  // An existing object is returned as it stands, so inner survives beside the new key.
  ensure_nested_object(document, "obj")["added"] = 3;
  EXPECT_EQ(document, json::parse(R"({"keep": 1, "list": {"set": true}, "text": {"set": true},
      "null": {"set": true}, "missing": {"set": true}, "obj": {"inner": 2, "added": 3}})"));
}

// Keys are sorted at each level whatever order they were read in, so the same content gives the
// same bytes. Empty lists and objects stay on one line, and the escaped letters of the input are
// written as plain UTF-8.
TEST_F(ConfigStore, TheWrittenFormIsTwoSpacePrettySortedWithOneFinalLineFeed) {
  json document = json::parse(R"({"zeta": {"b": [1, {}], "a": "gr\u00fc\u00dfe"}, "alpha": [], "mid": {}})");
  EXPECT_EQ(config_document_text(document).value(),
            "{\n"
            "  \"alpha\": [],\n"
            "  \"mid\": {},\n"
            "  \"zeta\": {\n"
            "    \"a\": \"gr\u00fc\u00dfe\",\n"
            "    \"b\": [\n"
            "      1,\n"
            "      {}\n"
            "    ]\n"
            "  }\n"
            "}\n");
}

// The writer keeps the reader's limit, since a deeper file could be written but not loaded again.
// The document of 256 levels passes. Replacing its innermost number with an object makes 257,
// which is refused with the bare cause, as no path is known here.
TEST_F(ConfigStore, NothingDeeperThanTheLimitIsWritten) {
  json document = json::parse(test::nested_objects_text(256));
  auto at_limit = config_document_text(document);
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(json::parse(*at_limit), document);
  // One level more, as a change could build it in memory.
  json* innermost = &document;
  while ((*innermost)["a"].is_object()) innermost = &(*innermost)["a"];
  (*innermost)["a"] = json{{"b", 2}};
  EXPECT_EQ(config_document_text(document), Result<std::string>(fail(std::string("nested deeper than 256 levels"))));
}

// The path names the file, and the folders above it are what gets created. The file itself is not.
TEST_F(ConfigStore, NewFoldersAreOwnerOnlyAndExistingOnesKeepTheirModes) {
  fs::create_directories(env_.home() / "shared");
  // Set explicitly, because the mode of a newly made folder depends on the process umask.
  fs::permissions(env_.home() / "shared", fs::perms(0755));
  fs::path deep = env_.home() / "shared" / "one" / "two" / "tarnwick.json";
  ASSERT_TRUE(create_config_dir_all(deep));
  EXPECT_EQ(mode_of(env_.home() / "shared"), 0755u);
  EXPECT_EQ(mode_of(env_.home() / "shared" / "one"), 0700u);
  EXPECT_EQ(mode_of(env_.home() / "shared" / "one" / "two"), 0700u);

  // A plain file where the folder should be cannot be passed over as an existing folder, so the
  // system's error is returned.
  write_file(env_.home() / ".tarnwick", "a plain file");
  EXPECT_EQ(create_config_dir_all(config()), Result<void>(fail("File exists (os error 17)")));
}

TEST_F(ConfigStore, WritesANewFileOwnerOnlyAndKeepsTheModeOfAnExistingOne) {
  fs::create_directories(config().parent_path());
  ASSERT_TRUE(write_tarnwick_config_file(config(), "{}\n"));
  EXPECT_EQ(read_file(config()), "{}\n");
  EXPECT_EQ(mode_of(config()), 0600u);

  // Wider than the 0600 of a new file, so a write that applied the new-file mode to an existing
  // file would be noticed.
  fs::permissions(config(), fs::perms(0644));
  ASSERT_TRUE(write_tarnwick_config_file(config(), "{\n  \"a\": 1\n}\n"));
  EXPECT_EQ(read_file(config()), "{\n  \"a\": 1\n}\n");
  EXPECT_EQ(mode_of(config()), 0644u);
  EXPECT_EQ(names_in(config().parent_path()), std::vector<std::string>{"tarnwick.json"});  // nothing staged left
}

// Users may keep the real file in another folder and link to it. Replacing the link itself would
// cut that connection and leave the real file with old content.
TEST_F(ConfigStore, AWriteReplacesTheFileALinkPointsToAndKeepsTheLink) {
  fs::path real = env_.home() / "dotfiles" / "tarnwick.json";
  write_file(real, "{\"old\": true}\n", fs::perms(0640));
  fs::create_directories(config().parent_path());
  // A relative target is resolved from the folder that holds the link, not from the working
  // directory, so it leads from .tarnwick to dotfiles.
  fs::create_symlink("../dotfiles/tarnwick.json", config());

  ASSERT_TRUE(write_tarnwick_config_file(config(), "{\"new\": true}\n"));
  EXPECT_TRUE(fs::is_symlink(config()));
  EXPECT_EQ(read_file(real), "{\"new\": true}\n");
  EXPECT_EQ(mode_of(real), 0640u);
  EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{"tarnwick.json"});
}

TEST_F(ConfigStore, AWriteThatCannotPlaceItsFileFailsAndLeavesNothingBehind) {
  // A folder in place of the file: the new file cannot be renamed over it.
  fs::create_directories(config() / "inside");
  auto written = write_tarnwick_config_file(config(), "{}\n");
  EXPECT_EQ(written, Result<void>(fail("failed to write config '" + config().string() +
                                       "': Is a directory (os error 21)")));
  // The name in the list is the folder itself. The new content that could not be placed has been
  // removed again.
  EXPECT_EQ(names_in(config().parent_path()), std::vector<std::string>{"tarnwick.json"});
}

TEST_F(ConfigStore, TheBackupIsAByteCopyNeverMoreReadableThan0600) {
  struct Case {
    unsigned file_mode;
    unsigned backup_mode;
  };
  // The backup keeps at most the owner's read and write bits. 0644 and 0666 both come down to
  // 0600, while 0400 stays 0400 and gains no write bit.
  const Case cases[] = {{0644, 0600}, {0600, 0600}, {0666, 0600}, {0400, 0400}};
  const std::string bytes = "// hand edited\n{a: 1,}\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_mode);
    write_file(config(), bytes, fs::perms(c.file_mode));
    // The clock is read before and after the copy, so the second in the backup name must lie
    // between the two, even if the clock ticks during the call.
    auto before = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    auto backup = create_config_backup(config());
    auto after = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(backup) << backup.error();
    std::string name = backup->filename().string();
    // Guards the cutting below, which relies on this exact prefix and ending.
    ASSERT_TRUE(name.starts_with("tarnwick.backup-") && name.ends_with(".json")) << name;
    // "tarnwick.backup-" has 16 characters and ".json" has 5, together 21. A name with the stamp
    // 1700000000 is 31 long, which leaves 10 digits.
    long long seconds = std::stoll(name.substr(16, name.size() - 21));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(backup->parent_path(), config().parent_path());
    EXPECT_EQ(read_file(*backup), bytes);
    EXPECT_EQ(mode_of(*backup), c.backup_mode);
    EXPECT_EQ(mode_of(config()), c.file_mode);
    // Leaves no copy for the next case, which would most likely fall in the same second and get
    // the same name.
    fs::remove(*backup);
  }
}

// The stamp counts whole seconds, so two quick copies share one name and the later content is
// kept.
TEST_F(ConfigStore, ABackupInTheSameSecondReplacesTheEarlierOne) {
  EXPECT_EQ(config_backup_path(config(), 1700000000), config().parent_path() / "tarnwick.backup-1700000000.json");
  // A bare file name has no parent folder, so the backup goes to the current one.
  EXPECT_EQ(config_backup_path("tarnwick.json", 5), fs::path(".") / "tarnwick.backup-5.json");
  write_file(config(), "first\n");
  auto one = create_config_backup(config()).value();
  write_file(config(), "second\n");
  auto two = create_config_backup(config()).value();
  // If the second changed between the copies, there are two files and nothing was replaced, so the
  // checks below would not apply.
  if (one != two) GTEST_SKIP() << "the clock moved on between the copies";
  EXPECT_EQ(read_file(two), "second\n");
  EXPECT_EQ(names_in(config().parent_path()).size(), 2u);
}

TEST_F(ConfigStore, ABackupThatCannotBeMadeNamesBothPathsAndLeavesTheFile) {
  write_file(config(), "{}\n");
  // Folders where the copies of the next seconds would go.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch()).count();
  // Blocks ten seconds of names, because the stamp is chosen inside the call and the clock may
  // tick before it. Each folder has something in it, so it cannot be replaced as an empty one.
  for (auto s = now; s < now + 10; ++s)
    fs::create_directories(config_backup_path(config(), static_cast<std::uint64_t>(s)) / "taken");
  auto backup = create_config_backup(config());
  ASSERT_FALSE(backup);
  std::string prefix = "failed to create config backup '" + config().string() + "' -> '" +
                       config().parent_path().string() + "/tarnwick.backup-";
  EXPECT_TRUE(backup.error().starts_with(prefix)) << backup.error();
  EXPECT_TRUE(backup.error().ends_with(".json': Is a directory (os error 21)")) << backup.error();
  // The original is untouched by the failed copy, so the caller can stop before changing anything.
  EXPECT_EQ(read_file(config()), "{}\n");
}

// The configured text is trimmed but otherwise taken literally: "~/work" is not expanded and
// "rel/work" is not made absolute. A blank or non-text value, or a wrong type on the way to it,
// falls back to the default folder under the given home.
TEST_F(ConfigStore, TheWorkspaceComesFromTheConfigurationOrTheDefaultFolder) {
  struct Case {
    const char* document;
    const char* workspace;
  };
  const Case cases[] = {
      {R"({"agents": {"defaults": {"workspace": " /srv/work "}}})", "/srv/work"},
      {R"({"agents": {"defaults": {"workspace": "~/work"}}})", "~/work"},
      {R"({"agents": {"defaults": {"workspace": "rel/work"}}})", "rel/work"},
      {R"({"agents": {"defaults": {"workspace": "  "}}})", "/h/.tarnwick/workspace"},
      {R"({"agents": {"defaults": {"workspace": 5}}})", "/h/.tarnwick/workspace"},
      {R"({"agents": []})", "/h/.tarnwick/workspace"},
      {"[]", "/h/.tarnwick/workspace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(resolve_workspace_dir_from_config(json::parse(c.document), "/h"), fs::path(c.workspace));
  }
}

// A missing or broken configuration gives the default folder and no error. Without HOME the result
// is an empty path, which callers have to check before they use it.
TEST_F(ConfigStore, TheLocalWorkspaceFollowsHome) {
  EXPECT_EQ(resolve_local_tarnwick_workspace_dir(), env_.home() / ".tarnwick" / "workspace");
  write_file(config(), "{agents: {defaults: {workspace: '/srv/agents'}}}");
  EXPECT_EQ(resolve_local_tarnwick_workspace_dir(), fs::path("/srv/agents"));
  write_file(config(), "{broken");
  EXPECT_EQ(resolve_local_tarnwick_workspace_dir(), env_.home() / ".tarnwick" / "workspace");
  env_.set("HOME", std::nullopt);
  EXPECT_EQ(resolve_local_tarnwick_workspace_dir(), fs::path());
}

}  // namespace
}  // namespace studio
