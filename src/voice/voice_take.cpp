/*
 * Keeps a take's files on disk: it parses take ids into one canonical spelling, builds and later
 * repairs 16-bit PCM WAV headers, stores the take's intent as a small JSON file, holds the
 * recorder's lock file, and lists the takes found in the folder. A take starts with
 * create_take_audio, which writes a header that claims no data. Capture then appends samples.
 * finish_file rewrites that header from the file's real length, trims any partial frame and hands
 * the file to the media store along with the saved intent. remove_files deletes both of a take's
 * files and syncs the folder.
 */
#include "voice/voice_take.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <mivora/json.h>

#include "media/media.h"

namespace mivora::voice {

namespace fs = std::filesystem;
namespace files = platform::files;

namespace {

// 32 hex digits plus the 4 hyphens of the 8-4-4-4-12 layout.
constexpr std::size_t kUuidTextLength = 36;
constexpr std::size_t kUuidHexDigits = 32;
constexpr std::size_t kIntentReadChunk = 4096;
// The intent file may be no larger than 16 MiB.
constexpr std::uint64_t kMaxIntentBytes = 16 * 1'048'576;
constexpr char kWavSuffix[] = ".wav";
constexpr char kIntentSuffix[] = ".json";
constexpr char kLockName[] = ".recording.lock";
constexpr char kRecoverPrefix[] = "Could not recover the recording: ";
constexpr char kStillHerePrefix[] = "The take is still on this computer. ";
constexpr char kCreatePrefix[] = "Cannot create the recording: ";
constexpr char kTakeStartPrefix[] = "Cannot start the recording: ";
constexpr char kInvalidHeader[] = "invalid voice note header";
constexpr char kTooLarge[] = "voice note too large";
constexpr std::uint32_t kPcmFormatBlockBytes = 16;
constexpr std::uint16_t kPcmFormatTag = 1;
constexpr std::uint16_t kBitsPerSample = 16;
// The RIFF size field counts every byte after itself, and 36 of those are the header bytes between
// it and the sample data.
constexpr std::uint32_t kRiffSizeBeyondData = 36;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_hyphen_position(std::size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

// Little-endian, as WAV stores its integer fields.
void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int index = 0; index < 4; ++index) at[index] = static_cast<std::uint8_t>(value >> (8 * index));
}

std::uint16_t get_u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

std::uint32_t get_u32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}

// The format fields finishing relies on; the rest is rewritten anyway.
bool header_is_sound(const std::array<std::uint8_t, kWavHeaderBytes>& header) {
  // Only channels, rate, the format block and the data tag are checked; the size fields come from
  // the file length in any case.
  const std::uint16_t channels = get_u16(&header[22]);
  const std::uint32_t rate = get_u32(&header[24]);
  if (channels < 1 || channels > kMaxTakeChannels) return false;
  if (rate < kMinTakeRate || rate > kMaxTakeRate) return false;
  if (std::memcmp(&header[8], "WAVEfmt ", 8) != 0) return false;
  if (get_u32(&header[16]) != kPcmFormatBlockBytes || get_u16(&header[20]) != kPcmFormatTag) return false;
  return std::memcmp(&header[36], "data", 4) == 0;
}

std::string recover_failure(std::string_view detail) { return kRecoverPrefix + std::string(detail); }

// Reads until a read returns zero bytes. The size check runs after each append, so up to one chunk
// past the limit is buffered before the text is refused.
VoiceResult<std::string> read_small_file(files::File& file) {
  std::string text;
  std::array<std::uint8_t, kIntentReadChunk> chunk{};
  for (;;) {
    auto count = file.read(chunk);
    if (!count) return err(system_text(count.error()));
    if (count.value() == 0) return ok(std::move(text));
    text.append(reinterpret_cast<const char*>(chunk.data()), count.value());
    if (text.size() > kMaxIntentBytes) return err(std::string("voice note intent too large"));
  }
}

// Steps of finishing that can fail: the open file, cut and with its header
// rewritten, positioned at its start, and the length now on disk.
struct RepairedAudio {
  files::File file;
  std::uint64_t length = 0;
};

// Order matters: the header is read and checked, then the data is trimmed to whole frames, then
// the file is cut, the header rewritten and synced. The file is left at offset 0 so the caller can
// read it from the start.
VoiceResult<RepairedAudio> repair_audio(const fs::path& wav) {
  auto opened = files::File::open_read_write(wav);
  if (!opened) return err(recover_failure(system_text(opened.error())));
  files::File file = std::move(opened.value());
  auto status = file.metadata();
  if (!status) return err(recover_failure(system_text(status.error())));
  // A FIFO, device or folder at the take's path is refused as an invalid header rather than read.
  if (!S_ISREG(status.value().st_mode)) return err(recover_failure(kInvalidHeader));

  std::array<std::uint8_t, kWavHeaderBytes> header{};
  auto read = files::read_up_to(file, header);
  if (!read) return err(recover_failure(system_text(read.error())));
  // A file shorter than a header holds no audio, so it gets the no-audio text without the recover
  // prefix.
  if (read.value() < kWavHeaderBytes) return err(std::string(kNoAudioText));
  if (!header_is_sound(header)) return err(recover_failure(kInvalidHeader));

  const std::uint16_t channels = get_u16(&header[22]);
  const std::uint32_t rate = get_u32(&header[24]);
  const auto length = static_cast<std::uint64_t>(status.value().st_size);
  const std::uint64_t data_bytes = length > kWavHeaderBytes ? length - kWavHeaderBytes : 0;
  const std::uint64_t frame = 2 * std::uint64_t{channels};
  // Drops a trailing partial frame. Example: stereo with 959 data bytes past the header gives
  // frame 4, so whole is 239 × 4 = 956.
  const std::uint64_t whole = data_bytes / frame * frame;
  if (whole == 0) return err(std::string(kNoAudioText));
  // Limits the data size that the rewritten header will claim.
  if (whole > kMaxTakeDataBytes) return err(recover_failure(kTooLarge));

  const auto repaired = wav_header(channels, rate, static_cast<std::uint32_t>(whole));
  // The cut comes first, so the length on disk matches what the new header states.
  if (auto cut = file.set_length(whole + kWavHeaderBytes); !cut) return err(recover_failure(system_text(cut.error())));
  if (auto at = file.seek(0); !at) return err(recover_failure(system_text(at.error())));
  if (auto wrote = file.write(repaired); !wrote) return err(recover_failure(system_text(wrote.error())));
  if (auto synced = file.sync(); !synced) return err(recover_failure(system_text(synced.error())));
  // The write moved the position to the end of the header, so seek back to byte 0 for the reader.
  if (auto at = file.seek(0); !at) return err(recover_failure(system_text(at.error())));
  return ok(RepairedAudio{std::move(file), whole + kWavHeaderBytes});
}

VoiceResult<void> remove_if_present(const fs::path& path) {
  // A path that is already gone counts as removed, so calling this again succeeds. errno is read
  // only after unlink has failed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return ok();
  return err(std::string(std::strerror(errno)));
}

}  // namespace

// Accepts 36 characters with hyphens at the four fixed places, or 32 bare digits. Either way the
// result is lowercase with hyphens, so both spellings of one id compare equal.
std::optional<TakeId> TakeId::parse(std::string_view text) {
  std::string digits;
  if (text.size() == kUuidTextLength) {
    for (std::size_t index = 0; index < text.size(); ++index) {
      if (is_hyphen_position(index)) {
        if (text[index] != '-') return std::nullopt;
      } else {
        digits.push_back(text[index]);
      }
    }
  } else if (text.size() == kUuidHexDigits) {
    digits = std::string(text);
  } else {
    return std::nullopt;
  }
  std::string canonical;
  for (char digit : digits) {
    if (!is_hex_digit(digit)) return std::nullopt;
    // The sizes count hyphens already inserted: after 8 digits the size is 8, after 4 more it is
    // 13, and so on.
    if (canonical.size() == 8 || canonical.size() == 13 || canonical.size() == 18 || canonical.size() == 23) {
      canonical.push_back('-');
    }
    canonical.push_back(lower(digit));
  }
  return TakeId(std::move(canonical));
}

// For example, 48,000 Hz stereo gives a byte rate of 192,000 and a block align of 4.
std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint16_t channels, std::uint32_t rate,
                                                     std::uint32_t data_bytes) {
  std::array<std::uint8_t, kWavHeaderBytes> header{};
  std::memcpy(&header[0], "RIFF", 4);
  put_u32(&header[4], data_bytes + kRiffSizeBeyondData);
  std::memcpy(&header[8], "WAVEfmt ", 8);
  put_u32(&header[16], kPcmFormatBlockBytes);
  put_u16(&header[20], kPcmFormatTag);
  put_u16(&header[22], channels);
  put_u32(&header[24], rate);
  put_u32(&header[28], rate * channels * 2u);
  put_u16(&header[32], static_cast<std::uint16_t>(channels * 2u));
  put_u16(&header[34], kBitsPerSample);
  std::memcpy(&header[36], "data", 4);
  put_u32(&header[40], data_bytes);
  return header;
}

// destination is inserted as it stands, because it already holds serialized JSON. An unset
// auto_transcribe is written as null.
std::string intent_json(const Intent& intent) {
  const std::string transcribe =
      intent.auto_transcribe ? (*intent.auto_transcribe ? "true" : "false") : "null";
  return R"({"destination":)" + intent.destination + R"(,"autoTranscribe":)" + transcribe + "}";
}

// Missing keys keep their defaults. destination is kept as the serialized text of whatever JSON
// value it holds, so it round-trips through intent_json. autoTranscribe must be a boolean or null.
VoiceResult<Intent> parse_intent(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return err(parsed.error());
  const json::Value& value = parsed.value();
  if (!value.is_object()) return err(std::string("voice note intent is not an object"));
  Intent intent;
  if (auto found = value.find("destination"); found != value.end()) intent.destination = json::serialize(*found);
  if (auto found = value.find("autoTranscribe"); found != value.end()) {
    if (found->is_boolean()) {
      intent.auto_transcribe = found->get<bool>();
    } else if (!found->is_null()) {
      return err(std::string("autoTranscribe is neither a boolean nor null"));
    }
  }
  return ok(std::move(intent));
}

// destination is embedded raw for the same reason as in intent_json. The other strings go through
// json::serialize.
std::string finalized_take_json(const FinalizedTake& take) {
  const std::string transcribe =
      take.intent.auto_transcribe ? (*take.intent.auto_transcribe ? "true" : "false") : "null";
  return R"({"id":)" + json::serialize(take.id.text()) + R"(,"hash":)" + json::serialize(take.hash) +
         R"(,"mime":)" + json::serialize(take.mime) + R"(,"interrupted":)" + (take.interrupted ? "true" : "false") +
         R"(,"destination":)" + take.intent.destination + R"(,"autoTranscribe":)" + transcribe + "}";
}

// O_NOFOLLOW makes a symlink at the lock path fail the open. Both calls are retried on EINTR. The
// lock is a non-blocking exclusive flock, so a second recorder fails at once with the busy text
// instead of waiting.
VoiceResult<LockFile> LockFile::acquire(const fs::path& path) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (descriptor == -1 && errno == EINTR);
  if (descriptor == -1) return err(std::string(std::strerror(errno)));
  // Wrapped before locking, so the early returns below close the descriptor.
  LockFile lock(descriptor);
  int locked;
  do {
    locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (locked == -1 && errno == EINTR);
  if (locked == -1) {
    if (errno == EWOULDBLOCK) return err(std::string(kRecorderBusyText));
    return err(std::string(std::strerror(errno)));
  }
  return ok(std::move(lock));
}

LockFile::LockFile(LockFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

// Closing the old descriptor releases the flock lock it held before this object takes over the
// other's lock.
LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ != -1) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

LockFile::~LockFile() {
  if (descriptor_ != -1) ::close(descriptor_);
}

// System errors show the OS text for their code; other kinds carry their own message.
std::string system_text(const files::IoError& error) {
  if (error.kind == files::IoError::Kind::System) return std::strerror(error.code);
  return error.message;
}

// chmod runs even when the folder already existed, so an older folder is also limited to its
// owner.
VoiceResult<TakeFolder> TakeFolder::create(fs::path folder) {
  std::error_code failure;
  fs::create_directories(folder, failure);
  if (failure) return err(failure.message());
  if (::chmod(folder.c_str(), 0700) != 0) return err(std::string(std::strerror(errno)));
  return ok(TakeFolder(std::move(folder)));
}

fs::path TakeFolder::wav_path(const TakeId& id) const { return folder_ / (id.text() + kWavSuffix); }

fs::path TakeFolder::intent_path(const TakeId& id) const { return folder_ / (id.text() + kIntentSuffix); }

fs::path TakeFolder::lock_path() const { return folder_ / kLockName; }

// lstat makes a symlink count as present. Any lstat failure counts as absent.
bool TakeFolder::has_audio(const TakeId& id) const {
  struct stat status {};
  return ::lstat(wav_path(id).c_str(), &status) == 0;
}

// The intent is written and synced in a temporary file in the same folder, and only then given the
// intent's name.
VoiceResult<void> TakeFolder::save_intent(const TakeId& id, const Intent& intent) const {
  auto temporary = files::TempFile::create(folder_);
  if (!temporary) return err(system_text(temporary.error()));
  const std::string text = intent_json(intent);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto wrote = temporary.value().write(bytes); !wrote) return err(system_text(wrote.error()));
  if (auto synced = temporary.value().sync(); !synced) return err(system_text(synced.error()));
  if (auto placed = temporary.value().persist_replacing(intent_path(id)); !placed) {
    return err(system_text(placed.error()));
  }
  return ok();
}

// A missing intent file is not an error: the take gets an empty Intent. Other open or parse
// failures are returned.
VoiceResult<Intent> TakeFolder::intent(const TakeId& id) const {
  auto opened = files::File::open_read_nofollow(intent_path(id));
  if (!opened) {
    if (opened.error().kind == files::IoError::Kind::System && opened.error().code == ENOENT) return ok(Intent{});
    return err(system_text(opened.error()));
  }
  auto text = read_small_file(opened.value());
  if (!text) return err(text.error());
  return parse_intent(text.value());
}

// Every failure, malformed JSON included, falls back to the default Intent.
Intent TakeFolder::intent_or_empty(const TakeId& id) const {
  auto read = intent(id);
  return read ? read.value() : Intent{};
}

// Stops at the first failed removal. The folder sync at the end makes both removals durable.
VoiceResult<void> TakeFolder::remove_files(const TakeId& id) const {
  if (auto removed = remove_if_present(wav_path(id)); !removed) return removed;
  if (auto removed = remove_if_present(intent_path(id)); !removed) return removed;
  if (auto synced = files::sync_folder(folder_); !synced) return err(system_text(synced.error()));
  return ok();
}

// The store reads the repaired file from offset 0 for exactly the repaired length. If storing
// fails, the files are left in place, and the message says the take is still on this computer.
VoiceResult<FinalizedTake> TakeFolder::finish_file(const TakeId& id, const MediaStore& media,
                                                   bool interrupted) const {
  auto repaired = repair_audio(wav_path(id));
  if (!repaired) return err(repaired.error());
  auto stored = media.put_reader(repaired.value().file, repaired.value().length, std::nullopt);
  if (!stored) return err(kStillHerePrefix + stored.error().display_text());
  return ok(FinalizedTake{id, stored.value().hash, stored.value().mime, interrupted, intent_or_empty(id)});
}

// An error partway through the listing ends the walk, and the takes found so far are still
// returned as success.
VoiceResult<std::vector<TakeId>> TakeFolder::takes_on_disk(const std::optional<TakeId>& skip) const {
  std::error_code failure;
  fs::directory_iterator entries(folder_, failure);
  if (failure) return err(failure.message());
  std::vector<TakeId> takes;
  for (auto entry = fs::begin(entries); entry != fs::end(entries); entry.increment(failure)) {
    if (failure) break;
    const std::string name = entry->path().filename().string();
    // sizeof counts the terminating null, so subtract one to get the suffix's 4 characters.
    const std::size_t suffix = sizeof(kWavSuffix) - 1;
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kWavSuffix) != 0) continue;
    const std::string stem = name.substr(0, name.size() - suffix);
    auto id = TakeId::parse(stem);
    // Only the canonical spelling names a take's file; another spelling of
    // the same UUID would finish one file and delete another.
    if (!id || id->text() != stem || (skip && *id == *skip)) continue;
    std::error_code type_failure;
    // Symlinks and other non-regular entries are skipped, as is any entry whose type cannot be
    // read.
    if (entry->symlink_status(type_failure).type() != fs::file_type::regular) continue;
    takes.push_back(std::move(*id));
  }
  return ok(std::move(takes));
}

// The header first claims zero data bytes; finish_file later fixes it from the length. Syncing the
// file and then its folder keeps the new entry after a crash. Failures after creation unlink the
// file, while a failure to create leaves the path untouched.
VoiceResult<files::File> create_take_audio(const fs::path& wav, std::uint16_t channels, std::uint32_t rate) {
  auto created = files::File::create_new(wav, 0600);
  if (!created) return err(kCreatePrefix + system_text(created.error()));
  files::File file = std::move(created.value());
  auto fail = [&](const files::IoError& error) -> VoiceResult<files::File> {
    ::unlink(wav.c_str());
    return err(kTakeStartPrefix + system_text(error));
  };
  if (auto wrote = file.write(wav_header(channels, rate, 0)); !wrote) return fail(wrote.error());
  if (auto synced = file.sync(); !synced) return fail(synced.error());
  if (auto synced = files::sync_folder(wav.parent_path()); !synced) return fail(synced.error());
  return ok(std::move(file));
}

}  // namespace mivora::voice
