/*
 * Reads and writes ZIP archives that use no ZIP64, span no disks and hold only stored
 * (uncompressed) data. Archive::open finds the end record in the source's last bytes, decodes
 * every central-directory record into an Entry, and works out the bias between recorded offsets
 * and positions in the source. open_entry checks an entry's local header against its central
 * record and returns an EntryReader, which streams the stored bytes and checks the CRC-32 after
 * the last one. For each entry, Writer emits a local header, then the data, then a descriptor;
 * finish then appends the central directory and the end record.
 */
#include "platform/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>

namespace mivora::platform::zip {

namespace {

using files::IoError;
using files::IoResult;

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kMaxCommentBytes = 65'535;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kVersionNeeded = 20;
// Made by Unix, specification version 2.0: the external attributes then
// carry a Unix mode, which readers use for the file's permissions.
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;
// The Unix mode occupies the upper 16 bits of the external attributes, which is where
// marks_directory and marks_symbolic_link read it back.
constexpr std::uint32_t kRegularFileAttributes = 0100644u << 16;
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
constexpr std::uint16_t kMax16 = 0xffff;
constexpr std::uint32_t kMax32 = 0xffffffff;

// Little-endian, like every ZIP integer. The span's operator[] is unchecked, so callers keep `at +
// 1` inside `bytes`.
std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(get16(bytes, at)) | (static_cast<std::uint32_t>(get16(bytes, at + 2)) << 16);
}

// The low byte is written first, matching get16.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Starting from update_crc(0, {}) gives zlib's initial value. A 3 GiB span is fed as three 1 GiB
// pieces.
std::uint32_t update_crc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // zlib takes lengths as unsigned int; feed it in pieces that fit.
  constexpr std::size_t kPiece = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kPiece);
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(piece)));
    bytes = bytes.subspan(piece);
  }
  return crc;
}

ZipError failure(std::string message) { return {std::move(message)}; }

ZipError read_failure(const IoError& error) { return {"cannot read the archive: " + error.message}; }

// Owns the descriptor and closes it on destruction. The size is taken once at open, so growth of
// the file afterwards is not seen.
class FileSource final : public Source {
 public:
  FileSource(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
  ~FileSource() override { ::close(descriptor_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }

  // pread leaves the file position alone, so reads at different offsets do not disturb each other.
  // Short reads continue where they stopped, EINTR is retried, and a zero-byte read before the
  // buffer is full means the file ended early.
  IoResult<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    while (!buffer.empty()) {
      const ssize_t count = ::pread(descriptor_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
      if (count < 0) {
        if (errno == EINTR) continue;
        return err(IoError::system(errno, "read archive"));
      }
      if (count == 0) return err(IoError::unexpected_end("the archive ended early"));
      buffer = buffer.subspan(static_cast<std::size_t>(count));
      offset += static_cast<std::uint64_t>(count);
    }
    return ok();
  }

 private:
  int descriptor_;
  std::uint64_t size_;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t size() const override { return bytes_.size(); }

  IoResult<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    // Compares the buffer length with what lies past `offset` rather than adding the two, so
    // neither sum can overflow. A 100-byte source with offset 90 and a 20-byte buffer fails
    // because 20 > 10.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) {
      return err(IoError::unexpected_end("the archive ended early"));
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    return ok();
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Code page 437's upper half in Unicode; the lower half is ASCII.
constexpr std::array<char16_t, 128> kCodePage437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes one to three bytes, so it covers code points below 0x10000. decode_name only passes a
// byte below 0x80 or a char16_t from the table, which always fit. For example, 0xE9 becomes 0xC3
// 0xA9.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view text) {
  // The lead byte sets the sequence length and its payload bits. Each continuation byte must match
  // 10xxxxxx. The decoded value must be at least the lowest value that needs that length, so C0 80
  // (zero, written in two bytes) is rejected. Lead bytes 0x80–0xBF and 0xF8–0xFF fall into the
  // final else.
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
      return false;
    }
    // Checked before the loop, so reading the continuation bytes never passes the end of `text`.
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// A name that is valid UTF-8 is kept byte for byte; any other name is mapped byte by byte through
// the table. The entry's flags are not consulted. An ASCII name comes out unchanged either way.
std::string decode_name(std::string_view raw) {
  if (valid_utf8(raw)) return std::string(raw);
  std::string decoded;
  for (const char byte : raw) {
    const auto value = static_cast<std::uint8_t>(byte);
    append_utf8(decoded, value < 0x80 ? value : kCodePage437[value - 0x80]);
  }
  return decoded;
}

// Any one of three signs is enough: a trailing slash or backslash, the DOS directory bit, or a
// Unix host with the directory file type in the upper 16 bits.
bool marks_directory(const Entry& entry, std::uint16_t made_by, std::uint32_t external) {
  if (entry.name.ends_with('/') || entry.name.ends_with('\\')) return true;
  if (external & kDosDirectoryAttribute) return true;
  return (made_by >> 8) == kHostUnix && ((external >> 16) & S_IFMT) == S_IFDIR;
}

bool marks_symbolic_link(std::uint16_t made_by, std::uint32_t external) {
  return (made_by >> 8) == kHostUnix && ((external >> 16) & S_IFMT) == S_IFLNK;
}

// Walks the extra field's blocks, each headed by an id and a length. The walk stops when fewer
// than 4 bytes remain or a block's length runs past the end.
bool has_zip64_extra(std::span<const std::uint8_t> extra) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::uint16_t id = get16(extra, at);
    const std::uint16_t length = get16(extra, at + 2);
    if (id == kZip64ExtraId) return true;
    at += 4 + static_cast<std::size_t>(length);
    if (at > extra.size()) break;
  }
  return false;
}

// `position` is an absolute offset in the source; the other fields are as the record states them.
struct EndRecord {
  std::uint64_t position = 0;
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
};

// The end record is the last structure: its comment must reach exactly to
// the end of the file, which also rules out a signature inside the comment.
ZipResult<EndRecord> find_end_record(Source& source) {
  const std::uint64_t size = source.size();
  if (size < kEndBytes) return err(failure("not a ZIP file: no end of central directory record"));
  // A record plus the longest possible comment bounds the search, so at most 22 + 65,535 = 65,557
  // bytes are read.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, kEndBytes + kMaxCommentBytes);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
  const std::uint64_t tail_start = size - tail_size;
  if (auto read = source.read_at(tail_start, tail); !read) return err(read_failure(read.error()));
  // Starts at the last position where a whole record fits and walks backwards, so the match
  // nearest the end is tried first.
  for (std::size_t at = tail.size() - kEndBytes + 1; at-- > 0;) {
    if (get32(tail, at) != kEndSignature) continue;
    // The comment length at offset 20 must end exactly at the end of the file. In a 1000-byte
    // tail, a record with a 5-byte comment must start at 973.
    if (at + kEndBytes + get16(tail, at + 20) != tail.size()) continue;
    const std::uint64_t position = tail_start + at;
    // A ZIP64 locator directly before the record rejects the archive even when no field holds the
    // all-ones marker.
    const bool zip64_locator = position >= kZip64LocatorBytes && at >= kZip64LocatorBytes &&
                               get32(tail, at - kZip64LocatorBytes) == kZip64LocatorSignature;
    const std::uint16_t disk = get16(tail, at + 4);
    const std::uint16_t directory_disk = get16(tail, at + 6);
    const std::uint16_t disk_entries = get16(tail, at + 8);
    const std::uint16_t entries = get16(tail, at + 10);
    const std::uint32_t directory_size = get32(tail, at + 12);
    const std::uint32_t directory_offset = get32(tail, at + 16);
    // A field at its all-ones maximum means the real value lives in ZIP64 structures.
    if (zip64_locator || entries == kMax16 || disk_entries == kMax16 || directory_size == kMax32 ||
        directory_offset == kMax32) {
      return err(failure("ZIP64 archives are not supported"));
    }
    if (disk != 0 || directory_disk != 0 || disk_entries != entries) {
      return err(failure("multi-disk archives are not supported"));
    }
    return ok(EndRecord{position, entries, directory_size, directory_offset});
  }
  return err(failure("not a ZIP file: no end of central directory record"));
}

// Reads one central-directory record at `at`, which must lie wholly before `end`.
ZipResult<Entry> read_central_record(Source& source, std::uint64_t& at, std::uint64_t end) {
  constexpr std::string_view kTruncated = "truncated central directory";
  // Callers keep `at` at or before `end`, so this subtraction cannot wrap.
  if (end - at < kCentralHeaderBytes) return err(failure(std::string(kTruncated)));
  std::array<std::uint8_t, kCentralHeaderBytes> header{};
  if (auto read = source.read_at(at, header); !read) return err(read_failure(read.error()));
  if (get32(header, 0) != kCentralHeaderSignature) return err(failure("invalid central directory record"));
  const std::uint16_t made_by = get16(header, 4);
  const std::size_t name_length = get16(header, 28);
  const std::size_t extra_length = get16(header, 30);
  const std::size_t comment_length = get16(header, 32);
  const std::uint64_t variable = name_length + extra_length + comment_length;
  // The first check guarantees that `end - at` is at least the fixed header size, so subtracting
  // it here is safe. The variable part is at most 3 × 65,535 bytes.
  if (end - at - kCentralHeaderBytes < variable) return err(failure(std::string(kTruncated)));
  std::vector<std::uint8_t> rest(static_cast<std::size_t>(variable));
  if (auto read = source.read_at(at + kCentralHeaderBytes, rest); !read) return err(read_failure(read.error()));
  // Advances the caller's position before the fields are decoded, so Archive::open can compare the
  // final position with the end record.
  at += kCentralHeaderBytes + variable;

  Entry entry;
  // The raw bytes are kept so open_entry can match the local header's name exactly, whatever
  // decode_name made of them.
  entry.raw_name.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(name_length));
  entry.name = decode_name(entry.raw_name);
  entry.flags = get16(header, 8);
  entry.method = get16(header, 10);
  entry.crc32 = get32(header, 16);
  entry.compressed_size = get32(header, 20);
  entry.size = get32(header, 24);
  entry.local_header_offset = get32(header, 42);
  const std::uint32_t external = get32(header, 38);
  const std::span<const std::uint8_t> extra(rest.data() + name_length, extra_length);
  // Offset 34 holds the disk number on which the entry starts; an all-ones value there, like the
  // size and offset markers, means ZIP64.
  if (entry.compressed_size == kMax32 || entry.size == kMax32 || entry.local_header_offset == kMax32 ||
      get16(header, 34) == kMax16 || has_zip64_extra(extra)) {
    return err(failure("ZIP64 archives are not supported"));
  }
  if (get16(header, 34) != 0) return err(failure("multi-disk archives are not supported"));
  entry.directory = marks_directory(entry, made_by, external);
  entry.symbolic_link = marks_symbolic_link(made_by, external);
  return ok(std::move(entry));
}

}  // namespace

// O_NONBLOCK keeps the open of something like a FIFO from blocking until fstat rejects it. Only
// regular files are accepted; anything else gets EINVAL. errno is saved before close, because
// close may change it.
IoResult<std::unique_ptr<Source>> open_file_source(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return err(IoError::system(errno, "open " + path.string()));
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    const int code = errno;
    ::close(descriptor);
    return err(IoError::system(code, "read metadata of " + path.string()));
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return err(IoError::system(EINVAL, "open " + path.string()));
  }
  return ok(std::unique_ptr<Source>(std::make_unique<FileSource>(descriptor, static_cast<std::uint64_t>(status.st_size))));
}

std::unique_ptr<Source> memory_source(std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

ZipResult<Archive> Archive::open(std::unique_ptr<Source> source) {
  auto end = find_end_record(*source);
  if (!end) return err(end.error());
  const EndRecord record = end.value();
  // The directory ends just before the end record, so its recorded offset plus its size cannot
  // exceed the record's position. This also keeps directory_start and the bias from wrapping.
  // Example: a 100-byte prefix, a directory recorded at 500 with size 200, and the end record at
  // 800 give a start of 600 and a bias of 100.
  if (record.directory_size + record.directory_offset > record.position) {
    return err(failure("truncated central directory"));
  }
  const std::uint64_t directory_start = record.position - record.directory_size;
  const std::uint64_t bias = directory_start - record.directory_offset;

  std::vector<Entry> entries;
  // The recorded count is below 0xffff, since find_end_record rejects the marker, so the
  // reservation stays small.
  entries.reserve(static_cast<std::size_t>(record.entries));
  std::uint64_t at = directory_start;
  std::uint64_t first_structure = record.directory_offset;
  for (std::uint64_t index = 0; index < record.entries; ++index) {
    auto entry = read_central_record(*source, at, record.position);
    if (!entry) return err(entry.error());
    // The lowest local-header offset, or the directory offset if that is lower, marks where the
    // archive's structures begin; adding the bias gives start_offset.
    first_structure = std::min(first_structure, entry.value().local_header_offset);
    entries.push_back(std::move(entry).value());
  }
  // The records must fill the directory's stated size exactly, with no gap before the end record.
  if (at != record.position) return err(failure("central directory size does not match its records"));
  return ok(Archive(std::move(source), std::move(entries), bias, bias + first_structure, record.directory_offset));
}

Archive::Archive(std::unique_ptr<Source> source, std::vector<Entry> entries, std::uint64_t bias,
                 std::uint64_t start_offset, std::uint64_t directory_offset)
    : source_(std::move(source)),
      entries_(std::move(entries)),
      bias_(bias),
      start_offset_(start_offset),
      directory_offset_(directory_offset) {
  // try_emplace keeps the first index for a name, so when decoded names repeat, find returns the
  // earliest entry.
  for (std::size_t index = 0; index < entries_.size(); ++index) first_by_name_.try_emplace(entries_[index].name, index);
}

const Entry* Archive::find(std::string_view name) const {
  const auto found = first_by_name_.find(std::string(name));
  return found == first_by_name_.end() ? nullptr : &entries_[found->second];
}

ZipResult<EntryReader> Archive::open_entry(const Entry& entry) {
  // Both values are recorded offsets. The whole fixed local header must fit before the directory,
  // and checking the difference avoids overflow.
  if (entry.local_header_offset >= directory_offset_ ||
      directory_offset_ - entry.local_header_offset < kLocalHeaderBytes) {
    return err(failure("entry header lies outside the archive's entries"));
  }
  std::array<std::uint8_t, kLocalHeaderBytes> header{};
  const std::uint64_t header_at = bias_ + entry.local_header_offset;
  if (auto read = source_->read_at(header_at, header); !read) return err(read_failure(read.error()));
  if (get32(header, 0) != kLocalHeaderSignature) return err(failure("invalid local entry header"));
  const std::uint64_t name_length = get16(header, 26);
  const std::uint64_t extra_length = get16(header, 28);
  // The local name and extra lengths may differ from the central ones, so the data's start is
  // computed from the local header.
  const std::uint64_t data_at = header_at + kLocalHeaderBytes + name_length + extra_length;
  const std::uint64_t entries_end = bias_ + directory_offset_;
  // The data must end at or before the central directory. The check is written as a difference so
  // it cannot overflow.
  if (data_at > entries_end || entries_end - data_at < entry.compressed_size) {
    return err(failure("entry data runs past the archive's entries"));
  }
  std::string local_name(static_cast<std::size_t>(name_length), '\0');
  auto name_bytes = std::span(reinterpret_cast<std::uint8_t*>(local_name.data()), local_name.size());
  if (auto read = source_->read_at(header_at + kLocalHeaderBytes, name_bytes); !read) {
    return err(read_failure(read.error()));
  }
  // Compared as raw bytes, so a name that decodes the same way but has different bytes still
  // fails.
  if (local_name != entry.raw_name) return err(failure("local entry header does not match the central directory"));
  return ok(EntryReader(*source_, entry, data_at));
}

EntryReader::EntryReader(Source& source, const Entry& entry, std::uint64_t data_offset)
    : source_(&source), entry_(&entry), data_offset_(data_offset), running_crc_(update_crc(0, {})) {}

// The method and encryption flag are checked on every call, so an unsupported entry fails before
// any byte is read. The running CRC covers each piece as it is read. Once all bytes are consumed,
// later calls return 0.
IoResult<std::size_t> EntryReader::read(std::span<std::uint8_t> buffer) {
  if (entry_->method != kMethodStored) {
    return err(IoError::invalid_data("unsupported compression method " + std::to_string(entry_->method)));
  }
  if (entry_->flags & kFlagEncrypted) return err(IoError::invalid_data("encrypted entries are not supported"));
  const std::uint64_t remaining = entry_->compressed_size - consumed_;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
  if (count > 0) {
    auto piece = buffer.first(count);
    if (auto read = source_->read_at(data_offset_ + consumed_, piece); !read) return err(read.error());
    running_crc_ = update_crc(running_crc_, piece);
    consumed_ += count;
  }
  // checked_ makes the comparison happen only once. An empty entry is checked on its first read,
  // which returns 0 bytes. On a mismatch, the error is returned even though the buffer already
  // holds the last piece.
  if (consumed_ == entry_->compressed_size && !checked_) {
    checked_ = true;
    if (running_crc_ != entry_->crc32) return err(IoError::invalid_data("CRC-32 mismatch in " + entry_->name));
  }
  return ok(count);
}

// offset_ grows only after the sink accepts the bytes, so it keeps matching the position of the
// next byte written.
ZipResult<void> Writer::emit(std::span<const std::uint8_t> bytes) {
  if (auto written = sink_->write(bytes); !written) return err(failure("cannot write the archive: " + written.error().message));
  offset_ += bytes.size();
  return ok();
}

// Any open entry is closed first, so callers never close entries themselves. Names are limited to
// printable ASCII (0x20–0x7E), so decode_name on the reading side returns them unchanged.
ZipResult<void> Writer::start_entry(std::string_view name) {
  if (finished_) return err(failure("the archive is already finished"));
  if (auto closed = close_entry(); !closed) return closed;
  if (name.empty() || name.size() > kMax16 ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c > 0x1f && c < 0x7f; })) {
    return err(failure("entry names must be printable ASCII"));
  }
  // Allows at most 65,534 entries, so the end record's 16-bit counts never reach the 0xffff
  // marker.
  if (written_.size() >= kMax16 - 1) return err(failure("too many entries for a ZIP archive without ZIP64"));
  // The entry's local-header offset must fit in 32 bits and stay below the all-ones marker.
  if (offset_ >= kMax32) return err(failure("archive too large for a ZIP archive without ZIP64"));
  std::vector<std::uint8_t> header;
  put32(header, kLocalHeaderSignature);
  put16(header, kVersionNeeded);
  // With the descriptor flag set, the CRC and sizes in this header are zero and follow the data.
  // The writer therefore never needs to seek back, and a streaming sink is enough.
  put16(header, kFlagDescriptor);
  put16(header, kMethodStored);
  put16(header, kFixedDosTime);
  put16(header, kFixedDosDate);
  put32(header, 0);  // CRC-32 and sizes follow the data
  put32(header, 0);
  put32(header, 0);
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, 0);
  put_text(header, name);
  // The local-header offset recorded is offset_ as it was before this header is written.
  written_.push_back({std::string(name), update_crc(0, {}), 0, offset_});
  if (auto emitted = emit(header); !emitted) return emitted;
  entry_open_ = true;
  return ok();
}

IoResult<void> Writer::write(std::span<const std::uint8_t> bytes) {
  if (!entry_open_) return err(IoError::invalid_data("no ZIP entry is open for writing"));
  Written& current = written_.back();
  // Keeps the entry's total strictly below 0xffffffff, so the 32-bit size never overflows or
  // equals the marker.
  if (bytes.size() >= kMax32 - current.size) return err(IoError::invalid_data("ZIP entry too large without ZIP64"));
  if (auto written = sink_->write(bytes); !written) return written;
  // The CRC and size change only after the sink has accepted the bytes.
  current.crc32 = update_crc(current.crc32, bytes);
  current.size += bytes.size();
  offset_ += bytes.size();
  return ok();
}

// The size is written twice because compressed and uncompressed sizes are equal for stored data.
// entry_open_ is cleared before emitting.
ZipResult<void> Writer::close_entry() {
  if (!entry_open_) return ok();
  entry_open_ = false;
  const Written& current = written_.back();
  std::vector<std::uint8_t> descriptor;
  put32(descriptor, kDescriptorSignature);
  put32(descriptor, current.crc32);
  put32(descriptor, static_cast<std::uint32_t>(current.size));
  put32(descriptor, static_cast<std::uint32_t>(current.size));
  return emit(descriptor);
}

// One central record per entry is written, in the order the entries were started, with flags and
// fields matching their local headers. The end record, which has no comment, follows the
// directory.
ZipResult<void> Writer::finish() {
  if (finished_) return err(failure("the archive is already finished"));
  if (auto closed = close_entry(); !closed) return closed;
  const std::uint64_t directory_offset = offset_;
  std::vector<std::uint8_t> directory;
  for (const Written& entry : written_) {
    put32(directory, kCentralHeaderSignature);
    put16(directory, kVersionMadeBy);
    put16(directory, kVersionNeeded);
    put16(directory, kFlagDescriptor);
    put16(directory, kMethodStored);
    put16(directory, kFixedDosTime);
    put16(directory, kFixedDosDate);
    put32(directory, entry.crc32);
    put32(directory, static_cast<std::uint32_t>(entry.size));
    put32(directory, static_cast<std::uint32_t>(entry.size));
    put16(directory, static_cast<std::uint16_t>(entry.name.size()));
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, kRegularFileAttributes);
    put32(directory, static_cast<std::uint32_t>(entry.local_header_offset));
    put_text(directory, entry.name);
  }
  // Checked before anything is emitted, so an archive that is too large writes no directory at
  // all.
  if (directory_offset + directory.size() >= kMax32) {
    return err(failure("archive too large for a ZIP archive without ZIP64"));
  }
  std::vector<std::uint8_t> end;
  put32(end, kEndSignature);
  // The two disk numbers are zero, as find_end_record requires on reading.
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<std::uint16_t>(written_.size()));
  put16(end, static_cast<std::uint16_t>(written_.size()));
  put32(end, static_cast<std::uint32_t>(directory.size()));
  put32(end, static_cast<std::uint32_t>(directory_offset));
  put16(end, 0);
  if (auto emitted = emit(directory); !emitted) return emitted;
  if (auto emitted = emit(end); !emitted) return emitted;
  // finished_ is set only after both the directory and the end record have been written.
  finished_ = true;
  return ok();
}

}  // namespace mivora::platform::zip
