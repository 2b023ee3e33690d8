/*
 * Tests a store that keeps each original in one folder, named by its digest (media::digest). Each
 * test works on a fresh store that the MediaTest fixture builds in a temporary folder named by
 * process and test. In-memory readers and writers let tests give put_reader and copy_verified
 * input that comes in chunks, fails, stalls or is generated, and let them collect the output.
 * Faults come from files::ScopedFailureHook: its callback sees each file Step and fails it by
 * returning an errno. Tests also read and alter the folder directly through entries(), place() and
 * flip_byte(), to see what a store left behind or to damage a copy without the store.
 */
#include "media/media.h"
#include "media/media_digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <mivora/media.h>

namespace mivora {
namespace {

namespace fs = std::filesystem;
namespace files = platform::files;
using Kind = MediaError::Kind;
using Bytes = std::vector<std::uint8_t>;
using files::Step;

// Used to size a PDF just past one mebibyte and to check the one-mebibyte limit on PDF ranges.
constexpr std::uint64_t kMiB = 1'048'576;
// Length of kPngPrefix, given explicitly because the prefix holds NUL bytes that a plain string
// literal would stop at.
constexpr std::size_t kPngSignatureAndHeaderBytes = 16;
// A few stream chunks, so chunked paths take several turns.
constexpr std::size_t kMultiChunkBytes = 200 * 1024;
// Sixteen bytes that the sniffer names image/png; png() starts every test image with them.
constexpr std::string_view kPngPrefix{"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", kPngSignatureAndHeaderBytes};
// The expected base64 text of kPngPrefix, as the data URL test checks. Its 24 characters match 4 *
// ((16 + 2) / 3) for 16 input bytes.
constexpr std::string_view kSmallPngBase64 = "iVBORw0KGgoAAAANSUhEUg==";

// Copies the characters as raw bytes; embedded NULs are kept when the view was built with an
// explicit length.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// `size` bytes that begin with `prefix` and continue with a pattern that
// differs from byte to byte, so a flipped byte changes the digest.
Bytes with_prefix(std::string_view prefix, std::size_t size) {
  // Value-initialised, so every byte is written exactly once by the loop below.
  Bytes bytes(size);
  for (std::size_t index = 0; index < size; ++index) {
    // Prefix bytes come first; after them each byte is (index * 131 + index / 251) mod 256. For
    // example, index 20 gives 2620 mod 256 = 60, and index 300 gives 39300 + 1 = 39301, and 39301
    // mod 256 = 133.
    bytes[index] = index < prefix.size() ? static_cast<std::uint8_t>(prefix[index])
                                         : static_cast<std::uint8_t>((index * 131 + index / 251) & 0xFF);
  }
  return bytes;
}

// A PNG-sniffed buffer of `size` bytes; callers use sizes from 64 bytes to over five megabytes.
Bytes png(std::size_t size) { return with_prefix(kPngPrefix, size); }
Bytes pdf(std::size_t size) { return with_prefix("%PDF-1.7\n", size); }
// Twelve bytes given with an explicit length because of the embedded NULs; the sniffer names a
// 12-byte RIFF header that ends in WAVE audio/wav.
constexpr std::string_view kWavHeader{"RIFF\x24\0\0\0WAVE", 12};

// Also serves, with size 12, as the header GeneratedWavReader repeats.
Bytes wav(std::size_t size) { return with_prefix(kWavHeader, size); }

std::string base64(const Bytes& bytes) {
  // Reserves the exact encoded length: every 3 input bytes, with a partial group rounded up,
  // become 4 characters.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock returns the count of characters it wrote, not counting its terminating NUL, so
  // the resize trims to exactly the base64 text.
  text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                       bytes.data(), static_cast<int>(bytes.size()))));
  return text;
}

// Reads from memory, `step` bytes at a time, failing at `fail_at` when set.
class MemoryReader : public files::Reader {
 public:
  // A step of SIZE_MAX hands out everything left in one read; a smaller step caps each read, so
  // chunked code paths take several turns.
  explicit MemoryReader(Bytes bytes, std::size_t step = SIZE_MAX) : bytes_(std::move(bytes)), step_(step) {}
  // Once the position reaches this offset, every later read fails with EIO. A value of 0 fails the
  // very first read.
  std::optional<std::size_t> fail_at;

  files::IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (fail_at && position_ >= *fail_at) return err(files::IoError::system(EIO, "read"));
    // Returns 0 once all bytes are served, which callers take as end of input. The three-way min
    // never reads past the buffer or the data.
    std::size_t count = std::min({buffer.size(), bytes_.size() - position_, step_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin());
    position_ += count;
    return ok(count);
  }

 private:
  Bytes bytes_;
  std::size_t step_;
  std::size_t position_ = 0;
};

// Makes `size` bytes of a WAV without holding them.
class GeneratedWavReader : public files::Reader {
 public:
  // Only the 12-byte WAV header is held; the rest is computed, so sizes over the whole-read limit
  // cost no memory.
  explicit GeneratedWavReader(std::uint64_t size) : size_(size), header_(wav(12)) {}

  files::IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    // The count is at most what is left of `size_`, so the final read may be short and every read
    // after it returns 0.
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size_ - position_));
    for (std::size_t index = 0; index < count; ++index, ++position_) {
      // After the header each byte is the low 8 bits of its position. For example, position 300
      // yields 44.
      buffer[index] = position_ < header_.size() ? header_[position_] : static_cast<std::uint8_t>(position_);
    }
    return ok(count);
  }

 private:
  std::uint64_t size_;
  Bytes header_;
  std::uint64_t position_ = 0;
};

// Collects whatever copy_verified writes. With `failing` set, every write reports ENOSPC and
// appends nothing.
class MemoryWriter : public files::Writer {
 public:
  // Lets a test make the destination refuse writes, so it can check that the store reports a write
  // failure as Kind::Io.
  bool failing = false;
  Bytes written;

  files::IoResult<void> write(std::span<const std::uint8_t> bytes) override {
    if (failing) return err(files::IoError::system(ENOSPC, "write"));
    written.insert(written.end(), bytes.begin(), bytes.end());
    return ok();
  }
};

// Gives each test its own store root under `folder_`, which is removed before and after the test.
class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep concurrent runs and different tests apart. The earlier
    // remove_all clears anything a crashed run left under the same name.
    folder_ = fs::temp_directory_path() /
              ("mivora-media-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(folder_);
    // The root sits two levels below a folder just deleted, so create has to make the missing
    // folders itself or the assertion below fails.
    auto created = MediaStore::create(folder_ / "data" / "media");
    ASSERT_TRUE(created);
    // The fixture holds the store through a shared_ptr and the tests call into it through media_.
    media_ = std::move(created).value();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Lists every name directly in the root, including temporaries, symbolic links, folders and
  // pipes, so tests can compare the complete contents.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(media_->root())) names.insert(entry.path().filename());
    return names;
  }

  // Joins the text to the root without checking it, unlike the store's own lookups.
  fs::path path_of(std::string_view hash) const { return media_->root() / std::string(hash); }

  Bytes content_of(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes. A missing file yields an empty vector rather than an
    // error.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Puts `bytes` under `name` directly, as if stored earlier.
  void place(std::string_view name, const Bytes& bytes) const {
    // Writes straight to disk under any name and skips the store's checks, so tests can plant
    // damaged or mismatched copies.
    std::ofstream(path_of(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Stores through put_bytes and records a test failure if the store refuses. It returns an empty
  // hash in that case, so later steps fail on a clear name.
  std::string put(const Bytes& bytes) const {
    auto stored = media_->put_bytes(bytes);
    EXPECT_TRUE(stored) << (stored ? "" : stored.error().debug_text());
    return stored ? stored.value().hash : std::string();
  }

  // Inverts one byte in place and leaves the file size as it is. For example, 0x41 becomes 0xBE,
  // so the content no longer matches its name.
  void flip_byte(std::string_view hash, std::uint64_t offset) const {
    std::fstream file(path_of(hash), std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(static_cast<std::streamoff>(offset));
    char byte = 0;
    file.get(byte);
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(static_cast<char>(~byte));
  }

  fs::path folder_;
  std::shared_ptr<MediaStore> media_;
};

// Each row pairs a header with the type stream_mime should give; the streamed size is printed on
// failure.
TEST(StreamMime, NamedByTheFirstTwelveBytes) {
  // From the rows: a RIFF header names audio/wav only with all 12 bytes and WAVE at the end. Ftyp
  // headers map the brands "qt  " to video/quicktime, "M4A " and "M4B " to audio/mp4, and any
  // other brand to video/mp4 ("M4Ax" does not equal "M4A "). Fewer than 12 bytes, and non-stream
  // content such as PDF, give no type.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {std::string("RIFF\0\0\0\0WAVE", 12), "audio/wav"},
      {std::string("RIFF\0\0\0\0WAV", 11), std::nullopt},
      {std::string("RIFF\0\0\0\0WEBP", 12), std::nullopt},
      {std::string("\0\0\0\x18" "ftypqt  ", 12), "video/quicktime"},
      {std::string("\0\0\0\x18" "ftypqtxx", 12), "video/mp4"},
      {std::string("\0\0\0\x18" "ftypqb  ", 12), "video/mp4"},
      {std::string("\0\0\0\x18" "ftypM4A ", 12), "audio/mp4"},
      {std::string("\0\0\0\x18" "ftypM4B ", 12), "audio/mp4"},
      {std::string("\0\0\0\x18" "ftypM4V ", 12), "video/mp4"},
      {std::string("\0\0\0\x18" "ftypM4Ax", 12), "video/mp4"},
      {std::string("\0\0\0\x18" "ftypisom", 12), "video/mp4"},
      {std::string("\0\0\0\x18" "ftypisomMORE", 16), "video/mp4"},
      {std::string("\0\0\0\x18" "ftypiso", 11), std::nullopt},
      {std::string("%PDF-1.7\nabc", 12), std::nullopt},
  };
  for (const auto& [header, expected] : cases) {
    EXPECT_EQ(media_library::stream_mime(bytes_of(header)), expected) << header.size();
  }
}

// Creating over an existing root succeeds and keeps it. Creating under a path whose parent is a
// regular file fails with Kind::Io.
TEST_F(MediaTest, CreatingTheFolderKeepsAnExistingOneAndReportsAFileInTheWay) {
  EXPECT_TRUE(fs::is_directory(media_->root()));
  EXPECT_TRUE(MediaStore::create(media_->root()));

  std::ofstream(folder_ / "blocker") << "not a folder";
  auto refused = MediaStore::create(folder_ / "blocker" / "media");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::Io);
  EXPECT_EQ(refused.error().display_text(), "the original file could not be stored");
}

// Serves `bytes`, then says so on `served` and waits on `never` for ever:
// an import stopped half-way, its temporary file written in part.
class StallingReader : public files::Reader {
 public:
  // `served` is the write end of one pipe and `never` the read end of another; the object owns
  // neither descriptor.
  StallingReader(Bytes bytes, int served, int never)
      : inner_(std::move(bytes)), served_(served), never_(never) {}

  files::IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    // Passes data through while the inner reader still has bytes, and passes errors through as
    // they are.
    auto count = inner_.read(buffer);
    if (!count || count.value() > 0) return count;
    // Reached at the inner reader's end. One byte on `served` tells the parent that all bytes were
    // handed to the importer.
    const char signal = 1;
    (void)::write(served_, &signal, 1);
    char nothing = 0;
    // The child inherited the write end of `never` and keeps it open, so this read never sees end
    // of file, and the child stays here until it is killed.
    while (::read(never_, &nothing, 1) != 0) {
    }
    return ok(std::size_t{0});
  }

 private:
  MemoryReader inner_;
  int served_;
  int never_;
};

// An import killed half-way leaves its temporary file; the next start of the
// library removes it, but never the temporary of an import still running.
TEST_F(MediaTest, StartingRemovesTheTemporariesOfKilledImportsOnly) {
  // Two minutes for the child to read everything, so slow machines do not give a false failure.
  constexpr auto kServedDeadlineMs = 120'000;
  int served[2];
  int never[2];
  ASSERT_EQ(::pipe(served), 0);
  ASSERT_EQ(::pipe(never), 0);
  // The forked child runs the import and dies mid-way. Its store works on the same root as the
  // parent's.
  const pid_t importer = ::fork();
  ASSERT_GE(importer, 0);
  if (importer == 0) {
    // Declares twice the bytes the reader holds, so after the last byte the import asks for more
    // and stalls inside StallingReader.
    StallingReader reader(wav(kMultiChunkBytes), served[1], never[0]);
    (void)media_->put_reader(reader, 2 * kMultiChunkBytes, std::nullopt);
    ::_exit(0);
  }
  ::close(served[1]);
  // Waits for the child's signal that it has handed over all the bytes; poll returns 1 when the
  // pipe is ready.
  pollfd watched{served[0], POLLIN, 0};
  const bool stalled = ::poll(&watched, 1, kServedDeadlineMs) == 1;
  ::kill(importer, SIGKILL);
  ::waitpid(importer, nullptr, 0);
  for (int end : {served[0], never[0], never[1]}) ::close(end);
  ASSERT_TRUE(stalled) << "the import never got under way";
  std::set<std::string> left = entries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.begin()->starts_with(".tmp"));
  // The temporary already holds every served byte, so data handed to the store reaches the file
  // before the store reads further.
  EXPECT_EQ(fs::file_size(media_->root() / *left.begin()), kMultiChunkBytes);

  const Bytes audio = wav(kMultiChunkBytes / 2);
  // A temporary held open by this process stands for an import that is still running; re-creating
  // the store must leave it.
  auto running = files::TempFile::create(media_->root());
  ASSERT_TRUE(running);
  ASSERT_TRUE(running.value().write(audio));
  ASSERT_TRUE(MediaStore::create(media_->root()));
  // After the second create, only the live temporary is left: the killed import's temporary is
  // gone.
  EXPECT_EQ(entries(), std::set<std::string>{running.value().path().filename()});

  // Publishing the surviving temporary under its digest renames it to that name and leaves no
  // temporary.
  ASSERT_TRUE(media_->publish(std::move(running).value(), media::digest(audio)));
  EXPECT_EQ(entries(), std::set<std::string>{media::digest(audio)});
}

TEST_F(MediaTest, BytesAreStoredOnceUnderTheirDigestWithTheSniffedType) {
  const Bytes image = png(64);
  auto first = media_->put_bytes(image);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value(), (MediaRef{media::digest(image), "image/png"}));
  EXPECT_EQ(content_of(path_of(first.value().hash)), image);

  // Records every file step of the second store. Returning 0 lets each step succeed.
  std::vector<Step> steps;
  files::ScopedFailureHook recording([&](Step step) {
    steps.push_back(step);
    return 0;
  });
  auto second = media_->put_bytes(image);
  ASSERT_TRUE(second);
  EXPECT_EQ(second.value(), first.value());
  for (Step step : steps) {
    // A second store of content already intact only opens, inspects, reads and seeks; it creates,
    // writes, syncs and renames nothing.
    EXPECT_TRUE(step == Step::Open || step == Step::Metadata || step == Step::Read || step == Step::Seek)
        << "the second store wrote, step " << static_cast<int>(step);
  }
  EXPECT_EQ(entries(), std::set<std::string>{first.value().hash});
}

TEST_F(MediaTest, ContentWithoutAKnownTypeIsUnsupported) {
  // Empty input, arbitrary binary bytes, and text holding a control byte all fail to sniff as any
  // known type.
  for (const Bytes& content : {Bytes{}, Bytes{0x00, 0x01, 0x02, 0xFF}, bytes_of("text\x01with a control")}) {
    auto stored = media_->put_bytes(content);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, Kind::Unsupported);
  }
  EXPECT_TRUE(entries().empty());
}

// Runs `store` with its first, second, third… file step failing until it
// succeeds. A failure before the move leaves the library as it was; a failed
// flush of the folder after the move leaves the complete original in place.
template <typename Store>
void expect_every_failing_step_leaves_the_library_unchanged(const MediaStore& media, const Bytes& content,
                                                            Store store) {
  const std::string hash = media::digest(content);
  // Round `failing` fails the failing-th file step, whatever its kind. For example, round 3 lets
  // two steps pass and fails the third. The loop ends on the first round where no step was reached
  // to fail.
  for (int failing = 1;; ++failing) {
    std::optional<Step> failed;
    // Starts as an error only because the result type needs a value before it is assigned.
    MediaResult<MediaRef> stored = err(MediaError::of(Kind::Io));
    {
      int countdown = failing;
      files::ScopedFailureHook hook([&](Step step) {
        // After the chosen step the countdown goes negative and never reaches 0 again, so exactly
        // one step fails in each round.
        if (--countdown != 0) return 0;
        failed = step;
        return EIO;
      });
      stored = store();
    }
    if (!failed) {
      ASSERT_TRUE(stored) << stored.error().debug_text();
      // A durable store must take more than six file steps, so a success on round 6 or earlier
      // means steps are missing.
      EXPECT_GT(failing, 6) << "fewer steps than a durable write takes";
      break;
    }
    SCOPED_TRACE("failing step " + std::to_string(static_cast<int>(*failed)));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, Kind::Io);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(media.root())) names.insert(entry.path().filename());
    // These steps come after the rename, so the complete original already has its name. Reading it
    // must pass verification, and it is removed so the next round starts from an empty folder.
    if (*failed == Step::OpenFolder || *failed == Step::SyncFolder) {
      EXPECT_EQ(names, std::set<std::string>{hash});
      auto placed = media.open(hash);
      ASSERT_TRUE(placed);
      EXPECT_TRUE(std::move(placed).value().copy_verified(hash, nullptr)) << "placed incomplete";
      fs::remove(media.root() / hash);
    } else {
      // Any failure before the rename must remove the temporary as well as leave the final name
      // absent.
      EXPECT_TRUE(names.empty());
    }
  }
  // The loop ended on a success, so the original is now stored.
  EXPECT_TRUE(media.has_file(hash));
}

TEST_F(MediaTest, AFailureAtAnyStepOfStoringBytesLeavesTheLibraryUnchanged) {
  // A PDF of several stream chunks, so any steps that repeat per chunk also get a turn to fail.
  const Bytes document = pdf(kMultiChunkBytes);
  expect_every_failing_step_leaves_the_library_unchanged(*media_, document,
                                                         [&] { return media_->put_bytes(document); });
  EXPECT_EQ(media_->bytes(media::digest(document)).value(), document);
}

TEST_F(MediaTest, AFailureAtAnyStepOfStoringAStreamLeavesTheLibraryUnchanged) {
  const Bytes audio = wav(kMultiChunkBytes);
  expect_every_failing_step_leaves_the_library_unchanged(*media_, audio, [&] {
    // A fresh reader each round, since the previous round used up its bytes.
    MemoryReader reader(audio);
    return media_->put_reader(reader, audio.size(), std::nullopt);
  });
  EXPECT_EQ(content_of(path_of(media::digest(audio))), audio);
}

// An import from a file has the kernel copy it; every step that can fail
// there fails as cleanly as the reader's.
TEST_F(MediaTest, AFailureAtAnyStepOfImportingAFileLeavesTheLibraryUnchanged) {
  // Three chunks, so the file-to-file copy makes more than one call that can fail.
  const Bytes audio = wav(3 * kMultiChunkBytes);
  const fs::path source = folder_ / "take.wav";
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
  expect_every_failing_step_leaves_the_library_unchanged(*media_, audio, [&]() -> MediaResult<MediaRef> {
    // Opening the source also runs under the failure hook, so the earliest rounds fail here,
    // before the store sees anything; those rounds must leave the folder empty as well.
    auto file = files::File::open_read_nofollow(source);
    if (!file) return err(MediaError::from_io(file.error()));
    return media_->put_reader(file.value(), audio.size(), std::nullopt);
  });
  EXPECT_EQ(content_of(path_of(media::digest(audio))), audio);
}

// A stored copy damaged on disk (by a failing disk, or a crash on a file
// system that lost its last writes) answers success to no new store: the
// store replaces it with the bytes it was given, whichever path it takes.
TEST_F(MediaTest, AStoreOntoADamagedCopyReplacesItWithTheVerifiedBytes) {
  // Each damage maps the true content to a wrong copy of a different length or with a different
  // last byte, including an empty one.
  const std::vector<std::pair<std::string, Bytes (*)(Bytes)>> damages = {
      {"one byte changed", [](Bytes bytes) {
         bytes.back() ^= 0xFF;
         return bytes;
       }},
      {"cut short", [](Bytes bytes) {
         bytes.pop_back();
         return bytes;
       }},
      {"one byte more", [](Bytes bytes) {
         bytes.push_back(0);
         return bytes;
       }},
      {"emptied", [](Bytes) { return Bytes{}; }},
  };
  const Bytes document = pdf(kMultiChunkBytes);
  const Bytes audio = wav(kMultiChunkBytes);
  // Three ways in: whole bytes, a reader that hands over everything at once, and a chunked reader
  // over WAV content. A chunked reader over audio uses the streaming path.
  const std::vector<std::pair<std::string, std::function<MediaResult<MediaRef>()>>> stores = {
      {"bytes", [&] { return media_->put_bytes(document); }},
      {"whole reader", [&] {
         MemoryReader reader(document);
         return media_->put_reader(reader, document.size(), std::nullopt);
       }},
      {"stream reader", [&] {
         MemoryReader reader(audio, 4096);
         return media_->put_reader(reader, audio.size(), std::nullopt);
       }},
  };
  for (const auto& [store_name, store] : stores) {
    // The content has to match the content used by the store it is tested with.
    const Bytes& content = store_name == "stream reader" ? audio : document;
    const std::string hash = media::digest(content);
    for (const auto& [damage_name, damage] : damages) {
      SCOPED_TRACE(store_name + ", " + damage_name);
      // Plants the damaged copy under the correct name before each store.
      place(hash, damage(content));
      auto stored = store();
      ASSERT_TRUE(stored) << stored.error().debug_text();
      EXPECT_EQ(stored.value().hash, hash);
      EXPECT_EQ(content_of(path_of(hash)), content);
      EXPECT_EQ(entries(), std::set<std::string>{hash});
      // Clears the name, so the next damage is planted on an empty folder.
      fs::remove(path_of(hash));
    }
  }
}

// The replacement is one atomic, flushed move: whichever step fails, the
// name holds either the damaged copy or the whole new original, and no
// temporary file is left.
TEST_F(MediaTest, AFailureAtAnyStepOfReplacingADamagedCopyLeavesOneWholeFile) {
  const Bytes audio = wav(kMultiChunkBytes);
  const std::string hash = media::digest(audio);
  Bytes damaged = audio;
  // Flips the middle byte but keeps the length, so only hashing shows the damage.
  damaged[kMultiChunkBytes / 2] ^= 0xFF;
  for (int failing = 1;; ++failing) {
    SCOPED_TRACE("failing step number " + std::to_string(failing));
    // Plants the damage again every round, because a round that succeeded has already replaced the
    // copy.
    place(hash, damaged);
    bool failed = false;
    MediaResult<MediaRef> stored = err(MediaError::of(Kind::Io));
    {
      int countdown = failing;
      files::ScopedFailureHook hook([&](Step) {
        if (--countdown != 0) return 0;
        failed = true;
        return EIO;
      });
      MemoryReader reader(audio);
      stored = media_->put_reader(reader, audio.size(), std::nullopt);
    }
    // Whatever step failed, the folder holds exactly the name and no temporary.
    EXPECT_EQ(entries(), std::set<std::string>{hash});
    const Bytes held = content_of(path_of(hash));
    if (stored) {
      EXPECT_EQ(held, audio);
    } else {
      EXPECT_EQ(stored.error().kind, Kind::Io);
      // A failed replacement may leave either the old damaged copy or the new whole one (failures
      // after the rename), but never a mix of the two.
      EXPECT_TRUE(held == damaged || held == audio) << "a part-written original";
    }
    if (!failed) {
      ASSERT_TRUE(stored) << stored.error().debug_text();
      break;
    }
  }
}

// A matching copy is verified and kept in place, not rewritten.
TEST_F(MediaTest, AnIntactCopyIsKeptAsItIs) {
  const Bytes audio = wav(kMultiChunkBytes);
  MemoryReader first(audio);
  auto stored = media_->put_reader(first, audio.size(), std::nullopt);
  ASSERT_TRUE(stored);
  // Records the inode of the first file. A rename over it or a rewrite through a new file would
  // change the inode.
  struct stat placed {};
  ASSERT_EQ(::stat(path_of(stored.value().hash).c_str(), &placed), 0);

  MemoryReader again(audio);
  auto restored = media_->put_reader(again, audio.size(), std::nullopt);
  ASSERT_TRUE(restored) << restored.error().debug_text();
  struct stat kept {};
  ASSERT_EQ(::stat(path_of(stored.value().hash).c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, placed.st_ino) << "the stored file was replaced";
  EXPECT_EQ(entries(), std::set<std::string>{stored.value().hash});
}

// The replacement goes only to bytes that match the name: a temporary of
// other content leaves even a damaged copy where it is.
TEST_F(MediaTest, PublishingBytesThatDoNotMatchTheNameReplacesNothing) {
  const Bytes audio = wav(kMultiChunkBytes);
  const std::string hash = media::digest(audio);
  Bytes damaged = audio;
  damaged.back() ^= 0xFF;
  place(hash, damaged);
  auto temporary = files::TempFile::create(media_->root());
  ASSERT_TRUE(temporary);
  // Half of the audio is written, so the temporary's digest differs from `hash`.
  ASSERT_TRUE(temporary.value().write(wav(kMultiChunkBytes / 2)));

  auto published = media_->publish(std::move(temporary).value(), hash);
  ASSERT_FALSE(published);
  // publish checks the temporary's content against the name it is given; a mismatch is
  // Kind::Missing.
  EXPECT_EQ(published.error().kind, Kind::Missing);
  EXPECT_EQ(content_of(path_of(hash)), damaged);
  EXPECT_EQ(entries(), std::set<std::string>{hash});
}

TEST_F(MediaTest, ASymbolicLinkUnderTheNameIsNeitherFollowedNorReplaced) {
  const Bytes image = png(64);
  const std::string hash = media::digest(image);
  std::ofstream(folder_ / "elsewhere", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // A symbolic link under a valid name, pointing to a regular file that holds the very bytes the
  // name describes.
  fs::create_symlink(folder_ / "elsewhere", path_of(hash));

  // Every lookup treats the link as no original, even though following it would reach the right
  // bytes.
  EXPECT_FALSE(media_->has_file(hash));
  EXPECT_EQ(media_->open(hash).error().kind, Kind::Missing);
  EXPECT_EQ(media_->bytes(hash).error().kind, Kind::Missing);
  EXPECT_EQ(media_->local_path(hash).error().kind, Kind::Missing);
  // A store of the same bytes finds the name taken by something that is no original.
  auto stored = media_->put_bytes(image);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, Kind::Missing);
  // The link is neither followed nor replaced.
  EXPECT_TRUE(fs::is_symlink(path_of(hash)));
  EXPECT_EQ(entries(), std::set<std::string>{hash});
}

TEST_F(MediaTest, ConcurrentStoresOfTheSameContentBothSucceedWithOneFile) {
  const Bytes audio = wav(kMultiChunkBytes);
  // Four threads store the same content at once, each through its own chunked reader, and race to
  // place the same name.
  constexpr int kWriters = 4;
  // One slot per thread, so threads never write the same element. The slots start as errors so any
  // thread that fails to assign shows up.
  std::vector<MediaResult<MediaRef>> results(kWriters, err(MediaError::of(Kind::Io)));
  std::vector<std::thread> writers;
  for (int index = 0; index < kWriters; ++index) {
    writers.emplace_back([&, index] {
      MemoryReader reader(audio, 4096);
      results[index] = media_->put_reader(reader, audio.size(), std::nullopt);
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().debug_text();
    // Every writer gets the same reference, whether it placed the file or found it already there.
    EXPECT_EQ(result.value(), (MediaRef{media::digest(audio), "audio/wav"}));
  }
  EXPECT_EQ(entries(), std::set<std::string>{media::digest(audio)});
}

TEST_F(MediaTest, HashTextsThatAreNoMediaHashNeverReachAPath) {
  const Bytes image = png(64);
  const std::string hash = put(image);
  // A valid original just outside the folder, reachable by a path that climbs out.
  std::ofstream(media_->root().parent_path() / hash) << "outside";
  std::string upper = hash;
  // Upper-case hex is refused, so only the lower-case form of a digest counts as a name.
  for (char& character : upper) character = static_cast<char>(std::toupper(character));
  // Apart from the empty text and the two with a character added or cut, each refused text has the
  // hash's own length. For example, "../" plus the hash without its first 3 characters is 3 +
  // (length - 3) characters long. So any check on length alone would let them reach a path.
  const std::vector<std::string> refused = {
      "", upper, hash.substr(1), hash + "0", "../" + hash.substr(3), "../media/" + hash,
      "./" + hash.substr(2), std::string(63, 'a') + "/", std::string(63, 'a') + std::string(1, '\0'),
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(media_->has_file(text));
    EXPECT_FALSE(media_library::is_large_original(media_->root(), text));
    EXPECT_EQ(media_->open(text).error().kind, Kind::Missing);
    EXPECT_EQ(media_->local_path(text).error().kind, Kind::Missing);
    EXPECT_EQ(media_->bytes(text).error().kind, Kind::Missing);
    EXPECT_EQ(media_->data_url(text).error().kind, Kind::Missing);
    // Every lookup that accepts a hash refuses each of these texts as Kind::Missing, before
    // touching the file system.
    EXPECT_EQ(media_->capture_original_size(text, "image/png").error().kind, Kind::Missing);
    EXPECT_EQ(media_->pdf_size(text).error().kind, Kind::Missing);
    EXPECT_EQ(media_->pdf_range(text, 0, 1).error().kind, Kind::Missing);
  }
}

TEST_F(MediaTest, EntriesThatAreNoOriginalAreMissing) {
  // Five names of valid form, one per letter a to e, each given something under its name that is
  // not an original.
  const std::string folder_name = std::string(64, 'a');
  const std::string empty_name = std::string(64, 'b');
  const std::string pipe_name = std::string(64, 'c');
  const std::string oversize_name = std::string(64, 'd');
  const std::string large_pdf_name = std::string(64, 'e');
  fs::create_directory(path_of(folder_name));
  place(empty_name, {});
  ASSERT_EQ(::mkfifo(path_of(pipe_name).c_str(), S_IRUSR | S_IWUSR), 0);
  place(oversize_name, wav(12));
  // resize_file pads the 12-byte header with zeros to one byte over the largest original allowed.
  fs::resize_file(path_of(oversize_name), media_library::kMaxOriginalBytes + 1);
  place(large_pdf_name, pdf(16));
  // A PDF one byte over the whole-read limit, which PDFs are held to.
  fs::resize_file(path_of(large_pdf_name), media_library::kMaxWholeOriginalBytes + 1);

  // open refuses all five: a folder, an empty file, a pipe, a file over the size limit and a PDF
  // over its limit.
  for (const std::string& name : {folder_name, empty_name, pipe_name, oversize_name, large_pdf_name}) {
    // Traces the case by its letter.
    SCOPED_TRACE(name.front());
    EXPECT_EQ(media_->open(name).error().kind, Kind::Missing);
  }
  for (const std::string& name : {folder_name, empty_name, pipe_name, oversize_name}) {
    EXPECT_FALSE(media_->has_file(name));
  }
  // Its metadata alone makes it count as stored and as too large for sync.
  EXPECT_TRUE(media_->has_file(large_pdf_name));
  // is_large_original also judges by metadata alone; a folder under a valid name is not counted as
  // large.
  EXPECT_TRUE(media_library::is_large_original(media_->root(), large_pdf_name));
  EXPECT_FALSE(media_library::is_large_original(media_->root(), folder_name));
}

TEST_F(MediaTest, WholeReadsVerifyTheContentAgainstTheName) {
  // Plain text with no control bytes is a storable type.
  const Bytes text = bytes_of("ten bytes!");
  const std::string hash = put(text);
  EXPECT_EQ(media_->bytes(hash).value(), text);
  auto path = media_->local_path(hash);
  ASSERT_TRUE(path);
  EXPECT_EQ(path.value(), path_of(hash));

  // Alters the fourth byte; the size stays the same.
  flip_byte(hash, 3);
  // open and has_file do not read the content, so they still succeed on the altered copy.
  EXPECT_TRUE(media_->open(hash));
  EXPECT_TRUE(media_->has_file(hash));
  // A whole read hashes the bytes against the name and refuses the mismatch as Kind::Missing.
  auto altered = media_->bytes(hash);
  ASSERT_FALSE(altered);
  EXPECT_EQ(altered.error().kind, Kind::Missing);
  EXPECT_EQ(altered.error().display_text(), "the original file is missing or invalid");
}

TEST_F(MediaTest, LargeStreamsAreNotReadWhole) {
  // The name is not the digest of the file, so any refusal here comes from size, not from a hash
  // check.
  const std::string name = std::string(64, 'f');
  place(name, wav(12));
  // Grows the stream to 100 MiB, beyond what bytes() reads whole.
  fs::resize_file(path_of(name), 100 * kMiB);
  auto opened = media_->open(name);
  ASSERT_TRUE(opened);
  // open sniffs the type from the header alone, whatever the size.
  EXPECT_EQ(opened.value().stream_mime, "audio/wav");
  auto read = media_->bytes(name);
  ASSERT_FALSE(read);
  // A stream too large to read whole is refused by size, with the message below.
  EXPECT_EQ(read.error().kind, Kind::Size);
  EXPECT_EQ(read.error().display_text(),
            "Choose a supported file up to 64 MiB, or a WAV, MP4, M4A or MOV up to 1 GiB.");
}

TEST_F(MediaTest, ImagesReadAsDataUrlsAndOtherOriginalsDoNot) {
  // kPngPrefix alone sniffs as image/png, so its base64 is the known kSmallPngBase64.
  const std::string image = put(bytes_of(kPngPrefix));
  EXPECT_EQ(media_->data_url(image).value(), "data:image/png;base64," + std::string(kSmallPngBase64));
  const std::string document = put(pdf(64));
  // Only images become data URLs; any other original is Kind::Missing.
  EXPECT_EQ(media_->data_url(document).error().kind, Kind::Missing);
}

TEST_F(MediaTest, DataUrlsMustCarryACanonicalBase64Image) {
  const std::string png_hash = media::digest(bytes_of(kPngPrefix));
  const std::string payload(kSmallPngBase64);
  // Both URLs carry the same payload; the stored type comes from sniffing, so the image/gif one is
  // stored as image/png.
  const std::vector<std::string> accepted = {
      "data:image/png;base64," + payload,
      "data:image/gif;base64," + payload,  // the written subtype is never trusted
  };
  for (const std::string& url : accepted) {
    auto stored = media_->put(url);
    ASSERT_TRUE(stored) << url;
    EXPECT_EQ(stored.value(), (MediaRef{png_hash, "image/png"}));
  }
  // Each row breaks one rule: an empty payload, a line break or space inside, unused bits left
  // set, missing or wrong padding, padding in the middle, the URL-safe alphabet, a missing
  // ";base64", an upper-case scheme, a non-image type, a payload that is not an image, or no
  // comma.
  const std::vector<std::string> refused = {
      "data:image/png;base64,",
      "data:image/png;base64,iVBORw0KGgoAAAANSUhE\nUg==",
      "data:image/png;base64,iVBORw0K GgoAAAANSUhEUg==",
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUh==",  // bits left over
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg",    // padding missing
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg=",
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg===",
      "data:image/png;base64,iVBORw0KGgo=AAANSUhEUg==",
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg-_",
      "data:image/png," + payload,
      "DATA:image/png;base64," + payload,
      "data:text/plain;base64,aGVsbG8=",
      "data:image/png;base64,aGVsbG8gd29ybGQ=",  // decodes to no image
      "no comma at all",
  };
  for (const std::string& url : refused) {
    auto stored = media_->put(url);
    ASSERT_FALSE(stored) << url;
    EXPECT_EQ(stored.error().kind, Kind::InvalidImage) << url;
    EXPECT_EQ(stored.error().display_text(), "choose a PNG, JPEG, WebP or GIF image up to 5 MB");
  }
  // The two accepted URLs decoded to the same bytes, so they share one file, and nothing of the
  // refused ones was stored.
  EXPECT_EQ(entries(), std::set<std::string>{png_hash});
}

TEST_F(MediaTest, DataUrlImagesAreLimitedToFiveMegabytes) {
  // Exactly the largest image size allowed is still accepted.
  const Bytes largest = png(media_library::kMaxDataUrlImageBytes);
  auto stored = media_->put("data:image/png;base64," + base64(largest));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.value().hash, media::digest(largest));

  const std::string over = base64(png(media_library::kMaxDataUrlImageBytes + 1));
  // One byte more encodes to exactly the payload length limit. The first refusal below must
  // therefore come from the decoded size; adding "AAAA" pushes the text past the payload limit
  // itself.
  ASSERT_EQ(over.size(), media_library::kMaxDataUrlPayloadBytes);
  EXPECT_EQ(media_->put("data:image/png;base64," + over).error().kind, Kind::InvalidImage);
  EXPECT_EQ(media_->put("data:image/png;base64," + over + "AAAA").error().kind, Kind::InvalidImage);
}

TEST_F(MediaTest, ReadersAreStoredOnlyWithTheirDeclaredLength) {
  struct Case {
    std::string name;
    Bytes content;
    std::uint64_t declared;
    Kind expected;
  };
  const Bytes audio = wav(kMultiChunkBytes);
  const Bytes document = pdf(kMultiChunkBytes);
  // The declared length is checked before anything else: zero, or over a limit, is Kind::Size. A
  // WAV whose true length differs by one byte fails while streaming, as Kind::Io; a PDF off by one
  // is Kind::Missing. "One byte longer" means the content is one byte longer than declared.
  const std::vector<Case> cases = {
      {"empty declaration", audio, 0, Kind::Size},
      {"over 1 GiB", audio, media_library::kMaxOriginalBytes + 1, Kind::Size},
      {"PDF over 64 MiB", document, media_library::kMaxWholeOriginalBytes + 1, Kind::Size},
      {"WAV one byte longer", audio, audio.size() - 1, Kind::Io},
      {"WAV one byte shorter", audio, audio.size() + 1, Kind::Io},
      {"PDF one byte longer", document, document.size() - 1, Kind::Missing},
      {"PDF one byte shorter", document, document.size() + 1, Kind::Missing},
      {"shorter than its header", bytes_of("%PDF"), 100, Kind::Io},
      {"unknown content", Bytes(64, 0x01), 64, Kind::Unsupported},
  };
  for (const Case& each : cases) {
    // Reads of at most 1000 bytes, so each case spans many chunks.
    MemoryReader reader(each.content, 1000);
    auto stored = media_->put_reader(reader, each.declared, std::nullopt);
    ASSERT_FALSE(stored) << each.name;
    EXPECT_EQ(stored.error().kind, each.expected) << each.name;
  }
  // No refusal may leave a temporary behind.
  EXPECT_TRUE(entries().empty());
}

// Files, whether the kernel copies them (same file system) or not (a
// memory file system, where one exists), are stored only with their
// declared length, and nothing is left of a refused import.
TEST_F(MediaTest, FilesAreStoredOnlyWithTheirDeclaredLength) {
  // The extra 7 bytes keep the length from being a whole number of chunks.
  const Bytes audio = wav(kMultiChunkBytes + 7);
  std::vector<fs::path> sources = {folder_ / "take.wav"};
  // A file in /dev/shm lies on another file system when /dev/shm is a memory file system; it is
  // tested only where the folder exists.
  if (fs::is_directory("/dev/shm")) {
    sources.push_back(fs::path("/dev/shm") / ("mivora-media-test-" + std::to_string(::getpid()) + ".wav"));
  }
  struct Case {
    std::string name;
    std::uint64_t declared;
    std::optional<files::IoError::Kind> expected;
  };
  // A declared length shorter than the file is InvalidData, since unexpected extra bytes remain. A
  // longer one is UnexpectedEnd, since the file ends early.
  const std::vector<Case> cases = {
      {"exact", audio.size(), std::nullopt},
      {"file one byte longer", audio.size() - 1, files::IoError::Kind::InvalidData},
      {"file one byte shorter", audio.size() + 1, files::IoError::Kind::UnexpectedEnd},
  };
  for (const fs::path& source : sources) {
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(audio.data()), static_cast<std::streamsize>(audio.size()));
    for (const Case& each : cases) {
      SCOPED_TRACE(source.string() + ": " + each.name);
      auto file = files::File::open_read_nofollow(source);
      ASSERT_TRUE(file);
      auto stored = media_->put_reader(file.value(), each.declared, std::nullopt);
      if (!each.expected) {
        ASSERT_TRUE(stored) << stored.error().debug_text();
        EXPECT_EQ(stored.value(), (MediaRef{media::digest(audio), "audio/wav"}));
        EXPECT_EQ(content_of(path_of(stored.value().hash)), audio);
        // Removes the stored original so the next case can check that the folder is empty.
        fs::remove(path_of(stored.value().hash));
      } else {
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error().kind, Kind::Io);
        EXPECT_EQ(stored.error().io->kind, *each.expected);
      }
      EXPECT_TRUE(entries().empty());
    }
    fs::remove(source);
  }
}

TEST_F(MediaTest, ReadersMustMatchAnExpectedHash) {
  for (const Bytes& content : {wav(kMultiChunkBytes), pdf(kMultiChunkBytes)}) {
    // A valid digest of different bytes, so the content itself is fine but the expected name is
    // wrong.
    const std::string other = media::digest(bytes_of("other"));
    const std::set<std::string> before = entries();
    MemoryReader reader(content);
    // A mismatch against the expected hash is Kind::Missing, and the folder is left exactly as it
    // was.
    EXPECT_EQ(media_->put_reader(reader, content.size(), other).error().kind, Kind::Missing);
    EXPECT_EQ(entries(), before);

    const std::string hash = media::digest(content);
    MemoryReader again(content);
    auto stored = media_->put_reader(again, content.size(), hash);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.value().hash, hash);
  }
}

TEST_F(MediaTest, AFailingReaderStoresNothing) {
  for (const Bytes& content : {wav(kMultiChunkBytes), pdf(kMultiChunkBytes)}) {
    MemoryReader reader(content);
    // Fails once half of the 200 KiB is read, after some of it has already reached the temporary.
    reader.fail_at = kMultiChunkBytes / 2;
    auto stored = media_->put_reader(reader, content.size(), std::nullopt);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, Kind::Io);
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(MediaTest, StreamsOverSixtyFourMebibytesAreStoredInChunks) {
  // One byte over the whole-read limit, generated on the fly.
  const std::uint64_t size = media_library::kMaxWholeOriginalBytes + 1;
  GeneratedWavReader reader(size);
  auto stored = media_->put_reader(reader, size, std::nullopt);
  ASSERT_TRUE(stored) << stored.error().debug_text();
  EXPECT_EQ(stored.value().mime, "audio/wav");
  EXPECT_EQ(fs::file_size(path_of(stored.value().hash)), size);
  // The stored file is counted as a large original, and it verifies.
  EXPECT_TRUE(media_library::is_large_original(media_->root(), stored.value().hash));

  auto opened = media_->open(stored.value().hash);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(std::move(opened).value().copy_verified(stored.value().hash, nullptr));
}

TEST_F(MediaTest, VerifiedCopiesDeliverTheOriginalOrReportWhatWentWrong) {
  for (const Bytes& content : {wav(kMultiChunkBytes), pdf(kMultiChunkBytes)}) {
    const std::string hash = put(content);
    SCOPED_TRACE(media::media_type(content).value());
    MemoryWriter copy;
    // copy_verified writes the original to the writer as well as checking it against the hash.
    // Each call opens the original again, since every call takes its own handle.
    ASSERT_TRUE(media_->open(hash).value().copy_verified(hash, &copy));
    EXPECT_EQ(copy.written, content);
    // With no writer, copy_verified only checks the content against the hash.
    EXPECT_TRUE(media_->open(hash).value().copy_verified(hash, nullptr));

    MemoryWriter full;
    full.failing = true;
    // A failing writer makes the copy Kind::Io.
    EXPECT_EQ(media_->open(hash).value().copy_verified(hash, &full).error().kind, Kind::Io);

    // Changing the last byte keeps the size, so only the digest check can catch it.
    flip_byte(hash, content.size() - 1);
    MemoryWriter altered;
    EXPECT_EQ(media_->open(hash).value().copy_verified(hash, &altered).error().kind, Kind::Missing);
    EXPECT_EQ(media_->open(hash).value().copy_verified(hash, nullptr).error().kind, Kind::Missing);
  }
}

TEST_F(MediaTest, AStreamThatShrinksOrGrowsWhileCopiedIsAnIoFailure) {
  const Bytes audio = wav(kMultiChunkBytes);
  const std::string hash = put(audio);
  struct Case {
    std::uintmax_t size_on_disk;
    files::IoError::Kind expected;
  };
  // Each case changes the file size after open. 10 bytes shorter ends early (UnexpectedEnd); 10
  // bytes longer leaves unexpected bytes (InvalidData).
  for (const Case& each : {Case{audio.size() - 10, files::IoError::Kind::UnexpectedEnd},
                           Case{audio.size() + 10, files::IoError::Kind::InvalidData}}) {
    auto opened = media_->open(hash);
    ASSERT_TRUE(opened);
    // Resizing after open shows the copy checks the length found at open against what it reads.
    fs::resize_file(path_of(hash), each.size_on_disk);
    MemoryWriter copy;
    auto copied = std::move(opened).value().copy_verified(hash, &copy);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind, Kind::Io);
    EXPECT_EQ(copied.error().io->kind, each.expected);
    // Puts the original back for the next case.
    place(hash, audio);
  }
}

TEST(CopyWithHash, HashesExactlyTheDeclaredLength) {
  const Bytes content = wav(kMultiChunkBytes);
  // Reads of 5000 bytes spread the hashing over many calls. The result is the same hex text as
  // media::digest.
  MemoryReader exact(content, 5000);
  EXPECT_EQ(media_library::copy_with_hash(exact, content.size()).value(), media::digest(content));

  MemoryReader longer(content);
  EXPECT_EQ(media_library::copy_with_hash(longer, content.size() - 1).error().kind,
            files::IoError::Kind::InvalidData);
  MemoryReader shorter(content);
  EXPECT_EQ(media_library::copy_with_hash(shorter, content.size() + 1).error().kind,
            files::IoError::Kind::UnexpectedEnd);
  MemoryReader failing(content);
  failing.fail_at = 0;
  // A failure from the reader passes through with its errno.
  EXPECT_EQ(media_library::copy_with_hash(failing, content.size()).error().code, EIO);
}

// The digest follows a file as it is appended to, and names only bytes the
// file really holds.
TEST_F(MediaTest, TheTrailingDigestNamesTheBytesTheFileHolds) {
  const Bytes content = wav(kMultiChunkBytes);
  auto temporary = files::TempFile::create(media_->root());
  ASSERT_TRUE(temporary);
  {
    // The hasher reads back from the temporary's own file. written(to) reports how many bytes the
    // file now holds, and the hasher hashes up to there.
    media_library::TrailingHasher hasher(temporary.value().file());
    for (std::size_t from = 0; from < content.size(); from += 5000) {
      const std::size_t to = std::min(content.size(), from + 5000);
      ASSERT_TRUE(temporary.value().write(std::span(content).subspan(from, to - from)));
      hasher.written(to);
    }
    // The digest after 5000-byte steps equals the digest of the whole content.
    EXPECT_EQ(hasher.hex_digest().value(), media::digest(content));
  }
  media_library::TrailingHasher beyond(temporary.value().file());
  // Claims one byte more than the file holds, so the digest fails rather than naming bytes that
  // were never written.
  beyond.written(content.size() + 1);
  EXPECT_EQ(beyond.hex_digest().error().kind, files::IoError::Kind::UnexpectedEnd);
  // A hasher dropped without asking for a digest must be destroyed without trouble.
  media_library::TrailingHasher abandoned(temporary.value().file());
  abandoned.written(content.size());
}

TEST_F(MediaTest, CapturedOriginalsMustBeWhatTheCaptureDeclares) {
  const Bytes long_text(200 * 1024, 'a');
  Bytes text_with_control(100 * 1024, 'a');
  // A control byte at 90 KiB, deep inside the text.
  text_with_control[90 * 1024] = 0x01;
  const std::string control_name = media::digest(text_with_control);
  // Planted directly, because put_bytes refuses content with a control byte.
  place(control_name, text_with_control);
  const std::string text = put(long_text);
  const std::string document = put(pdf(100 * 1024));
  const std::string audio = put(wav(64));
  const std::string small_image = put(png(64));
  // Six million bytes, over the image size limit, though stored as a file.
  const std::string large_image = put(png(6'000'000));

  struct Case {
    std::string hash;
    std::string declared;
    std::optional<std::uint64_t> size;
    Kind refusal = Kind::Unsupported;
  };
  // A declared type must be the one the original sniffs as, spelled exactly, and within that
  // type's limit; otherwise the default refusal is Kind::Unsupported. The text with the late
  // control byte is Kind::Missing. A size, where given, is the original's length in bytes.
  const std::vector<Case> cases = {
      {text, "text/plain", long_text.size()},
      // Read whole past the sniffed part, so the whole is checked too.
      {control_name, "text/plain", std::nullopt, Kind::Missing},
      {document, "text/plain", std::nullopt},
      {document, "application/pdf", 100 * 1024},
      {audio, "audio/wav", 64},
      {audio, "audio/x-wav", std::nullopt},
      {small_image, "image/png", 64},
      {small_image, "image/jpeg", std::nullopt},
      {large_image, "image/png", std::nullopt},
  };
  for (const Case& each : cases) {
    auto size = media_->capture_original_size(each.hash, each.declared);
    if (each.size) {
      ASSERT_TRUE(size) << each.declared;
      EXPECT_EQ(size.value(), *each.size);
    } else {
      ASSERT_FALSE(size) << each.declared;
      EXPECT_EQ(size.error().kind, each.refusal) << each.declared;
    }
  }
}

TEST_F(MediaTest, FailingReadsAreIoAndAFailingOpenIsMissing) {
  const std::string hash = put(pdf(kMultiChunkBytes));
  struct Case {
    Step step;
    Kind expected;
  };
  for (const Case& each : {Case{Step::Open, Kind::Missing}, Case{Step::Metadata, Kind::Io},
                           Case{Step::Read, Kind::Io}, Case{Step::Seek, Kind::Io}}) {
    SCOPED_TRACE(static_cast<int>(each.step));
    // Fails every step of one kind for the whole case, not only the first.
    files::ScopedFailureHook failing([&](Step step) { return step == each.step ? EIO : 0; });
    // A failed open counts as no original (Kind::Missing); a failure of any later step is
    // Kind::Io.
    EXPECT_EQ(media_->bytes(hash).error().kind, each.expected);
    EXPECT_EQ(media_->pdf_size(hash).error().kind, each.expected);
    EXPECT_EQ(media_->pdf_range(hash, 0, 1).error().kind, each.expected);
  }
}

TEST_F(MediaTest, PdfRangesStayWithinTheFileAndOneMebibyte) {
  // 1 MiB and 100 bytes, so a full one-mebibyte range still leaves room past it.
  const Bytes document = pdf(kMiB + 100);
  const std::uint64_t size = document.size();
  const std::string hash = put(document);
  ASSERT_EQ(media_->pdf_size(hash).value(), size);

  struct Case {
    std::uint64_t start;
    std::uint64_t end;
    bool served;
  };
  // Ranges run from start up to, but not including, end. A range is served only when it is
  // non-empty, at most 1 MiB long, and ends within the file. So {0, kMiB} is exactly 1 MiB and
  // served, {0, kMiB + 1} is one byte too long, and {size - 5, size + 1} runs one byte past the
  // end. The last row is one byte long but far past the file.
  const std::vector<Case> cases = {
      {0, kMiB, true},          {0, kMiB + 1, false},     {10, 10, false},
      {11, 10, false},          {size - 5, size, true},   {size - 5, size + 1, false},
      {size, size + 1, false},  {size + 10, size + 20, false},
      {UINT64_MAX - 1, UINT64_MAX, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::to_string(each.start) + "-" + std::to_string(each.end));
    auto range = media_->pdf_range(hash, each.start, each.end);
    if (each.served) {
      ASSERT_TRUE(range);
      EXPECT_EQ(range.value(), Bytes(document.begin() + static_cast<std::ptrdiff_t>(each.start),
                                     document.begin() + static_cast<std::ptrdiff_t>(each.end)));
    } else {
      ASSERT_FALSE(range);
      // Any range refused is Kind::Size, whatever rule it breaks.
      EXPECT_EQ(range.error().kind, Kind::Size);
    }
  }
}

TEST_F(MediaTest, PdfReadsRefuseOtherOriginalsAndVerifyOnlyTheSize) {
  const std::string image = put(png(64));
  // Both PDF reads refuse originals sniffed as another type with Kind::Unsupported.
  EXPECT_EQ(media_->pdf_size(image).error().kind, Kind::Unsupported);
  EXPECT_EQ(media_->pdf_range(image, 0, 1).error().kind, Kind::Unsupported);

  const std::string four_bytes = put(bytes_of("%PDF"));  // stored as text
  // Four bytes stored as text make both PDF reads fail with Kind::Io, not Kind::Unsupported.
  EXPECT_EQ(media_->pdf_size(four_bytes).error().kind, Kind::Io);
  EXPECT_EQ(media_->pdf_range(four_bytes, 0, 1).error().kind, Kind::Io);

  const Bytes document = pdf(4096);
  const std::string hash = put(document);
  std::string upper = hash;
  for (char& character : upper) character = static_cast<char>(std::toupper(character));
  EXPECT_EQ(media_->pdf_size(upper).error().kind, Kind::Missing);

  // Changes byte 100 but keeps the size.
  flip_byte(hash, 100);
  // pdf_size refuses the altered copy as Kind::Missing.
  EXPECT_EQ(media_->pdf_size(hash).error().kind, Kind::Missing);
  // pdf_range still serves the altered byte, the inverse of the original one, without checking the
  // content against the name.
  auto served = media_->pdf_range(hash, 100, 101);
  ASSERT_TRUE(served);
  EXPECT_EQ(served.value(), Bytes{static_cast<std::uint8_t>(~document[100])});
}

}  // namespace
}  // namespace mivora
