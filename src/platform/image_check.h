// Checks that a small downloaded image is one whole, decodable picture of a
// sensible size before the program keeps it.
//
// Contract:
//   - A plain C function: it reads `count` bytes at `bytes` (the caller keeps
//     them), never throws, keeps no state, and may run on any thread.
//   - PNG, JPEG, GIF and WebP are recognised by their signature; any other
//     content is refused.
//   - The pixel size is read from the header before anything is decoded, so
//     a huge declared size is refused without allocating for it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// True only when the bytes hold exactly one image (an animation of two or
// more frames is refused), its width and height are each 1 to 2,048
// pixels, and the whole image decodes without error or missing data.
bool mivora_preview_image_valid(const std::uint8_t* bytes, std::size_t count);
}
