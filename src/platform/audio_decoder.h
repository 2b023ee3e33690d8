// The platform's audio decoder over FFmpeg, read from an open file: the
// container is recognised from its content alone (never a name), among MP4,
// WAV, MP3, FLAC and ADTS files only, and the default audio track is decoded
// buffer by buffer into interleaved 32-bit float samples.
//
// Failures are texts for the log, never shown to a user. Nothing here
// throws; a decoder belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <mivora/result.h>

#include "platform/files.h"

namespace mivora::platform::audio_decoder {

struct Buffer {
  int sample_rate = 0;
  int channels = 0;
  // frames x channels samples, interleaved.
  std::span<const float> samples;
};

enum class Failure { Unrecognised, NoAudioTrack, NoDecoder, Read, Decode };

class Decoder {
 public:
  // Probes the file from its current position; the file must stay open
  // while the decoder lives.
  static Result<std::unique_ptr<Decoder>, Failure> open(files::File& file);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The default track's length in frames, when the container declares it.
  std::optional<std::uint64_t> declared_frames() const;
  // The next decoded buffer, none at the end of the stream. A buffer is
  // valid until the next call.
  Result<std::optional<Buffer>, Failure> next();

  struct Impl;

 private:
  explicit Decoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivora::platform::audio_decoder
