/*
 * Tests archive export from a workspace document and a media store through to a finished ZIP,
 * which is then read back with scan_with_cancellation. Inline images become stored originals, and
 * entries come in a fixed order: pages, blobs, document, manifest and checksum index. Each refusal
 * is checked by its display text: format version, missing or faulty materials, free space, the
 * project rule, the destination and the entry and size limits. Each of these must leave the output
 * folder empty or the earlier archive untouched, including when ScopedFailureHook fails one file
 * step. Further tests cover run_export with a path chooser and cancellation, the extension check,
 * and ExportGuard, which allows one export at a time.
 */
#include "archive/archive_export.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <mivora/json.h>
#include <mivora/media.h>

#include "fixtures/temp_folder.h"
#include "archive/archive_scan.h"
#include "native/archive/archive_test_support.h"

namespace mivora::archive {
namespace {

namespace files = platform::files;
using archive_test::digest_of;

// SetUp stores these bytes in media_, so any mediaHash built with digest_of(kExportedOriginal)
// names an original the export can find.
const std::string kExportedOriginal = "original bytes of a stored file";
// The smallest PNG the library accepts: signature and IHDR.
const std::string kPngDataUrl =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
    "YPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// Test documents are literals known to parse, so the result is not checked.
json::Value parse_json(const std::string& text) { return json::parse(text).value(); }

// Opened in binary mode so the bytes come back unchanged and can be compared exactly.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// temp_ is declared before the paths and media_ that use it, and members are built in declaration
// order, so its path exists when they are made. The media store sits at the temporary root while
// exports go to out_, so out_listing sees only what an export leaves behind.
class ArchiveExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    std::filesystem::create_directories(out_);
    auto stored = media_.put_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(kExportedOriginal.data()), kExportedOriginal.size()));
    ASSERT_TRUE(stored);
  }

  // The three materials cover the three original cases. "b" refers to the stored original, "a"
  // holds only an inline PNG, and "c" has both a hash and an image string. The first test shows
  // that "c" keeps its hash and loses the image. The CRLF in "a"'s title checks how a page heading
  // handles a line break.
  json::Value workspace() const {
    return parse_json(R"({"version": 2, "libraryId": "lib-1", "boardId": "root", "placements": [],
      "boards": {"b2": {"boardTitle": "Two", "placements": [], "edges": []}},
      "objects": {
        "b": {"title": "Second", "body": "text", "mediaHash": ")" + digest_of(kExportedOriginal) + R"("},
        "a": {"title": "First\r\nline", "image": ")" + kPngDataUrl + R"("},
        "c": {"title": "Both", "mediaHash": ")" + digest_of(kExportedOriginal) + R"(", "image": "data:ignored"}}})");
  }

  // The workspace without inline images, so the export writes only its own file.
  json::Value stored_only() const {
    json::Value document = workspace();
    document["objects"]["a"].erase("image");
    return document;
  }

  // Sorted so comparisons do not depend on the order in which the directory is iterated.
  std::vector<std::string> out_listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Each call gets a fresh, unset cancel flag. A root of nullopt exports the whole workspace; a
  // board id limits the export to that project.
  ArchiveResult<void> run(json::Value document, const ExportOptions& options = {},
                          const std::optional<std::string>& root = std::nullopt) {
    std::atomic<bool> cancel = false;
    return export_archive(destination_, std::move(document), media_, root, cancel, options);
  }

  // Returns an empty string on success, so EXPECT_EQ(failure(...), "") checks for success and
  // shows the error text when it fails.
  std::string failure(json::Value document, const ExportOptions& options = {}) {
    auto exported = run(std::move(document), options);
    return exported ? "" : exported.error().display_text();
  }

  test::TempFolder temp_;
  const std::filesystem::path out_ = temp_.path() / "out";
  const std::filesystem::path destination_ = out_ / "Workspace.zip";
  MediaStore media_{temp_.path()};
};

TEST_F(ArchiveExportTest, ExportedArchivePassesTheScanWithImagesTurnedIntoOriginals) {
  ASSERT_TRUE(run(workspace())) << failure(workspace());
  std::atomic<bool> cancel = false;
  auto scanned = scan_with_cancellation(destination_, false, cancel);
  ASSERT_TRUE(scanned) << scanned.error().display_text();
  const json::Value& objects = scanned.value().document["objects"];
  EXPECT_FALSE(objects["a"].contains("image"));
  const std::string image_hash = objects["a"]["mediaHash"].get<std::string>();
  EXPECT_TRUE(media_.has_file(image_hash));
  EXPECT_FALSE(objects["c"].contains("image"));
  EXPECT_EQ(objects["c"]["mediaHash"], digest_of(kExportedOriginal));
  // "b" and "c" share one original, so the set holds two hashes, not three.
  EXPECT_EQ(scanned.value().originals, (std::set<std::string>{digest_of(kExportedOriginal), image_hash}));

  // Entries in the order export writes them, and the page of material "a" first.
  std::vector<std::string> names;
  for (const auto& entry : scanned.value().zip.entries()) names.push_back(entry.name);
  // min and max put the two blob names in ascending hash order, whichever material they came from.
  const std::vector<std::string> blobs{"blobs/" + std::min(image_hash, digest_of(kExportedOriginal)),
                                       "blobs/" + std::max(image_hash, digest_of(kExportedOriginal))};
  EXPECT_EQ(names, (std::vector<std::string>{"readable/0.md", "readable/1.md", "readable/2.md", blobs[0], blobs[1],
                                             "entities/workspace.json", "manifest.json", "checksums.sha256"}));
  auto page = read_entry(scanned.value().zip, "readable/0.md");
  ASSERT_TRUE(page);
  // The CRLF in the title becomes a single space in the heading. Material "a" gets readable/0.md
  // even though "b" is written first in the document text.
  EXPECT_EQ(std::string(page.value().begin(), page.value().end()),
            "# First line\n\n\n\n[Original file](../blobs/" + image_hash + ")\n");
  auto manifest_bytes = read_entry(scanned.value().zip, "manifest.json");
  ASSERT_TRUE(manifest_bytes);
  auto manifest = parse_manifest(std::string(manifest_bytes.value().begin(), manifest_bytes.value().end()));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest.value().objects, 3u);
  // Two boards are counted although the boards map holds only "b2", so the document's own
  // top-level board counts too.
  EXPECT_EQ(manifest.value().boards, 2u);
  EXPECT_EQ(manifest.value().library_id, "lib-1");
  EXPECT_GT(manifest.value().exported_at_unix, 0u);
  // Only the finished archive remains in the folder: no temporary is left next to it.
  EXPECT_EQ(out_listing(), std::vector<std::string>{"Workspace.zip"});
  // Written privately from its first byte, as the temporary it was.
  EXPECT_EQ(std::filesystem::status(destination_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ArchiveExportTest, StandardZipToolsReadTheArchive) {
  // unzip -t tests every entry without extracting it; an exit status of 0 means all of them
  // passed.
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
  ASSERT_TRUE(run(workspace()));
  const std::string command = "unzip -tqq '" + destination_.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ArchiveExportTest, OnlyWholeVersionsOneAndTwoExport) {
  const struct {
    const char* version;
    bool accepted;
  } cases[] = {{"1", true}, {"2", true}, {"3", false}, {"1.5", false}, {"\"2\"", false}, {"null", false}};
  for (const auto& c : cases) {
    json::Value document = parse_json(std::string(R"({"objects": {}, "version": )") + c.version + "}");
    EXPECT_EQ(failure(document), c.accepted ? "" : "invalid Mivora archive: unsupported workspace format")
        << c.version;
  }
  json::Value absent = parse_json(R"({"objects": {}})");
  EXPECT_EQ(failure(absent), "invalid Mivora archive: unsupported workspace format");
}

TEST_F(ArchiveExportTest, MissingOriginalFailsBeforeAnyFileIsCreated) {
  // 64 identical characters form a well-formed hash that is not in the store.
  const std::string absent(64, 'e');
  json::Value document = parse_json(R"({"version": 2, "objects": {
    "a": {"title": "Gone", "body": "xy", "mediaHash": ")" + absent + R"("},
    "b": {"mediaHash": ")" + digest_of(kExportedOriginal) + R"("}}})");
  auto estimated = estimate(document, media_);
  ASSERT_TRUE(estimated);
  EXPECT_EQ(estimated.value().missing, std::vector<std::string>{absent});
  // The serialized document, plus the one original that is present, plus 4 and 2, which are the
  // lengths of "Gone" and "xy" (title and body of "a"). The missing original adds nothing.
  EXPECT_EQ(estimated.value().minimum_bytes, json::serialize(document).size() + kExportedOriginal.size() + 4 + 2);
  EXPECT_EQ(json::serialize(to_json(estimated.value())),
            R"({"minimum_bytes":)" + std::to_string(estimated.value().minimum_bytes) + R"(,"missing":[")" + absent +
                R"("]})");
  // estimate only lists the missing hash, while the export refuses the document, and does so
  // before any file is created.
  EXPECT_EQ(failure(document), "invalid Mivora archive: some managed originals are missing");
  EXPECT_TRUE(out_listing().empty());
}

TEST_F(ArchiveExportTest, FreeSpaceMustCoverTheEstimate) {
  // 10 × 4096 = 40960 covers exactly 40960 bytes and not 40961. In the last case 2^40 × 2^30
  // exceeds 64 bits, yet the answer is still true against the largest value, so the product does
  // not wrap around.
  EXPECT_TRUE(has_free_space(10, 4096, 40960));
  EXPECT_FALSE(has_free_space(10, 4096, 40961));
  EXPECT_TRUE(has_free_space(std::uint64_t{1} << 40, std::uint64_t{1} << 30, ~std::uint64_t{0}));

  const std::uint64_t needed = estimate(workspace(), media_).value().minimum_bytes;
  ExportOptions exact;
  // free_space replaces the disk query. The exact estimate passes, one byte short fails, and the
  // shortfall is found before any file is written.
  exact.free_space = [&](const std::filesystem::path&) -> files::IoResult<std::uint64_t> { return ok(needed); };
  ExportOptions short_by_one;
  short_by_one.free_space = [&](const std::filesystem::path&) -> files::IoResult<std::uint64_t> {
    return ok(needed - 1);
  };
  EXPECT_EQ(failure(workspace(), short_by_one), "This disk has insufficient free space for the archive.");
  EXPECT_TRUE(out_listing().empty());
  EXPECT_EQ(failure(workspace(), exact), "");
}

TEST_F(ArchiveExportTest, MaterialFaultsFailAndLeaveNothingBehind) {
  const struct {
    const char* document;
    const char* failure;
  } cases[] = {
      {R"({"version": 1, "objects": {"a": {"image": 5}}})", "invalid Mivora archive: invalid original"},
      {R"({"version": 1, "objects": {"a": 5}})", "invalid Mivora archive: invalid material"},
      {R"({"version": 1, "objects": {"a": {"image": "data:text/plain;base64,eA=="}}})",
       "an original could not be exported or imported: choose a PNG, JPEG, WebP or GIF image up to 5 MB"},
      {R"({"version": 1, "objects": []})", "invalid Mivora archive: missing materials"},
      {R"({"version": 1, "objects": {"a": {"mediaHash": null}}})", "invalid Mivora archive: invalid original filename"},
  };
  // The listing is checked after every case, so each refusal must remove anything it started.
  for (const auto& c : cases) {
    EXPECT_EQ(failure(parse_json(c.document)), c.failure) << c.document;
    EXPECT_TRUE(out_listing().empty()) << c.document;
  }
}

TEST_F(ArchiveExportTest, ProjectRuleAndDestinationAreCheckedFirst) {
  std::atomic<bool> cancel = false;
  // Exporting with root "root" fails because the workspace also holds board "b2".
  auto outside = export_archive(destination_, workspace(), media_, std::string("root"), cancel);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().display_text(),
            "invalid Mivora archive: the archive includes boards outside its declared project");
  // A bare file name has no parent folder and is refused as a destination.
  auto no_parent = export_archive("Workspace.zip", workspace(), media_, std::nullopt, cancel);
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().display_text(), "invalid Mivora archive: invalid destination");
}

TEST_F(ArchiveExportTest, EntryCountLimitCountsPagesDocumentManifestAndIndex) {
  auto document_with = [](int materials) {
    json::Value document = parse_json(R"({"version": 1, "objects": {}})");
    for (int index = 0; index < materials; ++index) document["objects"]["m" + std::to_string(index)] = {{"title", "t"}};
    return document;
  };
  ExportOptions options;
  // With a limit of 10 entries, 7 materials give 7 pages plus document, manifest and index, which
  // is 10 and fits. 8 materials make 11 and fail, while the archive from the 7-material run stays
  // at the destination.
  options.limits.max_entries = 10;
  EXPECT_EQ(failure(document_with(7), options), "");
  EXPECT_EQ(failure(document_with(8), options), "invalid Mivora archive: archive size exceeds the format limit");
  EXPECT_EQ(out_listing(), std::vector<std::string>{"Workspace.zip"});
}

TEST_F(ArchiveExportTest, WriterRefusesTheEntryThatCrossesTheTotalLimit) {
  archive_test::MemoryWriter sink;
  std::atomic<bool> cancel = false;
  // Limit of 10 bytes: 6 + 4 reaches it exactly, and the "x" entry would make 11, so it is refused
  // and files() still holds two.
  Writer writer(sink, cancel, {.max_entries = kMaxEntries, .max_total_bytes = 10});
  EXPECT_TRUE(writer.entry("readable/0.md", std::string_view("123456")));
  EXPECT_TRUE(writer.entry("readable/1.md", std::string_view("7890")));
  auto crossing = writer.entry("readable/2.md", std::string_view("x"));
  ASSERT_FALSE(crossing);
  EXPECT_EQ(crossing.error().display_text(), "invalid Mivora archive: archive size exceeds the format limit");
  EXPECT_EQ(writer.files().size(), 2u);

  // A path outside the archive's expected folders is refused even though it is empty.
  auto outside = writer.entry("notes.txt", std::string_view(""));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().display_text(), "invalid Mivora archive: unexpected archive path");
  // Once the flag is set, the next entry reports Cancelled as its kind and not as a format error.
  cancel = true;
  auto cancelled = writer.entry("readable/3.md", std::string_view(""));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ArchiveError::Kind::Cancelled);
}

// Every durable step of the export in turn fails once; the earlier archive
// at the destination stays as it was and no temporary file is left, except
// that a failing flush of the folder comes after the new archive is in place.
TEST_F(ArchiveExportTest, EachFailingStepLeavesTheEarlierArchiveAndNoTemporary) {
  std::ofstream(destination_) << "earlier archive";
  const files::Step steps[] = {files::Step::Create, files::Step::Write, files::Step::SyncFile, files::Step::Open,
                               files::Step::Read, files::Step::Rename, files::Step::OpenFolder,
                               files::Step::SyncFolder};
  // Each step fails once with EIO. The hook lives only inside the inner block, so reading the
  // destination afterwards is not affected.
  for (const files::Step step : steps) {
    std::string outcome;
    {
      files::ScopedFailureHook hook([step](files::Step seen) { return seen == step ? EIO : 0; });
      outcome = failure(stored_only());
    }
    EXPECT_NE(outcome, "") << static_cast<int>(step);
    EXPECT_EQ(out_listing(), std::vector<std::string>{"Workspace.zip"}) << static_cast<int>(step);
    const std::string content = read_file(destination_);
    // Opening and syncing the folder come after the rename, so the new archive is already in
    // place; the earlier content is written back for the next step.
    if (step == files::Step::OpenFolder || step == files::Step::SyncFolder) {
      EXPECT_NE(content, "earlier archive") << static_cast<int>(step);
      std::ofstream(destination_, std::ios::trunc) << "earlier archive";
    } else {
      EXPECT_EQ(content, "earlier archive") << static_cast<int>(step);
    }
  }
}

TEST_F(ArchiveExportTest, CancellingInsideAnOriginalStopsWithinOneWrite) {
  std::atomic<bool> cancel = false;
  int writes = 0;
  int writes_after_cancel = 0;
  const std::string large(32 * media_library::kStreamChunkBytes, 'w');
  std::string wav = "RIFF....WAVEfmt " + large;
  auto stored = media_.put_bytes(std::span(reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()));
  ASSERT_TRUE(stored) << stored.error().debug_text();
  json::Value document = parse_json(R"({"version": 1, "objects": {"a": {"mediaHash": ")" + stored.value().hash + R"("}}})");
  // The original is copied in blocks of 16 stream chunks, and each block
  // reaches the file in pieces of one chunk: cancel at the first piece and
  // count what still follows, at most the rest of that one block.
  files::ScopedFailureHook hook([&](files::Step step) {
    if (step != files::Step::Write) return 0;
    if (cancel) ++writes_after_cancel;
    // The first write sets the flag; every write after it is counted.
    if (++writes == 1) cancel = true;
    return 0;
  });
  ChooseArchivePath choose = [&](std::string_view) -> Result<std::optional<std::filesystem::path>, std::string> {
    return ok(std::optional(destination_));
  };
  // Cancellation is an answer, ok(false), not an error, and no partial archive is left in the
  // folder.
  auto result = run_export(choose, document, std::nullopt, media_, cancel);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result.value());
  constexpr int kPiecesOfOneBlock = 16;
  EXPECT_LE(writes_after_cancel, kPiecesOfOneBlock);
  EXPECT_TRUE(out_listing().empty());
}

TEST_F(ArchiveExportTest, ExportTaskAnswers) {
  std::atomic<bool> cancel = false;
  std::string proposed;
  // Each chooser returns the given path and records the name it was offered; proposed is captured
  // by reference and path by value.
  auto choosing = [&](std::optional<std::filesystem::path> path) {
    return [&proposed, path](std::string_view suggested) -> Result<std::optional<std::filesystem::path>, std::string> {
      proposed = suggested;
      return ok(path);
    };
  };
  // A dismissed chooser gives ok(false) without an error.
  auto dismissed = run_export(choosing(std::nullopt), workspace(), std::nullopt, media_, cancel);
  ASSERT_TRUE(dismissed);
  EXPECT_FALSE(dismissed.value());
  EXPECT_EQ(proposed, "Dovanel Workspace.zip");

  auto wrong = run_export(choosing(out_ / "Workspace.zipx"), workspace(), std::nullopt, media_, cancel);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Choose a .zip filename for the archive");

  auto failed = run_export(choosing(out_ / "W.zip"), parse_json(R"({"version": 3})"), std::nullopt, media_, cancel);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "invalid Mivora archive: unsupported workspace format");

  auto written = run_export(choosing(destination_), workspace(), std::nullopt, media_, cancel);
  ASSERT_TRUE(written);
  EXPECT_TRUE(written.value());

  json::Value project = parse_json(R"({"version": 1, "boardId": "p", "placements": [], "objects": {},
    "boards": {"root": {"boardTitle": "", "placements": [], "edges": []}}})");
  // A project export is offered a different name, and an upper-case .ZIP extension is accepted.
  auto project_written = run_export(choosing(out_ / "P.ZIP"), project, std::string("p"), media_, cancel);
  ASSERT_TRUE(project_written) << project_written.error();
  EXPECT_EQ(proposed, "Dovanel Project.zip");

  cancel = true;
  // With cancel already set, even an unsupported version answers ok(false), so cancellation is
  // seen before the document is checked.
  auto cancelled = run_export(choosing(destination_), parse_json(R"({"version": 3})"), std::nullopt, media_, cancel);
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled.value());
}

TEST(ArchiveFileName, OnlyZipInAnyCaseIsAnArchiveName) {
  const struct {
    const char* path;
    bool accepted;
  } cases[] = {{"/a/x.zip", true},  {"/a/x.ZIP", true},     {"/a/x.Zip", true},   {"/a/x", false},
               {"/a/x.zipx", false}, {"/a/x.zip.txt", false}, {"/a/.zip", false}, {"/a/x.zi", false}};
  // The check ignores case. "/a/.zip" is refused because the name is nothing but the extension.
  for (const auto& c : cases) EXPECT_EQ(has_zip_extension(c.path), c.accepted) << c.path;
}

// cancel() before any start leaves the next flag unset. A second start while one is active is
// refused. cancel() sets the running export's flag, and finish() frees the guard so that a new
// start gets a fresh, unset flag.
TEST(ArchiveExportGuard, OneExportAtATime) {
  ExportGuard guard;
  guard.cancel();
  auto first = guard.start();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first.value()->load());
  auto second = guard.start();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Another archive is exporting.");
  guard.cancel();
  EXPECT_TRUE(first.value()->load());
  guard.finish();
  auto third = guard.start();
  ASSERT_TRUE(third);
  EXPECT_FALSE(third.value()->load());
}

}  // namespace
}  // namespace mivora::archive
