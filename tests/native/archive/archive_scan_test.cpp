/*
 * Checks scan_with_cancellation, which validates an archive file end to end and returns its
 * document, project root, referenced original digests, largest original size and opened ZIP.
 * Archives are built by forging ZIP bytes from valid_entries of a small workspace, then optionally
 * spoiled, or are written by the platform ZIP writer; the bytes go to one file in a temp folder.
 * The hostile table pairs each broken archive with its exact or prefix error text. Every scan must
 * leave only the archive file behind. Other tests cover the entry-count limit, the file size
 * limit, cancellation and unreadable paths.
 */
#include "archive/archive_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/temp_folder.h"
#include "native/archive/archive_test_support.h"

namespace mivora::archive {
namespace {

using archive_test::ArchiveContent;
using archive_test::digest_of;
using archive_test::entry_named;
using archive_test::ForgedEntry;
using archive_test::ForgeOptions;
using archive_test::forge_zip;
using archive_test::valid_entries;

const std::string kOriginal = "original bytes of a stored file";
const std::string kFrame = "a captured frame";

// Material a references kOriginal and a capture references kFrame, so both blobs are referenced.
// The version and libraryId are what the manifest cases below contradict. Pages 0 and 1 are the
// renderings of materials a and b.
ArchiveContent workspace_content() {
  ArchiveContent content;
  auto parsed = json::parse(R"({"version": 2, "libraryId": "lib-1",
    "objects": {"a": {"title": "A", "mediaHash": ")" + digest_of(kOriginal) + R"("}, "b": {"title": "B"}},
    "sourceRevisions": {"r": {"mediaCaptures": [{"locator": {"frameHash": ")" + digest_of(kFrame) + R"("}}]}},
    "boardId": "root", "placements": []})");
  content.document = parsed.value();
  content.originals = {kOriginal, kFrame};
  content.pages = {{"0", "# A\n\n\n"}, {"1", "# B\n\n\n"}};
  return content;
}

class ArchiveScanTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }

  // Every call truncates the same file name, so each hostile case replaces the last and the
  // listing check expects only this file.
  std::filesystem::path write_archive(const std::vector<std::uint8_t>& bytes) {
    const auto path = folder_ / "archive.zip";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::vector<std::string> folder_listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }

  // Returns an empty string on success. allow_large defaults to true, so only the shared-limit
  // case has to pass false.
  std::string scan_failure(const std::filesystem::path& path, bool allow_large = true) {
    std::atomic<bool> cancel = false;
    auto scanned = scan_with_cancellation(path, allow_large, cancel);
    return scanned ? "" : scanned.error().display_text();
  }

  test::TempFolder temp_;
  const std::filesystem::path folder_ = temp_.path();
};

TEST_F(ArchiveScanTest, ValidArchiveScansWithItsDocumentAndOriginals) {
  ArchiveContent content = workspace_content();
  std::atomic<bool> cancel = false;
  // Passing false for allow_large still succeeds because both originals are small.
  // largest_original is the size of kOriginal, the longer of the two.
  auto scanned = scan_with_cancellation(write_archive(forge_zip(valid_entries(content))), false, cancel);
  ASSERT_TRUE(scanned) << scanned.error().display_text();
  EXPECT_TRUE(json::equal(scanned.value().document, content.document));
  EXPECT_EQ(scanned.value().project_root, std::nullopt);
  EXPECT_EQ(scanned.value().originals, (std::set<std::string>{digest_of(kOriginal), digest_of(kFrame)}));
  EXPECT_EQ(scanned.value().largest_original, kOriginal.size());
}

// Our own writer's output passes the full check: entries written in export's
// order, streamed in pieces, read back through the directory.
TEST_F(ArchiveScanTest, ArchiveWrittenByTheZipWriterPassesTheScan) {
  ArchiveContent content = workspace_content();
  // Declaring project "p" requires "p" as the top-level board and an empty "root" placeholder, as
  // the project rule requires.
  content.document["boardId"] = "p";
  content.document["boards"] = json::parse(R"({"root": {"boardTitle": "", "placements": [], "edges": []}})").value();
  content.project_root = "p";
  archive_test::MemoryWriter sink;
  platform::zip::Writer writer(sink);
  for (const ForgedEntry& entry : valid_entries(content)) {
    ASSERT_TRUE(writer.start_entry(entry.name));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.data.data());
    // Each entry is written in two pieces, so the scan checks data that was streamed rather than
    // written at once.
    const std::size_t half = entry.data.size() / 2;
    ASSERT_TRUE(writer.write({bytes, half}));
    ASSERT_TRUE(writer.write({bytes + half, entry.data.size() - half}));
  }
  ASSERT_TRUE(writer.finish());
  std::atomic<bool> cancel = false;
  auto scanned = scan_with_cancellation(write_archive(sink.bytes()), true, cancel);
  ASSERT_TRUE(scanned) << scanned.error().display_text();
  EXPECT_EQ(scanned.value().project_root, "p");
  // The seven entries are the manifest, the index, the document, two pages and two blobs.
  EXPECT_EQ(scanned.value().zip.entries().size(), 7u);
}

TEST_F(ArchiveScanTest, TwentyFiveThousandEntriesAreAccepted) {
  ArchiveContent content = workspace_content();
  // Two pages, two originals, the document, the manifest and the index are
  // seven entries; the extra pages bring the archive to the limit exactly.
  for (int page = 2; content.pages.size() < 24'995; ++page) content.pages[std::to_string(page)] = "";
  std::atomic<bool> cancel = false;
  auto scanned = scan_with_cancellation(write_archive(forge_zip(valid_entries(content))), true, cancel);
  ASSERT_TRUE(scanned) << scanned.error().display_text();
  EXPECT_EQ(scanned.value().zip.entries().size(), 25'000u);
}

// allow_large defaults to true, so only the case about shared workspaces turns it off.
struct Hostile {
  const char* label;
  std::function<std::vector<std::uint8_t>()> make;
  std::string expected;
  bool allow_large = true;
};

// The spoil runs after valid_entries has built the manifest and index, so those still describe the
// unspoiled content.
std::vector<std::uint8_t> with_entries(const std::function<void(std::vector<ForgedEntry>&)>& spoil,
                                       const ForgeOptions& options = {}) {
  std::vector<ForgedEntry> entries = valid_entries(workspace_content());
  spoil(entries);
  return forge_zip(entries, options);
}

// These changes go through valid_entries, so the manifest and index are rebuilt to match and only
// the targeted rule fails.
std::vector<std::uint8_t> with_manifest(const std::function<void(Manifest&)>& adjust,
                                        const std::function<void(json::Value&)>& change_document = {}) {
  ArchiveContent content = workspace_content();
  if (change_document) change_document(content.document);
  return forge_zip(valid_entries(content, adjust));
}

std::string blob_name(const std::string& bytes) { return "blobs/" + digest_of(bytes); }

// These are the prefixes of the three error families. An expected text that ends in ": " is
// compared as a prefix only.
const std::string kInvalid = "invalid Mivora archive: ";
const std::string kZip = "invalid ZIP file: ";
const std::string kIo = "archive file is unreadable or could not be written: ";

std::vector<Hostile> hostile_archives() {
  // Adds one extra entry with the given name and one byte of data to an otherwise valid archive.
  auto renamed = [](std::string name) {
    return [name] { return with_entries([&](auto& e) { e.push_back({name, "x"}); }); };
  };
  return {
      {"parent folder in a name", renamed("blobs/../../escape"), kInvalid + "unexpected archive path"},
      {"parent folder only", renamed("../manifest.json"), kInvalid + "unexpected archive path"},
      {"absolute name", renamed("/etc/passwd"), kInvalid + "unexpected archive path"},
      {"backslash name", renamed("readable\\0.md"), kInvalid + "unexpected archive path"},
      {"folder entry", renamed("blobs/"), kInvalid + "unexpected archive path"},
      {"name in code page 437", renamed("readable/\x82.md"), kInvalid + "unexpected archive path"},
      {"extra notes", renamed("notes.txt"), kInvalid + "unexpected archive path"},
      {"duplicate manifest",
       [] { return with_entries([](auto& e) { e.push_back(entry_named(e, "manifest.json")); }); },
       kInvalid + "unsupported ZIP directory"},
      {"duplicate with other content",
       [] { return with_entries([](auto& e) { e.insert(e.begin(), ForgedEntry{"manifest.json", "{}"}); }); },
       kInvalid + "unsupported ZIP directory"},
      {"25,001 names",
       [] {
         // This reaches 25,001 entries, one past the accepted maximum.
         return with_entries([](auto& e) {
           for (int i = 2; e.size() < 25'001; ++i) e.push_back({"readable/" + std::to_string(i) + ".md", ""});
         });
       },
       kInvalid + "unsupported ZIP directory"},
      {"data before the first entry", [] { return with_entries([](auto&) {}, {.prefix = "#!/bin/sh\nexit 0\n"}); },
       kInvalid + "unsupported ZIP directory"},
      {"entry claims more bytes than the file has",
       [] { return with_entries([](auto& e) { entry_named(e, blob_name(kOriginal)).stored_size = 1'000'000; }); },
       kZip + "entry data runs past the archive's entries"},
      {"compressed manifest", [] { return with_entries([](auto& e) { entry_named(e, "manifest.json").method = 8; }); },
       kIo + "unsupported compression method 8"},
      {"checksum does not match the bytes",
       [] {
         // The CRC is computed before a byte changes, so the ZIP layer catches the mismatch before
         // the manifest digests are checked.
         return with_entries([](auto& e) {
           ForgedEntry& page = entry_named(e, "readable/1.md");
           page.crc = archive_test::crc_of(page.data);
           page.data[2] = 'X';
         });
       },
       kIo + "CRC-32 mismatch in readable/1.md"},
      {"changed bytes with a matching checksum",
       [] { return with_entries([](auto& e) { entry_named(e, blob_name(kOriginal)).data[0] = 'O'; }); },
       kInvalid + "archive checksum mismatch"},
      {"changed document with a matching checksum",
       [] { return with_entries([](auto& e) { entry_named(e, "entities/workspace.json").data[0] = '['; }); },
       "invalid archive JSON: "},
      {"truncated central directory", [] { return with_entries([](auto&) {}, {.dropped_directory_records = 1}); },
       kZip + "truncated central directory"},
      {"ZIP64 marker", [] { return with_entries([](auto&) {}, {.zip64_locator = true}); },
       kZip + "ZIP64 archives are not supported"},
      {"ZIP64 size", [] { return with_entries([](auto& e) { e[0].declared_size = 0xffffffff; }); },
       kZip + "ZIP64 archives are not supported"},
      {"symbolic link",
       [] {
         return with_entries([](auto& e) { entry_named(e, blob_name(kFrame)).external_attributes = 0120777u << 16; });
       },
       kInvalid + "invalid archive entry"},
      {"manifest over its limit",
       [] { return with_entries([](auto& e) { entry_named(e, "manifest.json").declared_size = 8'388'609; }); },
       kInvalid + "invalid archive entry"},
      {"header declares fewer bytes than stored",
       [] {
         // The header claims one byte less than the data actually stored.
         return with_entries([](auto& e) {
           ForgedEntry& manifest = entry_named(e, "manifest.json");
           manifest.declared_size = static_cast<std::uint32_t>(manifest.data.size() - 1);
         });
       },
       kInvalid + "entry size did not match its header"},
      {"original larger than a shared workspace takes",
       [] { return with_entries([](auto& e) { entry_named(e, blob_name(kOriginal)).declared_size = 67'108'865; }); },
       "This archive contains an original over 64 MiB. Open it in a local workspace.", false},
      {"page the manifest does not list", renamed("readable/99.md"),
       kInvalid + "archive entries do not match the manifest"},
      {"index with one space",
       [] {
         // With one of the two separating spaces removed, the index line no longer matches the
         // expected form.
         return with_entries([](auto& e) {
           std::string& index = entry_named(e, "checksums.sha256").data;
           index.erase(index.find("  "), 1);
         });
       },
       kInvalid + "archive entries do not match the manifest"},
      {"other format", [] { return with_manifest([](Manifest& m) { m.format = "zip-workspace"; }); },
       kInvalid + "unsupported format version"},
      {"schema version 3", [] { return with_manifest([](Manifest& m) { m.schema_version = 3; }); },
       kInvalid + "unsupported format version"},
      {"manifest lists itself",
       [] { return with_manifest([](Manifest& m) { m.files["manifest.json"] = std::string(64, '0'); }); },
       kInvalid + "manifest has invalid entries"},
      {"schema 1 for a version 2 document", [] { return with_manifest([](Manifest& m) { m.schema_version = 1; }); },
       kInvalid + "workspace does not match its manifest"},
      {"document with local history",
       [] { return with_manifest([](Manifest&) {}, [](json::Value& d) { d["localHistory"] = json::Value::array(); }); },
       kInvalid + "workspace does not match its manifest"},
      {"other library", [] { return with_manifest([](Manifest& m) { m.library_id = "local-workspace"; }); },
       kInvalid + "workspace does not match its manifest"},
      {"unreferenced original",
       [] {
         // Without the capture, the frame blob is no longer referenced by anything.
         return with_manifest([](Manifest&) {},
                              [](json::Value& d) { d["sourceRevisions"]["r"].erase("mediaCaptures"); });
       },
       kInvalid + "originals are missing or unreferenced"},
      {"board outside the declared project",
       [] {
         // "lost" is not reached from the declared root, so it lies outside the project.
         return with_manifest([](Manifest& m) { m.project_root = "root"; },
                              [](json::Value& d) { d["boards"] = {{"lost", {{"placements", json::Value::array()}}}}; });
       },
       kInvalid + "the archive includes boards outside its declared project"},
  };
}

TEST_F(ArchiveScanTest, HostileArchivesAreRefusedWithTheirTextAndLeaveNothingBehind) {
  for (const Hostile& hostile : hostile_archives()) {
    const auto path = write_archive(hostile.make());
    const std::string failure = scan_failure(path, hostile.allow_large);
    // A fixed prefix stands for a reader's own words that follow it.
    if (hostile.expected.ends_with(": ")) {
      EXPECT_TRUE(failure.starts_with(hostile.expected)) << hostile.label << ": " << failure;
    } else {
      EXPECT_EQ(failure, hostile.expected) << hostile.label;
    }
    // Each refusal must leave no temporary or extracted files beside the archive.
    EXPECT_EQ(folder_listing(), std::vector<std::string>{"archive.zip"}) << hostile.label;
  }
}

TEST_F(ArchiveScanTest, FileOverTwoGibibytesIsRefusedBeforeItsDirectoryIsRead) {
  const auto path = folder_ / "huge.zip";
  const int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(descriptor, 0);
  // 2'147'483'649 is one byte past 2 GiB, set without writing any data. The refusal rests on the
  // file size alone.
  ASSERT_EQ(::ftruncate(descriptor, 2'147'483'649), 0);
  ::close(descriptor);
  EXPECT_EQ(scan_failure(path), kInvalid + "archive exceeds the size limit");
}

TEST_F(ArchiveScanTest, CancelledOrUnreadableScansFailWithoutReading) {
  // The flag is already set when the scan starts, so it fails as Cancelled rather than as any
  // validation error.
  std::atomic<bool> cancel = true;
  auto cancelled = scan_with_cancellation(write_archive(forge_zip(valid_entries(workspace_content()))), true, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ArchiveError::Kind::Cancelled);

  // A missing file and a folder both fail as I/O errors.
  EXPECT_TRUE(scan_failure(folder_ / "absent.zip").starts_with(kIo));
  EXPECT_TRUE(scan_failure(folder_).starts_with(kIo));
}

}  // namespace
}  // namespace mivora::archive
