/*
 * Exercises UploadSlot, which takes one chunked upload at a time. begin checks the declared length
 * against UploadLimits and returns an id in canonical form. append adds chunks: the first must
 * start with a recognised stream header, and every chunk must stay within the chunk limit and the
 * declared length. finish stores the bytes in the MediaStore under their digest, with a MIME type.
 * The fixture drives time through an injected clock, counts ".tmp" files in the store root to
 * prove nothing half-written stays, and injects file-step failures; a forked uploader that is
 * killed mid-run checks what survives.
 */
#include "media/chunked_upload.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <mivora/media.h>

namespace mivora {
namespace {

namespace fs = std::filesystem;
namespace files = platform::files;
using Kind = MediaError::Kind;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The length is given explicitly because the header holds zero bytes, which would cut short a
// length computed as for a C string.
constexpr std::string_view kUploadWavHeader{"RIFF\x24\0\0\0WAVE", 12};
// Same explicit 12-byte length; the tests expect content with this prefix to be stored as
// video/quicktime.
constexpr std::string_view kQuicktimeHeader{"\0\0\0\x14" "ftypqt  ", 12};
// Small limits keep the files small; the rules are the same.
constexpr UploadLimits kSmall{.min_length = 100, .max_length = 1000, .max_chunk_bytes = 64,
                              .abandoned_after = 60s};

// Deterministic filler: the same prefix and size always give the same bytes, so repeated uploads
// share one digest. Example: index 12 gives (1572 + 1) & 0xFF = 37.
Bytes upload_with_prefix(std::string_view prefix, std::size_t size) {
  Bytes bytes(size);
  for (std::size_t index = 0; index < size; ++index) {
    bytes[index] = index < prefix.size() ? static_cast<std::uint8_t>(prefix[index])
                                         : static_cast<std::uint8_t>((index * 131 + index / 7) & 0xFF);
  }
  return bytes;
}

std::span<const std::uint8_t> slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  // Clamps the count to what remains, so the last chunk can be short: with 150 bytes, offset 128
  // and count 64 it yields 22 bytes. from must not exceed bytes.size(), or the subtraction wraps.
  return std::span(bytes).subspan(from, std::min(count, bytes.size() - from));
}

class UploadSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder name carries the process id and the test name, so separate test processes never
    // share a store; remove_all first clears what an earlier crashed run left.
    folder_ = fs::temp_directory_path() / ("mivora-upload-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(folder_);
    auto created = MediaStore::create(folder_ / "media");
    ASSERT_TRUE(created);
    media_ = std::move(created).value();
  }
  void TearDown() override { fs::remove_all(folder_); }

  UploadSlot slot(UploadLimits limits = kSmall) {
    // The clock reads now_ through this, so tests move time by changing now_, and a slot must not
    // outlive its fixture.
    return UploadSlot(limits, [this] { return now_; });
  }

  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(media_->root())) names.insert(entry.path().filename());
    return names;
  }

  std::size_t temporaries() const {
    std::size_t count = 0;
    // Names starting with ".tmp" are taken as in-progress upload files; every other name is a
    // stored original.
    for (const std::string& name : entries()) count += name.starts_with(".tmp");
    return count;
  }

  Bytes content_of(std::string_view hash) const {
    std::ifstream in(media_->root() / std::string(hash), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Sends `bytes` in chunks of `chunk` bytes; every append must succeed.
  void send(UploadSlot& uploads, const std::string& id, const Bytes& bytes, std::size_t chunk) {
    // Offsets advance by chunk, and slice shortens the final chunk to what is left.
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
      auto appended = uploads.append(id, slice(bytes, offset, chunk));
      ASSERT_TRUE(appended) << "at " << offset << ": " << appended.error().debug_text();
    }
  }

  fs::path folder_;
  std::shared_ptr<MediaStore> media_;
  std::chrono::steady_clock::time_point now_{};
};

TEST_F(UploadSlotTest, AcceptsLengthsOnlyWithinTheLimits) {
  // Default limits, unlike kSmall: the test expects lengths strictly above 67,108,864 and up to
  // 1,073,741,824 to be accepted, and zero to be refused.
  UploadSlot product = slot({});
  for (std::uint64_t length : {67'108'864ULL, 1'073'741'825ULL, 0ULL}) {
    auto refused = product.begin(*media_, length);
    ASSERT_FALSE(refused) << length;
    EXPECT_EQ(refused.error().kind, Kind::Size) << length;
  }
  for (std::uint64_t length : {67'108'865ULL, 1'073'741'824ULL}) {
    auto opened = product.begin(*media_, length);
    ASSERT_TRUE(opened) << length;
    // Ids come back already canonical, so canonical_id returns them unchanged.
    EXPECT_EQ(chunked_upload::canonical_id(opened.value()), opened.value());
    // Each accepted upload is cancelled so the single slot is free for the next length.
    EXPECT_TRUE(product.cancel(opened.value()));
  }
  EXPECT_EQ(temporaries(), 0u);
}

TEST_F(UploadSlotTest, StoresTheBytesUnderTheirHashAndAgainForTheSameBytes) {
  UploadSlot uploads = slot();
  const Bytes wav = upload_with_prefix(kUploadWavHeader, 300);
  std::string first_hash;
  // The second round sends identical bytes: the store keeps one file under the shared digest, and
  // both rounds get the same MediaRef.
  for (int round = 0; round < 2; ++round) {
    auto id = uploads.begin(*media_, wav.size());
    ASSERT_TRUE(id);
    send(uploads, id.value(), wav, 64);
    auto stored = uploads.finish(*media_, id.value());
    ASSERT_TRUE(stored) << stored.error().debug_text();
    EXPECT_EQ(stored.value(), (MediaRef{media::digest(wav), "audio/wav"}));
    // Finished: nothing is left to cancel, and cancelling changes nothing.
    EXPECT_TRUE(uploads.cancel(id.value()));
  }
  EXPECT_EQ(entries(), std::set<std::string>{media::digest(wav)});
  EXPECT_EQ(content_of(media::digest(wav)), wav);
}

TEST_F(UploadSlotTest, RefusesChunksThatBreakTheRulesAndKeepsTheUploadAsItWas) {
  UploadSlot uploads = slot();
  const Bytes video = upload_with_prefix(kQuicktimeHeader, 150);
  auto id = uploads.begin(*media_, video.size());
  ASSERT_TRUE(id);

  // A second upload waits for this one, from whichever page it comes.
  auto second = uploads.begin(*media_, 200);
  // Only one upload may be open at a time; a begin while one is open fails with the Upload kind.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, Kind::Upload);

  const Bytes pdf = upload_with_prefix("%PDF-1.7\n", 64);
  const Bytes short_wav(kUploadWavHeader.begin(), kUploadWavHeader.begin() + 11);
  struct Refusal {
    std::string name;
    std::string id;
    Bytes chunk;
    Kind kind;
  };
  // None of these appends may move the upload on. A missing or short header gives Size; a chunk
  // that is empty, larger than max_chunk_bytes (65 > 64) or sent to an unknown id gives Upload.
  const std::vector<Refusal> first_chunk_refusals = {
      {"no stream header", id.value(), pdf, Kind::Size},
      {"fewer than 12 bytes", id.value(), short_wav, Kind::Size},
      {"empty", id.value(), {}, Kind::Upload},
      {"over the chunk limit", id.value(), upload_with_prefix(kQuicktimeHeader, 65), Kind::Upload},
      {"another id", std::string(*chunked_upload::canonical_id(std::string(32, 'a'))), upload_with_prefix(kQuicktimeHeader, 64),
       Kind::Upload},
  };
  for (const Refusal& refusal : first_chunk_refusals) {
    auto appended = uploads.append(refusal.id, refusal.chunk);
    ASSERT_FALSE(appended) << refusal.name;
    EXPECT_EQ(appended.error().kind, refusal.kind) << refusal.name;
  }

  // After all that the upload still starts at its first byte.
  send(uploads, id.value(), Bytes(video.begin(), video.begin() + 128), 64);
  // 22 bytes are left: a whole chunk would pass the declared length.
  auto past_end = uploads.append(id.value(), Bytes(64, 1));
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error().kind, Kind::Upload);
  send(uploads, id.value(), Bytes(video.begin() + 128, video.end()), 64);
  auto stored = uploads.finish(*media_, id.value());
  ASSERT_TRUE(stored);
  // The MIME type comes from the header in the first chunk, here the quicktime prefix.
  EXPECT_EQ(stored.value().mime, "video/quicktime");
  EXPECT_EQ(content_of(stored.value().hash), video);
}

TEST_F(UploadSlotTest, FinishingEndsOnlyTheMatchingUploadAndAnIncompleteOneLeavesNothing) {
  UploadSlot uploads = slot();
  const Bytes wav = upload_with_prefix(kUploadWavHeader, 200);
  auto id = uploads.begin(*media_, wav.size());
  ASSERT_TRUE(id);
  // All but the last byte: 199 of 200.
  send(uploads, id.value(), Bytes(wav.begin(), wav.end() - 1), 64);

  auto wrong = uploads.finish(*media_, *chunked_upload::canonical_id(std::string(32, 'b')));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, Kind::Upload);
  // A finish for another id leaves the open upload and its temporary file in place.
  EXPECT_EQ(temporaries(), 1u);

  auto incomplete = uploads.finish(*media_, id.value());
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().kind, Kind::Upload);
  // A finish on an incomplete upload ends it and deletes its temporary file, so the late last byte
  // finds no upload.
  EXPECT_TRUE(entries().empty());
  auto late = uploads.append(id.value(), Bytes{wav.back()});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, Kind::Upload);

  // The slot is free again.
  auto next = uploads.begin(*media_, wav.size());
  ASSERT_TRUE(next);
  send(uploads, next.value(), wav, 64);
  EXPECT_TRUE(uploads.finish(*media_, next.value()));
}

TEST_F(UploadSlotTest, AnUploadThatFellSilentGivesWayToTheNextOne) {
  UploadSlot uploads = slot();
  const Bytes wav = upload_with_prefix(kUploadWavHeader, 200);
  auto abandoned = uploads.begin(*media_, wav.size());
  ASSERT_TRUE(abandoned);
  send(uploads, abandoned.value(), Bytes(wav.begin(), wav.begin() + 64), 64);

  // 59.999 s after the last chunk, the upload still holds the slot.
  now_ += kSmall.abandoned_after - 1ms;
  ASSERT_FALSE(uploads.begin(*media_, wav.size()));
  // A chunk counts as a sign of life.
  send(uploads, abandoned.value(), Bytes(wav.begin() + 64, wav.begin() + 128), 64);
  now_ += kSmall.abandoned_after - 1ms;
  ASSERT_FALSE(uploads.begin(*media_, wav.size()));

  // Exactly abandoned_after has now passed since the second chunk, which the test expects to be
  // enough to take over the slot; the abandoned id then refuses appends.
  now_ += 1ms;
  auto next = uploads.begin(*media_, wav.size());
  ASSERT_TRUE(next);
  // Exactly one temporary file exists after the takeover.
  EXPECT_EQ(temporaries(), 1u);
  auto stale = uploads.append(abandoned.value(), Bytes(wav.begin() + 128, wav.end()));
  ASSERT_FALSE(stale);
  send(uploads, next.value(), wav, 64);
  EXPECT_TRUE(uploads.finish(*media_, next.value()));
  EXPECT_EQ(entries(), std::set<std::string>{media::digest(wav)});
}

TEST_F(UploadSlotTest, AFailedWriteTakesNothingAndTheSameChunkCanBeSentAgain) {
  UploadSlot uploads = slot();
  const Bytes wav = upload_with_prefix(kUploadWavHeader, 128);
  auto id = uploads.begin(*media_, wav.size());
  ASSERT_TRUE(id);
  send(uploads, id.value(), Bytes(wav.begin(), wav.begin() + 64), 64);
  {
    // The disk is full for one write; cutting the file back still works.
    bool failed_once = false;
    // Only the first Write step fails, with ENOSPC; every other call returns 0, meaning no
    // injected failure.
    files::ScopedFailureHook full_disk([&](files::Step step) {
      if (step != files::Step::Write || failed_once) return 0;
      failed_once = true;
      return ENOSPC;
    });
    auto failed = uploads.append(id.value(), slice(wav, 64, 64));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Kind::Io);
  }
  // Resending from offset 64 succeeds and the stored content equals wav, so the failed write added
  // nothing to the upload.
  send(uploads, id.value(), Bytes(wav.begin() + 64, wav.end()), 64);
  auto stored = uploads.finish(*media_, id.value());
  ASSERT_TRUE(stored) << stored.error().debug_text();
  EXPECT_EQ(content_of(stored.value().hash), wav);
}

// Whatever step of storing fails, the failure is reported and the library
// holds either nothing or the whole original, never a part of it.
TEST_F(UploadSlotTest, AFailureAtAnyStepLeavesNothingHalfStored) {
  const Bytes wav = upload_with_prefix(kUploadWavHeader, 200);
  const std::string hash = media::digest(wav);
  struct Fault {
    files::Step step;
    // Whether the original is in place despite the failure: only the flush
    // of the folder after the move can fail that late.
    bool stored;
  };
  // While the hook is in scope, the chosen step fails with EIO on every attempt; a Create fault
  // may already stop begin.
  const std::vector<Fault> faults = {
      {files::Step::Create, false},   {files::Step::Write, false},      {files::Step::SyncFile, false},
      {files::Step::Rename, false},   {files::Step::OpenFolder, true},  {files::Step::SyncFolder, true},
  };
  for (const Fault& fault : faults) {
    // Each fault starts from an empty store root; media_ keeps pointing at the same path.
    fs::remove_all(media_->root());
    fs::create_directories(media_->root());
    UploadSlot uploads = slot();
    bool failed = false;
    {
      files::ScopedFailureHook failing([&](files::Step step) { return step == fault.step ? EIO : 0; });
      auto id = uploads.begin(*media_, wav.size());
      if (!id) {
        failed = true;
      } else {
        for (std::size_t offset = 0; offset < wav.size() && !failed; offset += 64) {
          failed = !uploads.append(id.value(), slice(wav, offset, 64));
        }
        if (!failed) failed = !uploads.finish(*media_, id.value());
        // Cancelling after a failure, or after a finished upload, reports success.
        EXPECT_TRUE(uploads.cancel(id.value()));
      }
    }
    EXPECT_TRUE(failed) << static_cast<int>(fault.step);
    EXPECT_EQ(temporaries(), 0u) << static_cast<int>(fault.step);
    // Faults after the rename leave the whole original in place; earlier faults leave the root
    // empty.
    if (fault.stored) {
      EXPECT_EQ(content_of(hash), wav) << static_cast<int>(fault.step);
    } else {
      EXPECT_TRUE(entries().empty()) << static_cast<int>(fault.step);
    }
    // Nothing stays open: the next upload goes through.
    auto next = uploads.begin(*media_, wav.size());
    ASSERT_TRUE(next) << static_cast<int>(fault.step);
    send(uploads, next.value(), wav, 64);
    EXPECT_TRUE(uploads.finish(*media_, next.value())) << static_cast<int>(fault.step);
    EXPECT_EQ(content_of(hash), wav);
  }
}

// An uploader killed at any moment loses nothing it was told was stored:
// every published original is whole under its hash, and the next start of
// the library removes what the killed upload left half-written.
TEST_F(UploadSlotTest, KillingTheUploaderLosesNoPublishedOriginal) {
  constexpr int kDeadlineMs = 120'000;
  std::random_device seed;
  std::mt19937 random(seed());
  // Between one and six confirmed publications before the kill, picked at random so the kill lands
  // at different points.
  const int publications_before_kill = std::uniform_int_distribution(1, 6)(random);
  int reports[2];
  ASSERT_EQ(::pipe(reports), 0);
  const pid_t uploader = ::fork();
  ASSERT_GE(uploader, 0);
  // Child: uploads forever and reports each digest over the pipe only after finish has succeeded;
  // _exit skips the cleanup it inherited from the parent process.
  if (uploader == 0) {
    ::close(reports[0]);
    UploadSlot uploads = slot({.min_length = 100, .max_length = 100'000, .max_chunk_bytes = 4096});
    for (std::size_t round = 0;; ++round) {
      // Each round is one byte longer, so every round stores a different original under a new
      // digest.
      Bytes wav = upload_with_prefix(kUploadWavHeader, 50'000 + round);
      auto id = uploads.begin(*media_, wav.size());
      if (!id) ::_exit(1);
      for (std::size_t offset = 0; offset < wav.size(); offset += 4096) {
        if (!uploads.append(id.value(), slice(wav, offset, 4096))) ::_exit(1);
      }
      auto stored = uploads.finish(*media_, id.value());
      if (!stored || ::write(reports[1], stored.value().hash.data(), 64) != 64) ::_exit(1);
    }
  }
  ::close(reports[1]);
  std::vector<std::string> published;
  for (;;) {
    pollfd watched{reports[0], POLLIN, 0};
    // Stops waiting after kDeadlineMs without a report, or on end of file or a short read, instead
    // of hanging; the assertion below then fails.
    if (::poll(&watched, 1, kDeadlineMs) != 1) break;
    std::string hash(64, '\0');
    if (::read(reports[0], hash.data(), hash.size()) != 64) break;
    published.push_back(hash);
    // The kill follows the chosen report at once, so it may hit the child anywhere in its next
    // begin, append or finish.
    if (static_cast<int>(published.size()) == publications_before_kill) {
      ::kill(uploader, SIGKILL);
      break;
    }
  }
  ::waitpid(uploader, nullptr, 0);
  ::close(reports[0]);
  ASSERT_EQ(static_cast<int>(published.size()), publications_before_kill);

  // Reopening the store on the same root is what clears the killed upload's leftovers; afterwards
  // no ".tmp" name may remain, and each entry must hash to its own name.
  ASSERT_TRUE(MediaStore::create(media_->root()));
  for (const std::string& name : entries()) {
    ASSERT_FALSE(name.starts_with(".tmp")) << name;
    EXPECT_EQ(media::digest(content_of(name)), name);
  }
  // Every hash the child reported must have survived the kill.
  for (const std::string& hash : published) EXPECT_TRUE(entries().contains(hash)) << hash;
}

TEST(UploadIdTest, ReadsUuidsInTheirUsualForms) {
  const std::string canonical = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
  // Lowercase with hyphens, uppercase, and 32 hex digits without hyphens all map to the lowercase
  // hyphenated form.
  EXPECT_EQ(chunked_upload::canonical_id(canonical), canonical);
  EXPECT_EQ(chunked_upload::canonical_id("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"), canonical);
  EXPECT_EQ(chunked_upload::canonical_id("0f1e2d3c4b5a49688776a5b4c3d2e1f0"), canonical);
  // Refused: empty, one digit short, a non-hex digit, hyphens in the wrong places, and leading
  // whitespace.
  for (std::string_view refused : {"", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1fg",
                                   "0f1e2d3c4-b5a-4968-8776-a5b4c3d2e1f0", " 0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"}) {
    EXPECT_EQ(chunked_upload::canonical_id(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace mivora
