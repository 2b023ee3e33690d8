/*
 * Runs archive import in two steps: prepare_import reads a chosen archive into a preview, and an
 * ImportSlot keeps that archive pending under an id until finish_import. The fixture exports a
 * workspace whose material m0 references one stored original into Archive.zip, and opens an empty
 * workspace store beside a media folder. A path lambda stands in for the file picker, and
 * FinishServices supplies the folder chooser, the copy launcher, the store and the media store.
 * Tests cover the preview, copying originals in, restoring to a separate private folder, the
 * pending-id rules, and failures that leave the archive pending.
 */
#include "archive/archive_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <mivora/json.h>

#include "archive/archive_export.h"
#include "native/archive/archive_test_support.h"
#include "store/storage.h"
#include "native/store/storage_test_support.h"

namespace mivora::archive {
namespace {

namespace files = platform::files;
using archive_test::digest_of;

// These are the only original's bytes. Their digest becomes m0's mediaHash and the file's name in
// the media store.
const std::string kImportedOriginal = "original bytes of a stored file";

// The names are sorted so comparisons do not depend on directory iteration order.
std::vector<std::string> listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat reports a link's own mode, and the mask keeps the permission and special bits. A failed
// call returns 0, which matches none of the expected modes.
mode_t permissions(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

class ArchiveImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    // The source media, workspace media and restore destination folders must exist before the
    // stores and restores use them.
    for (const auto& folder : {source_media_, workspace_media_, destination_}) std::filesystem::create_directories(folder);
    auto stored = source_media_store_.put_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(kImportedOriginal.data()), kImportedOriginal.size()));
    ASSERT_TRUE(stored);
    document_ = storage_test::workspace_document("Imported", 2);
    // This makes the exported archive carry the stored original as a blob that material m0
    // references.
    document_["objects"]["m0"]["mediaHash"] = digest_of(kImportedOriginal);
    std::atomic<bool> cancel = false;
    auto exported = export_archive(archive_, document_, source_media_store_, std::nullopt, cancel);
    ASSERT_TRUE(exported) << exported.error().display_text();
    // The store sits in temp/workspace, beside the media folder that services() hands out.
    auto store = Store::open((temp_.path() / "workspace" / "workspace.sqlite3").string());
    ASSERT_TRUE(store);
    store_ = std::move(store).value();
  }

  // Returns the preview's id, or an empty string after recording a failure, so a test goes on to
  // its own checks.
  std::string prepare() {
    auto preview = prepare_import(choose(archive_), slot_);
    EXPECT_TRUE(preview) << preview.error();
    return preview ? preview.value()["id"].get<std::string>() : "";
  }

  // The chooser returns the given path on every call, and nullopt acts like a dismissed picker.
  static ChooseArchiveFile choose(std::optional<std::filesystem::path> path) {
    return [path]() -> Result<std::optional<std::filesystem::path>, std::string> { return ok(path); };
  }

  // The folder chooser records its title and returns the given folder, where nullopt means
  // dismissed. The launcher records each copy and fails with launch_failure_ whenever that is
  // non-empty.
  FinishServices services(std::optional<std::filesystem::path> folder) {
    FinishServices result;
    result.choose_folder = [this, folder](std::string_view title) {
      folder_title_ = title;
      return folder;
    };
    result.launch_copy = [this](const std::filesystem::path& copy) -> Result<void, std::string> {
      launched_.push_back(copy);
      if (launch_failure_.empty()) return ok();
      return err(launch_failure_);
    };
    result.store = store_.get();
    result.media = &workspace_media_store_;
    return result;
  }

  test::TempFolder temp_;
  // Members initialise in declaration order, so temp_ has to come before these paths that derive
  // from it.
  const std::filesystem::path source_media_ = temp_.path() / "source-media";
  const std::filesystem::path workspace_media_ = temp_.path() / "workspace" / "media";
  const std::filesystem::path destination_ = temp_.path() / "restores";
  const std::filesystem::path archive_ = temp_.path() / "Archive.zip";
  MediaStore source_media_store_{source_media_};
  MediaStore workspace_media_store_{workspace_media_};
  std::shared_ptr<Store> store_;
  json::Value document_;
  ImportSlot slot_;
  std::string folder_title_;
  std::vector<std::filesystem::path> launched_;
  std::string launch_failure_;
};

TEST_F(ArchiveImportTest, PrepareGivesThePreviewAndKeepsTheArchivePending) {
  auto preview = prepare_import(choose(archive_), slot_);
  ASSERT_TRUE(preview) << preview.error();
  const json::Value& value = preview.value();
  const std::string id = value["id"].get<std::string>();
  // 36 characters with '4' at index 14 is the canonical text layout of a version-4 UUID.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_TRUE(json::equal(value["document"], document_));
  // An export made without a project gives a null project_root.
  EXPECT_TRUE(value["project_root"].is_null());
  EXPECT_EQ(slot_.pending_id(), id);

  // A dismissed chooser returns a null success and a non-ZIP file fails, but neither replaces the
  // pending id.
  auto dismissed = prepare_import(choose(std::nullopt), slot_);
  ASSERT_TRUE(dismissed);
  EXPECT_TRUE(dismissed.value().is_null());
  std::ofstream(temp_.path() / "notes.zip") << "not a zip";
  auto refused = prepare_import(choose(temp_.path() / "notes.zip"), slot_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid ZIP file: ")) << refused.error();
  EXPECT_EQ(slot_.pending_id(), id);
}

TEST_F(ArchiveImportTest, CopyImportInstallsTheOriginalsOnce) {
  const std::string id = prepare();
  auto finished = finish_import(slot_, id, false, services(std::nullopt));
  ASSERT_TRUE(finished) << finished.error();
  // A copy import reports an empty message on success.
  EXPECT_EQ(finished.value(), json::Value(""));
  EXPECT_TRUE(workspace_media_store_.has_file(digest_of(kImportedOriginal)));
  EXPECT_EQ(slot_.pending_id(), std::nullopt);

  // Finishing uses up the pending id, so a second finish with the same id is refused.
  auto again = finish_import(slot_, id, false, services(std::nullopt));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Open the archive again to import it.");
}

TEST_F(ArchiveImportTest, OnlyThePendingIdFinishes) {
  const std::string first = prepare();
  // Each prepare replaces the pending id, so the first id is stale from here on.
  const std::string second = prepare();
  EXPECT_NE(first, second);
  auto stale = finish_import(slot_, first, false, services(std::nullopt));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), "Open the archive again to import it.");
  EXPECT_EQ(slot_.pending_id(), second);

  // Cancelling an id that is not pending is ignored. Cancelling the pending one clears the slot,
  // after which a separate restore writes nothing to the destination.
  slot_.cancel(first);
  EXPECT_EQ(slot_.pending_id(), second);
  slot_.cancel(second);
  EXPECT_EQ(slot_.pending_id(), std::nullopt);
  auto cancelled = finish_import(slot_, second, true, services(destination_));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Open the archive again to import it.");
  EXPECT_TRUE(listing(destination_).empty());
}

TEST_F(ArchiveImportTest, SeparateRestoreMakesAPrivateMarkedCopyAndLaunchesIt) {
  const std::string id = prepare();
  auto finished = finish_import(slot_, id, true, services(destination_));
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(folder_title_, "Choose where to save the separate workspace");
  ASSERT_EQ(launched_.size(), 1u);
  const std::filesystem::path copy = launched_[0];
  EXPECT_EQ(finished.value(), json::Value("Workspace restored to " + copy.string() + "."));
  EXPECT_EQ(copy.parent_path(), destination_);
  // The folder name is a fixed prefix plus a 36-character id, which keeps restores of the same
  // archive apart.
  EXPECT_TRUE(copy.filename().string().starts_with("Mivora Archive "));
  EXPECT_EQ(copy.filename().string().size(), std::string("Mivora Archive ").size() + 36);
  EXPECT_EQ(slot_.pending_id(), std::nullopt);

  // The copy holds an empty marker file, the media folder and the database. Folders are 0700 and
  // files 0600, so only the owner can read them.
  EXPECT_EQ(listing(copy), (std::vector<std::string>{".mivora-restored-workspace", "media", "workspace.sqlite3"}));
  EXPECT_EQ(std::filesystem::file_size(copy / ".mivora-restored-workspace"), 0u);
  EXPECT_EQ(permissions(copy), 0700u);
  EXPECT_EQ(permissions(copy / "media"), 0700u);
  EXPECT_EQ(permissions(copy / "workspace.sqlite3"), 0600u);
  EXPECT_EQ(permissions(copy / ".mivora-restored-workspace"), 0600u);
  EXPECT_EQ(permissions(copy / "media" / digest_of(kImportedOriginal)), 0600u);
  EXPECT_TRUE(MediaStore(copy / "media").has_file(digest_of(kImportedOriginal)));
  auto restored = Store::open((copy / "workspace.sqlite3").string());
  ASSERT_TRUE(restored);
  // Reopening the restored database gives back exactly the exported document.
  auto loaded = restored.value()->load();
  ASSERT_TRUE(loaded && loaded.value());
  EXPECT_TRUE(json::equal(loaded.value()->document, document_));
}

TEST_F(ArchiveImportTest, TwoRestoresOfOneArchiveGetTwoNamesAndAFailedLaunchIsExplained) {
  // A failed launch does not fail the restore. The launcher's text is appended to the success
  // message, after a hint to open the copy by hand.
  launch_failure_ = "the copy could not start";
  ASSERT_TRUE(finish_import(slot_, prepare(), true, services(destination_)));
  auto second = finish_import(slot_, prepare(), true, services(destination_));
  ASSERT_TRUE(second);
  ASSERT_EQ(launched_.size(), 2u);
  // Each restore gets its own folder, so two restores of one archive do not collide.
  EXPECT_NE(launched_[0], launched_[1]);
  EXPECT_EQ(listing(destination_).size(), 2u);
  EXPECT_EQ(second.value(), json::Value("Workspace restored to " + launched_[1].string() +
                                        ". Open it from File → Open Recovered Workspace. the copy could not start"));
}

TEST_F(ArchiveImportTest, DismissedOrFailedFinishPutsTheArchiveBack) {
  const std::string id = prepare();
  // A dismissed folder chooser returns null and keeps the id pending.
  auto dismissed = finish_import(slot_, id, true, services(std::nullopt));
  ASSERT_TRUE(dismissed);
  EXPECT_TRUE(dismissed.value().is_null());
  EXPECT_EQ(slot_.pending_id(), id);

  // A restore whose folder flushes fail leaves nothing behind.
  std::string failure;
  {
    // Every folder sync fails with EIO here, so the restore must report the failure and remove its
    // partial copy from the destination.
    files::ScopedFailureHook hook([](files::Step step) { return step == files::Step::SyncFolder ? EIO : 0; });
    auto failed = finish_import(slot_, id, true, services(destination_));
    ASSERT_FALSE(failed);
    failure = failed.error();
  }
  EXPECT_NE(failure.find("could not be"), std::string::npos) << failure;
  EXPECT_TRUE(listing(destination_).empty());
  EXPECT_EQ(slot_.pending_id(), id);

  // A destination that does not exist also fails and keeps the id pending.
  auto missing = finish_import(slot_, id, true, services(temp_.path() / "absent"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(slot_.pending_id(), id);

  // After all these failures the same id still finishes as a copy import.
  auto copied = finish_import(slot_, id, false, services(std::nullopt));
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(copied.value(), json::Value(""));
}

// An original over 64 MiB stays out of a workspace bound to a sync server,
// and nothing at all is stored then; a local workspace takes it.
TEST_F(ArchiveImportTest, LargeOriginalsNeedALocalWorkspace) {
  std::string large = "RIFF....WAVEfmt ";
  // The text is padded to one byte past kMaxSharedOriginalBytes, the most a workspace bound to a
  // sync server accepts.
  large.resize(kMaxSharedOriginalBytes + 1, 'w');
  json::Value document = storage_test::workspace_document("Large", 2);
  document["objects"]["m0"]["mediaHash"] = digest_of(kImportedOriginal);
  document["objects"]["m1"]["mediaHash"] = digest_of(large);
  // The ZIP is forged rather than exported, and pages 0 and 1 are rendered with readable_page so
  // they match what a valid archive must hold.
  archive_test::ArchiveContent content;
  content.document = document;
  content.originals = {kImportedOriginal, large};
  for (const auto& [number, title] : {std::pair{"0", "m0"}, std::pair{"1", "m1"}}) {
    content.pages[number] = readable_page(document["objects"][title], document);
  }
  const std::vector<std::uint8_t> bytes = archive_test::forge_zip(archive_test::valid_entries(content));
  {
    std::ofstream out(archive_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // This row binds the workspace to a sync server, which brings the shared-size limit into force.
  storage_test::execute(*store_, "INSERT INTO sync_binding VALUES (1, 'lib', 'dev', 1, 0)");
  const std::string id = prepare();
  auto refused = finish_import(slot_, id, false, services(std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This archive contains an original over 64 MiB. Open it in a local workspace.");
  // The refusal comes before any original is stored, so even the small original is absent.
  EXPECT_TRUE(listing(workspace_media_).empty());
  EXPECT_EQ(slot_.pending_id(), id);

  // Removing the binding makes the workspace local again, and the same pending id now installs
  // both originals.
  storage_test::execute(*store_, "DELETE FROM sync_binding");
  auto installed = finish_import(slot_, id, false, services(std::nullopt));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(workspace_media_store_.has_file(digest_of(large)));
  EXPECT_TRUE(workspace_media_store_.has_file(digest_of(kImportedOriginal)));
}

}  // namespace
}  // namespace mivora::archive
