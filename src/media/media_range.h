// The byte-range rule of the media server: which bytes of an original a
// player's "range" header asks for. Only one "bytes=" range is understood; a
// list, other units, spaces or numbers past 64 bits are refused, and the
// server then answers that the range cannot be satisfied.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mivora::media_range {

// Bytes first..=last of an original, both within it.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  std::uint64_t length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

// The range `header` asks for in an original of `size` bytes (at least 1), or
// none when the header is malformed or asks for nothing inside the original.
std::optional<ByteRange> parse(std::string_view header, std::uint64_t size);

}  // namespace mivora::media_range
