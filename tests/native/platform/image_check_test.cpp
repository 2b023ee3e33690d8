/*
 * Checks mivora_preview_image_valid against picture fixtures on disk and against byte buffers
 * built here. The fixture cases accept still PNG, JPEG, GIF and WebP pictures up to 2048 pixels a
 * side. They refuse larger, animated or cut-off ones. The other cases refuse null, empty and
 * non-picture input, and PNG headers from png_header_only that declare an out-of-range size or
 * carry no image data.
 */
#include "platform/image_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/media_fixtures.h"

namespace mivora::platform::image_check {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file as raw bytes. A file that fails to open yields an empty vector, which the
// fixture test catches with its emptiness assertion.
Bytes read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool valid(const Bytes& bytes) { return mivora_preview_image_valid(bytes.data(), bytes.size()); }

// Appends value most significant byte first, the byte order PNG uses for chunk lengths, sizes and
// checksums.
void put_be32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG signature and header chunk declaring the given size, with nothing
// after it.
Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  put_be32(png, 13);
  // A chunk's CRC covers its type and data but not its length, so the checksum starts here, after
  // the length field.
  const std::size_t chunk = png.size();
  for (char c : std::string("IHDR")) png.push_back(static_cast<std::uint8_t>(c));
  put_be32(png, width);
  put_be32(png, height);
  for (std::uint8_t field : {8, 6, 0, 0, 0}) png.push_back(field);  // 8-bit RGBA
  put_be32(png, static_cast<std::uint32_t>(crc32(0, png.data() + chunk, static_cast<uInt>(png.size() - chunk))));
  return png;
}

TEST(PreviewImageCheck, AcceptsOneWholePictureUpTo2048PixelsASide) {
  const auto folder = test_fixtures::media_folder();
  ASSERT_TRUE(folder) << folder.error();
  struct Case {
    std::string file;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"square_2048.png", true},
      {"single_pixel.png", true},
      {"photo.jpg", true},
      {"still.gif", true},
      {"still.webp", true},
      {"wide_2049.png", false},
      {"tall_2049.png", false},
      {"wide_2049.jpg", false},
      {"animated.gif", false},
      {"animated.png", false},
      {"truncated_square_2048.png", false},
      {"truncated_photo.jpg", false},
      {"truncated_still.gif", false},
      {"truncated_still.webp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = read_bytes(folder.value() / "images" / c.file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(valid(bytes), c.valid);
  }
}

TEST(PreviewImageCheck, RefusesBytesThatAreNoPicture) {
  // A null pointer with zero size and an empty vector both count as no picture.
  EXPECT_FALSE(mivora_preview_image_valid(nullptr, 0));
  EXPECT_FALSE(valid({}));
  EXPECT_FALSE(valid({0xFF, 0xD8, 0xFF}));
  // A run of one repeated character, then SVG text, which is a picture format this check refuses.
  EXPECT_FALSE(valid(Bytes(4'096, 'x')));
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
  EXPECT_FALSE(valid(Bytes(svg.begin(), svg.end())));
}

TEST(PreviewImageCheck, RefusesADeclaredSizeWithoutDecodingIt) {
  // 60,000 x 60,000 RGBA would need 14 GB to decode.
  EXPECT_FALSE(valid(png_header_only(60'000, 60'000)));
  // A zero width is refused even though the height is in range.
  EXPECT_FALSE(valid(png_header_only(0, 16)));
  // A size in range with no image data behind it is incomplete.
  EXPECT_FALSE(valid(png_header_only(16, 16)));
}

}  // namespace
}  // namespace mivora::platform::image_check
