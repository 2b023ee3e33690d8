// Media identity: how the workspace names media, recognises their types and
// finds the media a document entity or a change refers to.
//
// Every original, image, poster, preview and still frame is named by its
// media hash: the SHA-256 of its complete bytes as 64 lowercase hexadecimal
// characters. The document refers to media only through such hashes.
//
// Contract:
//   - Every function is total: malformed input yields false, std::nullopt or
//     an empty sequence, never a failure. No state, no I/O, any thread.
//   - Sniffing looks at the first 64 bytes and the last 2 only, except the
//     plain-text check, which decodes the whole input (at most 1 MiB once).
//     Input longer than kMaxSniffedBytes is never sniffed. No allocation.
//   - Returned MIME types view the constants below (static storage).
//   - The reference sequences are lazy forward ranges that view their
//     arguments: the value (or Change) must outlive the range and every
//     HashRef taken from it; a caller that keeps one copies its texts.
//     Enumerating them allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mivora/json_fwd.h"
#include "mivora/lib.h"

namespace mivora::media {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::string_view kImagePng = "image/png";
inline constexpr std::string_view kImageJpeg = "image/jpeg";
inline constexpr std::string_view kImageGif = "image/gif";
inline constexpr std::string_view kImageWebp = "image/webp";
inline constexpr std::string_view kApplicationPdf = "application/pdf";
inline constexpr std::string_view kAudioMpeg = "audio/mpeg";
inline constexpr std::string_view kAudioWav = "audio/wav";
inline constexpr std::string_view kAudioFlac = "audio/flac";
inline constexpr std::string_view kAudioMp4 = "audio/mp4";
inline constexpr std::string_view kVideoMp4 = "video/mp4";
inline constexpr std::string_view kVideoQuicktime = "video/quicktime";
inline constexpr std::string_view kVideoWebm = "video/webm";
inline constexpr std::string_view kTextPlain = "text/plain";

inline constexpr std::size_t kMaxSniffedBytes = 67'108'864;    // 64 MiB
inline constexpr std::size_t kMaxPlainTextBytes = 1'048'576;  // 1 MiB
inline constexpr std::size_t kMediaHashLength = 64;

// The media hash of the bytes. SHA-256 comes from OpenSSL; should OpenSSL be
// unable to compute it (no memory for its context), the process stops rather
// than hand out a wrong name for stored media.
std::string digest(Bytes bytes);

// True for exactly 64 bytes, each "0"-"9" or "a"-"f". Uppercase is refused.
bool valid_hash(std::string_view text);

// PNG (signature and IHDR), JPEG (start and end markers), GIF (87a or 89a,
// at least 14 bytes) or WebP (RIFF…WEBP), tried in that order.
std::optional<std::string_view> image_type(Bytes bytes);

// One of the types above: an image first, then PDF, MP3, WAV, FLAC, the MP4
// family by its ftyp brand, WebM, and last plain text (valid UTF-8 of at
// most 1 MiB holding no control character other than tab, LF and CR, where
// U+007F to U+009F count as control characters). Nothing for empty input.
std::optional<std::string_view> media_type(Bytes bytes);

// One reference of an entity to a media hash: the field it stands in
// ("mediaHash", "posterHash", "previewHash" or "frameHash") and the text held
// there, unchecked (callers check it with valid_hash).
struct HashRef {
  std::string_view field;
  std::string_view hash;

  bool operator==(const HashRef&) const = default;
};

// The references of one entity: for "object/…" its string "mediaHash",
// "posterHash" and "previewHash" in that order; for "source/…" its string
// "mediaHash", then the string "locator"."frameHash" of each element of its
// "mediaCaptures" array in array order. Nothing for any other key.
class EntityHashes {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using value_type = HashRef;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    const HashRef& operator*() const { return current_; }
    const HashRef* operator->() const { return &current_; }
    Iterator& operator++();
    Iterator operator++(int);
    bool operator==(const Iterator& other) const;
    bool operator==(std::default_sentinel_t) const { return entity_ == nullptr; }

   private:
    friend class EntityHashes;
    Iterator(const EntityHashes& range, std::size_t first_step);
    void settle();
    bool settle_on_material_field();
    bool settle_on_revision_reference();

    const json::Value* entity_ = nullptr;  // null once past the last reference
    bool revision_ = false;
    // Material: the index of the field. Revision: 0 is "mediaHash", n > 0 is
    // media capture n - 1.
    std::size_t step_ = 0;
    HashRef current_;
  };

  // An empty sequence.
  EntityHashes() = default;

  Iterator begin() const { return begin_at(0); }
  std::default_sentinel_t end() const { return {}; }

 private:
  enum class Kind { kNone, kMaterial, kRevision };
  static constexpr std::size_t kFirstCaptureStep = 1;

  EntityHashes(Kind kind, const json::Value* entity) : kind_(kind), entity_(entity) {}
  Iterator begin_at(std::size_t step) const { return Iterator(*this, step); }

  friend EntityHashes entity_hashes(std::string_view key, const json::Value& value);
  friend class CaptureFrameHashes;

  Kind kind_ = Kind::kNone;
  const json::Value* entity_ = nullptr;
};

EntityHashes entity_hashes(std::string_view key, const json::Value& value);

// The string "locator"."frameHash" of each element of a revision's
// "mediaCaptures" array, in array order: the frame half of entity_hashes for
// callers that walk revisions rather than entities.
class CaptureFrameHashes {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    std::string_view operator*() const { return references_->hash; }
    Iterator& operator++();
    Iterator operator++(int);
    bool operator==(const Iterator& other) const = default;
    bool operator==(std::default_sentinel_t end) const { return references_ == end; }

   private:
    friend class CaptureFrameHashes;
    explicit Iterator(EntityHashes::Iterator references) : references_(references) {}

    EntityHashes::Iterator references_;
  };

  Iterator begin() const;
  std::default_sentinel_t end() const { return {}; }

 private:
  explicit CaptureFrameHashes(const json::Value& revision) : revision_(&revision) {}

  friend CaptureFrameHashes capture_frame_hashes(const json::Value& revision);

  const json::Value* revision_;
};

CaptureFrameHashes capture_frame_hashes(const json::Value& revision);

// The references of the change's after-value that its before-value does not
// hold as an equal (field, hash) pair, in after-value order; all of them for
// a creation, none for a removal. Duplicates are kept: a caller that needs a
// set builds one. Each reference is looked up afresh in the before-value, so
// the cost grows with the square of one revision's media captures.
class ChangedHashes {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using value_type = HashRef;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    const HashRef& operator*() const { return *added_; }
    const HashRef* operator->() const { return &*added_; }
    Iterator& operator++();
    Iterator operator++(int);
    bool operator==(const Iterator& other) const { return added_ == other.added_; }
    bool operator==(std::default_sentinel_t end) const { return added_ == end; }

   private:
    friend class ChangedHashes;
    Iterator(EntityHashes::Iterator added, EntityHashes held_before);
    void skip_held_before();

    EntityHashes::Iterator added_;
    EntityHashes held_before_;
  };

  Iterator begin() const;
  std::default_sentinel_t end() const { return {}; }

 private:
  explicit ChangedHashes(const Change& change) : change_(&change) {}

  friend ChangedHashes changed_hashes(const Change& change);

  const Change* change_;
};

ChangedHashes changed_hashes(const Change& change);

}  // namespace mivora::media
