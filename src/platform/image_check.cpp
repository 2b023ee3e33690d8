/*
 * Validates an image by dispatching on its leading signature to a per-format checker. Each checker
 * reads the declared width and height first and refuses anything outside 1 to 2,048 pixels or
 * holding more than one frame. Only then does it decode the whole picture into a throwaway buffer,
 * and the image counts as valid only when that decode succeeds. Each library handle is held by a
 * unique_ptr with a custom deleter, so every early return frees it. The C entry point turns null
 * or empty input and any exception into false.
 */
#include "platform/image_check.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace mivora::platform::image_check {
namespace {

constexpr std::int64_t kMaxSidePixels = 2'048;
constexpr std::size_t kRgbaBytesPerPixel = 4;
constexpr std::size_t kCmykBytesPerPixel = 4;
constexpr std::size_t kRgbBytesPerPixel = 3;

using Bytes = std::span<const std::uint8_t>;

bool side_allowed(std::int64_t pixels) { return pixels >= 1 && pixels <= kMaxSidePixels; }

bool size_allowed(std::int64_t width, std::int64_t height) { return side_allowed(width) && side_allowed(height); }

// The span's length is checked before comparing, so a short input simply fails to match.
bool starts_with(Bytes bytes, std::string_view prefix, std::size_t offset = 0) {
  return bytes.size() >= offset + prefix.size() &&
         std::memcmp(bytes.data() + offset, prefix.data(), prefix.size()) == 0;
}

// Reads four bytes, most significant first: 00 00 01 00 gives 256.
std::uint32_t big_endian_32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// ---- PNG -----------------------------------------------------------------

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t kPngChunkHeaderBytes = 8;  // length, type
constexpr std::size_t kPngChunkTypeOffset = 4;
constexpr std::size_t kPngChunkCrcBytes = 4;
constexpr std::size_t kPngAnimationControlBytes = 8;  // frame count, play count

// libpng reads only the first picture of an animated PNG; the animation
// control chunk, which comes before the image data, tells how many it holds.
bool png_has_one_frame(Bytes bytes) {
  std::size_t offset = kPngSignature.size();
  while (offset + kPngChunkHeaderBytes <= bytes.size()) {
    const std::uint32_t length = big_endian_32(bytes.data() + offset);
    const std::size_t type = offset + kPngChunkTypeOffset;
    // Reaching image data or the end first means no animation control chunk came, so the picture
    // has one frame.
    if (starts_with(bytes, "IDAT", type) || starts_with(bytes, "IEND", type)) return true;
    if (starts_with(bytes, "acTL", type)) {
      const std::size_t data = offset + kPngChunkHeaderBytes;
      // The control chunk must be at least 8 bytes and lie inside the input, and its first field,
      // the frame count, must be exactly 1.
      return length >= kPngAnimationControlBytes && data + kPngAnimationControlBytes <= bytes.size() &&
             big_endian_32(bytes.data() + data) == 1;
    }
    // Steps over the chunk header, its data and the CRC; a chunk of length 13 moves the offset by
    // 25.
    offset += kPngChunkHeaderBytes + std::size_t{length} + kPngChunkCrcBytes;
  }
  return false;
}

struct PngImageFreer {
  void operator()(png_image* image) const { png_image_free(image); }
};

bool png_valid(Bytes bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Attached only after begin_read succeeds, so the image is freed on every later return.
  const std::unique_ptr<png_image, PngImageFreer> release(&image);
  // The size is checked before pixels is sized from it, so a huge declared size allocates nothing.
  if (!size_allowed(image.width, image.height) || !png_has_one_frame(bytes)) return false;
  image.format = PNG_FORMAT_RGBA;
  // At RGBA, even a 2,048 by 2,048 picture needs 16 MiB at most.
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  const bool decoded = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  return decoded && (image.warning_or_error & PNG_IMAGE_ERROR) == 0;
}

// ---- JPEG ----------------------------------------------------------------

constexpr std::string_view kJpegSignature{"\xFF\xD8\xFF", 3};

struct JpegDecompressorFreer {
  void operator()(void* handle) const { tjDestroy(handle); }
};

bool jpeg_valid(Bytes bytes) {
  const std::unique_ptr<void, JpegDecompressorFreer> decompressor(tjInitDecompress());
  if (!decompressor) return false;
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(decompressor.get(), bytes.data(), size, &width, &height, &subsampling, &colorspace) != 0) {
    return false;
  }
  if (!size_allowed(width, height)) return false;
  // CMYK pictures decode only to CMYK; every other kind decodes to RGB.
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const std::size_t bytes_per_pixel = cmyk ? kCmykBytesPerPixel : kRgbBytesPerPixel;
  // At most 2,048 by 2,048 by 4 bytes, since the size was checked first.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * bytes_per_pixel);
  // A warning (missing data, a damaged marker) counts as a failure: the
  // picture would be incomplete.
  return tjDecompress2(decompressor.get(), bytes.data(), size, pixels.data(), width, 0, height,
                       cmyk ? TJPF_CMYK : TJPF_RGB, TJFLAG_STOPONWARNING) == 0;
}

// ---- GIF -----------------------------------------------------------------

struct GifSource {
  Bytes bytes;
  std::size_t offset = 0;
};

// The reader giflib calls for input; it copies at most what remains after offset, so it never
// reads past the span.
int read_gif_bytes(GifFileType* gif, GifByteType* into, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  if (wanted <= 0) return 0;
  const std::size_t count = std::min(static_cast<std::size_t>(wanted), source->bytes.size() - source->offset);
  std::memcpy(into, source->bytes.data() + source->offset, count);
  source->offset += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

bool skip_gif_extension(GifFileType* gif) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

bool decode_gif_frame(GifFileType* gif) {
  if (DGifGetImageDesc(gif) != GIF_OK) return false;
  const GifImageDesc& frame = gif->Image;
  // The frame must be non-empty and lie wholly inside the logical screen, whose size was already
  // checked.
  if (frame.Width < 1 || frame.Height < 1 || frame.Left < 0 || frame.Top < 0 ||
      frame.Left + frame.Width > gif->SWidth || frame.Top + frame.Height > gif->SHeight) {
    return false;
  }
  // One line buffer is reused for every row, so memory stays at one frame width.
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  for (int row = 0; row < frame.Height; ++row) {
    if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) return false;
  }
  return true;
}

// Walks the records one by one instead of reading the whole file at once, so
// that a second frame is refused before it is decoded.
bool gif_valid(Bytes bytes) {
  GifSource source{bytes};
  int error = 0;
  const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_gif_bytes, &error));
  if (!gif) return false;
  if (!size_allowed(gif->SWidth, gif->SHeight)) return false;
  int frames = 0;
  while (true) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return false;
    // The file must end having held exactly one image; zero frames fails too.
    if (record == TERMINATE_RECORD_TYPE) return frames == 1;
    if (record == EXTENSION_RECORD_TYPE) {
      if (!skip_gif_extension(gif.get())) return false;
    } else if (record == IMAGE_DESC_RECORD_TYPE) {
      // The count rises before decoding, so a second image descriptor is refused without reading
      // its pixels.
      if (++frames > 1 || !decode_gif_frame(gif.get())) return false;
    } else {
      // Any record type other than extension, image or end is refused.
      return false;
    }
  }
}

// ---- WebP ----------------------------------------------------------------

struct WebPDemuxFreer {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
struct WebPIteratorReleaser {
  void operator()(WebPIterator* iterator) const { WebPDemuxReleaseIterator(iterator); }
};

bool webp_valid(Bytes bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, WebPDemuxFreer> demuxer(WebPDemux(&data));
  if (!demuxer) return false;
  const std::uint32_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
  // The canvas size and the frame count come from the container before anything is decoded.
  if (!size_allowed(width, height) || WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT) != 1) return false;
  WebPIterator frame{};
  // Frames are numbered from 1 here.
  if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame)) return false;
  const std::unique_ptr<WebPIterator, WebPIteratorReleaser> release(&frame);
  // The frame carries its own size, which is checked apart from the canvas.
  if (!size_allowed(frame.width, frame.height)) return false;
  // A frame 100 pixels wide needs a 400-byte row, so 100 by 50 pixels take 20,000 bytes.
  const std::size_t stride = static_cast<std::size_t>(frame.width) * kRgbaBytesPerPixel;
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(frame.height));
  return WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, pixels.data(), pixels.size(),
                            static_cast<int>(stride)) != nullptr;
}

constexpr std::string_view kGif87Signature = "GIF87a";
constexpr std::string_view kGif89Signature = "GIF89a";
constexpr std::string_view kRiffSignature = "RIFF";
constexpr std::string_view kWebPFormType = "WEBP";
constexpr std::size_t kRiffFormTypeOffset = 8;

bool valid(Bytes bytes) {
  if (starts_with(bytes, kPngSignature)) return png_valid(bytes);
  if (starts_with(bytes, kJpegSignature)) return jpeg_valid(bytes);
  if (starts_with(bytes, kGif87Signature) || starts_with(bytes, kGif89Signature)) return gif_valid(bytes);
  // The RIFF size field fills bytes 4 to 7, so the form type is read at offset 8.
  if (starts_with(bytes, kRiffSignature) && starts_with(bytes, kWebPFormType, kRiffFormTypeOffset)) {
    return webp_valid(bytes);
  }
  return false;
}

}  // namespace
}  // namespace mivora::platform::image_check

bool mivora_preview_image_valid(const std::uint8_t* bytes, std::size_t count) {
  // Null or empty input is refused before any span is made.
  if (bytes == nullptr || count == 0) return false;
  // Allocation failures or library exceptions become false, since a C caller cannot receive an
  // exception.
  try {
    return mivora::platform::image_check::valid({bytes, count});
  } catch (...) {
    return false;
  }
}
