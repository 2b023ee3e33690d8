// The recognition engine: turns one local audio file into timed text with a
// verified speech model.
//
// Contract:
//   - Synchronous; runs on the caller's thread. One recognition at a time per
//     process is the caller's duty (the job worker's run lock), since the
//     speech library's compute threads are sized for one run.
//   - Never throws: a failure is one message text, fit to show a user. A
//     failed call keeps nothing: segments of earlier chunks are dropped.
//   - The cancel flag is read before decoding, after every packet, at every
//     chunk and from inside the model's computation; once it is set the call
//     ends with "Transcription canceled." (or, inside the model, "The local
//     model could not transcribe this audio.").
//   - `progress` receives milliseconds processed, rising, after each full
//     28-second chunk (every 26 s of audio); it may be empty.
//   - The audio is never held in full: memory is one 28 s chunk, the
//     decoder's buffers and the model.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <mivora/result.h>

#include "voice/asr_segment.h"
#include "platform/files.h"

namespace mivora::asr::engine {

struct Transcript {
  // Ordered, non-overlapping, ids consecutive from "s1".
  std::vector<Segment> segments;
  // Length of the decoded audio at 16 kHz.
  std::uint64_t duration_ms = 0;
};

using CancelFlag = std::shared_ptr<const std::atomic<bool>>;
using ProgressSink = std::function<void(std::uint64_t processed_ms)>;

// Reads `audio` from its current position; the file stays the caller's.
// `cancel` must not be null.
Result<Transcript, std::string> recognize(const std::filesystem::path& model, platform::files::File& audio,
                                          const CancelFlag& cancel, const ProgressSink& progress);

// The same over the file at `audio_path`, opened for reading without
// following a final symbolic link; an unopenable file fails as "The audio
// format could not be opened.".
Result<Transcript, std::string> recognize(const std::filesystem::path& model,
                                          const std::filesystem::path& audio_path, const CancelFlag& cancel,
                                          const ProgressSink& progress);

}  // namespace mivora::asr::engine
