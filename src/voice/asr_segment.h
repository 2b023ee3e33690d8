// One timed piece of recognised text. The job store writes it as
// {"id","startMs","endMs","text"}; the engine produces it.
#pragma once

#include <cstdint>
#include <string>

namespace mivora::asr {

struct Segment {
  // "s1", "s2", … numbered from 1 over the whole job, without gaps.
  std::string id;
  // Milliseconds from the start of the audio; start_ms < end_ms.
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  // UTF-8, trimmed, never empty.
  std::string text;

  bool operator==(const Segment&) const = default;
};

}  // namespace mivora::asr
