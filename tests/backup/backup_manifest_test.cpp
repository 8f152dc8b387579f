// The manifest of archives made by the real tar: which member is read, the
// failure texts, and the rows the program understands.

#include "backup/backup_manifest.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "backup_test_support.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using test::make_archive;
using test::write_file;

// Follows a manifest from the archive to its meaning: the member is found in tar's listing, its
// text is extracted up to a size limit, and the rows are turned into components and assets. The
// fixture keeps source trees and archives side by side in the scratch root, and the order of names
// given to make_archive decides which manifest is listed first. The later tests need no archive
// and hand text straight to the functions that read listings and rows.
class LocalManifest : public testing::Test {
 protected:
  fs::path tree() const { return env_.root() / "tree"; }
  fs::path archive(const std::string& name) const { return env_.root() / name; }

  test::ScratchEnvironment env_;
};

TEST_F(LocalManifest, ReadsTheFirstListedManifestUntrimmed) {
  // The text ends in an empty line on purpose: trimming the output would lose it and fail the
  // comparison.
  write_file(tree() / "data" / "manifest.tsv", "SCHEMA\tx\nCOMPONENT\tconfig\n\n");
  fs::create_directories(tree() / "data" / "assets");
  make_archive(archive("a.tar.gz"), tree(), {"data/", "data/manifest.tsv", "data/assets/"});
  EXPECT_EQ(extract_backup_manifest_local(archive("a.tar.gz")),
            Result<std::string>("SCHEMA\tx\nCOMPONENT\tconfig\n\n"));

  write_file(tree() / "x" / "manifest.tsv", "first\n");
  write_file(tree() / "y" / "manifest.tsv", "second\n");
  // Both members qualify, so their order in the archive decides. The leading "./" has to be kept
  // when the member is extracted, because tar knows it by that exact name.
  make_archive(archive("b.tar.gz"), tree(), {"./x/manifest.tsv", "y/manifest.tsv"});
  EXPECT_EQ(extract_backup_manifest_local(archive("b.tar.gz")), Result<std::string>("first\n"));
}

TEST_F(LocalManifest, FailureTextsNameTheArchive) {
  write_file(tree() / "manifest.tsv", "COMPONENT\tconfig\n");
  // A manifest at the top level does not count; the name needs a folder in front of it.
  make_archive(archive("top.tar.gz"), tree(), {"manifest.tsv"});
  EXPECT_EQ(extract_backup_manifest_local(archive("top.tar.gz")),
            Result<std::string>(fail("failed to locate backup manifest in '" + archive("top.tar.gz").string() + "'")));

  // Listed as "x/manifest.tsv " and trimmed to a name the archive does not hold.
  write_file(tree() / "x" / "manifest.tsv ", "COMPONENT\tconfig\n");
  make_archive(archive("blank.tar.gz"), tree(), {"x/manifest.tsv "});
  auto missing = extract_backup_manifest_local(archive("blank.tar.gz"));
  ASSERT_FALSE(missing);
  // The error carries tar's own message without its final newline.
  EXPECT_EQ(missing.error(), "failed to extract backup manifest from '" + archive("blank.tar.gz").string() +
                                 "': tar: x/manifest.tsv: Not found in archive\n"
                                 "tar: Exiting with failure status due to previous errors");

  write_file(archive("plain.tar.gz"), "just text\n");
  auto plain = extract_backup_manifest_local(archive("plain.tar.gz"));
  ASSERT_FALSE(plain);
  // Only the beginning is compared exactly, since the rest is the wording of tar and gzip; one
  // known phrase shows that their message was passed on.
  const std::string head = "failed to inspect backup archive '" + archive("plain.tar.gz").string() + "': ";
  EXPECT_EQ(plain.error().substr(0, head.size()), head);
  EXPECT_NE(plain.error().find("not in gzip format"), std::string::npos) << plain.error();

  auto absent = extract_backup_manifest_local(archive("absent.tar.gz"));
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.error().find("failed to inspect backup archive '" + archive("absent.tar.gz").string() + "': "),
            std::string::npos);
}

TEST_F(LocalManifest, AnEntryNamedLikeAnOptionIsOnlyAName) {
  // A program on PATH that leaves a mark when tar runs it.
  const fs::path bin = env_.folder("bin");
  const fs::path mark = env_.root() / "ran";
  write_file(bin / "leave-mark", "#!/bin/sh\ntouch '" + mark.string() + "'\ncat\n", fs::perms(0755));
  env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));

  // The closing blank separates the program name from "/manifest.tsv" when tar takes the whole
  // member name for an option.
  const std::string folder = "--use-compress-program=leave-mark ";
  write_file(tree() / folder / "manifest.tsv", "COMPONENT\tconfig\n");
  make_archive(archive("option.tar.gz"), tree(), {folder, folder + "/manifest.tsv"});

  EXPECT_EQ(extract_backup_manifest_local(archive("option.tar.gz")), Result<std::string>("COMPONENT\tconfig\n"));
  EXPECT_FALSE(fs::exists(mark));

  // What the archive does to a tar line that puts the name among the options.
  test::run_program({"tar", "-xOf", archive("option.tar.gz").string(), folder + "/manifest.tsv"});
  // This proves the trap works. If leave-mark could not run at all, the check above that no mark
  // exists would pass for the wrong reason.
  EXPECT_TRUE(fs::exists(mark));
}

TEST_F(LocalManifest, IsReadUpToOneMebibyte) {
  // Rows the program understands, padded with blanks to the size of the case.
  const std::string rows = "COMPONENT\tconfig\n";
  struct Case {
    std::size_t size;
    bool read;
  };
  // The limit itself is still accepted and one byte more is refused, which pins the comparison to
  // exactly that boundary.
  const Case cases[] = {{kBackupManifestLimit, true}, {kBackupManifestLimit + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The rows take 17 bytes, so a manifest of 1048576 bytes gets 1048559 blanks. The blanks must
    // come back as well, as the text is returned untrimmed.
    const std::string manifest = rows + std::string(c.size - rows.size(), ' ');
    write_file(tree() / "b" / "manifest.tsv", manifest);
    make_archive(archive("a.tar.gz"), tree(), {"b/", "b/manifest.tsv"});
    auto read = extract_backup_manifest_local(archive("a.tar.gz"));
    if (c.read) {
      EXPECT_EQ(read, Result<std::string>(manifest));
    } else {
      EXPECT_EQ(read, Result<std::string>(fail("failed to extract backup manifest from '" +
                                                archive("a.tar.gz").string() + "': manifest is larger than 1 MiB")));
    }
  }
}

TEST(ManifestEntry, IsTheFirstTrimmedNameEndingInManifestTsv) {
  struct Case {
    const char* listing;
    std::optional<std::string> entry;
  };
  // Each listed name is trimmed, which also removes a carriage return, and must end in
  // "/manifest.tsv". Hence the bare name and the longer endings .bak and x give no entry.
  const Case cases[] = {
      {"data/\ndata/manifest.tsv\ndata/assets/\n", "data/manifest.tsv"},
      {"  ./x/manifest.tsv \r\ny/manifest.tsv\n", "./x/manifest.tsv"},
      {"manifest.tsv\n", std::nullopt},
      {"x/manifest.tsv.bak\nx/manifest.tsvx\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listing);
    EXPECT_EQ(find_manifest_entry_from_listing(c.listing), c.entry);
  }
}

TEST(ManifestRows, GiveTheArchivesComponents) {
  using C = BackupComponent;
  struct Case {
    const char* manifest;
    std::vector<C> components;
  };
  // COMPONENT rows take precedence: the workspace asset in the first case is left out because such
  // rows exist. With ASSET rows alone, components come in order of first appearance and once each.
  // Names must match exactly, so "Config" and "config " followed by another field are passed over.
  // Trimming the line forgives a tab at the end of a COMPONENT row, but leaves an ASSET row with
  // an empty target one field short.
  const Case cases[] = {
      {"COMPONENT\tconfig\nCOMPONENT\tskills\nASSET\tworkspace\tdir\tm\t~/ws\n", {C::config, C::skills}},
      {"ASSET\tsessions\tdir\ta\tt\nASSET\tconfig\tfile\tb\tt\nASSET\tsessions\tdir\tc\tt\n", {C::sessions, C::config}},
      {"COMPONENT\tconfig\t\n", {C::config}},
      {"COMPONENT\tConfig\nCOMPONENT\tconfig \tx\nCOMPONENT\tskills\textra\nCOMPONENT\n", {}},
      {"ASSET\tconfig\tfile\tm\t\n", {}},
      {"ASSET\tconfig \tfile\tm\tt\n", {}},
      {"\r\nSCHEMA\tanything at all\tCOMPONENT\r\n\n  COMPONENT\tcredentials  \r\nCOMPONENT\tcredentials\n",
       {C::credentials}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    EXPECT_EQ(to_backup_components_from_manifest(c.manifest), c.components);
  }
}

TEST(ManifestRows, GiveEveryAssetRowInOrder) {
  using C = BackupComponent;
  // The logs row names no known component and the skills row has four fields instead of five, so
  // both are skipped. The repeated configuration row stays, unlike in the component list, and
  // blanks inside a path are kept.
  const char* manifest =
      "SCHEMA\ttarnwick-backup\t1\r\n"
      "COMPONENT\tconfig\n"
      "ASSET\tconfig\tfile\tassets/1/tarnwick.json\t~/.tarnwick/tarnwick.json\r\n"
      "ASSET\tlogs\tdir\tx\ty\n"
      "ASSET\tworkspace\tdir\tassets/2/my ws\t/srv/my ws\n"
      "ASSET\tconfig\tfile\tassets/1/tarnwick.json\t~/.tarnwick/tarnwick.json\n"
      "ASSET\tskills\tdir\tm\n";
  EXPECT_EQ(parse_backup_manifest_assets(manifest),
            (std::vector<BackupManifestAsset>{
                {C::config, "file", "assets/1/tarnwick.json", "~/.tarnwick/tarnwick.json"},
                {C::workspace, "dir", "assets/2/my ws", "/srv/my ws"},
                {C::config, "file", "assets/1/tarnwick.json", "~/.tarnwick/tarnwick.json"},
            }));
  // Component rows alone yield no assets; nothing is made up from them.
  EXPECT_TRUE(parse_backup_manifest_assets("COMPONENT\tconfig\nCOMPONENT\tskills\n").empty());
}

}  // namespace
}  // namespace studio
