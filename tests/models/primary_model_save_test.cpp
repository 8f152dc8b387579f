// Saving the default model on the local machine: the answer, what the file
// holds afterwards, the backup copy, and the failure texts of the road every
// configuration save takes.

#include "models/primary_model_save.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "config/config_test_support.hpp"
#include "harness/scratch_env.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::invoke;
using test::mode_of;
using test::read_file;
using test::write_file;

// Saves the default model into tarnwick.json under a scratch home and checks the answer, the
// rewritten file and the backup. A save makes sure the folder exists, reads and parses the old
// file, copies it aside and then writes the new form; the failure tests lean on that order, since
// an early failure must leave no backup and a failed backup must leave the file as it was. Some
// tests send the command by name with a JSON request, others call save(), which builds a new
// HomeApp each time and names no remote. Each test gets its own home, but cases looped within one
// test share it and clear the folder themselves.
class PrimaryModelSave : public testing::Test {
 protected:
  fs::path folder() const { return env_.home() / ".tarnwick"; }
  fs::path config() const { return folder() / "tarnwick.json"; }
  std::vector<std::string> backups() const { return test::files_matching(folder().string(), "tarnwick.backup-*"); }
  Result<SavePrimaryModelResponse> save(const std::string& reference) {
    test::HomeApp app(env_.home());
    return save_tarnwick_primary_model(app, SavePrimaryModelRequest{reference, std::nullopt});
  }
  test::ScratchEnvironment env_;
};

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(PrimaryModelSave, TheReferenceIsStoredTrimmedAndTheFallbacksStay) {
  // JSON5 with a comment, bare keys, single quotes and trailing commas. The save writes plain
  // JSON, so the comment lives on only in the backup.
  const std::string before =
      "{\n"
      "  // chosen last week\n"
      "  agents: {defaults: {model: {primary: 'openai/gpt-5', fallbacks: ['anthropic/claude', 'zai/glm']},\n"
      "                      workspace: '/srv/w'}},\n"
      "  gateway: {port: 18789},\n"
      "}\n";
  write_file(config(), before, fs::perms(0600));
  // Taken before the call, so that the second in the backup's name cannot be lower.
  long long started = now_seconds();
  auto saved = invoke("save_tarnwick_primary_model", R"({"request":{"primaryModelRef":"  a/b ","remote":null}})");
  ASSERT_EQ(saved.status, 0) << saved.out;
  std::smatch match;
  // The raw string needs its own delimiter because the pattern contains )" and would otherwise end
  // there. The two groups catch the paths, and regex_match demands the whole output, line feed
  // included.
  std::regex answer(R"re(\{"ok":\{"configPath":"([^"]*)","backupPath":"([^"]*)","primaryModel":"a/b"\}\}\n)re");
  ASSERT_TRUE(std::regex_match(saved.out, match, answer)) << saved.out;
  EXPECT_EQ(match[1].str(), config().string());
  std::string prefix = folder().string() + "/tarnwick.backup-";
  std::string backup = match[2].str();
  // Has to stop the test: substr below throws when the path is shorter than the prefix.
  ASSERT_TRUE(backup.starts_with(prefix) && backup.ends_with(".json")) << backup;
  // Parsing ends at the dot of ".json", leaving just the seconds.
  long long seconds = std::stoll(backup.substr(prefix.size()));
  EXPECT_GE(seconds, started);
  EXPECT_LE(seconds, now_seconds());
  EXPECT_EQ(read_file(backup), before);
  EXPECT_EQ(mode_of(backup), 0600u);
  // Keys come out sorted, so "fallbacks" now stands before "primary" although the input had them
  // the other way round. Only the primary changes; the fallbacks, workspace and gateway are
  // carried over.
  EXPECT_EQ(read_file(config()),
            "{\n"
            "  \"agents\": {\n"
            "    \"defaults\": {\n"
            "      \"model\": {\n"
            "        \"fallbacks\": [\n"
            "          \"anthropic/claude\",\n"
            "          \"zai/glm\"\n"
            "        ],\n"
            "        \"primary\": \"a/b\"\n"
            "      },\n"
            "      \"workspace\": \"/srv/w\"\n"
            "    }\n"
            "  },\n"
            "  \"gateway\": {\n"
            "    \"port\": 18789\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(mode_of(config()), 0600u);
}

TEST_F(PrimaryModelSave, WhatStandsInTheWayBecomesAnObject) {
  struct Case {
    const char* label;
    const char* before;  // nullptr: no file
    std::string reference;
    const char* after;
  };
  // Whatever is not an object on the way to agents.defaults.model is replaced, while its
  // neighbours, such as "thinking" and "other", stay. The old text reference is dropped and does
  // not become a fallback, and a list root is lost altogether. A blank file counts as empty
  // settings but still gets a backup, unlike a missing one.
  const Case cases[] = {
      {"a text model reference", R"({"agents": {"defaults": {"model": "openai/gpt-5", "thinking": "low"}}})", "a/b",
       R"({"agents": {"defaults": {"model": {"primary": "a/b"}, "thinking": "low"}}})"},
      {"a reference without a slash is kept as it is", R"({"agents": {"defaults": {"model": null}}})", "\tlocal ",
       R"({"agents": {"defaults": {"model": {"primary": "local"}}}})"},
      {"a list root", "[\"x\"]", "p/m", R"({"agents": {"defaults": {"model": {"primary": "p/m"}}}})"},
      {"agents as a number", R"({"agents": 1, "other": {"k": [1, 2]}})", "p/m",
       R"({"agents": {"defaults": {"model": {"primary": "p/m"}}}, "other": {"k": [1, 2]}})"},
      {"a blank file", "\n  \n", "p/m", R"({"agents": {"defaults": {"model": {"primary": "p/m"}}}})"},
      {"no file", nullptr, "p/m", R"({"agents": {"defaults": {"model": {"primary": "p/m"}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Cases can run within the same second, so a backup left by the one before could bear the same
    // name.
    fs::remove_all(folder());
    if (c.before) write_file(config(), c.before, fs::perms(0600));
    auto saved = save(c.reference);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->config_path, config().string());
    // Compared as parsed values, so layout and key order play no part here.
    EXPECT_EQ(json::parse(read_file(config())), json::parse(c.after));
    EXPECT_EQ(saved->primary_model, json::parse(c.after)["agents"]["defaults"]["model"]["primary"]);
    // Stops the test on a mismatch, because the next check dereferences backup_path.
    ASSERT_EQ(saved->backup_path.has_value(), c.before != nullptr);
    if (c.before) {
      EXPECT_EQ(read_file(*saved->backup_path), c.before);
    } else {
      // Nothing existed before in this case, so these are the modes the save gives to what it
      // creates.
      EXPECT_EQ(mode_of(folder()), 0700u);
      EXPECT_EQ(mode_of(config()), 0600u);
    }
  }
}

TEST_F(PrimaryModelSave, ABlankReferenceIsRefusedAndNothingIsTouched) {
  // In the raw string \n is a JSON escape, so the command receives space, line feed, space.
  // "remote" is left out here without complaint, as only primaryModelRef is required.
  auto answer = invoke("save_tarnwick_primary_model", R"({"request":{"primaryModelRef":" \n "}})");
  EXPECT_EQ(answer.out, R"({"error":"primaryModelRef is required"})" "\n");
  EXPECT_EQ(answer.status, 1);
  // The refusal comes before the step that creates the folder.
  EXPECT_FALSE(fs::exists(folder()));
  auto missing = invoke("save_tarnwick_primary_model", R"({"request":{"remote":null}})");
  EXPECT_EQ(missing.out,
            R"({"error":"invalid args `request` for command `save_tarnwick_primary_model`: )"
            R"(missing field `primaryModelRef`"})"
            "\n");
  // A list is read as the fields in order and must hold both, even though the object form may omit
  // "remote".
  auto positional = invoke("save_tarnwick_primary_model", R"({"request":["x/y"]})");
  EXPECT_EQ(positional.out,
            R"({"error":"invalid args `request` for command `save_tarnwick_primary_model`: )"
            R"(invalid length 1, expected struct SavePrimaryModelRequest with 2 elements"})"
            "\n");
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(PrimaryModelSave, EachStepOfTheSaveSaysWhenItFails) {
  const std::string path = config().string();
  struct Case {
    const char* label;
    std::function<void()> prepare;
    std::string error;
  };
  // The cases follow the save's steps: create the folder, read, check the encoding, parse, write.
  // In the third, \xc3 opens a two-byte character and \x28 cannot continue it.
  const Case cases[] = {
      {"the folder is a file", [&] { write_file(folder(), "not a folder"); },
       "failed to create config directory: File exists (os error 17)"},
      {"the file is a folder", [&] { fs::create_directories(config()); },
       "failed to read config '" + path + "': Is a directory (os error 21)"},
      {"the file is not UTF-8", [&] { write_file(config(), "{\"a\": \"\xc3\x28\"}", fs::perms(0600)); },
       "failed to read config '" + path + "': stream did not contain valid UTF-8"},
      {"the file is neither JSON5 nor JSON", [&] { write_file(config(), "{\"a\": }", fs::perms(0600)); },
       "failed to parse existing config '" + path + "': unsupported JSON/JSON5 format"},
      {"the link points into a missing folder",
       [&] {
         // A link to a missing target reads like a file that is not there, so the save gets as far
         // as the write, which fails because the folder "gone" does not exist.
         fs::create_directories(folder());
         fs::create_symlink(env_.root() / "gone" / "tarnwick.json", config());
       },
       "failed to write config '" + path + "': No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Also clears the plain file the first case puts in the folder's place, and removes a link
    // without following it.
    fs::remove_all(folder());
    c.prepare();
    auto saved = save("p/m");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
    // Reading and parsing come before the copy, and the dangling link offers nothing to copy.
    EXPECT_TRUE(backups().empty());
  }
}

TEST_F(PrimaryModelSave, ABackupThatCannotBeMadeLeavesTheFileAlone) {
  write_file(config(), "{}\n", fs::perms(0600));
  // Every name the copy could take in the next seconds is a folder.
  long long first = now_seconds();
  // Blocks ten names from the current second on: starting at 1000, those for 1000 to 1009. The
  // save has to fall within that span. The inner "x" keeps each folder from being empty, so it
  // cannot be removed or replaced as an empty one could.
  for (long long s = first; s < first + 10; ++s)
    fs::create_directories(folder() / ("tarnwick.backup-" + std::to_string(s) + ".json") / "x");
  auto saved = save("p/m");
  ASSERT_FALSE(saved);
  // The second the save picked is not known in advance, so the number is matched as a run of
  // digits.
  std::regex text("failed to create config backup '" + config().string() + "' -> '" + folder().string() +
                  "/tarnwick\\.backup-[0-9]+\\.json': Is a directory \\(os error 21\\)");
  EXPECT_TRUE(std::regex_match(saved.error(), text)) << saved.error();
  // The copy is made before the write, so its failure leaves the old content in place.
  EXPECT_EQ(read_file(config()), "{}\n");
}

}  // namespace
}  // namespace studio
