// A small ZIP reader and writer for stored (uncompressed) entries only.
//
// Project archives need what general ZIP libraries hide or smooth over: the
// bytes before the first entry, every name of the central directory as it
// stands (duplicates included), the declared sizes, and the entry and
// symbolic-link flags. So the reader parses the structures itself and keeps
// all of that visible, and it reads an entry's data only where the central
// directory places it.
//
// Reader limits: one disk, no ZIP64 (an archive that needs or announces it
// is refused), no encryption. An entry compressed with any method other than
// "stored" opens but fails on its first read; the CRC-32 of a stored entry is
// checked once its last byte is read. Names are taken as UTF-8, or decoded
// from code page 437 when they are not valid UTF-8.
//
// Writer: stored entries with ASCII names, the fixed modification time
// 1980-01-01 00:00:00, sizes and CRC-32 in a data descriptor after the data
// and in the central directory, so an entry can be streamed without knowing
// its checksum beforehand.
//
// Nothing here throws. An Archive, EntryReader or Writer belongs to one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <mivora/result.h>

#include "platform/files.h"

namespace mivora::platform::zip {

// What went wrong with the container, in words shown after a fixed prefix.
struct ZipError {
  std::string message;
};

template <typename T>
using ZipResult = Result<T, ZipError>;

inline constexpr std::uint16_t kMethodStored = 0;
// MS-DOS date and time of 1980-01-01 00:00:00.
inline constexpr std::uint16_t kFixedDosDate = 0x0021;
inline constexpr std::uint16_t kFixedDosTime = 0x0000;

// Random access to the bytes of an archive.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `buffer` from `offset`; reading past the end is an UnexpectedEnd error.
  virtual files::IoResult<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
};

// A regular file, read with pread so entries read one after another never
// depend on a shared file position. The path is one the user chose, so a
// symbolic link to a file is followed; anything but a regular file (a pipe
// that would block, a device) is refused.
files::IoResult<std::unique_ptr<Source>> open_file_source(const std::filesystem::path& path);
// Bytes held in memory (tests, the fuzzer).
std::unique_ptr<Source> memory_source(std::vector<std::uint8_t> bytes);

// One record of the central directory.
struct Entry {
  std::string name;               // decoded as described above
  std::string raw_name;           // the bytes stored in the directory
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;         // the declared uncompressed size
  std::uint64_t local_header_offset = 0;
  bool directory = false;         // name ends in "/" or "\", or marked a folder
  bool symbolic_link = false;     // a Unix mode of S_IFLNK
};

// The bytes of one entry as stored. A stored entry yields exactly its
// compressed size, then checks its CRC-32: a mismatch fails the read that
// reaches the end (InvalidData).
class EntryReader final : public files::Reader {
 public:
  EntryReader(Source& source, const Entry& entry, std::uint64_t data_offset);

  const Entry& entry() const { return *entry_; }
  std::uint64_t declared_size() const { return entry_->size; }
  files::IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override;

 private:
  Source* source_;
  const Entry* entry_;
  std::uint64_t data_offset_;
  std::uint64_t consumed_ = 0;
  std::uint32_t running_crc_ = 0;
  bool checked_ = false;
};

class Archive {
 public:
  // Reads the end record and the whole central directory.
  static ZipResult<Archive> open(std::unique_ptr<Source> source);

  // Central-directory order, duplicates kept.
  const std::vector<Entry>& entries() const { return entries_; }
  // Where the archive's first structure (local header or directory) sits in
  // the file; anything but 0 means bytes precede the archive.
  std::uint64_t start_offset() const { return start_offset_; }
  // The first entry of that decoded name.
  const Entry* find(std::string_view name) const;
  // Reads the entry's local header; the reader it returns lives no longer
  // than this Archive.
  ZipResult<EntryReader> open_entry(const Entry& entry);

 private:
  Archive(std::unique_ptr<Source> source, std::vector<Entry> entries, std::uint64_t bias,
          std::uint64_t start_offset, std::uint64_t directory_offset);

  std::unique_ptr<Source> source_;
  std::vector<Entry> entries_;
  // Index of each name's first entry: an archive may hold tens of thousands.
  std::unordered_map<std::string, std::size_t> first_by_name_;
  // Bytes prepended in front of offsets that the directory counts from 0.
  std::uint64_t bias_ = 0;
  std::uint64_t start_offset_ = 0;
  std::uint64_t directory_offset_ = 0;
};

// Writes stored entries to a sequential sink. Entry bytes go through
// write() between start_entry() calls; finish() closes the last entry and
// writes the central directory and end record. After a failure the output is
// unusable and the caller discards it.
class Writer final : public files::Writer {
 public:
  explicit Writer(files::Writer& sink) : sink_(&sink) {}

  ZipResult<void> start_entry(std::string_view name);
  files::IoResult<void> write(std::span<const std::uint8_t> bytes) override;
  ZipResult<void> finish();

 private:
  struct Written {
    std::string name;
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
  };

  ZipResult<void> close_entry();
  ZipResult<void> emit(std::span<const std::uint8_t> bytes);

  files::Writer* sink_;
  std::vector<Written> written_;
  std::uint64_t offset_ = 0;
  bool entry_open_ = false;
  bool finished_ = false;
};

}  // namespace mivora::platform::zip
