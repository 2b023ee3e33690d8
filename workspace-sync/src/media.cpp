/*
 * Sniffs a byte buffer's media type from its leading bytes, names content by a lowercase hex
 * SHA-256 digest, and walks the hash strings a stored JSON entity refers to. media_type tries
 * image signatures first, then document, audio and video ones, and only then plain UTF-8 text.
 * EntityHashes picks material or revision fields by the key's prefix; its iterator advances a step
 * counter and, after each move, settles on the next step that yields a string hash, turning into
 * the end iterator by nulling its entity when none is left. CaptureFrameHashes starts that walk
 * past the revision's own media hash, and ChangedHashes filters it against the before value.
 */
#include "mivora/media.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "mivora/json_lookup.h"
#include "mivora/text.h"

namespace mivora::media {
namespace {

using json_lookup::member;
using json_lookup::string_of;

constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr int kBitsPerHexDigit = 4;
constexpr std::uint8_t kLowNibbleMask = 0x0F;

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
// The 8-byte signature and the first chunk's 4-byte length come before its type, so "IHDR" must
// sit at 12.
constexpr std::size_t kPngHeaderChunkOffset = 12;
constexpr std::string_view kJpegStart = "\xFF\xD8\xFF";
constexpr std::string_view kJpegEnd = "\xFF\xD9";
constexpr std::size_t kGifMinBytes = 14;
// "RIFF" and its 4-byte size come first, so the form type ("WEBP", "WAVE") starts at 8.
constexpr std::size_t kRiffFormOffset = 8;
constexpr std::uint8_t kMpegFrameSync = 0xFF;
// Of the second header byte: the last three sync bits, and the layer bits,
// which read 01 for Layer III in every MPEG version.
constexpr std::uint8_t kMpegSyncAndLayerMask = 0xE6;
constexpr std::uint8_t kMpegLayer3Bits = 0xE2;
// A 4-byte box size precedes "ftyp", and the 4-byte major brand follows at 8.
constexpr std::size_t kFtypOffset = 4;
constexpr std::size_t kBrandOffset = 8;
constexpr std::size_t kBrandLength = 4;
constexpr std::string_view kEbmlMagic = "\x1A\x45\xDF\xA3";
// The EBML header must name the "webm" doc type within its first 64 bytes,
// so the name starts at offset 60 at the latest.
constexpr std::size_t kWebmHeadBytes = 64;

constexpr char32_t kTab = 0x09;
constexpr char32_t kLineFeed = 0x0A;
constexpr char32_t kCarriageReturn = 0x0D;
constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kFirstDeleteOrC1 = 0x7F;
constexpr char32_t kLastC1 = 0x9F;

constexpr std::string_view kMaterialKeyPrefix = "object/";
constexpr std::string_view kRevisionKeyPrefix = "source/";
constexpr std::array<std::string_view, 3> kMaterialHashFields = {"mediaHash", "posterHash",
                                                                  "previewHash"};
constexpr std::string_view kMediaHashField = "mediaHash";
constexpr std::string_view kFrameHashField = "frameHash";

std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool has_at(Bytes bytes, std::size_t offset, std::string_view expected) {
  return bytes.size() >= offset + expected.size() &&
         as_text(bytes).substr(offset, expected.size()) == expected;
}

bool ends_with(Bytes bytes, std::string_view expected) {
  return as_text(bytes).ends_with(expected);
}

// Example: FF FB passes, since 0xFB & 0xE6 is 0xE2; any first byte other than 0xFF fails.
bool mpeg_layer3_frame(Bytes bytes) {
  return bytes.size() >= 2 && bytes[0] == kMpegFrameSync &&
         (bytes[1] & kMpegSyncAndLayerMask) == kMpegLayer3Bits;
}

// A buffer too short to hold a brand is still reported as MP4 video, as is any brand not listed.
std::string_view mp4_family_type(Bytes bytes) {
  if (bytes.size() < kBrandOffset + kBrandLength) return kVideoMp4;
  const std::string_view brand = as_text(bytes).substr(kBrandOffset, kBrandLength);
  if (brand == "qt  ") return kVideoQuicktime;
  if (brand == "M4A " || brand == "M4B ") return kAudioMp4;
  return kVideoMp4;
}

bool webm(Bytes bytes) {
  // Needs the full 64 bytes even when the doc type name would appear earlier.
  if (bytes.size() < kWebmHeadBytes || !has_at(bytes, 0, kEbmlMagic)) return false;
  return as_text(bytes).substr(0, kWebmHeadBytes).find("webm") != std::string_view::npos;
}

bool text_character(char32_t code_point) {
  if (code_point == kTab || code_point == kLineFeed || code_point == kCarriageReturn) return true;
  // Refuses DEL and the C1 range: 0x85 fails, 0xA0 passes, 0x7E passes.
  return code_point >= kFirstPrintable && (code_point < kFirstDeleteOrC1 || code_point > kLastC1);
}

// Any byte sequence that decode_first cannot read as a code point makes the whole buffer non-text;
// an empty buffer counts as text, which media_type rules out before calling here.
bool plain_text(Bytes bytes) {
  if (bytes.size() > kMaxPlainTextBytes) return false;
  for (std::string_view rest = as_text(bytes); !rest.empty();) {
    const std::optional<text::CodePoint> code_point = text::decode_first(rest);
    if (!code_point || !text_character(code_point->value)) return false;
    rest.remove_prefix(code_point->byte_length);
  }
  return true;
}

}  // namespace

// Each digest byte becomes two hex digits, high nibble first, so 0xA7 appends "a7"; a failed
// digest stops the process rather than returning a partial name.
std::string digest(Bytes bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
  unsigned int raw_length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), raw.data(), &raw_length, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
  std::string hex;
  hex.reserve(kMediaHashLength);
  for (unsigned int index = 0; index < raw_length; ++index) {
    hex += kHexDigits[raw[index] >> kBitsPerHexDigit];
    hex += kHexDigits[raw[index] & kLowNibbleMask];
  }
  return hex;
}

bool valid_hash(std::string_view text) {
  // Uppercase hex is refused, matching digest's lowercase output.
  return text.size() == kMediaHashLength && std::ranges::all_of(text, [](char character) {
           return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
         });
}

std::optional<std::string_view> image_type(Bytes bytes) {
  // Oversized input is refused before any signature is read, so a large PNG yields no type.
  if (bytes.size() > kMaxSniffedBytes) return std::nullopt;
  if (has_at(bytes, 0, kPngSignature) && has_at(bytes, kPngHeaderChunkOffset, "IHDR")) {
    return kImagePng;
  }
  // JPEG needs both the start marker and the end marker, so a truncated file is not an image.
  if (has_at(bytes, 0, kJpegStart) && ends_with(bytes, kJpegEnd)) return kImageJpeg;
  if ((has_at(bytes, 0, "GIF87a") || has_at(bytes, 0, "GIF89a")) && bytes.size() >= kGifMinBytes) {
    return kImageGif;
  }
  if (has_at(bytes, 0, "RIFF") && has_at(bytes, kRiffFormOffset, "WEBP")) return kImageWebp;
  return std::nullopt;
}

std::optional<std::string_view> media_type(Bytes bytes) {
  // The order matters: plain text comes last because many binary signatures, such as "%PDF-",
  // "fLaC" or "GIF89a" prefixes, are also valid text, and WEBP is claimed by image_type before the
  // WAVE check sees the RIFF header.
  if (bytes.empty() || bytes.size() > kMaxSniffedBytes) return std::nullopt;
  if (const std::optional<std::string_view> image = image_type(bytes)) return image;
  if (has_at(bytes, 0, "%PDF-")) return kApplicationPdf;
  if (has_at(bytes, 0, "ID3") || mpeg_layer3_frame(bytes)) return kAudioMpeg;
  if (has_at(bytes, 0, "RIFF") && has_at(bytes, kRiffFormOffset, "WAVE")) return kAudioWav;
  if (has_at(bytes, 0, "fLaC")) return kAudioFlac;
  if (has_at(bytes, kFtypOffset, "ftyp")) return mp4_family_type(bytes);
  if (webm(bytes)) return kVideoWebm;
  if (plain_text(bytes)) return kTextPlain;
  return std::nullopt;
}

// A key with neither prefix yields a default range, whose iterators start at the end.
EntityHashes entity_hashes(std::string_view key, const json::Value& value) {
  if (key.starts_with(kMaterialKeyPrefix)) return {EntityHashes::Kind::kMaterial, &value};
  if (key.starts_with(kRevisionKeyPrefix)) return {EntityHashes::Kind::kRevision, &value};
  return {};
}

EntityHashes::Iterator::Iterator(const EntityHashes& range, std::size_t first_step)
    : entity_(range.kind_ == Kind::kNone ? nullptr : range.entity_),
      revision_(range.kind_ == Kind::kRevision),
      step_(first_step) {
  settle();
}

EntityHashes::Iterator& EntityHashes::Iterator::operator++() {
  ++step_;
  settle();
  return *this;
}

EntityHashes::Iterator EntityHashes::Iterator::operator++(int) {
  Iterator before = *this;
  ++*this;
  return before;
}

// Once both entities are null, iterators are equal whatever step each stopped at, so an exhausted
// iterator matches the end.
bool EntityHashes::Iterator::operator==(const Iterator& other) const {
  return entity_ == other.entity_ && (entity_ == nullptr || step_ == other.step_);
}

void EntityHashes::Iterator::settle() {
  if (entity_ == nullptr) return;
  const bool found = revision_ ? settle_on_revision_reference() : settle_on_material_field();
  if (!found) entity_ = nullptr;
}

bool EntityHashes::Iterator::settle_on_material_field() {
  // Steps 0 to 2 stand for the three field names in order; fields yielding no string are passed
  // over without stopping.
  for (; step_ < kMaterialHashFields.size(); ++step_) {
    const std::string_view field = kMaterialHashFields[step_];
    if (const std::optional<std::string_view> hash = string_of(member(*entity_, field))) {
      current_ = {field, *hash};
      return true;
    }
  }
  return false;
}

bool EntityHashes::Iterator::settle_on_revision_reference() {
  // Steps below kFirstCaptureStep stand for the revision's own mediaHash; once that yields
  // nothing, the step jumps straight to the captures.
  if (step_ < kFirstCaptureStep) {
    if (const std::optional<std::string_view> hash =
            string_of(member(*entity_, kMediaHashField))) {
      current_ = {kMediaHashField, *hash};
      return true;
    }
    step_ = kFirstCaptureStep;
  }
  const json::Value* captures = member(*entity_, "mediaCaptures");
  if (captures == nullptr || !captures->is_array()) return false;
  // From kFirstCaptureStep on, the step minus kFirstCaptureStep indexes mediaCaptures, so the step
  // keeps counting across captures that have no locator frameHash string.
  for (; step_ - kFirstCaptureStep < captures->size(); ++step_) {
    const json::Value& capture = (*captures)[step_ - kFirstCaptureStep];
    const json::Value* frame = member(member(capture, "locator"), kFrameHashField);
    if (const std::optional<std::string_view> hash = string_of(frame)) {
      current_ = {kFrameHashField, *hash};
      return true;
    }
  }
  return false;
}

CaptureFrameHashes capture_frame_hashes(const json::Value& revision) {
  return CaptureFrameHashes(revision);
}

CaptureFrameHashes::Iterator CaptureFrameHashes::begin() const {
  const EntityHashes revision_references(EntityHashes::Kind::kRevision, revision_);
  // Starting at kFirstCaptureStep skips the mediaHash check, leaving only capture frame hashes.
  return Iterator(revision_references.begin_at(EntityHashes::kFirstCaptureStep));
}

CaptureFrameHashes::Iterator& CaptureFrameHashes::Iterator::operator++() {
  ++references_;
  return *this;
}

CaptureFrameHashes::Iterator CaptureFrameHashes::Iterator::operator++(int) {
  Iterator before = *this;
  ++*this;
  return before;
}

ChangedHashes changed_hashes(const Change& change) { return ChangedHashes(change); }

ChangedHashes::Iterator ChangedHashes::begin() const {
  // A change with no after value, such as a removal, adds nothing, so the default iterator is
  // returned.
  if (!change_->after) return {};
  // With no before value the held range is empty, and every hash of the after value is yielded.
  const EntityHashes held_before =
      change_->before ? entity_hashes(change_->key, *change_->before) : EntityHashes();
  return Iterator(entity_hashes(change_->key, *change_->after).begin(), held_before);
}

ChangedHashes::Iterator::Iterator(EntityHashes::Iterator added, EntityHashes held_before)
    : added_(added), held_before_(held_before) {
  skip_held_before();
}

ChangedHashes::Iterator& ChangedHashes::Iterator::operator++() {
  ++added_;
  skip_held_before();
  return *this;
}

ChangedHashes::Iterator ChangedHashes::Iterator::operator++(int) {
  Iterator before = *this;
  ++*this;
  return before;
}

void ChangedHashes::Iterator::skip_held_before() {
  // Each candidate is searched linearly through everything the before value yields, so an entry
  // already present before is never reported as added.
  while (added_ != std::default_sentinel && std::ranges::find(held_before_, *added_) != held_before_.end()) {
    ++added_;
  }
}

}  // namespace mivora::media
