/*
 * Checks the on-disk side of a voice take: how take ids parse into their canonical text, how a
 * take's intent is written as JSON and read back strictly, and how the TakeFolder keeps each
 * take's audio and intent files in a private folder. finish_file is driven with hand-built WAV
 * files. The tests show that it cuts the data to whole frames, rebuilds the header, copies the
 * result into a MediaStore under its hash, refuses headers it cannot read and never deletes the
 * take. A files::ScopedFailureHook, while it lives, makes a chosen file step fail with a given
 * errno, so creates, writes, syncs and renames can be failed at will. LockFile exclusivity and
 * create_take_audio's create-once rule are checked last.
 */
#include "voice/voice_take.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "media/media.h"
#include "platform/files.h"
#include "native/voice/voice_test_support.h"
#include "fixtures/temp_folder.h"

namespace mivora::voice {
namespace {

namespace fs = std::filesystem;
namespace files = platform::files;
using voice_test::file_bytes;
using voice_test::write_bytes;

// Every TakeFolderTest uses this id. It is already in canonical form, so text() returns it
// unchanged.
constexpr char kFolderTakeId[] = "3f2a0c1e-9b7d-4c5e-8a6f-0123456789ab";

// Dereferences the parse result unchecked, so callers pass only valid id text.
TakeId folder_take_id(std::string_view text = kFolderTakeId) { return *TakeId::parse(text); }

// Reads four little-endian bytes at offset, shifting the highest in first: the bytes 24 10 00 00
// (hex) give 0x1024, which is 4,132. The caller must leave four bytes after offset.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int index = 3; index >= 0; --index) value = (value << 8) | bytes[offset + index];
  return value;
}

// Builds a WAV whose header still says zero data bytes, so any size in a finished file can only
// come from the file's length. The data bytes run 0, 7, 14 and onward modulo 256, so a copied or
// cut payload can be compared byte by byte.
std::vector<std::uint8_t> wav_file(std::uint16_t channels, std::uint32_t rate, std::size_t data_bytes) {
  auto header = wav_header(channels, rate, 0);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (std::size_t index = 0; index < data_bytes; ++index) bytes.push_back(static_cast<std::uint8_t>(index * 7));
  return bytes;
}

// Uppercase and unhyphenated forms parse to the same lowercase hyphenated text. A string one digit
// short or one digit long, an underscore separator, a non-hex digit, the empty string and a
// path-shaped text of the same 36 characters are all refused. Ids become file names through
// wav_path, which is why the path-shaped case must fail.
TEST(TakeIdTest, OnlyUuidsParseAndTheirTextIsTheCanonicalForm) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> canonical;
  };
  const Case cases[] = {
      {kFolderTakeId, kFolderTakeId},
      {"3F2A0C1E-9B7D-4C5E-8A6F-0123456789AB", kFolderTakeId},
      {"3f2a0c1e9b7d4c5e8a6f0123456789ab", kFolderTakeId},
      {"3f2a0c1e-9b7d-4c5e-8a6f-0123456789a", std::nullopt},
      {"3f2a0c1e-9b7d-4c5e-8a6f-0123456789abc", std::nullopt},
      {"3f2a0c1e_9b7d-4c5e-8a6f-0123456789ab", std::nullopt},
      {"../../../../../etc/passwd-0123456789", std::nullopt},
      {"3f2a0c1e-9b7d-4c5e-8a6f-0123456789ag", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& entry : cases) {
    auto parsed = TakeId::parse(entry.text);
    // A mismatch in presence is fatal for the case; the text is compared only when both sides
    // parsed.
    ASSERT_EQ(parsed.has_value(), entry.canonical.has_value()) << entry.text;
    if (parsed) {
      EXPECT_EQ(parsed->text(), *entry.canonical);
    }
  }
}

// The destination is embedded as raw JSON rather than quoted, and it is written first; an empty
// Intent writes both keys as null. Missing keys read as unset and unknown keys are skipped. A
// repeated key, a non-boolean autoTranscribe, a non-object and truncated text are all refused.
TEST(IntentTest, IsWrittenCompactInItsOwnOrderAndReadStrictly) {
  Intent intent{R"({"board":"b1","x":2})", true};
  EXPECT_EQ(intent_json(intent), R"({"destination":{"board":"b1","x":2},"autoTranscribe":true})");
  EXPECT_EQ(intent_json(Intent{}), R"({"destination":null,"autoTranscribe":null})");
  auto back = parse_intent(intent_json(intent));
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value(), intent);

  auto sparse = parse_intent(R"({"other":1})");
  ASSERT_TRUE(sparse);
  EXPECT_EQ(sparse.value(), Intent{});

  for (std::string_view bad : {R"({"autoTranscribe":true,"autoTranscribe":false})",
                               R"({"destination":1,"destination":2})", R"({"autoTranscribe":"yes"})", "[]",
                               "{"}) {
    EXPECT_FALSE(parse_intent(bad)) << bad;
  }
}

// TakeFolder::create gets a path whose profile folder does not exist yet; the permissions test
// shows that the folder still ends up created.
class TakeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = TakeFolder::create(temp_ / "profile" / "voice-capture");
    ASSERT_TRUE(created);
    // create returns the folder by value, so it is moved into a unique_ptr that the fixture can
    // declare before SetUp runs.
    folder_ = std::make_unique<TakeFolder>(std::move(created.value()));
    auto media = MediaStore::create(temp_ / "media");
    ASSERT_TRUE(media);
    media_ = media.value();
  }

  test::TempFolder temp_;
  std::unique_ptr<TakeFolder> folder_;
  std::shared_ptr<MediaStore> media_;
};

// Only the owner may list, read or enter the folder where takes wait.
TEST_F(TakeFolderTest, TheFolderIsPrivateToTheUser) {
  struct stat status {};
  ASSERT_EQ(::stat(folder_->path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A take with no intent file reads as an empty Intent rather than as an error. The second save
// replaces the first whole, and the file is owner-only.
TEST_F(TakeFolderTest, AnIntentIsReplacedWholeAndAMissingOneReadsEmpty) {
  auto missing = folder_->intent(folder_take_id());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.value(), Intent{});

  ASSERT_TRUE(folder_->save_intent(folder_take_id(), Intent{R"("first")", std::nullopt}));
  ASSERT_TRUE(folder_->save_intent(folder_take_id(), Intent{R"("second")", false}));
  auto read = folder_->intent(folder_take_id());
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), (Intent{R"("second")", false}));
  struct stat status {};
  ASSERT_EQ(::stat(folder_->intent_path(folder_take_id()).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A failing write keeps the intent that was there.
  for (files::Step step : {files::Step::Create, files::Step::Write, files::Step::SyncFile, files::Step::Rename}) {
    files::ScopedFailureHook hook([step](files::Step at) { return at == step ? ENOSPC : 0; });
    EXPECT_FALSE(folder_->save_intent(folder_take_id(), Intent{R"("third")", true}));
  }
  EXPECT_EQ(folder_->intent(folder_take_id()).value(), (Intent{R"("second")", false}));
}

// Stereo 16-bit frames are four bytes, so 4,003 data bytes hold 1,000 whole frames and 3 stray
// bytes, and finishing cuts to 4,000. The header is rebuilt whole even with its first tag
// overwritten: RIFF size 4,000 + 36 = 4,036, data size 4,000 at offset 40 and byte rate 44,100 × 4
// = 176,400 at offset 28. The data bytes stay as written.
TEST_F(TakeFolderTest, FinishingCutsToWholeFramesRewritesTheHeaderAndStoresTheAudio) {
  auto bytes = wav_file(2, 44'100, 4'003);
  std::memcpy(bytes.data(), "JUNK", 4);
  write_bytes(folder_->wav_path(folder_take_id()), bytes);
  ASSERT_TRUE(folder_->save_intent(folder_take_id(), Intent{R"({"board":"b"})", true}));

  auto finished = folder_->finish_file(folder_take_id(), *media_, false);
  ASSERT_TRUE(finished) << finished.error();
  const auto repaired = file_bytes(folder_->wav_path(folder_take_id()));
  ASSERT_EQ(repaired.size(), 44u + 4'000u);
  EXPECT_EQ(std::string(repaired.begin(), repaired.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(repaired, 4), 4'036u);
  EXPECT_EQ(u32_at(repaired, 40), 4'000u);
  EXPECT_EQ(u32_at(repaired, 28), 44'100u * 4);
  EXPECT_TRUE(std::equal(repaired.begin() + 44, repaired.end(), bytes.begin() + 44));

  EXPECT_EQ(finished.value().mime, "audio/wav");
  EXPECT_FALSE(finished.value().interrupted);
  EXPECT_EQ(finished.value().intent, (Intent{R"({"board":"b"})", true}));
  // The media store holds exactly the repaired file, named by the hash the finished take reports.
  EXPECT_EQ(file_bytes(media_->root() / finished.value().hash), repaired);
  // finalized_take_json writes id, hash, mime and interrupted, then the intent's destination as
  // raw JSON and autoTranscribe, in that order.
  EXPECT_EQ(finalized_take_json(finished.value()),
            std::string(R"({"id":")") + kFolderTakeId + R"(","hash":")" + finished.value().hash +
                R"(","mime":"audio/wav","interrupted":false,"destination":{"board":"b"},"autoTranscribe":true})");
  // Finishing never deletes the take's files.
  EXPECT_TRUE(fs::exists(folder_->wav_path(folder_take_id())));
  EXPECT_TRUE(fs::exists(folder_->intent_path(folder_take_id())));
}

// Data shorter than one frame (zero bytes, or three bytes of stereo) and a file shorter than a
// header both count as no audio. A channel count of 0 or 33, a rate of 7,999 or 384,001, and
// changed values at offsets 20 and 36 make the header invalid. Every refused file is left exactly
// as it was.
TEST_F(TakeFolderTest, FinishingRefusesFilesItCannotTrust) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // Overwrites width bytes at offset, least significant first, in an otherwise valid mono 16 kHz
  // file with 100 data bytes.
  auto patched = [](std::size_t offset, std::uint32_t value, int width) {
    auto bytes = wav_file(1, 16'000, 100);
    for (int index = 0; index < width; ++index) bytes[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
    return bytes;
  };
  const std::string invalid = "Could not recover the recording: invalid voice note header";
  const Case cases[] = {
      {wav_file(2, 48'000, 0), kNoAudioText},
      {wav_file(2, 48'000, 3), kNoAudioText},
      {std::vector<std::uint8_t>(20, 1), kNoAudioText},
      {patched(22, 0, 2), invalid},
      {patched(22, 33, 2), invalid},
      {patched(24, 7'999, 4), invalid},
      {patched(24, 384'001, 4), invalid},
      {patched(20, 3, 2), invalid},
      {patched(36, 0x61746164u ^ 1u, 4), invalid},
  };
  for (const Case& entry : cases) {
    write_bytes(folder_->wav_path(folder_take_id()), entry.bytes);
    auto finished = folder_->finish_file(folder_take_id(), *media_, true);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), entry.text);
    EXPECT_EQ(file_bytes(folder_->wav_path(folder_take_id())), entry.bytes) << "a refused take stays as it was";
  }

  // With no file at all, the error carries the system's text for a missing file.
  fs::remove(folder_->wav_path(folder_take_id()));
  auto missing = folder_->finish_file(folder_take_id(), *media_, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Could not recover the recording: No such file or directory");
}

// When every file sync fails, finishing fails in its repair with the could-not-recover prefix.
// When only the second sync fails, the first passes and the error becomes the
// still-on-this-computer message. Both failures keep the take, and the retry stores all 108 bytes:
// 64 mono bytes are already whole frames, so nothing is cut.
TEST_F(TakeFolderTest, AFailedRepairOrCopyKeepsTheTakeForARetry) {
  const auto bytes = wav_file(1, 8'000, 64);
  write_bytes(folder_->wav_path(folder_take_id()), bytes);
  {
    files::ScopedFailureHook hook([](files::Step at) { return at == files::Step::SyncFile ? EIO : 0; });
    auto finished = folder_->finish_file(folder_take_id(), *media_, false);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().rfind("Could not recover the recording: ", 0), 0u) << finished.error();
  }
  {
    // syncs counts every SyncFile step of this call, so only the second one fails.
    int syncs = 0;
    files::ScopedFailureHook hook([&](files::Step at) { return at == files::Step::SyncFile && ++syncs == 2 ? EIO : 0; });
    auto finished = folder_->finish_file(folder_take_id(), *media_, false);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "The take is still on this computer. the original file could not be stored");
  }
  EXPECT_TRUE(fs::exists(folder_->wav_path(folder_take_id())));
  auto retried = folder_->finish_file(folder_take_id(), *media_, true);
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(file_bytes(media_->root() / retried.value().hash).size(), bytes.size());
}

TEST_F(TakeFolderTest, RemovingFilesToleratesMissingOnesAndListingFindsOnlyTakes) {
  EXPECT_TRUE(folder_->remove_files(folder_take_id()));

  const TakeId second = folder_take_id("00000000-0000-4000-8000-000000000002");
  const TakeId skipped = folder_take_id("00000000-0000-4000-8000-000000000003");
  write_bytes(folder_->wav_path(folder_take_id()), wav_file(1, 8'000, 2));
  write_bytes(folder_->wav_path(second), wav_file(1, 8'000, 2));
  write_bytes(folder_->wav_path(skipped), wav_file(1, 8'000, 2));
  write_bytes(folder_->path() / "00000000-0000-4000-8000-00000000000A.wav", wav_file(1, 8'000, 2));
  write_bytes(folder_->path() / "notes.wav", wav_file(1, 8'000, 2));
  write_bytes(folder_->path() / (std::string(kFolderTakeId) + ".json"), {'{', '}'});
  fs::create_directory(folder_->path() / "00000000-0000-4000-8000-000000000004.wav");
  fs::create_symlink(folder_->wav_path(second), folder_->path() / "00000000-0000-4000-8000-000000000005.wav");

  auto listed = folder_->takes_on_disk(skipped);
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const TakeId& id : listed.value()) names.push_back(id.text());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{second.text(), kFolderTakeId}));

  ASSERT_TRUE(folder_->remove_files(folder_take_id()));
  EXPECT_FALSE(fs::exists(folder_->wav_path(folder_take_id())));
  EXPECT_FALSE(fs::exists(folder_->intent_path(folder_take_id())));
}

// A second acquire of the same path fails while the first is held, even in the same process.
// Reassigning first destroys the earlier LockFile and frees the lock. The temporary acquired next
// is released at the end of its statement.
TEST_F(TakeFolderTest, TheLockIsExclusiveAcrossOpenings) {
  auto first = LockFile::acquire(folder_->lock_path());
  ASSERT_TRUE(first);
  auto second = LockFile::acquire(folder_->lock_path());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kRecorderBusyText);
  first = LockFile::acquire(temp_ / "other.lock");
  EXPECT_TRUE(LockFile::acquire(folder_->lock_path()));
  struct stat status {};
  ASSERT_EQ(::stat(folder_->lock_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The new file holds only the 44-byte header, with RIFF size 36 and data size 0, and is
// owner-only. A second create on the same path fails with the system's file-exists text and leaves
// the bytes alone. A write failing with ENOSPC gives a start-failed message and leaves no file
// behind.
TEST_F(TakeFolderTest, TakeAudioIsCreatedOnceWithItsHeaderOnDisk) {
  const fs::path wav = folder_->wav_path(folder_take_id());
  auto created = create_take_audio(wav, 2, 48'000);
  ASSERT_TRUE(created) << created.error();
  const auto bytes = file_bytes(wav);
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(u32_at(bytes, 4), 36u);
  EXPECT_EQ(u32_at(bytes, 40), 0u);
  struct stat status {};
  ASSERT_EQ(::stat(wav.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  auto again = create_take_audio(wav, 1, 8'000);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Cannot create the recording: File exists");
  EXPECT_EQ(file_bytes(wav), bytes);

  const fs::path other = folder_->wav_path(folder_take_id("00000000-0000-4000-8000-000000000002"));
  files::ScopedFailureHook hook([](files::Step at) { return at == files::Step::Write ? ENOSPC : 0; });
  auto full = create_take_audio(other, 1, 8'000);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "Cannot start the recording: No space left on device");
  EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace mivora::voice
