// Feeds the media server's range rule arbitrary "range" headers against
// arbitrary original sizes: it must never crash, and any range it accepts
// must lie inside the original.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "media/media_range.h"

namespace {

constexpr std::size_t kSizeBytes = sizeof(std::uint64_t);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSizeBytes) return 0;
  std::uint64_t original_size = 0;
  std::memcpy(&original_size, data, kSizeBytes);
  if (original_size == 0) return 0;
  std::string_view header(reinterpret_cast<const char*>(data + kSizeBytes), size - kSizeBytes);
  auto range = mivora::media_range::parse(header, original_size);
  if (range && (range->first > range->last || range->last >= original_size)) std::abort();
  return 0;
}
