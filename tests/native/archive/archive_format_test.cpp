/*
 * Tests the archive format's in-memory building blocks: which entry names are allowed and their
 * size limits, entry checks on an opened ZIP, the checksum index text, collecting media hashes
 * from a workspace document, the project board-tree rule, writing and reading the manifest,
 * rendering readable pages, and the cancellable writer and reader. Inputs are parsed JSON or a ZIP
 * forged by the shared test support and opened from a memory source. Each test compares the exact
 * result or the error's display text, so no files are touched.
 */
#include "archive/archive_format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "native/archive/archive_test_support.h"

namespace mivora::archive {
namespace {

// These are 64-character lowercase strings that pass as well-formed hex digests, so tests can name
// blobs and checksums without hashing anything. Their letters also fix a known sort order, with A
// before B before C.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');
const std::string kHashC(64, 'c');

// A malformed text records a non-fatal failure that shows the text. The function still returns an
// empty value, so the calling test keeps running and fails on its own checks.
json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? value.value() : json::Value();
}

// Success becomes an empty string, so EXPECT_EQ can compare success and each failure kind in the
// same string form.
std::string failure_of(const ArchiveResult<void>& result) { return result ? "" : result.error().display_text(); }

TEST(ArchiveFormatTest, EntryNamesAndTheirLimits) {
  struct Case {
    std::string name;
    std::uint64_t limit;  // 0: not allowed
  };
  // 8'388'608 is 8 MiB, 67'108'864 is 64 MiB and 1'073'741'824 is 1 GiB. Allowed names are the
  // fixed top-level files, pages with one to ten decimal digits and blobs named by exactly 64
  // lowercase hex characters. An eleven-digit page, uppercase hex, a capitalised folder, another
  // extension, a leading slash or dot, a dot-dot segment or a bare folder is refused.
  const std::vector<Case> cases = {
      {"manifest.json", 8'388'608},
      {"checksums.sha256", 8'388'608},
      {"entities/workspace.json", 67'108'864},
      {"readable/0.md", 67'108'864},
      {"readable/0000000000.md", 67'108'864},
      {"readable/9999999999.md", 67'108'864},
      {"blobs/" + kHashA, 1'073'741'824},
      {"readable/.md", 0},
      {"readable/99999999999.md", 0},
      {"readable/1.txt", 0},
      {"Readable/1.md", 0},
      {"readable/1a.md", 0},
      {"blobs/" + std::string(64, 'A'), 0},
      {"blobs/" + std::string(63, 'a'), 0},
      {"blobs/" + std::string(65, 'a'), 0},
      {"blobs/../manifest.json", 0},
      {"/manifest.json", 0},
      {"./manifest.json", 0},
      {"entities/", 0},
      {"notes.txt", 0},
  };
  for (const Case& entry : cases) {
    auto limit = entry_limit(entry.name);
    // Every refused name gives the same text, whichever naming rule it broke.
    if (entry.limit == 0) {
      ASSERT_FALSE(limit) << entry.name;
      EXPECT_EQ(limit.error().display_text(), "invalid Mivora archive: unexpected archive path");
    } else {
      ASSERT_TRUE(limit) << entry.name;
      EXPECT_EQ(limit.value(), entry.limit) << entry.name;
    }
  }
}

TEST(ArchiveFormatTest, CheckedEntryTakesOnlyRegularEntriesWithinTheirLimit) {
  using archive_test::ForgedEntry;
  // The manifest declares exactly its 8 MiB limit and is accepted. The index declares one byte
  // more and is refused, so the limit is inclusive.
  ForgedEntry at_limit{"manifest.json", "{}"};
  at_limit.declared_size = 8'388'608;
  ForgedEntry over_limit{"checksums.sha256", ""};
  over_limit.declared_size = 8'388'609;
  ForgedEntry folder{"entities/workspace.json", ""};
  // 0x10 in the external attributes is the DOS folder flag, so this entry counts as a folder even
  // though its name is a valid file name.
  folder.external_attributes = 0x10;
  ForgedEntry link{"blobs/" + kHashA, "target"};
  // The upper 16 bits of the external attributes carry a Unix mode, and 0120777 is a symbolic-link
  // mode. The blob entry is therefore not a regular entry.
  link.external_attributes = 0120777u << 16;
  ForgedEntry stray{"notes.txt", ""};
  auto archive = platform::zip::Archive::open(
      platform::zip::memory_source(archive_test::forge_zip({at_limit, over_limit, folder, link, stray})));
  ASSERT_TRUE(archive);

  auto allowed = checked_entry(archive.value(), "manifest.json");
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed.value().declared_size(), 8'388'608u);
  // A name outside the allowed set fails on the path check first. A valid name that is absent from
  // the ZIP fails in the ZIP layer, with that layer's own text.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"checksums.sha256", "invalid Mivora archive: invalid archive entry"},
      {"entities/workspace.json", "invalid Mivora archive: invalid archive entry"},
      {"blobs/" + kHashA, "invalid Mivora archive: invalid archive entry"},
      {"notes.txt", "invalid Mivora archive: unexpected archive path"},
      {"readable/0.md", "invalid ZIP file: no entry named readable/0.md"},
  };
  for (const auto& [name, text] : refused) {
    auto entry = checked_entry(archive.value(), name);
    ASSERT_FALSE(entry) << name;
    EXPECT_EQ(entry.error().display_text(), text) << name;
  }
}

TEST(ArchiveFormatTest, ChecksumIndexListsEntriesInByteOrder) {
  // An empty map gives empty text, not a lone newline.
  EXPECT_EQ(checksum_index({}), "");
  const std::map<std::string, std::string> digests = {
      {"readable/2.md", kHashC},        {"readable/10.md", kHashB}, {"manifest.json", kHashA},
      {"entities/workspace.json", kHashB}, {"blobs/" + kHashC, kHashC},
  };
  // Each line is the digest, two spaces, the name and a newline, ordered by the name's raw bytes.
  // So "readable/10.md" comes before "readable/2.md", because '1' sorts before '2'; the order is
  // not numeric.
  EXPECT_EQ(checksum_index(digests), kHashC + "  blobs/" + kHashC + "\n" + kHashB + "  entities/workspace.json\n" +
                                         kHashA + "  manifest.json\n" + kHashB + "  readable/10.md\n" + kHashC +
                                         "  readable/2.md\n");
}

TEST(ArchiveFormatTest, MediaRefsGathersMaterialRevisionAndFrameHashes) {
  // Captures with a numeric frameHash, an empty locator or a plain string are skipped, not
  // refused. Hash B appears twice but is stored once in the result set.
  const json::Value document = parse(R"({
    "objects": {
      "m1": {"mediaHash": ")" + kHashB + R"(", "posterHash": ")" + kHashA + R"("},
      "m2": {"title": "no media"}
    },
    "sourceRevisions": {
      "r1": {"mediaHash": ")" + kHashB + R"(",
             "mediaCaptures": [{"locator": {"frameHash": ")" + kHashC + R"("}},
                               {"locator": {"frameHash": 7}}, {"locator": {}}, "odd"]}
    }
  })");
  auto refs = media_refs(document);
  ASSERT_TRUE(refs) << refs.error().display_text();
  EXPECT_EQ(refs.value(), (std::set<std::string>{kHashA, kHashB, kHashC}));

  // With no sourceRevisions the call still succeeds, and an object's previewHash counts as a
  // reference.
  auto without_revisions = media_refs(parse(R"({"objects": {"m": {"previewHash": ")" + kHashC + R"("}}})"));
  ASSERT_TRUE(without_revisions);
  EXPECT_EQ(without_revisions.value(), (std::set<std::string>{kHashC}));
}

TEST(ArchiveFormatTest, MediaRefsRefusesBrokenReferences) {
  // An absent or non-object "objects" reports missing materials. A hash field that is present but
  // null, not a string, or not lowercase hex fails as an invalid original filename, on objects and
  // revisions alike. A frameHash string that is not a digest fails as an invalid captured frame,
  // unlike the numeric frameHash skipped above.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({})", "missing materials"},
      {R"({"objects": []})", "missing materials"},
      {R"({"objects": {"m": {"mediaHash": null}}})", "invalid original filename"},
      {R"({"objects": {"m": {"posterHash": ")" + std::string(64, 'A') + R"("}}})", "invalid original filename"},
      {R"({"objects": {}, "sourceRevisions": {"r": {"previewHash": 1}}})", "invalid original filename"},
      {R"({"objects": {}, "sourceRevisions": {"r": {"mediaCaptures": [{"locator": {"frameHash": "../x"}}]}}})",
       "invalid captured frame"},
  };
  for (const auto& [text, message] : cases) {
    auto refs = media_refs(parse(text));
    ASSERT_FALSE(refs) << text;
    EXPECT_EQ(refs.error().display_text(), "invalid Mivora archive: " + message) << text;
  }
}

// A project "p" whose root board links to board "b" through material "link".
json::Value project_document() {
  // "root" is the empty placeholder board the rule demands: blank title, no placements, no edges.
  // "plain" links nowhere, and board "b" must carry placements because the link reaches it.
  return parse(R"({
    "boardId": "p", "placements": [{"objectId": "link"}],
    "projects": {"x": {"rootBoardId": "p"}},
    "objects": {"link": {"targetBoardId": "b"}, "plain": {}},
    "boards": {
      "root": {"boardTitle": "", "placements": [], "edges": []},
      "b": {"placements": [{"objectId": "plain"}]}
    }
  })");
}

TEST(ArchiveFormatTest, ProjectRuleAcceptsExactlyTheProjectsBoardTree) {
  // With no declared project, any document passes, even an empty one.
  EXPECT_EQ(failure_of(check_project(parse("{}"), std::nullopt)), "");
  EXPECT_EQ(failure_of(check_project(project_document(), "p")), "");
  // A project whose root is the top-level board needs no project entry and no boards map.
  EXPECT_EQ(failure_of(check_project(parse(R"({"boardId": "root", "placements": []})"), "root")), "");

  const std::string invalid = "invalid Mivora archive: the declared project board is invalid";
  const std::string missing = "invalid Mivora archive: a project board is missing its placements";
  const std::string outside = "invalid Mivora archive: the archive includes boards outside its declared project";
  struct Case {
    const char* label;
    std::function<void(json::Value&)> spoil;
    std::string expected;
  };
  // Each case spoils one part of a valid document. A different top-level board, any project entry
  // naming another root, a placeholder with content or no placeholder at all, or a link back to
  // the root gives "invalid". A link to an unknown board, or a reached board without placements,
  // gives "missing". A board that no link reaches gives "outside".
  const std::vector<Case> cases = {
      {"other root", [](json::Value& d) { d["boardId"] = "q"; }, invalid},
      {"project of another root", [](json::Value& d) { d["projects"]["y"] = {{"rootBoardId", "q"}}; }, invalid},
      {"placeholder with a title", [](json::Value& d) { d["boards"]["root"]["boardTitle"] = "Home"; }, invalid},
      {"placeholder with sections", [](json::Value& d) { d["boards"]["root"]["sections"] = {1}; }, invalid},
      {"no placeholder", [](json::Value& d) { d["boards"].erase("root"); }, invalid},
      {"link to the root", [](json::Value& d) { d["objects"]["plain"]["targetBoardId"] = "root"; }, invalid},
      {"link to a missing board", [](json::Value& d) { d["objects"]["link"]["targetBoardId"] = "gone"; }, missing},
      {"board without placements", [](json::Value& d) { d["boards"]["b"].erase("placements"); }, missing},
      {"unreachable board", [](json::Value& d) { d["boards"]["c"] = {{"placements", json::Value::array()}}; },
       outside},
  };
  for (const Case& fault : cases) {
    // Each case gets a fresh document, so the spoils never pile up.
    json::Value document = project_document();
    fault.spoil(document);
    EXPECT_EQ(failure_of(check_project(document, "p")), fault.expected) << fault.label;
  }
  // A board that nothing links to is outside the project even when its placements are empty.
  EXPECT_EQ(failure_of(check_project(parse(R"({"boardId": "root", "placements": [], "boards": {"x": {"placements": []}}})"),
                                     "root")),
            outside);
}

TEST(ArchiveFormatTest, ManifestTextHasTheFormatsLayoutAndReadsBack) {
  Manifest manifest;
  manifest.schema_version = 2;
  manifest.library_id = "lib";
  manifest.exported_at_unix = 12;
  manifest.objects = 3;
  manifest.boards = 1;
  manifest.project_root = "p";
  manifest.files = {{"entities/workspace.json", kHashA}};
  const std::string text = manifest_text(manifest);
  // Keys are written in a fixed order with two-space indent and no trailing newline. The format
  // and format_version keys are always written by the writer rather than taken from the struct.
  EXPECT_EQ(text, "{\n  \"format\": \"mivora-workspace\",\n  \"format_version\": 1,\n  \"schema_version\": 2,\n"
                  "  \"library_id\": \"lib\",\n  \"exported_at_unix\": 12,\n  \"objects\": 3,\n  \"boards\": 1,\n"
                  "  \"project_root\": \"p\",\n  \"files\": {\n    \"entities/workspace.json\": \"" +
                      kHashA + "\"\n  }\n}");
  auto read = parse_manifest(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value().project_root, "p");
  EXPECT_EQ(read.value().files, manifest.files);
  EXPECT_EQ(read.value().schema_version, 2u);

  // An unset project_root drops the key entirely rather than writing null.
  manifest.project_root.reset();
  EXPECT_EQ(manifest_text(manifest).find("project_root"), std::string::npos);
}

TEST(ArchiveFormatTest, ManifestWithMissingOrMistypedKeysIsAJsonFailure) {
  const std::string valid = R"("format": "mivora-workspace", "format_version": 1, "schema_version": 1,
      "library_id": "l", "exported_at_unix": 0, "objects": 0, "boards": 1, "files": {})";
  // Unknown extra keys are tolerated.
  EXPECT_TRUE(parse_manifest("{" + valid + ", \"unknown\": [1]}"));
  // Each text fails as a JSON-kind error. The cases are: a top level that is not an object, a null
  // project_root, a text missing keys with a negative or 2^32 format_version, a file digest that
  // is not a string, and truncated JSON.
  for (const std::string& text : std::vector<std::string>{
           "[]",
           "{" + valid + ", \"project_root\": null}",
           R"({"format": "mivora-workspace", "format_version": -1})",
           R"({"format": "mivora-workspace", "format_version": 4294967296})",
           "{" + valid.substr(0, valid.find("\"files\"")) + "\"files\": {\"a\": 1}}",
           "{\"format\": 1",
       }) {
    auto read = parse_manifest(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind, ArchiveError::Kind::Json) << text;
    EXPECT_TRUE(read.error().display_text().starts_with("invalid archive JSON: ")) << text;
  }
}

TEST(ArchiveFormatTest, ReadablePagesCarryTitleBodyLinksAndRevisionText) {
  const json::Value document = parse(R"({"sourceRevisions": {
    "spoken": {"accessibility": {"transcript": "Said words.", "captions": {"cues": [{"text": "unused"}]}}},
    "captioned": {"accessibility": {"captions": {"cues": [{"text": "One"}, {"start": 1}, {"text": "Two"}]}}}
  }})");
  // A page is "# title", a blank line, the body and a newline. CRLF and LF in a title become
  // spaces and trailing breaks are dropped, but a lone carriage return is kept. A missing title
  // reads "Untitled", an empty one stays empty, and a non-string body is left out.
  struct Case {
    const char* label;
    std::string material;
    std::string page;
  };
  // Links point under ../blobs/. Here posterHash is listed as the Preview while the previewHash is
  // not shown, and an invalid hash is dropped silently. A transcript is shown instead of captions.
  // Captions keep only cues with text, one per line, and an unknown revision adds nothing.
  const std::vector<Case> cases = {
      {"two-line title", R"({"title": "First\r\nSecond\n", "body": "Body text"})", "# First Second\n\nBody text\n"},
      {"no title", R"({"body": 3})", "# Untitled\n\n\n"},
      {"empty title", R"({"title": ""})", "# \n\n\n"},
      {"lone carriage return kept", R"({"title": "a\rb"})", "# a\rb\n\n\n"},
      {"original and preview", R"({"title": "T", "mediaHash": ")" + kHashA + R"(", "posterHash": ")" + kHashB +
           R"(", "previewHash": ")" + kHashC + R"("})",
       "# T\n\n\n\n[Original file](../blobs/" + kHashA + ")\n\n[Preview](../blobs/" + kHashB + ")\n"},
      {"invalid hash left out", R"({"title": "T", "mediaHash": "../../etc"})", "# T\n\n\n"},
      {"transcript before captions", R"({"title": "T", "activeRevisionId": "spoken"})",
       "# T\n\n\n\n## Transcript\n\nSaid words.\n"},
      {"captions with text only", R"({"title": "T", "activeRevisionId": "captioned"})",
       "# T\n\n\n\n## Captions\n\nOne\nTwo\n"},
      {"unknown revision", R"({"title": "T", "activeRevisionId": "gone"})", "# T\n\n\n"},
  };
  for (const Case& page : cases) EXPECT_EQ(readable_page(parse(page.material), document), page.page) << page.label;
}

TEST(ArchiveFormatTest, CancellableStreamsStopOnceTheFlagIsSet) {
  std::atomic<bool> cancel = false;
  archive_test::MemoryWriter sink;
  CancellableWriter writer(sink, cancel);
  const std::uint8_t byte = 1;
  // Writes pass through while the flag is clear.
  EXPECT_TRUE(writer.write({&byte, 1}));
  cancel = true;
  // Once the flag is set, the write fails with the cancellation message and nothing reaches the
  // sink, which keeps only the first byte.
  auto refused = writer.write({&byte, 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Archive export cancelled.");
  EXPECT_EQ(sink.bytes().size(), 1u);

  auto archive = platform::zip::Archive::open(platform::zip::memory_source(archive_test::forge_zip({{"a", "data left"}})));
  ASSERT_TRUE(archive);
  auto entry = archive.value().open_entry(archive.value().entries()[0]);
  ASSERT_TRUE(entry);
  // The reader shares the flag that is already set, so its first read fails with ECANCELED even
  // though the entry still holds data.
  CancellableReader reader(entry.value(), cancel);
  std::uint8_t buffer[4];
  auto read = reader.read(buffer);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ECANCELED);
}

}  // namespace
}  // namespace mivora::archive
