/*
 * Decodes the best audio track of a file into interleaved float buffers through FFmpeg, reading
 * the file through a custom I/O callback instead of a path. Decoder::open builds an Impl that
 * allocates, in order, the read buffer, the I/O and format contexts, the codec context, a packet
 * and a frame. Any failure returns early, and the Impl's destructor then frees whatever had been
 * made. next alternates between pulling frames from the codec and feeding it packets of the chosen
 * stream. convert turns each frame into samples held in the Impl, which is why a returned buffer
 * lasts only until the next call.
 */
#include "platform/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <vector>

namespace mivora::platform::audio_decoder {

namespace {

constexpr int kReadBufferBytes = 65'536;
constexpr char kAllowedDemuxers[] = "mov,wav,mp3,flac,aac";
constexpr double kSigned8Scale = 128.0;
constexpr double kSigned16Scale = 32768.0;
constexpr double kSigned32Scale = 2147483648.0;
constexpr double kSigned64Scale = 9223372036854775808.0;

// Bridges FFmpeg's read callback to the file: a failed read becomes an I/O error, and a zero-byte
// read becomes AVERROR_EOF, which FFmpeg expects instead of a zero return.
int read_file(void* opaque, std::uint8_t* buffer, int size) {
  auto* file = static_cast<files::File*>(opaque);
  auto count = file->read(std::span(buffer, static_cast<std::size_t>(size)));
  if (!count) return AVERROR(EIO);
  if (count.value() == 0) return AVERROR_EOF;
  return static_cast<int>(count.value());
}

// One sample of any of FFmpeg's sample formats as a float in -1..1 (or
// beyond, for float formats that carry louder samples).
float sample_at(const AVFrame& frame, AVSampleFormat format, int frame_index, int channel, int channels) {
  // Planar formats keep each channel in its own plane, indexed by frame. Packed formats interleave
  // all channels in plane 0, so stereo frame 3, channel 1 sits at index 3 * 2 + 1 = 7.
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int plane = planar ? channel : 0;
  const int index = planar ? frame_index : frame_index * channels + channel;
  const std::uint8_t* data = frame.extended_data[plane];
  // Planar formats are folded into their packed form, so one case covers both layouts once the
  // index is chosen.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      // Unsigned 8-bit samples are centred at 128: 0 gives -1, 128 gives 0, and 255 gives about
      // 0.992.
      return static_cast<float>((data[index] - kSigned8Scale) / kSigned8Scale);
    // Signed integers are divided by 2 to the power of bits minus one, so the most negative value
    // maps to exactly -1 and the largest to just under 1.
    case AV_SAMPLE_FMT_S16:
      return static_cast<float>(reinterpret_cast<const std::int16_t*>(data)[index] / kSigned16Scale);
    case AV_SAMPLE_FMT_S32:
      return static_cast<float>(reinterpret_cast<const std::int32_t*>(data)[index] / kSigned32Scale);
    case AV_SAMPLE_FMT_S64:
      return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int64_t*>(data)[index]) / kSigned64Scale);
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(data)[index];
    case AV_SAMPLE_FMT_DBL:
      return static_cast<float>(reinterpret_cast<const double*>(data)[index]);
    // Any other format yields silence rather than an error.
    default:
      return 0.0F;
  }
}

}  // namespace

struct Decoder::Impl {
  std::uint8_t* io_buffer = nullptr;
  AVIOContext* io = nullptr;
  AVFormatContext* input = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // Stays -1 until open picks the audio stream; packets of every other stream are skipped in next.
  int stream_index = -1;
  // Set once end of input has been reached and the flush packet sent, after which no more packets
  // are read.
  bool draining = false;
  std::optional<std::uint64_t> declared;
  // Reused for every frame; a Buffer's span points into it.
  std::vector<float> samples;

  // Each free call accepts null pointers, so an Impl whose open stopped at any step can still be
  // destroyed.
  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&input);
    // Once the I/O context exists it owns the read buffer, which FFmpeg may have replaced, so the
    // buffer is freed through the context. Before that, the buffer is freed directly.
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    } else {
      av_free(io_buffer);
    }
  }

  Result<void, Failure> open(files::File& file) {
    io_buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferBytes));
    if (!io_buffer) return err(Failure::Unrecognised);
    io = avio_alloc_context(io_buffer, kReadBufferBytes, 0, &file, read_file, nullptr, nullptr);
    if (!io) return err(Failure::Unrecognised);
    input = avformat_alloc_context();
    if (!input) return err(Failure::Unrecognised);
    input->pb = io;
    // Marks pb as supplied by the caller, so closing the input leaves the I/O context to this
    // destructor.
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // Probing is limited to the listed demuxers, so a file in any other container fails as
    // Unrecognised.
    av_dict_set(&options, "format_whitelist", kAllowedDemuxers, 0);
    // There is no URL, because all data comes through pb.
    const int opened = avformat_open_input(&input, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return err(Failure::Unrecognised);
    if (avformat_find_stream_info(input, nullptr) < 0) return err(Failure::Unrecognised);
    const AVCodec* decoder = nullptr;
    stream_index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_index < 0) return err(Failure::NoAudioTrack);
    if (!decoder) return err(Failure::NoDecoder);
    const AVStream* stream = input->streams[stream_index];
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0) {
      return err(Failure::NoDecoder);
    }
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) return err(Failure::NoDecoder);
    const int rate = stream->codecpar->sample_rate;
    // Converts the stream's duration from its time base into frames at the sample rate. For
    // example, 90000 ticks at 1/90000 s and 44100 Hz give 44100 frames. An unknown, zero or
    // negative duration, or a rate that is not positive, leaves the value unset.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && rate > 0) {
      declared = static_cast<std::uint64_t>(av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate}));
    }
    return ok();
  }

  Buffer convert() {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    // Channels are clamped at zero so the size cannot wrap. Resizing may move the vector's
    // storage, which is why a previous Buffer's span is no longer usable.
    samples.resize(static_cast<std::size_t>(frame->nb_samples) * static_cast<std::size_t>(std::max(channels, 0)));
    std::size_t at = 0;
    for (int index = 0; index < frame->nb_samples; ++index) {
      for (int channel = 0; channel < channels; ++channel) {
        samples[at++] = sample_at(*frame, format, index, channel, channels);
      }
    }
    return Buffer{frame->sample_rate, channels, samples};
  }

  // Sends packets of the track until the decoder gives a frame or the
  // stream ends; at the end the decoder is drained of what it still holds.
  Result<std::optional<Buffer>, Failure> next() {
    for (;;) {
      // Receiving first makes frames still held inside the codec come out before another packet is
      // read.
      const int received = avcodec_receive_frame(codec, frame);
      if (received == 0) return ok(std::optional<Buffer>(convert()));
      if (received == AVERROR_EOF) return ok(std::optional<Buffer>());
      // EAGAIN means the codec needs more input; any other error ends decoding.
      if (received != AVERROR(EAGAIN)) return err(Failure::Decode);
      // After the flush packet, a codec still asking for input has nothing more to give.
      if (draining) return ok(std::optional<Buffer>());
      const int read = av_read_frame(input, packet);
      if (read == AVERROR_EOF) {
        draining = true;
        // A null packet puts the codec into draining mode; if the codec refuses it, the stream is
        // treated as finished.
        if (avcodec_send_packet(codec, nullptr) < 0) return ok(std::optional<Buffer>());
        continue;
      }
      if (read < 0) return err(Failure::Read);
      const bool ours = packet->stream_index == stream_index;
      const int sent = ours ? avcodec_send_packet(codec, packet) : 0;
      // The packet is released right after sending, because the codec keeps its own reference to
      // the data it needs.
      av_packet_unref(packet);
      if (sent < 0) return err(Failure::Decode);
    }
  }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::~Decoder() = default;

Result<std::unique_ptr<Decoder>, Failure> Decoder::open(files::File& file) {
  auto impl = std::make_unique<Impl>();
  if (auto opened = impl->open(file); !opened) return err(opened.error());
  return ok(std::unique_ptr<Decoder>(new Decoder(std::move(impl))));
}

std::optional<std::uint64_t> Decoder::declared_frames() const { return impl_->declared; }

Result<std::optional<Buffer>, Failure> Decoder::next() { return impl_->next(); }

}  // namespace mivora::platform::audio_decoder
