/*
 * Uses FFmpeg to work on local media files behind a C interface. The probe builds a JSON
 * description of the duration, whether there is video, and the audio tracks. The decode turns one
 * audio track into a 32-bit float WAV file that the caller has already created, under a byte
 * budget, with cancellation. The still renders the video frame on screen at a given time as a PNG,
 * or as a small JPEG preview. Every routine opens its input through open_local, drops the streams
 * it does not read, and pulls decoded frames through FrameReader. The decode writes a zeroed
 * header first, places each buffer on the timeline with plan_buffer, and writes the real header at
 * offset 0 at the end.
 */
#include "platform/media_routines.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivora::platform::media {
namespace {

// The demuxers a media file may be opened with: MP4/M4A/MOV, WAV, MP3, FLAC
// and ADTS. Playlist, image-sequence and network demuxers are never chosen.
constexpr char kAllowedDemuxers[] = "mov,wav,mp3,flac,aac";
// Only the file protocol may be opened through these inputs.
constexpr char kAllowedProtocols[] = "file";
// Paths go to FFmpeg behind an explicit "file:" so that a name holding a
// colon is never read as another protocol's address.
constexpr char kFileUrlPrefix[] = "file:";
// The MP4/MOV demuxer's name; its streams carry the file's own track ids.
constexpr std::string_view kTrackIdDemuxerPrefix = "mov,";

// Used to read a still's time, which is given in microseconds.
constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
constexpr std::int64_t kMillisecondsPerSecond = 1'000;

// 12 bytes of RIFF header, 24 for the "fmt " chunk with its 16-byte body, and 8 for the "data"
// chunk header.
constexpr std::uint64_t kWavHeaderBytes = 44;
// One 32-bit float per channel per frame, so a stereo frame is 8 bytes.
constexpr std::uint32_t kBytesPerSample = 4;
// Bounds on a decoded buffer's format; anything outside them makes the track undecodable.
constexpr int kMaxSampleRateHz = 384'000;
constexpr int kMaxChannels = 32;
// Silence is written from a shared zero block of this size, with a cancel check between blocks.
constexpr std::size_t kSilenceChunkBytes = 8'192;
// The WAVE format tag that the header writes for IEEE float samples.
constexpr std::uint16_t kWavFormatIeeeFloat = 3;
// The plain 16-byte format body, with no extension.
constexpr std::uint32_t kWavFormatChunkBytes = 16;
constexpr std::uint16_t kBitsPerSample = 32;
// The RIFF size counts everything after its own size field: 44 minus 8 bytes, plus the data. For
// example, 1,000 data bytes give a RIFF size of 1,036.
constexpr std::uint32_t kRiffSizeBeyondData = 36;

// A preview fits inside 448 by 256 pixels and is never enlarged.
constexpr int kPreviewMaxWidthPixels = 448;
constexpr int kPreviewMaxHeightPixels = 256;
constexpr int kPreviewJpegQualityPercent = 82;
// Bounds the RGB copy of one frame (3 bytes a pixel): twice 8K UHD.
constexpr std::int64_t kStillMaxPixels = 8'192LL * 8'192LL;
constexpr int kRgbBytesPerPixel = 3;
constexpr double kDegreesPerQuarterTurn = 90.0;
constexpr int kQuarterTurnsPerTurn = 4;
// Permissions for a newly created still file, before the process umask is applied.
constexpr mode_t kStillFileMode = 0644;

// The codec text for a track whose format has no id, or whose id is not printable.
constexpr char kNoCodec[] = "";

// ---- FFmpeg ownership ----------------------------------------------------

struct InputCloser {
  // Each deleter hands the library the address of its own copy of the pointer, as these free
  // functions expect.
  void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
struct DecoderCloser {
  void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFreer {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
struct ScalerFreer {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using DecoderPtr = std::unique_ptr<AVCodecContext, DecoderCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// Owns one descriptor and closes it on destruction, unless close() has already run.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Marks the descriptor as gone before closing, so the destructor never closes it twice, and
  // reports a failed close so that a late write error is not lost.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Loops over partial writes and retries on EINTR. A write of zero bytes, or any other error, fails
// the whole call.
bool write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// Same as write_all but at an explicit offset. pwrite leaves the file position alone, which lets
// the WAV header be written at 0 after the data.
bool pwrite_all(int fd, const std::uint8_t* bytes, std::size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t written = ::pwrite(fd, bytes, count, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

// ---- Opening a local file ------------------------------------------------

InputPtr open_local(const char* path) {
  // A null path opens nothing.
  if (path == nullptr) return nullptr;
  AVDictionary* options = nullptr;
  // Only the listed demuxers and the file protocol may be used for this input.
  av_dict_set(&options, "format_whitelist", kAllowedDemuxers, 0);
  av_dict_set(&options, "protocol_whitelist", kAllowedProtocols, 0);
  const std::string url = std::string(kFileUrlPrefix) + path;
  AVFormatContext* opened = nullptr;
  const int status = avformat_open_input(&opened, url.c_str(), nullptr, &options);
  // Frees whatever options avformat_open_input left unconsumed.
  av_dict_free(&options);
  // On failure nothing has been handed back, so there is nothing to close.
  if (status < 0) return nullptr;
  InputPtr input(opened);
  // Reads enough of the file to fill in stream parameters and the duration; on failure the input
  // is closed by InputPtr.
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  return input;
}

// The MP4/MOV demuxer's name begins with "mov,"; no other allowed demuxer's name does.
bool has_own_track_ids(const AVFormatContext& input) {
  return std::string_view(input.iformat->name).starts_with(kTrackIdDemuxerPrefix);
}

// MP4/MOV streams use the file's own track id. Other files count streams from 1, so the third
// stream of an MP3 is track 3.
std::int64_t track_id(const AVFormatContext& input, const AVStream& stream) {
  return has_own_track_ids(input) ? stream.id : std::int64_t{stream.index} + 1;
}

// A file without track flags has every track enabled; MP4 and MOV tracks
// carry an enabled flag, which FFmpeg reports as the default disposition.
bool track_enabled(const AVFormatContext& input, const AVStream& stream) {
  return !has_own_track_ids(input) || (stream.disposition & AV_DISPOSITION_DEFAULT) != 0;
}

bool is_audio(const AVStream& stream) { return stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

// Cover art travels as a one-picture video stream; it is not a video track.
bool is_video_track(const AVStream& stream) {
  return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

// Returns the first matching stream in file order, or null.
AVStream* find_stream(AVFormatContext& input, bool (*wanted)(const AVStream&)) {
  for (unsigned index = 0; index < input.nb_streams; ++index) {
    if (wanted(*input.streams[index])) return input.streams[index];
  }
  return nullptr;
}

// The first stream whose track id equals `id`. For non-MP4 files this is stream index id - 1.
AVStream* find_track(AVFormatContext& input, std::int32_t id) {
  for (unsigned index = 0; index < input.nb_streams; ++index) {
    if (track_id(input, *input.streams[index]) == id) return input.streams[index];
  }
  return nullptr;
}

// Tells the demuxer to drop every other stream's packets. FrameReader also skips any that still
// arrive.
void read_only(AVFormatContext& input, const AVStream& kept) {
  for (unsigned index = 0; index < input.nb_streams; ++index) {
    if (input.streams[index] != &kept) input.streams[index]->discard = AVDISCARD_ALL;
  }
}

// Returns null on any failure: no decoder in this build, no memory, bad parameters or a failed
// open. A half-made context is freed by DecoderPtr.
DecoderPtr open_decoder(const AVStream& stream) {
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  DecoderPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) return nullptr;
  if (avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return nullptr;
  // Needed for the decoder to move time stamps past the encoder delay it drops.
  decoder->pkt_timebase = stream.time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  return decoder;
}

// Rounds to the nearest millisecond, with halves away from zero. For example, 135 ticks of a
// 1/90,000 clock is 1.5 ms, which becomes 2.
std::int64_t rounded_milliseconds(std::int64_t value, AVRational time_base) {
  return av_rescale_q_rnd(value, time_base, AVRational{1, kMillisecondsPerSecond}, AV_ROUND_NEAR_INF);
}

// ---- Decoded frames of one stream -----------------------------------------

// Feeds one stream's packets to its decoder and hands out decoded frames.
// A read error, a damaged packet or a decoder error fails the stream: a
// partial or patched-over result is never passed off as the file's content.
class FrameReader {
 public:
  enum class Next { kFrame, kEnd, kFailed };

  FrameReader(AVFormatContext& input, AVCodecContext& decoder, const AVStream& stream)
      : input_(input), decoder_(decoder), stream_index_(stream.index), packet_(av_packet_alloc()) {}

  // Asks the decoder for a frame and feeds it one packet only when it reports EAGAIN. EOF from the
  // decoder is the end of the stream. Any other error, or EAGAIN after the flush has been sent,
  // fails.
  Next next(AVFrame& frame) {
    // A failed packet allocation shows up here, on the first call.
    if (!packet_) return Next::kFailed;
    while (true) {
      const int status = avcodec_receive_frame(&decoder_, &frame);
      if (status == 0) return Next::kFrame;
      if (status == AVERROR_EOF) return Next::kEnd;
      if (status != AVERROR(EAGAIN) || draining_) return Next::kFailed;
      if (!feed()) return Next::kFailed;
    }
  }

 private:
  // Reads packets until one of this stream's packets has been sent to the decoder, or sends the
  // flush at the end of the file.
  bool feed() {
    while (true) {
      const int status = av_read_frame(&input_, packet_.get());
      if (status == AVERROR_EOF) {
        // An EOF that comes with an I/O error is a read failure, not the real end of the file.
        if (input_.pb != nullptr && input_.pb->error < 0) return false;
        // A null packet switches the decoder into draining. It then hands out its buffered frames
        // and finally EOF.
        draining_ = true;
        return avcodec_send_packet(&decoder_, nullptr) == 0;
      }
      if (status < 0) return false;
      if (packet_->stream_index != stream_index_) {
        av_packet_unref(packet_.get());
        continue;
      }
      // A packet the demuxer flags as corrupt fails the stream instead of being decoded.
      const bool damaged = (packet_->flags & AV_PKT_FLAG_CORRUPT) != 0;
      const int sent = damaged ? AVERROR_INVALIDDATA : avcodec_send_packet(&decoder_, packet_.get());
      // The packet is released after sending, so the next av_read_frame starts with an empty
      // packet.
      av_packet_unref(packet_.get());
      return sent == 0;
    }
  }

  AVFormatContext& input_;
  AVCodecContext& decoder_;
  int stream_index_;
  PacketPtr packet_;
  // Set once the flush is sent; after that, an EAGAIN from the decoder cannot be answered with
  // more input.
  bool draining_ = false;
};

// ---- Probe ---------------------------------------------------------------

constexpr std::uint32_t four_char_code(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The audio format ids a track is described by, named as the system's audio
// formats name them ("aac " for AAC, "lpcm" for any linear PCM).
struct AudioFormatId {
  AVCodecID codec;
  std::uint32_t format_id;
};
constexpr std::uint32_t kLinearPcmFormatId = four_char_code("lpcm");
constexpr std::array kAudioFormatIds{
    AudioFormatId{AV_CODEC_ID_AAC, four_char_code("aac ")},
    AudioFormatId{AV_CODEC_ID_MP1, four_char_code(".mp1")},
    AudioFormatId{AV_CODEC_ID_MP2, four_char_code(".mp2")},
    AudioFormatId{AV_CODEC_ID_MP3, four_char_code(".mp3")},
    AudioFormatId{AV_CODEC_ID_ALAC, four_char_code("alac")},
    AudioFormatId{AV_CODEC_ID_FLAC, four_char_code("flac")},
    AudioFormatId{AV_CODEC_ID_OPUS, four_char_code("opus")},
    AudioFormatId{AV_CODEC_ID_AC3, four_char_code("ac-3")},
    AudioFormatId{AV_CODEC_ID_EAC3, four_char_code("ec-3")},
    AudioFormatId{AV_CODEC_ID_AMR_NB, four_char_code("samr")},
    AudioFormatId{AV_CODEC_ID_AMR_WB, four_char_code("sawb")},
    AudioFormatId{AV_CODEC_ID_ADPCM_IMA_QT, four_char_code("ima4")},
    AudioFormatId{AV_CODEC_ID_PCM_ALAW, four_char_code("alaw")},
    AudioFormatId{AV_CODEC_ID_PCM_MULAW, four_char_code("ulaw")},
    AudioFormatId{AV_CODEC_ID_QDM2, four_char_code("QDM2")},
    AudioFormatId{AV_CODEC_ID_QDMC, four_char_code("QDMC")},
    AudioFormatId{AV_CODEC_ID_MACE3, four_char_code("MAC3")},
    AudioFormatId{AV_CODEC_ID_MACE6, four_char_code("MAC6")},
    AudioFormatId{AV_CODEC_ID_ILBC, four_char_code("ilbc")},
    // Microsoft's WAVE formats: the tag in the low half, not four letters.
    AudioFormatId{AV_CODEC_ID_ADPCM_MS, 0x6D73'0002},
    AudioFormatId{AV_CODEC_ID_ADPCM_IMA_WAV, 0x6D73'0011},
};
constexpr std::uint32_t kAacHighEfficiencyFormatId = four_char_code("aach");
constexpr std::uint32_t kAacHighEfficiencyV2FormatId = four_char_code("aacp");
constexpr std::uint32_t kAacLowDelayFormatId = four_char_code("aacl");
constexpr std::uint32_t kAacEnhancedLowDelayFormatId = four_char_code("aace");

// Relies on FFmpeg's numbering of codec ids: audio ids begin with the PCM block, and the ADPCM
// block begins at ADPCM_IMA_QT. A-law and mu-law sit inside the PCM block but have their own
// entries in the table.
bool is_linear_pcm(AVCodecID codec) {
  return codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT && codec != AV_CODEC_ID_PCM_ALAW &&
         codec != AV_CODEC_ID_PCM_MULAW;
}

// AAC profiles with their own id are checked first, and any other AAC profile falls through to the
// table. Linear PCM is checked before the table. A codec that matches nothing has no id.
std::optional<std::uint32_t> audio_format_id(const AVCodecParameters& parameters) {
  if (parameters.codec_id == AV_CODEC_ID_AAC) {
    switch (parameters.profile) {
      case FF_PROFILE_AAC_HE:
        return kAacHighEfficiencyFormatId;
      case FF_PROFILE_AAC_HE_V2:
        return kAacHighEfficiencyV2FormatId;
      case FF_PROFILE_AAC_LD:
        return kAacLowDelayFormatId;
      case FF_PROFILE_AAC_ELD:
        return kAacEnhancedLowDelayFormatId;
      default:
        break;
    }
  }
  if (is_linear_pcm(parameters.codec_id)) return kLinearPcmFormatId;
  for (const AudioFormatId& entry : kAudioFormatIds) {
    if (entry.codec == parameters.codec_id) return entry.format_id;
  }
  return std::nullopt;
}

// Four characters, most significant byte first, trimmed of spaces; empty
// when a byte is not printable ASCII.
std::string format_id_text(std::uint32_t format_id) {
  constexpr int kBitsPerByte = 8;
  constexpr int kFormatIdBytes = 4;
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kLastPrintable = 0x7E;
  std::string text;
  for (int shift = (kFormatIdBytes - 1) * kBitsPerByte; shift >= 0; shift -= kBitsPerByte) {
    const auto byte = static_cast<unsigned char>(format_id >> shift);
    if (byte < kFirstPrintable || byte > kLastPrintable) return kNoCodec;
    text.push_back(static_cast<char>(byte));
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return kNoCodec;
  // The first check above guarantees a last non-space letter, so this length is at least 1.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string codec_text(const AVCodecParameters& parameters) {
  const auto format_id = audio_format_id(parameters);
  return format_id ? format_id_text(*format_id) : kNoCodec;
}

// Empty when the stream has no language tag.
std::string language_text(const AVStream& stream) {
  const AVDictionaryEntry* language = av_dict_get(stream.metadata, "language", nullptr, 0);
  return language != nullptr ? language->value : "";
}

// A stream with no known start counts as starting at 0.
std::int64_t start_milliseconds(const AVStream& stream) {
  if (stream.start_time == AV_NOPTS_VALUE) return 0;
  return rounded_milliseconds(stream.start_time, stream.time_base);
}

// ordered_json keeps the keys in the order written. "decodable" only says whether this FFmpeg
// build has a decoder for the codec.
nlohmann::ordered_json audio_track_json(const AVFormatContext& input, const AVStream& stream, bool default_track) {
  const AVCodecParameters& parameters = *stream.codecpar;
  return {
      {"id", track_id(input, stream)},
      {"language", language_text(stream)},
      {"channels", parameters.ch_layout.nb_channels},
      {"codec", codec_text(parameters)},
      {"decodable", avcodec_find_decoder(parameters.codec_id) != nullptr},
      {"startMs", start_milliseconds(stream)},
      {"defaultTrack", default_track},
  };
}

// Returns the JSON text as a malloc'd copy for the caller to free, or null when the file cannot be
// opened or has no usable duration.
char* probe(const char* path) {
  InputPtr input = open_local(path);
  if (!input) return nullptr;
  if (input->duration == AV_NOPTS_VALUE || input->duration < 0) return nullptr;
  nlohmann::ordered_json audio = nlohmann::ordered_json::array();
  bool enabled_seen = false;
  bool video = false;
  for (unsigned index = 0; index < input->nb_streams; ++index) {
    const AVStream& stream = *input->streams[index];
    // Cover art does not count as video.
    video = video || is_video_track(stream);
    if (!is_audio(stream)) continue;
    const bool enabled = track_enabled(*input, stream);
    // Only the first enabled audio track is marked as the default. For example, with tracks
    // disabled, enabled, enabled, only the second is marked. Outside MP4/MOV every track is
    // enabled, so the first audio track is the default.
    audio.push_back(audio_track_json(*input, stream, enabled && !enabled_seen));
    enabled_seen = enabled_seen || enabled;
  }
  const nlohmann::ordered_json described = {
      {"durationMs", rounded_milliseconds(input->duration, AV_TIME_BASE_Q)},
      {"video", video},
      {"audio", std::move(audio)},
  };
  // Language tags come from the file: bytes that are not UTF-8 become U+FFFD.
  const std::string text = described.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // strdup returns null if it cannot allocate, and the caller sees that as a failure.
  return strdup(text.c_str());
}

// ---- Decode --------------------------------------------------------------

// Turns decoded frames of any sample format into interleaved 32-bit floats,
// keeping the decoder's rate and channel order.
class FloatConverter {
 public:
  FloatConverter() = default;
  ~FloatConverter() { av_channel_layout_uninit(&layout_); }
  FloatConverter(const FloatConverter&) = delete;
  FloatConverter& operator=(const FloatConverter&) = delete;

  // Writes packed samples into one plane sized samples × channels × 4. For example, 1,024 stereo
  // samples need 8,192 bytes.
  bool convert(const AVFrame& frame, std::vector<std::uint8_t>& samples) {
    if (!ready_for(frame) && !reset(frame)) return false;
    samples.resize(static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(frame.ch_layout.nb_channels) *
                   kBytesPerSample);
    std::uint8_t* planes[] = {samples.data()};
    // Input and output rates are equal, so a full conversion returns exactly nb_samples; any other
    // count fails.
    const int converted = swr_convert(resampler_.get(), planes, frame.nb_samples,
                                      const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    return converted == frame.nb_samples;
  }

 private:
  bool ready_for(const AVFrame& frame) const {
    return resampler_ && frame.format == format_ && frame.sample_rate == rate_ &&
           av_channel_layout_compare(&frame.ch_layout, &layout_) == 0;
  }

  // Drops the old resampler and records the new frame's format, rate and layout before building a
  // new one.
  bool reset(const AVFrame& frame) {
    resampler_.reset();
    av_channel_layout_uninit(&layout_);
    if (av_channel_layout_copy(&layout_, &frame.ch_layout) < 0) return false;
    format_ = frame.format;
    rate_ = frame.sample_rate;
    // The converter needs an ordered layout; an unordered one (channels
    // without positions) is passed through as the default order.
    AVChannelLayout ordered{};
    if (layout_.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&ordered, layout_.nb_channels);
    } else if (av_channel_layout_copy(&ordered, &layout_) < 0) {
      return false;
    }
    SwrContext* made = nullptr;
    // The input and output layouts are the same, so only the sample format changes; channels are
    // neither mixed nor reordered.
    const int status = swr_alloc_set_opts2(&made, &ordered, AV_SAMPLE_FMT_FLT, rate_, &ordered,
                                           static_cast<AVSampleFormat>(format_), rate_, 0, nullptr);
    av_channel_layout_uninit(&ordered);
    resampler_.reset(made);
    // Succeeds only when allocation, the pointer and swr_init all succeed.
    return status >= 0 && resampler_ && swr_init(resampler_.get()) >= 0;
  }

  ResamplerPtr resampler_;
  AVChannelLayout layout_{};
  // Start values that no real frame has, so the first frame always builds a resampler.
  int format_ = AV_SAMPLE_FMT_NONE;
  int rate_ = 0;
};

// Appends little-endian fields in order.
class HeaderWriter {
 public:
  explicit HeaderWriter(std::array<std::uint8_t, kWavHeaderBytes>& header) : header_(header) {}

  HeaderWriter& tag(std::string_view four_letters) {
    for (char letter : four_letters) header_[next_++] = static_cast<std::uint8_t>(letter);
    return *this;
  }
  HeaderWriter& u16(std::uint16_t value) { return little_endian(value, sizeof value); }
  HeaderWriter& u32(std::uint32_t value) { return little_endian(value, sizeof value); }

 private:
  // Lowest byte first; for example, 16 written as u32 gives the bytes 16, 0, 0, 0.
  HeaderWriter& little_endian(std::uint32_t value, std::size_t bytes) {
    constexpr int kBitsPerByte = 8;
    for (std::size_t index = 0; index < bytes; ++index) {
      header_[next_++] = static_cast<std::uint8_t>(value >> (kBitsPerByte * index));
    }
    return *this;
  }

  std::array<std::uint8_t, kWavHeaderBytes>& header_;
  std::size_t next_ = 0;
};

// The size fields are 32-bit by the format; the budgets callers pass keep
// the data below 4 GiB.
std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint32_t sample_rate, std::uint16_t channels,
                                                     std::uint32_t data_bytes) {
  // Bytes per frame; stereo gives 8.
  const auto block_bytes = static_cast<std::uint16_t>(channels * kBytesPerSample);
  std::array<std::uint8_t, kWavHeaderBytes> header{};
  // The byte rate is rate × block. For example, 48,000 Hz stereo gives 384,000. Even the largest
  // allowed format, 384,000 Hz × 32 channels × 4 bytes, fits in 32 bits.
  HeaderWriter(header)
      .tag("RIFF")
      .u32(data_bytes + kRiffSizeBeyondData)
      .tag("WAVE")
      .tag("fmt ")
      .u32(kWavFormatChunkBytes)
      .u16(kWavFormatIeeeFloat)
      .u16(channels)
      .u32(sample_rate)
      .u32(sample_rate * block_bytes)
      .u16(block_bytes)
      .u16(kBitsPerSample)
      .tag("data")
      .u32(data_bytes);
  return header;
}

// Writes converted samples after the reserved header, in timeline order. Each decoded buffer is
// placed by its timestamp through plan_buffer: a gap before it becomes silence, and the part that
// overlaps what is already written is skipped. finish then fills in the header.
class WavDecode {
 public:
  WavDecode(const AVStream& stream, int fd, std::uint64_t budget_bytes, mivora_cancel_callback should_stop,
            void* context)
      : time_base_(stream.time_base),
        fd_(fd),
        budget_bytes_(budget_bytes),
        should_stop_(should_stop),
        context_(context) {}

  // Returns one MIVORA_DECODE result. Cancellation is checked before each frame and again after
  // the loop.
  std::int32_t run(FrameReader& reader) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return MIVORA_DECODE_UNDECODABLE;
    while (!stop_requested()) {
      const FrameReader::Next next = reader.next(*frame);
      if (next == FrameReader::Next::kEnd) break;
      if (next == FrameReader::Next::kFailed) return MIVORA_DECODE_UNDECODABLE;
      const auto outcome = place(*frame);
      // The frame is released before the result is acted on, so the next decode reuses it empty.
      av_frame_unref(frame.get());
      if (outcome) return *outcome;
    }
    // A cancel also ends the loop when place stops partway through writing silence, because that
    // path returns nothing.
    if (stop_requested()) return MIVORA_DECODE_CANCELED;
    // A track that decoded but produced only empty buffers counts as undecodable.
    if (written_frames_ == 0) return MIVORA_DECODE_UNDECODABLE;
    return finish();
  }

 private:
  // A null callback never stops the decode.
  bool stop_requested() const { return should_stop_ != nullptr && should_stop_(context_); }

  // One decoded buffer; a result ends the decode, nothing goes on to the next.
  std::optional<std::int32_t> place(const AVFrame& frame) {
    const int rate = frame.sample_rate;
    const int channels = frame.ch_layout.nb_channels;
    // Checked on every buffer, before any state changes.
    if (rate < 1 || rate > kMaxSampleRateHz || channels < 1 || channels > kMaxChannels) {
      return MIVORA_DECODE_UNDECODABLE;
    }
    // A WAV file holds one format, so every buffer must match the first buffer's rate and channel
    // count.
    if (sample_rate_ != 0 && (rate != sample_rate_ || channels != channels_)) {
      return MIVORA_DECODE_UNDECODABLE;
    }
    // An empty buffer is skipped before it can move the timeline.
    if (frame.nb_samples <= 0) return std::nullopt;
    const auto start_frame = timeline_start(frame, rate);
    if (!start_frame) return MIVORA_DECODE_UNDECODABLE;
    // Committed only once the buffer is known to be usable. next_start_frame_ lets an unstamped
    // buffer that follows carry on from this one.
    sample_rate_ = rate;
    channels_ = channels;
    next_start_frame_ = *start_frame + frame.nb_samples;
    const std::uint32_t frame_bytes = static_cast<std::uint32_t>(channels) * kBytesPerSample;
    const BufferPlan plan = plan_buffer(written_frames_, *start_frame, static_cast<std::uint64_t>(frame.nb_samples),
                                        frame_bytes, budget_bytes_);
    if (plan.over_budget) return MIVORA_DECODE_OVER_BUDGET;
    // Silence that was cut short by a cancel returns nothing here, and run then reports the
    // cancel.
    if (const auto silence = write_silence(plan.silence_frames * frame_bytes)) {
      if (*silence == SilenceOutcome::kFailed) return MIVORA_DECODE_UNWRITABLE;
      return std::nullopt;
    }
    // When the whole buffer overlaps frames already written, it is not even converted.
    if (plan.new_frames == 0 || stop_requested()) return std::nullopt;
    if (!converter_.convert(frame, samples_)) return MIVORA_DECODE_UNDECODABLE;
    // Writes only the part after the overlap. For example, with 1,000 frames written and a buffer
    // of 1,024 starting at 990, it skips 10 frames and writes 1,014.
    if (!write_all(fd_, samples_.data() + plan.skip_frames * frame_bytes, plan.new_frames * frame_bytes)) {
      return MIVORA_DECODE_UNWRITABLE;
    }
    // The silence counts as written frames, so the next overlap check and the data size include
    // it.
    written_frames_ += plan.silence_frames + plan.new_frames;
    return std::nullopt;
  }

  // The first frame on the file's timeline at `rate` frames a second. A
  // decoder that cuts one packet into several buffers stamps only the first:
  // the others follow on from the buffer before.
  std::optional<std::int64_t> timeline_start(const AVFrame& frame, int rate) const {
    // An unstamped first buffer has nothing to follow on from, so its empty result makes the track
    // undecodable.
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE) return next_start_frame_;
    // Converts the timestamp to frames at the buffer's own rate. For example, 500 ticks at 1/1,000
    // s and 48,000 Hz gives frame 24,000.
    const std::int64_t start =
        av_rescale_q_rnd(frame.best_effort_timestamp, time_base_, AVRational{1, rate}, AV_ROUND_NEAR_INF);
    // INT64_MIN is taken as a failed rescale.
    if (start == INT64_MIN) return std::nullopt;
    return start;
  }

  enum class SilenceOutcome { kCanceled, kFailed };

  // Nothing when all the silence was written.
  std::optional<SilenceOutcome> write_silence(std::uint64_t bytes) {
    static constexpr std::array<std::uint8_t, kSilenceChunkBytes> kZeros{};
    while (bytes > 0) {
      if (stop_requested()) return SilenceOutcome::kCanceled;
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kSilenceChunkBytes));
      if (!write_all(fd_, kZeros.data(), chunk)) return SilenceOutcome::kFailed;
      bytes -= chunk;
    }
    return std::nullopt;
  }

  // The data size is written frames × channels × 4. For example, 48,000 stereo frames give 384,000
  // bytes and a RIFF size of 384,036.
  std::int32_t finish() {
    const auto data_bytes =
        static_cast<std::uint32_t>(written_frames_ * static_cast<std::uint64_t>(channels_) * kBytesPerSample);
    const auto header =
        wav_header(static_cast<std::uint32_t>(sample_rate_), static_cast<std::uint16_t>(channels_), data_bytes);
    // Writes the header over the zeroed placeholder at offset 0, without moving the file position.
    if (!pwrite_all(fd_, header.data(), header.size(), 0)) return MIVORA_DECODE_UNWRITABLE;
    // The result is complete only once the data is flushed to disk.
    if (::fsync(fd_) != 0) return MIVORA_DECODE_UNWRITABLE;
    return MIVORA_DECODE_COMPLETE;
  }

  AVRational time_base_;
  int fd_;
  std::uint64_t budget_bytes_;
  mivora_cancel_callback should_stop_;
  void* context_;
  FloatConverter converter_;
  std::vector<std::uint8_t> samples_;
  // Frames written so far, counting silence; one frame is one sample on each channel.
  std::uint64_t written_frames_ = 0;
  std::optional<std::int64_t> next_start_frame_;
  // Zero until the first usable buffer is placed.
  int sample_rate_ = 0;
  int channels_ = 0;
};

std::int32_t decode(const char* source, std::int32_t track, const char* destination, std::uint64_t budget_bytes,
                    mivora_cancel_callback should_stop, void* context) {
  // Returns an error code at the first step that fails, in this order: input, audio track,
  // decoder, then output.
  InputPtr input = open_local(source);
  if (!input) return MIVORA_DECODE_UNDECODABLE;
  AVStream* stream = find_track(*input, track);
  if (stream == nullptr || !is_audio(*stream)) return MIVORA_DECODE_UNDECODABLE;
  read_only(*input, *stream);
  DecoderPtr decoder = open_decoder(*stream);
  if (!decoder) return MIVORA_DECODE_UNDECODABLE;
  if (destination == nullptr) return MIVORA_DECODE_UNWRITABLE;
  // The caller made the file; creating it here would hide a wrong path.
  FileDescriptor output(::open(destination, O_WRONLY | O_CLOEXEC));
  if (!output.valid()) return MIVORA_DECODE_UNWRITABLE;
  // Reserves the header's 44 bytes so that the samples start right after them.
  const std::array<std::uint8_t, kWavHeaderBytes> placeholder{};
  if (!write_all(output.get(), placeholder.data(), placeholder.size())) return MIVORA_DECODE_UNWRITABLE;
  FrameReader reader(*input, *decoder, *stream);
  const std::int32_t result = WavDecode(*stream, output.get(), budget_bytes, should_stop, context).run(reader);
  // On any other result the partly written file is left as it is, and the descriptor closes when
  // output goes out of scope.
  if (result != MIVORA_DECODE_COMPLETE) return result;
  // A failed close means data may be lost, so it is reported as unwritable.
  return output.close() ? MIVORA_DECODE_COMPLETE : MIVORA_DECODE_UNWRITABLE;
}

// ---- Still frames ----------------------------------------------------------

struct Size {
  int width = 0;
  int height = 0;
};

struct RgbImage {
  Size size;
  std::vector<std::uint8_t> pixels;  // rows of width x 3 bytes, top down
};

// Counter-clockwise quarter turns that bring the stored picture upright.
int upright_quarter_turns(const AVStream& stream) {
  std::size_t size = 0;
  // The display matrix is nine int32 values; a missing or short one means no turn.
  const std::uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  constexpr std::size_t kDisplayMatrixEntries = 9;
  std::array<std::int32_t, kDisplayMatrixEntries> entries{};
  if (matrix == nullptr || size < sizeof entries) return 0;
  std::memcpy(entries.data(), matrix, sizeof entries);
  // av_display_rotation_get gives degrees counter-clockwise, and NaN for a matrix it cannot read.
  const double degrees = av_display_rotation_get(entries.data());
  if (!std::isfinite(degrees)) return 0;
  // Brings the angle into 0..3. For example, -90 rounds to -1 turn, which becomes 3; 270 also
  // gives 3.
  const long turns = std::lround(degrees / kDegreesPerQuarterTurn) % kQuarterTurnsPerTurn;
  return static_cast<int>((turns + kQuarterTurnsPerTurn) % kQuarterTurnsPerTurn);
}

// Shrinks to fit both preview bounds and never enlarges. For example, 1920×1080 scales by 448/1920
// to 448×252, and 1080×1920 scales by 256/1920 to 144×256. Each side stays at least 1 pixel.
Size fit_preview(Size upright) {
  const double scale = std::min({static_cast<double>(kPreviewMaxWidthPixels) / upright.width,
                                 static_cast<double>(kPreviewMaxHeightPixels) / upright.height, 1.0});
  if (scale >= 1.0) return upright;
  return {std::clamp(static_cast<int>(std::lround(upright.width * scale)), 1, kPreviewMaxWidthPixels),
          std::clamp(static_cast<int>(std::lround(upright.height * scale)), 1, kPreviewMaxHeightPixels)};
}

// Copies `source` turned counter-clockwise by `quarter_turns`.
RgbImage turned(RgbImage source, int quarter_turns) {
  if (quarter_turns == 0) return source;
  const int width = source.size.width;
  const int height = source.size.height;
  const bool sideways = quarter_turns % 2 != 0;
  // An odd number of turns swaps width and height; the pixel count stays the same.
  RgbImage result{sideways ? Size{height, width} : Size{width, height}, {}};
  result.pixels.resize(source.pixels.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int to_x = x;
      int to_y = y;
      if (quarter_turns == 1) {
        // One counter-clockwise turn: (x, y) goes to (y, width - 1 - x). In a 3-pixel-wide image,
        // the top-right pixel moves to the top-left.
        to_x = y;
        to_y = width - 1 - x;
      } else if (quarter_turns == 2) {
        to_x = width - 1 - x;
        to_y = height - 1 - y;
      } else {
        // Three turns, the same as one clockwise turn: (x, y) goes to (height - 1 - y, x).
        to_x = height - 1 - y;
        to_y = x;
      }
      const std::size_t from = (static_cast<std::size_t>(y) * width + x) * kRgbBytesPerPixel;
      const std::size_t to = (static_cast<std::size_t>(to_y) * result.size.width + to_x) * kRgbBytesPerPixel;
      std::memcpy(result.pixels.data() + to, source.pixels.data() + from, kRgbBytesPerPixel);
    }
  }
  return result;
}

// Scales in the stored orientation and turns afterwards, so the target size is swapped back for
// sideways frames. For example, a 1920×1080 frame with one turn is 1080×1920 upright, a 144×256
// preview, scaled to 256×144 and then turned to 144×256.
std::optional<RgbImage> render_upright(const AVFrame& frame, int quarter_turns, bool preview) {
  const Size stored{frame.width, frame.height};
  // The limit bounds the RGB copy; an empty frame is refused as well.
  if (stored.width < 1 || stored.height < 1 || std::int64_t{stored.width} * stored.height > kStillMaxPixels) {
    return std::nullopt;
  }
  const bool sideways = quarter_turns % 2 != 0;
  const Size upright = sideways ? Size{stored.height, stored.width} : stored;
  const Size target = preview ? fit_preview(upright) : upright;
  const Size scaled = sideways ? Size{target.height, target.width} : target;
  ScalerPtr scaler(sws_getContext(stored.width, stored.height, static_cast<AVPixelFormat>(frame.format), scaled.width,
                                  scaled.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!scaler) return std::nullopt;
  RgbImage image{scaled, {}};
  image.pixels.resize(static_cast<std::size_t>(scaled.width) * scaled.height * kRgbBytesPerPixel);
  std::uint8_t* planes[] = {image.pixels.data()};
  // Packed rows with no padding, as turned() and both encoders expect.
  const int strides[] = {scaled.width * kRgbBytesPerPixel};
  const int rows = sws_scale(scaler.get(), frame.data, frame.linesize, 0, stored.height, planes, strides);
  // Anything short of every output row fails the still.
  if (rows != scaled.height) return std::nullopt;
  return turned(std::move(image), quarter_turns);
}

// Two passes: the first, with no buffer, returns the size needed, and the second writes. A row
// stride of 0 means packed rows. Failure gives an empty vector.
std::vector<std::uint8_t> encode_png(const RgbImage& image) {
  png_image description{};
  description.version = PNG_IMAGE_VERSION;
  description.width = static_cast<png_uint_32>(image.size.width);
  description.height = static_cast<png_uint_32>(image.size.height);
  description.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&description, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> encoded(size);
  if (!png_image_write_to_memory(&description, encoded.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return {};
  }
  // The second pass may use fewer bytes than the first reported.
  encoded.resize(size);
  return encoded;
}

// Encodes with 4:2:0 chroma at the preview quality; a pitch of 0 means packed rows. Failure gives
// an empty vector, which the caller treats as an error.
std::vector<std::uint8_t> encode_jpeg(const RgbImage& image) {
  tjhandle compressor = tjInitCompress();
  if (compressor == nullptr) return {};
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(compressor, image.pixels.data(), image.size.width, 0, image.size.height, TJPF_RGB,
                                 &jpeg, &size, TJSAMP_420, kPreviewJpegQualityPercent, 0);
  std::vector<std::uint8_t> encoded;
  if (status == 0 && jpeg != nullptr) encoded.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(compressor);
  return encoded;
}

// Creates the file or truncates an existing one, then writes. The result also reflects whether
// close succeeded.
bool replace_file(const char* path, const std::vector<std::uint8_t>& bytes) {
  FileDescriptor file(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kStillFileMode));
  if (!file.valid()) return false;
  if (!write_all(file.get(), bytes.data(), bytes.size())) return false;
  return file.close();
}

// Falls back to one frame at the average frame rate, in stream ticks. For example, 25 fps with a
// 1/90,000 time base gives 3,600. Returns 0 when neither is known.
std::int64_t frame_duration(const AVFrame& frame, const AVStream& stream) {
  if (frame.pkt_duration > 0) return frame.pkt_duration;
  if (stream.avg_frame_rate.num <= 0 || stream.avg_frame_rate.den <= 0) return 0;
  return av_rescale_q(1, av_inv_q(stream.avg_frame_rate), stream.time_base);
}

// The frame on screen at `target`: the last one that starts at or before it,
// or the first one when the target comes before any frame. Beyond the end of
// the last frame nothing is shown.
FramePtr frame_shown_at(FrameReader& reader, const AVStream& stream, std::int64_t target) {
  FramePtr shown;
  FramePtr frame(av_frame_alloc());
  // A failed frame allocation ends the search as if the stream had ended.
  while (frame) {
    const FrameReader::Next next = reader.next(*frame);
    if (next == FrameReader::Next::kFailed) return nullptr;
    if (next == FrameReader::Next::kEnd) break;
    const std::int64_t time = frame->best_effort_timestamp;
    // Frames without a timestamp cannot be placed, so they are skipped.
    if (time == AV_NOPTS_VALUE) {
      av_frame_unref(frame.get());
      continue;
    }
    // The first frame past the target means the frame before it was on screen.
    if (shown && time > target) return shown;
    shown = std::move(frame);
    // No earlier frame: the target falls before every frame, so the first frame is the answer.
    if (time > target) return shown;
    // `shown` now owns the old frame, so decoding continues into a new one.
    frame.reset(av_frame_alloc());
  }
  if (!shown) return nullptr;
  const std::int64_t start = shown->best_effort_timestamp;
  // An unknown duration counts as one tick. For example, a last frame at 1,000 lasting 3,600
  // covers targets up to 4,599; a target of 4,600 shows nothing.
  const std::int64_t end = start + std::max<std::int64_t>(frame_duration(*shown, stream), 1);
  return target < end ? std::move(shown) : nullptr;
}

// Returns the shown frame's time in milliseconds, which can differ from the time asked for, or -1
// on any failure.
std::int64_t still(const char* source, std::int64_t time_us, const char* destination, bool preview) {
  if (destination == nullptr) return -1;
  InputPtr input = open_local(source);
  if (!input) return -1;
  AVStream* stream = find_stream(*input, is_video_track);
  if (stream == nullptr) return -1;
  read_only(*input, *stream);
  DecoderPtr decoder = open_decoder(*stream);
  if (!decoder) return -1;
  // Rounded down: a time inside a tick of the stream's clock is shown by the
  // frame that starts at or before that tick.
  const std::int64_t target =
      av_rescale_q_rnd(time_us, AVRational{1, kMicrosecondsPerSecond}, stream->time_base, AV_ROUND_DOWN);
  if (target == INT64_MIN) return -1;
  // A failed seek leaves the reader at the start, from where decoding still
  // reaches the target, only more slowly.
  avformat_seek_file(input.get(), stream->index, INT64_MIN, target, target, 0);
  FrameReader reader(*input, *decoder, *stream);
  const FramePtr shown = frame_shown_at(reader, *stream, target);
  if (!shown) return -1;
  // The time reported is that of the frame found, not the one requested.
  const std::int64_t milliseconds = rounded_milliseconds(shown->best_effort_timestamp, stream->time_base);
  // A negative time would be indistinguishable from the failure value.
  if (milliseconds < 0) return -1;
  const auto image = render_upright(*shown, upright_quarter_turns(*stream), preview);
  if (!image) return -1;
  // Previews are JPEG; full-size stills are PNG.
  const std::vector<std::uint8_t> encoded = preview ? encode_jpeg(*image) : encode_png(*image);
  if (encoded.empty() || !replace_file(destination, encoded)) return -1;
  return milliseconds;
}

}  // namespace

// Plans where a buffer of frame_count frames starting at start_frame goes, given written_frames
// already on disk. It gives the silence to write first, the frames to skip because they overlap,
// and the frames to write. 128-bit arithmetic keeps start + count and its product with frame_bytes
// from overflowing. A negative start is allowed, and its early part is skipped.
BufferPlan plan_buffer(std::uint64_t written_frames, std::int64_t start_frame, std::uint64_t frame_count,
                       std::uint32_t frame_bytes, std::uint64_t budget_bytes) {
  using Wide = __int128;
  const std::uint64_t budget_frames = frame_bytes == 0 ? 0 : budget_bytes / frame_bytes;
  // Over budget when frame_bytes is 0, or when the start or the length alone already exceeds what
  // the budget can hold.
  if (frame_bytes == 0 || Wide{start_frame} > Wide{budget_frames} || frame_count > budget_frames) {
    return {.over_budget = true};
  }
  const Wide written = written_frames;
  const Wide start = start_frame;
  const Wide end = start + Wide{frame_count};
  // Header plus the furthest frame end must fit. For example, with frame_bytes 8, 1,000 written,
  // start 1,100 and 1,024 frames: 44 + 2,124 × 8 = 17,036 bytes.
  if (Wide{kWavHeaderBytes} + std::max(written, end) * frame_bytes > Wide{budget_bytes}) {
    return {.over_budget = true};
  }
  // Continuing the example: no overlap, so skip is 0, silence is 100 and new is 1,024. With 1,000
  // written and start 990 instead, skip is 10 and new is 1,014.
  const Wide skip = std::min(std::max<Wide>(written - start, 0), Wide{frame_count});
  return {.over_budget = false,
          .silence_frames = static_cast<std::uint64_t>(std::max<Wide>(start - written, 0)),
          .skip_frames = static_cast<std::uint64_t>(skip),
          .new_frames = static_cast<std::uint64_t>(Wide{frame_count} - skip)};
}

}  // namespace mivora::platform::media

// The C interface: nothing may escape it, not even an allocation failure.

char* mivora_video_probe(const char* path) {
  // Each wrapper maps any exception to its function's failure value: null,
  // MIVORA_DECODE_UNDECODABLE or -1.
  try {
    return mivora::platform::media::probe(path);
  } catch (...) {
    return nullptr;
  }
}

std::int32_t mivora_video_decode(const char* source, std::int32_t track, const char* destination,
                                 std::uint64_t budget_bytes, mivora_cancel_callback should_stop, void* context) {
  try {
    return mivora::platform::media::decode(source, track, destination, budget_bytes, should_stop, context);
  } catch (...) {
    // This includes exceptions thrown while writing, which are also reported as undecodable.
    return MIVORA_DECODE_UNDECODABLE;
  }
}

std::int64_t mivora_video_still(const char* source, std::int64_t time_us, const char* destination, bool preview) {
  try {
    return mivora::platform::media::still(source, time_us, destination, preview);
  } catch (...) {
    return -1;
  }
}
