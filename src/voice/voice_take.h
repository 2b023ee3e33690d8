// The files of a voice take in the recorder folder: "<id>.wav" (the audio,
// written as it is recorded), "<id>.json" (the take's intent), the lock
// file, and finishing a take: repairing its WAV header from the file's
// length and storing it in the media library.
//
// A take's WAV header is written once, with zero sizes, when the file is
// created, and capture only ever appends, so a file left by a crash holds
// every byte that reached the disk and its length alone tells how much
// audio it holds.
//
// Contract: failures are the texts the recorder shows. File names are built
// only from a TakeId, whose text is the canonical form of a parsed UUID, so
// no argument can name a file outside the folder. Every durable write goes
// through platform/files.h. Nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/result.h>

#include "platform/files.h"

namespace mivora {
class MediaStore;
}

namespace mivora::voice {

template <typename T>
using VoiceResult = Result<T, std::string>;

inline constexpr std::size_t kWavHeaderBytes = 44;
// The whole file stays within 1 GiB.
inline constexpr std::uint64_t kMaxTakeDataBytes = (std::uint64_t{1} << 30) - kWavHeaderBytes;
inline constexpr std::uint32_t kMinTakeRate = 8'000;
inline constexpr std::uint32_t kMaxTakeRate = 384'000;
inline constexpr std::uint32_t kMaxTakeChannels = 32;

inline constexpr char kNoAudioText[] = "This take has no captured audio.";
inline constexpr char kRecorderBusyText[] = "Mivora already has an active recorder.";

// A take id: a UUID in its hyphenated lower-case form.
class TakeId {
 public:
  // Hyphenated or plain 32-digit hex, either case; nullopt for anything else.
  static std::optional<TakeId> parse(std::string_view text);

  const std::string& text() const { return text_; }
  bool operator==(const TakeId&) const = default;

 private:
  explicit TakeId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The 44-byte header of 16-bit PCM with `data_bytes` of samples.
std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint16_t channels, std::uint32_t rate,
                                                     std::uint32_t data_bytes);

// What the front end asked of a take, kept beside its audio.
struct Intent {
  // Compact JSON text, stored and handed back untouched.
  std::string destination = "null";
  std::optional<bool> auto_transcribe;

  bool operator==(const Intent&) const = default;
};

// {"destination":…,"autoTranscribe":…}, compact, in that order.
std::string intent_json(const Intent& intent);
// Refuses what is not a JSON object, a repeated key and an autoTranscribe
// that is neither boolean nor null; a missing key reads as null, other keys
// are ignored.
VoiceResult<Intent> parse_intent(std::string_view text);

struct FinalizedTake {
  TakeId id;
  std::string hash;
  std::string mime;
  bool interrupted = false;
  Intent intent;
};

// {"id","hash","mime","interrupted","destination","autoTranscribe"} in that order.
std::string finalized_take_json(const FinalizedTake& take);

// An exclusive advisory lock on a file, held until the LockFile ends.
class LockFile {
 public:
  // Opens (creating with permission bits 600, never truncating) and locks
  // without waiting: kRecorderBusyText when another holder has it, the
  // system's text when the file cannot be opened.
  static VoiceResult<LockFile> acquire(const std::filesystem::path& path);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

 private:
  explicit LockFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

// The system's own words for an I/O failure, without what was being done.
std::string system_text(const platform::files::IoError& error);

// The recorder folder and the files of its takes.
class TakeFolder {
 public:
  // Creates the folder with its missing parents; the folder itself is
  // private to the user (0700), as recordings are.
  static VoiceResult<TakeFolder> create(std::filesystem::path folder);

  const std::filesystem::path& path() const { return folder_; }
  std::filesystem::path wav_path(const TakeId& id) const;
  std::filesystem::path intent_path(const TakeId& id) const;
  std::filesystem::path lock_path() const;

  // Whether "<id>.wav" exists in any form (its metadata can be read).
  bool has_audio(const TakeId& id) const;

  // Replaces "<id>.json" in one atomic step and flushes the folder.
  VoiceResult<void> save_intent(const TakeId& id, const Intent& intent) const;
  // A missing file reads as the empty intent.
  VoiceResult<Intent> intent(const TakeId& id) const;
  // The intent, or the empty one when it cannot be read.
  Intent intent_or_empty(const TakeId& id) const;

  // Deletes "<id>.wav", then "<id>.json" (a missing file is fine), then
  // flushes the folder; the first failure ends it.
  VoiceResult<void> remove_files(const TakeId& id) const;

  // Cuts the audio to whole frames, rewrites its header and stores a copy in
  // `media`; the take's files stay. Failures: kNoAudioText, "Could not
  // recover the recording: " + detail, "The take is still on this
  // computer. " + the media library's text.
  VoiceResult<FinalizedTake> finish_file(const TakeId& id, const MediaStore& media, bool interrupted) const;

  // The takes whose audio is a regular file named "<canonical id>.wav", in
  // the folder's order, leaving out `skip`; failure is the system's text.
  VoiceResult<std::vector<TakeId>> takes_on_disk(const std::optional<TakeId>& skip) const;

 private:
  explicit TakeFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

// Creates "<wav>" for a stream of `channels` × `rate` (exclusive, 600) and
// writes its header, flushed with its folder. Failures: "Cannot create the
// recording: " + the system's text when the file cannot be created;
// "Cannot start the recording: " + detail after removing it otherwise.
VoiceResult<platform::files::File> create_take_audio(const std::filesystem::path& wav, std::uint16_t channels,
                                                     std::uint32_t rate);

}  // namespace mivora::voice
