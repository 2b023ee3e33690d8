/*
 * Runs the native probe, still-frame and audio-decode routines on originals and turns their
 * results into values and new originals. Each call first stages the original with Staging, a hard
 * link carrying its type's extension in a fresh folder beside it, removed when the Staging ends.
 * Output goes to a temporary file in the media root, which is reopened, size-checked and stored
 * through put_reader. Probe JSON is read by the exact_* helpers, and Extractions keeps one cancel
 * flag per hash and track, which the decode routine polls through canceled.
 */
#include "media/video.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include <mivora/json.h>

#include "platform/media_routines.h"

namespace mivora {

namespace {

namespace files = platform::files;

constexpr std::string_view kUnsupportedMimeText = "Track inspection is available for supported MP4 and MOV sources.";
constexpr std::string_view kNoParentText = "The managed original is unavailable.";
constexpr std::string_view kStagingFolderText = "A local media staging folder could not be created.";
constexpr std::string_view kLinkText = "The original could not be opened for track access.";
constexpr std::string_view kNulPathText = "The media path is unavailable.";
constexpr std::string_view kNotProbedText = "This source could not be probed.";
constexpr std::string_view kInvalidProbeText = "This source returned invalid track metadata.";
constexpr std::string_view kStillStagingText = "A frame could not be staged locally.";
constexpr std::string_view kNoExactFrameText =
    "An exact frame could not be decoded at the source position. Seek and try again.";
constexpr std::string_view kFrameUnavailableText = "The decoded frame is unavailable.";
constexpr std::string_view kPosterTooLargeText = "The generated poster exceeds the preview limit.";
constexpr std::string_view kFrameTooLargeText = "This frame exceeds the 5 MiB managed image limit.";
constexpr std::string_view kFrameNotSavedText = "The frame could not be saved.";
constexpr std::string_view kPositionText = "The source position is unavailable.";
constexpr std::string_view kDecodingFileText = "A local decoding file could not be created.";
constexpr std::string_view kUndecodableText = "The selected audio track could not be decoded.";
constexpr std::string_view kCanceledText = "Extraction canceled.";
constexpr std::string_view kUnwritableText = "The decoded track could not be written. Check available disk space.";
constexpr std::string_view kOverBudgetText = "The decoded WAV exceeds this workspace\u2019s size limit.";
constexpr std::string_view kAudioUnavailableText = "The decoded audio is unavailable.";
constexpr std::string_view kAlreadyExtractingText = "This track is already extracting.";
constexpr std::string_view kStagingPrefix = ".stage";
constexpr std::string_view kRandomSuffix = "XXXXXX";

std::string owned_video_text(std::string_view view) { return std::string(view); }

// A temporary folder inside the media folder holding one hard link to an
// original; the folder and the link go when this ends.
class Staging {
 public:
  // Opening the original first makes a missing hash fail with the store's own error text before
  // any folder exists. mkdtemp fills the pattern "<parent>/.stageXXXXXX" in place. The Staging
  // object exists before the extension check and the link, so a failure at either still removes
  // the new folder.
  static Result<Staging, std::string> stage(const MediaStore& media, const std::string& hash, const std::string& mime) {
    if (auto opened = media.open(hash); !opened) return err(opened.error().display_text());
    const std::filesystem::path original = media.root() / hash;
    const std::filesystem::path parent = original.parent_path();
    if (parent.empty()) return err(owned_video_text(kNoParentText));
    std::string pattern = (parent / (std::string(kStagingPrefix) + std::string(kRandomSuffix))).string();
    if (!::mkdtemp(pattern.data())) return err(owned_video_text(kStagingFolderText));
    Staging staging(pattern);
    auto extension = video::extension(mime);
    if (!extension) return err(extension.error());
    staging.link_ = staging.folder_ / ("source." + std::string(extension.value()));
    if (::link(original.c_str(), staging.link_.c_str()) != 0) return err(owned_video_text(kLinkText));
    return ok(std::move(staging));
  }

  // The moved-from object is left with an empty folder, so only one destructor removes it;
  // assignment is deleted.
  Staging(Staging&& other) noexcept : folder_(std::move(other.folder_)), link_(std::move(other.link_)) {
    other.folder_.clear();
  }
  Staging& operator=(Staging&&) = delete;
  // Removal errors are discarded; the destructor reports nothing.
  ~Staging() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& link() const { return link_; }

 private:
  explicit Staging(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path folder_;
  std::filesystem::path link_;
};

// The routines take C strings, where an embedded NUL would end the path early and name a different
// file.
bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// Accepts only a JSON integer that fits Integer. Unsigned numbers are checked against the maximum.
// Signed ones are checked against the minimum and, when positive, against the maximum compared as
// unsigned, so a 64-bit unsigned maximum is not squeezed into int64. For std::uint32_t, -1 fails
// the minimum of 0 and 4294967296 fails the maximum.
template <typename Integer>
std::optional<Integer> exact_integer(const json::Value& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) return std::nullopt;
    return static_cast<Integer>(value);
  }
  const auto value = found->get<std::int64_t>();
  if (value < static_cast<std::int64_t>(std::numeric_limits<Integer>::min()) ||
      (value > 0 && static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))) {
    return std::nullopt;
  }
  return static_cast<Integer>(value);
}

// A number or string is not read as a boolean; the key must hold true or false.
std::optional<bool> exact_bool(const json::Value& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

std::optional<std::string> exact_text(const json::Value& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// All seven keys must be present with exact types. A missing or mistyped key rejects the track,
// and parse_probe then rejects the whole probe.
std::optional<AudioTrack> parse_track(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = exact_integer<std::int32_t>(value, "id");
  auto language = exact_text(value, "language");
  auto channels = exact_integer<std::uint32_t>(value, "channels");
  auto codec = exact_text(value, "codec");
  auto decodable = exact_bool(value, "decodable");
  auto start_ms = exact_integer<std::int64_t>(value, "startMs");
  auto default_track = exact_bool(value, "defaultTrack");
  if (!id || !language || !channels || !codec || !decodable || !start_ms || !default_track) return std::nullopt;
  return AudioTrack{*id, *language, *channels, *codec, *decodable, *start_ms, *default_track};
}

// The routine's cancel callback: the flag is the only state it shares with
// the command that may set it.
bool canceled(void* context) {
  return static_cast<const std::atomic<bool>*>(context)->load(std::memory_order_relaxed);
}

// Every code not named here, including an undecodable result or an unknown value, gets the
// undecodable text.
std::string decode_failure_text(std::int32_t code) {
  switch (code) {
    case MIVORA_DECODE_CANCELED:
      return owned_video_text(kCanceledText);
    case MIVORA_DECODE_UNWRITABLE:
      return owned_video_text(kUnwritableText);
    case MIVORA_DECODE_OVER_BUDGET:
      return owned_video_text(kOverBudgetText);
    default:
      return owned_video_text(kUndecodableText);
  }
}

// Opens the routine's output without following a symbolic link and returns it with its size from
// the file's metadata. Every failure gets the caller's text.
Result<std::pair<files::File, std::uint64_t>, std::string> reopen(const std::filesystem::path& path,
                                                                 std::string_view failure) {
  auto file = files::File::open_read_nofollow(path);
  if (!file) return err(owned_video_text(failure));
  auto metadata = file.value().metadata();
  if (!metadata) return err(owned_video_text(failure));
  return ok(std::pair(std::move(file).value(), static_cast<std::uint64_t>(metadata.value().st_size)));
}

}  // namespace

// The keys match those parse_probe requires, so this output can be read back by it.
json::Value to_json(const VideoInfo& info) {
  json::Value tracks = json::Value::array();
  for (const AudioTrack& track : info.audio) {
    tracks.push_back(json::Value{{"id", track.id}, {"language", track.language}, {"channels", track.channels},
                                 {"codec", track.codec}, {"decodable", track.decodable}, {"startMs", track.start_ms},
                                 {"defaultTrack", track.default_track}});
  }
  return json::Value{{"durationMs", info.duration_ms}, {"video", info.video}, {"audio", std::move(tracks)}};
}

json::Value to_json(const VideoStill& still) {
  return json::Value{{"hash", still.hash}, {"mime", still.mime}, {"ms", still.ms}};
}

namespace video {

// Only these three types have a staged extension; any other fails staging, whose folder is then
// removed.
Result<std::string_view, std::string> extension(std::string_view mime) {
  if (mime == "video/mp4") return ok(std::string_view("mp4"));
  if (mime == "audio/mp4") return ok(std::string_view("m4a"));
  if (mime == "video/quicktime") return ok(std::string_view("mov"));
  return err(owned_video_text(kUnsupportedMimeText));
}

// Extra keys are ignored. A missing or mistyped required key, or any bad audio entry, rejects the
// whole result.
std::optional<VideoInfo> parse_probe(std::string_view native_text) {
  auto parsed = json::parse(native_text);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const json::Value& object = parsed.value();
  auto duration = exact_integer<std::uint64_t>(object, "durationMs");
  auto has_video = exact_bool(object, "video");
  auto audio = object.find("audio");
  if (!duration || !has_video || audio == object.end() || !audio->is_array()) return std::nullopt;
  VideoInfo info{*duration, *has_video, {}};
  for (const json::Value& entry : *audio) {
    std::optional<AudioTrack> track = parse_track(entry);
    if (!track) return std::nullopt;
    info.audio.push_back(std::move(*track));
  }
  return info;
}

Result<VideoInfo, std::string> probe(const MediaStore& media, const std::string& hash, const std::string& mime) {
  auto staging = Staging::stage(media, hash, mime);
  if (!staging) return err(staging.error());
  if (holds_nul(staging.value().link())) return err(owned_video_text(kNulPathText));
  // The routine's text is released with std::free; null means the probe produced nothing.
  std::unique_ptr<char, decltype(&std::free)> native(mivora_video_probe(staging.value().link().c_str()), &std::free);
  if (!native) return err(owned_video_text(kNotProbedText));
  std::optional<VideoInfo> info = parse_probe(native.get());
  if (!info) return err(owned_video_text(kInvalidProbeText));
  return ok(std::move(*info));
}

Result<VideoStill, std::string> capture_still(const MediaStore& media, const std::string& hash,
                                              const std::string& mime, std::uint64_t time_us, bool preview) {
  // Positions past kMaxStillTimeUs are refused before anything is staged.
  if (time_us > kMaxStillTimeUs) return err(owned_video_text(kPositionText));
  // The output file is made before the inner block so it outlives the staging, whose link and
  // folder are removed as soon as the routine returns.
  auto output = files::TempFile::create(media.root());
  if (!output) return err(owned_video_text(kStillStagingText));
  std::int64_t ms = -1;
  {
    auto staging = Staging::stage(media, hash, mime);
    if (!staging) return err(staging.error());
    if (holds_nul(staging.value().link()) || holds_nul(output.value().path())) return err(owned_video_text(kNulPathText));
    ms = mivora_video_still(staging.value().link().c_str(), static_cast<std::int64_t>(time_us),
                            output.value().path().c_str(), preview);
  }
  // A negative result means no exact frame was decoded. Otherwise it is the position in
  // milliseconds, returned in VideoStill.
  if (ms < 0) return err(owned_video_text(kNoExactFrameText));
  auto written = reopen(output.value().path(), kFrameUnavailableText);
  if (!written) return err(written.error());
  auto& [file, size] = written.value();
  // A preview over 256 KiB, and any frame over 5 MiB, is refused before storing.
  if (preview && size > kMaxPosterBytes) return err(owned_video_text(kPosterTooLargeText));
  if (size > kMaxFrameBytes) return err(owned_video_text(kFrameTooLargeText));
  auto stored = media.put_reader(file, size, std::nullopt);
  if (!stored) return err(stored.error().display_text());
  // The stored type must be JPEG for a preview and PNG otherwise, or the still is reported as not
  // saved.
  if (stored.value().mime != (preview ? "image/jpeg" : "image/png")) return err(owned_video_text(kFrameNotSavedText));
  return ok(VideoStill{stored.value().hash, stored.value().mime, static_cast<std::uint64_t>(ms)});
}

Result<DecodedWav, std::string> decode(const MediaStore& media, const std::string& hash, const std::string& mime,
                                       std::int32_t track, std::uint64_t budget, const std::atomic<bool>& cancel) {
  // The temporary file is wrapped in DecodedWav only when the decode completes, so a failed or
  // canceled decode never hands it on.
  auto output = files::TempFile::create(media.root());
  if (!output) return err(owned_video_text(kDecodingFileText));
  std::int32_t result = MIVORA_DECODE_UNDECODABLE;
  {
    auto staging = Staging::stage(media, hash, mime);
    if (!staging) return err(staging.error());
    if (holds_nul(staging.value().link()) || holds_nul(output.value().path())) return err(owned_video_text(kNulPathText));
    // The const_cast only lets the flag's address pass as the routine's void context; canceled
    // reads it back as const.
    result = mivora_video_decode(staging.value().link().c_str(), track, output.value().path().c_str(), budget,
                                 canceled, const_cast<std::atomic<bool>*>(&cancel));
  }
  if (result != MIVORA_DECODE_COMPLETE) return err(decode_failure_text(result));
  return ok(DecodedWav(std::move(output).value()));
}

Result<files::File, std::string> decode_to_open_file(const MediaStore& media, const std::string& hash,
                                                     const std::string& mime, std::int32_t track) {
  // This flag is never set, so the decode here cannot be canceled, and it runs under the larger
  // local budget.
  static const std::atomic<bool> kNeverCanceled{false};
  auto decoded = decode(media, hash, mime, track, kLocalExtractionBudget, kNeverCanceled);
  if (!decoded) return err(decoded.error());
  // The file is opened while decoded still holds it. decoded ends when this returns, which deletes
  // the name, and the open handle keeps the data readable.
  auto file = files::File::open_read_nofollow(decoded.value().path());
  if (!file) return err(owned_video_text(kUndecodableText));
  return ok(std::move(file).value());
}

}  // namespace video

// For example, hash "ab" and track 3 give "ab:3".
std::string Extractions::key(const std::string& hash, std::int32_t track) {
  return hash + ":" + std::to_string(track);
}

Result<MediaRef, std::string> Extractions::extract(const MediaStore& media, const std::string& hash,
                                                   const std::string& mime, std::int32_t track,
                                                   const std::function<Result<bool, std::string>()>& is_sync_bound) {
  const std::string entry = key(hash, track);
  // Shared, so the map entry and the running work hold the same flag.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mutex_);
    // Inserting under the lock makes a second extract of the same hash and track fail at once
    // instead of decoding twice.
    if (!running_.emplace(entry, flag).second) return err(owned_video_text(kAlreadyExtractingText));
  }
  // Runs without the lock, so cancel can reach the flag while decoding.
  auto work = [&]() -> Result<MediaRef, std::string> {
    auto bound = is_sync_bound();
    if (!bound) return err(bound.error());
    // When is_sync_bound reports true the WAV may reach 64 MiB, otherwise 1 GiB.
    const std::uint64_t budget = bound.value() ? video::kSyncedExtractionBudget : video::kLocalExtractionBudget;
    auto decoded = video::decode(media, hash, mime, track, budget, *flag);
    if (!decoded) return err(decoded.error());
    auto opened = reopen(decoded.value().path(), kAudioUnavailableText);
    if (!opened) return err(opened.error());
    // Checked again after decoding, so a cancel that arrives after the routine finished still
    // keeps the WAV from being stored.
    if (flag->load(std::memory_order_relaxed)) return err(owned_video_text(kCanceledText));
    auto& [file, size] = opened.value();
    auto stored = media.put_reader(file, size, std::nullopt);
    if (!stored) return err(stored.error().display_text());
    return ok(std::move(stored).value());
  };
  // The entry is removed whatever the outcome, so the track can be extracted again and a later
  // cancel finds nothing.
  Result<MediaRef, std::string> outcome = work();
  std::lock_guard lock(mutex_);
  running_.erase(entry);
  return outcome;
}

Result<void, std::string> Extractions::cancel(const std::string& hash, std::int32_t track) {
  std::lock_guard lock(mutex_);
  if (auto found = running_.find(key(hash, track)); found != running_.end()) {
    // Only the flag is set. The running extract notices it through the routine's callback or its
    // later check, and removes the entry itself.
    found->second->store(true, std::memory_order_relaxed);
  }
  return ok();
}

}  // namespace mivora
