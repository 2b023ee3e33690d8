// Native media routines over FFmpeg: describe the tracks of an audio or video
// file, decode one audio track into a 32-bit float WAV file, and render one
// still frame of a video as an image file.
//
// Contract:
//   - Plain C functions: paths in as NUL-terminated UTF-8 strings, results as
//     integer codes or a null pointer. They never throw and never abort on a
//     malformed file: every failure is a return value.
//   - Each call is synchronous, runs on the caller's thread, keeps no state
//     and shares nothing with other calls, so any number may run at once.
//   - Only local files are opened: the "file" protocol alone, and only the
//     demuxers of MP4/M4A/MOV, WAV, MP3, FLAC and ADTS files; references to
//     other files or addresses inside a file are never followed.
//   - Track ids are the file's own (MP4 and MOV track ids); in formats
//     without track ids the streams are numbered from 1 in file order.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Answers true to stop the decode now. Called from the decoding thread only,
// before each decoded buffer and before each chunk of written silence.
typedef bool (*mivora_cancel_callback)(void* context);

enum mivora_decode_result : std::int32_t {
  MIVORA_DECODE_COMPLETE = 0,     // the WAV is complete, flushed and closed
  MIVORA_DECODE_UNDECODABLE = 1,  // no such audio track, or its data fails
  MIVORA_DECODE_CANCELED = 2,     // the cancel callback asked to stop
  MIVORA_DECODE_UNWRITABLE = 3,   // the destination could not be written
  MIVORA_DECODE_OVER_BUDGET = 4,  // the WAV would exceed the byte budget
};

// The file's duration and tracks as one JSON object without white space:
// {"durationMs":N,"video":B,"audio":[{"id","language","channels","codec",
// "decodable","startMs","defaultTrack"}...]}. Null when the file cannot be
// opened or its duration is unknown or negative. The caller frees the text
// with free().
char* mivora_video_probe(const char* path);

// Decodes the audio track with the given id into `destination`, which must
// already exist (it is written from its start, never created): a 44-byte
// header (IEEE float, 32 bits) and interleaved samples on the file's
// timeline, silence filling a late start or a gap. The whole file never
// exceeds `budget_bytes`. On any result but COMPLETE the partial file stays
// for the caller to delete.
std::int32_t mivora_video_decode(const char* source, std::int32_t track, const char* destination,
                                 std::uint64_t budget_bytes, mivora_cancel_callback should_stop, void* context);

// Writes the frame shown at `time_us` (microseconds on the file's timeline),
// upright as the file's rotation says, to `destination` (replaced): a PNG at
// full size, or with `preview` a JPEG fitted within 448 x 256 (never
// enlarged). Returns the written frame's own time in milliseconds, or -1
// with nothing written.
std::int64_t mivora_video_still(const char* source, std::int64_t time_us, const char* destination, bool preview);
}

namespace mivora::platform::media {

// Where one decoded buffer lands in the WAV being written, which already
// holds `written_frames` frames. The buffer starts at `start_frame` on the
// file's timeline (negative before time zero) and holds `frame_count`
// frames of `frame_bytes` bytes each.
struct BufferPlan {
  bool over_budget = false;          // the WAV would pass the byte budget
  std::uint64_t silence_frames = 0;  // zero frames to write first (a gap)
  std::uint64_t skip_frames = 0;     // leading frames that repeat written time
  std::uint64_t new_frames = 0;      // frames of the buffer to write after
};

BufferPlan plan_buffer(std::uint64_t written_frames, std::int64_t start_frame, std::uint64_t frame_count,
                       std::uint32_t frame_bytes, std::uint64_t budget_bytes);

}  // namespace mivora::platform::media
