// Test support for the ZIP reader and archive tests and the reader's fuzz
// seeds: a forge that lays out ZIP bytes exactly as told, faults included
// (wrong sizes and checksums, other compression methods, link and folder
// marks, bytes before the first entry, a cut directory, ZIP64 markers), and a
// writer that collects bytes in memory.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace mivora::archive_test {

struct ForgedEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::optional<std::uint32_t> crc;              // default: the CRC-32 of `data`
  std::optional<std::uint32_t> declared_size;    // uncompressed size; default: data.size()
  std::optional<std::uint32_t> stored_size;      // compressed size; default: data.size()
  std::uint32_t external_attributes = 0100644u << 16;
};

struct ForgeOptions {
  std::string prefix;                  // bytes in front of the archive, not counted in its offsets
  bool zip64_locator = false;          // a ZIP64 end locator in front of the end record
  std::size_t dropped_directory_records = 0;  // cut from the directory's end, still counted
};

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

inline std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The fields the local header and the central record share, from the flags to
// the name's length.
inline void put_entry_fields(std::vector<std::uint8_t>& out, const ForgedEntry& entry) {
  put16(out, entry.flags);
  put16(out, entry.method);
  put16(out, 0);
  put16(out, 0x21);
  put32(out, entry.crc.value_or(crc_of(entry.data)));
  put32(out, entry.stored_size.value_or(static_cast<std::uint32_t>(entry.data.size())));
  put32(out, entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size())));
  put16(out, static_cast<std::uint32_t>(entry.name.size()));
}

inline std::vector<std::uint8_t> forge_zip(const std::vector<ForgedEntry>& entries, const ForgeOptions& options = {}) {
  std::vector<std::uint8_t> out(options.prefix.begin(), options.prefix.end());
  const std::size_t base = out.size();
  std::vector<std::uint32_t> offsets;
  for (const ForgedEntry& entry : entries) {
    offsets.push_back(static_cast<std::uint32_t>(out.size() - base));
    put32(out, 0x04034b50);
    put16(out, 20);
    put_entry_fields(out, entry);
    put16(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), entry.data.begin(), entry.data.end());
  }
  const std::size_t directory_start = out.size();
  const std::size_t kept = entries.size() - options.dropped_directory_records;
  for (std::size_t i = 0; i < kept; ++i) {
    const ForgedEntry& entry = entries[i];
    put32(out, 0x02014b50);
    put16(out, (3 << 8) | 20);
    put16(out, 20);
    put_entry_fields(out, entry);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    put32(out, entry.external_attributes);
    put32(out, offsets[i]);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
  }
  const std::size_t directory_size = out.size() - directory_start;
  if (options.zip64_locator) {
    put32(out, 0x07064b50);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory_size));
  put32(out, static_cast<std::uint32_t>(directory_start - base));
  put16(out, 0);
  return out;
}

// Collects what a writer receives.
class MemoryWriter final : public platform::files::Writer {
 public:
  platform::files::IoResult<void> write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return ok();
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace mivora::archive_test
