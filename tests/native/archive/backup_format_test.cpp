/*
 * Checks the on-disk format helpers. Manifest parsing enforces format 1, lowercase 64-character
 * hashes, original sizes from 1 byte to 1 GiB and exact key sets, and rejects database companion
 * files. It also covers the size and file-type limits on JSON reads, lenient reading of
 * status.json and its exact written layout, publish refusing to overwrite, checksum copying, and
 * error display texts. Each test works in its own TempFolder.
 */
#include "archive/backup_format.h"

#include <functional>

#include <mivora/json.h>

#include "native/archive/backup_test_support.h"

namespace mivora::backup_test {
namespace {

using backup::BackupError;
using Kind = BackupError::Kind;

// 64 lowercase hex characters, the shape the manifest accepts as a hash.
const std::string kHash(64, 'a');

// A backup folder's layout with a manifest built from `manifest`; the
// manifest rules are checked before any content is read.
fs::path folder_with_manifest(const TempFolder& folder, const std::string& manifest) {
  const fs::path backup = folder / "backup";
  fs::create_directories(backup / "media");
  write_file(backup / "backup.json", manifest);
  return backup;
}

std::string manifest_with(std::uint64_t format, const std::string& database_hash, const std::string& original,
                          std::uint64_t size) {
  // The created time is 5, the database is 10 bytes, and there is exactly one original of the
  // given size.
  backup::Manifest manifest{static_cast<std::uint32_t>(format), 5, {10, database_hash}, {{original, size}}};
  return backup::manifest_text(manifest);
}

TEST(BackupManifest, StructuralRules) {
  struct Case {
    const char* name;
    std::string manifest;
    std::optional<Kind> failure;
  };
  // A single uppercase letter at the end is enough to fail the lowercase rule.
  const std::string upper = std::string(63, 'a') + "A";
  // Rule violations in a manifest that parsed are Kind::Invalid. Unknown, missing or mistyped keys
  // fail earlier as Kind::Json. Size limits: exactly 1 GiB passes, one byte more fails, and 0
  // fails.
  const std::vector<Case> cases = {
      {"well formed", manifest_with(1, kHash, kHash, 1), std::nullopt},
      {"exactly 1 GiB", manifest_with(1, kHash, kHash, 1'073'741'824), std::nullopt},
      {"format 2", manifest_with(2, kHash, kHash, 1), Kind::Invalid},
      {"uppercase database hash", manifest_with(1, upper, kHash, 1), Kind::Invalid},
      {"uppercase original hash", manifest_with(1, kHash, upper, 1), Kind::Invalid},
      {"empty original", manifest_with(1, kHash, kHash, 0), Kind::Invalid},
      {"one byte over 1 GiB", manifest_with(1, kHash, kHash, 1'073'741'825), Kind::Invalid},
      {"extra top-level key",
       R"({"format": 1, "created_unix": 5, "database": {"bytes": 1, "sha256": ")" + kHash +
           R"("}, "originals": {}, "note": 1})",
       Kind::Json},
      {"extra key in database",
       R"({"format": 1, "created_unix": 5, "database": {"bytes": 1, "sha256": ")" + kHash +
           R"(", "x": 0}, "originals": {}})",
       Kind::Json},
      {"missing originals", R"({"format": 1, "created_unix": 5, "database": {"bytes": 1, "sha256": ")" + kHash + R"("}})",
       Kind::Json},
      {"negative size", R"({"format": 1, "created_unix": 5, "database": {"bytes": 1, "sha256": ")" + kHash +
                            R"("}, "originals": {")" + kHash + R"(": -1}})",
       Kind::Json},
  };
  for (const Case& test_case : cases) {
    // A fresh folder per case, with SCOPED_TRACE naming the failing case.
    SCOPED_TRACE(test_case.name);
    TempFolder folder;
    auto read = backup::read_manifest(folder_with_manifest(folder, test_case.manifest));
    if (!test_case.failure) {
      // The streamed text is evaluated only when the expectation fails, so read.error() is never
      // called on a success.
      EXPECT_TRUE(read) << read.error().display_text();
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, *test_case.failure) << read.error().display_text();
  }
}

TEST(BackupManifest, ADatabaseCompanionFileMakesTheFolderInvalid) {
  for (const char* companion : {"workspace.sqlite3-wal", "workspace.sqlite3-journal", "workspace.sqlite3-shm"}) {
    TempFolder folder;
    const fs::path backup = folder_with_manifest(folder, manifest_with(1, kHash, kHash, 1));
    // An empty database companion file is enough. A WAL, journal or shared-memory file beside the
    // database makes an otherwise good folder invalid.
    write_file(backup / companion, "");
    auto read = backup::read_manifest(backup);
    ASSERT_FALSE(read) << companion;
    EXPECT_EQ(read.error().kind, Kind::Invalid);
  }
}

TEST(BackupJsonFiles, OnlyRegularFilesUpTo32MiBAreRead) {
  TempFolder folder;
  // Two quote characters plus kMaxJsonFileBytes - 2 x's make a valid JSON string of exactly the
  // limit. over.json adds one space, one byte too many.
  const std::string exact = "\"" + std::string(backup::kMaxJsonFileBytes - 2, 'x') + "\"";
  write_file(folder / "exact.json", exact);
  write_file(folder / "over.json", exact + " ");
  write_file(folder / "small.json", "{}");
  fs::create_symlink(folder / "small.json", folder / "link.json");

  EXPECT_TRUE(backup::read_json(folder / "exact.json"));
  // Both the oversized file and a symlink to a small valid file are refused as Kind::Invalid.
  for (const char* name : {"over.json", "link.json"}) {
    auto read = backup::read_json(folder / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().kind, Kind::Invalid) << name;
  }
  auto missing = backup::read_json(folder / "missing.json");
  ASSERT_FALSE(missing);
  // A missing file is reported as not found, distinct from an invalid one.
  EXPECT_TRUE(missing.error().not_found());
}

TEST(BackupStatus, ReadsLeniently) {
  TempFolder folder;
  auto absent = backup::read_status(folder.path());
  ASSERT_TRUE(absent);
  // With no status file, every field is empty.
  EXPECT_FALSE(absent.value().last_success || absent.value().last_attempt || absent.value().error);

  // Unknown keys are ignored both at the top level and inside last_success.
  write_file(folder / "status.json",
             R"({"last_success": {"created_unix": 7, "folder": "mivora-local-7-x", "originals": 2, "later": true},
                 "last_attempt": 9, "comment": "unknown keys are fine"})");
  auto read = backup::read_status(folder.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().last_success, (backup::Snapshot{7, "mivora-local-7-x", 2}));
  EXPECT_EQ(read.value().last_attempt, 9u);
  EXPECT_FALSE(read.value().error);
}

TEST(BackupStatus, RoundTripsThroughItsFile) {
  TempFolder folder;
  backup::Status status{backup::Snapshot{1, "mivora-local-1-x", 3}, 4, "Backup saved. Rotation failed: x"};
  ASSERT_TRUE(backup::write_status(folder.path(), status));
  // The exact layout: two-space indentation, nested object, fixed key order. The file mode is
  // 0600.
  EXPECT_EQ(read_file(folder / "status.json"),
            "{\n  \"last_success\": {\n    \"created_unix\": 1,\n    \"folder\": \"mivora-local-1-x\",\n"
            "    \"originals\": 3\n  },\n  \"last_attempt\": 4,\n  \"error\": \"Backup saved. Rotation failed: x\"\n}");
  EXPECT_EQ(mode_of(folder / "status.json"), 0600u);
  auto read = backup::read_status(folder.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().last_success, status.last_success);
  EXPECT_EQ(read.value().error, status.error);
}

TEST(BackupPublish, NeverReplacesAnything) {
  TempFolder folder;
  fs::create_directories(folder / "from");
  write_file(folder / "from" / "a", "new");
  fs::create_directories(folder / "to");
  write_file(folder / "to" / "b", "old");
  // The target already exists, so publish fails with DestinationExists, and both folders keep
  // their contents.
  auto published = backup::publish(folder / "from", folder / "to");
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().kind, Kind::DestinationExists);
  EXPECT_EQ(read_file(folder / "from" / "a"), "new");
  EXPECT_EQ(read_file(folder / "to" / "b"), "old");
  EXPECT_TRUE(backup::publish(folder / "from", folder / "vacant"));
  EXPECT_EQ(read_file(folder / "vacant" / "a"), "new");
}

TEST(BackupChecksum, DigestsAndCopiesRegularFilesOnly) {
  TempFolder folder;
  const std::string content(200'000, 'q');
  write_file(folder / "file", content);
  // Returns the size and digest while writing a copy.
  auto copied = backup::checksum(folder / "file", folder / "copy");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied.value(), (backup::Checksum{content.size(), hash_of(content)}));
  EXPECT_EQ(read_file(folder / "copy"), content);

  write_file(folder / "taken", "keep me");
  // An existing target is refused as Kind::Io and left untouched.
  auto onto_existing = backup::checksum(folder / "file", folder / "taken");
  ASSERT_FALSE(onto_existing);
  EXPECT_EQ(onto_existing.error().kind, Kind::Io);
  EXPECT_EQ(read_file(folder / "taken"), "keep me");

  fs::create_symlink(folder / "file", folder / "link");
  // A symlink and the folder itself (an empty name leaves the folder path) are both refused as
  // Kind::Invalid. nullopt asks for a digest with no copy.
  for (const char* name : {"link", ""}) {
    auto refused = backup::checksum(folder / name, std::nullopt);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().kind, Kind::Invalid);
  }
}

TEST(BackupError, DisplayTexts) {
  EXPECT_EQ(BackupError::original(kHash).display_text(), "An original is missing or corrupt: " + kHash);
  EXPECT_EQ(BackupError::of(Kind::DestinationInWorkspace).display_text(),
            "Choose a backup folder outside the live workspace.");
  // Some kinds prefix their detail with a fixed sentence. A usage error's text is shown exactly as
  // given.
  EXPECT_EQ(BackupError::database("disk I/O error").display_text(),
            "The backup database could not be read or written: disk I/O error");
  EXPECT_EQ(BackupError::usage("Usage: x").display_text(), "Usage: x");
}

}  // namespace
}  // namespace mivora::backup_test
