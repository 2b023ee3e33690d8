/*
 * Checks the text export flow: suggested_name cleans the proposed file name, export_text_file
 * refuses oversized text, asks the injected ChooseDestination with a title and that name, then
 * writes through write_export, and write_export replaces a file whole. ScriptedDialog plays the
 * save dialog, returning a fixed answer and recording every question. Failures are forced through
 * files::ScopedFailureHook at each step of the write, and each test checks the folder for leftover
 * files.
 */
#include "shell/text_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fixtures/temp_folder.h"
#include "platform/files.h"

namespace mivora::text_export {
namespace {

namespace fs = std::filesystem;
namespace files = platform::files;

// A save dialog that answers with a fixed choice and records what it was asked.
struct ScriptedDialog {
  // The default answer is success with no path, which export_text_file treats as a cancelled
  // dialog.
  Result<std::optional<fs::path>, std::string> answer = ok(std::optional<fs::path>());
  std::vector<std::pair<std::string, std::string>> asked;

  // The returned function captures this, so the ScriptedDialog must outlive every call to it; each
  // test keeps the dialog on its stack through the export.
  ChooseDestination chooser() {
    return [this](std::string_view title, std::string_view name) {
      asked.emplace_back(title, name);
      return answer;
    };
  }
};

class TextExportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }

  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename());
    return names;
  }
  static std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write_file(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  test::TempFolder temp_;
  // Members are initialised in declaration order, so temp_ exists before its path is copied here.
  const fs::path folder_ = temp_.path();
};

TEST(SuggestedName, ReplacesOnlyPathSeparatorsAndColons) {
  // Each '/', '\\' and ':' becomes '-', as "12/03:" turns into "12-03-"; non-ASCII text, emoji and
  // ".." are kept as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Interview 12/03: a\\b.txt", "Interview 12-03- a-b.txt"},
      {"", ""},
      {"//::\\\\", "------"},
      {"Étude · « notes » 🎙.srt", "Étude · « notes » 🎙.srt"},
      {"..", ".."},
  };
  for (const auto& [filename, shown] : cases) EXPECT_EQ(suggested_name(filename), shown) << filename;
}

TEST_F(TextExportTest, WritesTheTextExactlyAndAsksWithTheTitleAndSuggestedName) {
  ScriptedDialog dialog;
  const fs::path target = folder_ / "talk.vtt";
  dialog.answer = ok(std::optional<fs::path>(target));
  // The literal is split after the byte-order mark because a hex escape goes on through any
  // following hex digits, and "caf" would otherwise be read as part of \xBF. The CR LF pairs and
  // the mark must reach the file byte for byte.
  const std::string text = "WEBVTT\r\n\r\n\xEF\xBB\xBF" "caf\xC3\xA9\0end";
  auto exported = export_text_file(dialog.chooser(), "Export transcript", "Talk: 1/2.vtt", text);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_TRUE(exported.value());
  EXPECT_EQ(content_of(target), text);
  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0], std::make_pair(std::string("Export transcript"), std::string("Talk- 1-2.vtt")));
  // Only the target is in the folder, so no temporary file stayed beside it.
  EXPECT_EQ(entries(), std::set<std::string>{"talk.vtt"});
}

TEST_F(TextExportTest, AnEmptyTextWritesAnEmptyFile) {
  ScriptedDialog dialog;
  dialog.answer = ok(std::optional<fs::path>(folder_ / "empty.md"));
  auto exported = export_text_file(dialog.chooser(), "Export Markdown", "Untitled.md", "");
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_TRUE(exported.value());
  EXPECT_TRUE(fs::exists(folder_ / "empty.md"));
  EXPECT_EQ(fs::file_size(folder_ / "empty.md"), 0u);
}

TEST_F(TextExportTest, CancellingAnswersFalseAndWritesNothing) {
  ScriptedDialog dialog;
  auto exported = export_text_file(dialog.chooser(), "Export Markdown", "a.md", "text");
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_FALSE(exported.value());
  EXPECT_TRUE(entries().empty());
}

// The limit counts UTF-8 bytes, not characters, and is checked before any dialog.
TEST_F(TextExportTest, SizeLimitIsInBytesAndRefusesBeforeTheDialog) {
  const fs::path target = folder_ / "big.txt";
  // Text of exactly the limit is still accepted.
  std::string exactly(kMaxExportBytes, 'a');
  ScriptedDialog accepted;
  accepted.answer = ok(std::optional<fs::path>(target));
  auto written = export_text_file(accepted.chooser(), "Export transcript", "big.txt", exactly);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(fs::file_size(target), kMaxExportBytes);

  std::string one_more = exactly + "a";
  // kMaxExportBytes - 1 letters plus a two-byte é is kMaxExportBytes characters but
  // kMaxExportBytes + 1 bytes, so it must be refused like one_more.
  std::string same_characters_more_bytes = std::string(kMaxExportBytes - 1, 'a') + "\xC3\xA9";
  for (const std::string* text : {&one_more, &same_characters_more_bytes}) {
    ScriptedDialog refused;
    refused.answer = ok(std::optional<fs::path>(target));
    auto exported = export_text_file(refused.chooser(), "Export transcript", "big.txt", *text);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), kTooLargeText);
    // The size check happens before any question, so the dialog was never asked.
    EXPECT_TRUE(refused.asked.empty());
  }
  // The refused exports left the file from the accepted one untouched.
  EXPECT_EQ(fs::file_size(target), kMaxExportBytes);
}

TEST_F(TextExportTest, DialogFailuresAndPathsWithoutAFolderWriteNothing) {
  struct Case {
    Result<std::optional<fs::path>, std::string> answer;
    std::string failure;
  };
  // A dialog error is passed on as its own text; a bare file name has no folder, "/" has no file
  // name, and a folder with a trailing separator has an empty file name, and all three give
  // kNoFolderText.
  const std::vector<Case> cases = {
      {err(std::string("The chosen location is not a file on this computer")),
       "The chosen location is not a file on this computer"},
      {ok(std::optional<fs::path>(fs::path("notes.md"))), kNoFolderText},
      {ok(std::optional<fs::path>(fs::path("/"))), kNoFolderText},
      {ok(std::optional<fs::path>(folder_ / "")), kNoFolderText},
  };
  for (const Case& test : cases) {
    ScriptedDialog dialog;
    dialog.answer = test.answer;
    auto exported = export_text_file(dialog.chooser(), "Export Markdown", "notes.md", "text");
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), test.failure);
  }
  EXPECT_TRUE(entries().empty());
  // A relative "notes.md" would resolve against the working directory, so nothing may be written
  // there either.
  EXPECT_FALSE(fs::exists("notes.md"));
}

TEST_F(TextExportTest, ReplacesAnExistingFileWhole) {
  const fs::path target = folder_ / "doc.md";
  write_file(target, "an older and much longer content that must not survive");
  ScriptedDialog dialog;
  dialog.answer = ok(std::optional<fs::path>(target));
  auto exported = export_text_file(dialog.chooser(), "Export Markdown", "doc.md", "# New");
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(content_of(target), "# New");
  EXPECT_EQ(entries(), std::set<std::string>{"doc.md"});
}

// Whatever step fails, the existing file keeps its old content and no
// temporary file is left beside it.
TEST_F(TextExportTest, AFailedWriteLeavesTheExistingFileAndNoTemporary) {
  const fs::path target = folder_ / "doc.md";
  // One step fails with EIO per round; the hook lives only for that round and the target is reset
  // to "old" each time.
  for (files::Step failing : {files::Step::Create, files::Step::Write, files::Step::SyncFile, files::Step::Rename}) {
    write_file(target, "old");
    files::ScopedFailureHook hook([failing](files::Step step) { return step == failing ? EIO : 0; });
    auto written = write_export(target, "new content");
    ASSERT_FALSE(written) << static_cast<int>(failing);
    // The message names the folder holding the target, whichever step failed.
    EXPECT_NE(written.error().find(folder_.string()), std::string::npos) << written.error();
    EXPECT_EQ(content_of(target), "old");
    EXPECT_EQ(entries(), std::set<std::string>{"doc.md"});
  }
}

// The temporary file is private while it is written; the exported file is
// the user's and follows the creation mask like any file they make.
TEST_F(TextExportTest, TheExportedFileGetsTheUsualPermissions) {
  // With mask 027 a new file's usual 0666 becomes 0640; the mask is restored before asserting so a
  // failure does not carry it into later tests.
  const mode_t previous = ::umask(027);
  auto written = write_export(folder_ / "shared.md", "text");
  ::umask(previous);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(fs::status(folder_ / "shared.md").permissions(), static_cast<fs::perms>(0640));
}

TEST_F(TextExportTest, AMissingFolderFailsWithTheSystemText) {
  auto written = write_export(folder_ / "gone" / "doc.md", "text");
  ASSERT_FALSE(written);
  // The system's text names the missing folder, and nothing was created in the test folder.
  EXPECT_NE(written.error().find("gone"), std::string::npos) << written.error();
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace mivora::text_export
