/*
 * Checks the ZIP module from both sides: a Writer fills a MemoryWriter sink with stored entries,
 * Archive::open reads them back over memory_source, and open_entry yields a reader that is drained
 * in small pieces. The other tests build archives with archive_test::forge_zip, planting a wrong
 * CRC, another method, a size that disagrees with the data, file attributes, a prefix before the
 * archive or a broken end record. Where an archive or entry is refused, the exact error text is
 * asserted.
 */
#include "platform/zip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/archive/archive_zip_forge.h"

namespace mivora::platform::zip {
namespace {

using archive_test::ForgedEntry;
using archive_test::forge_zip;
using archive_test::MemoryWriter;

// The span views the string's own bytes, so it is valid only while that string lives; a temporary
// such as binary.substr(0, 100) lasts until the end of the full expression holding the write call.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// For archives each test expects to open: a failed open is recorded as a test failure that carries
// the archive's message.
Archive open_bytes(std::vector<std::uint8_t> bytes) {
  auto archive = Archive::open(memory_source(std::move(bytes)));
  EXPECT_TRUE(archive) << (archive ? "" : archive.error().message);
  return std::move(archive).value();
}

// Reads an entry in small pieces, as streaming callers do.
files::IoResult<std::string> read_all(Archive& archive, const Entry& entry) {
  auto reader = archive.open_entry(entry);
  if (!reader) return err(files::IoError::invalid_data(reader.error().message));
  std::string out;
  // Seven bytes is small enough that entries span many reads; the 256-byte binary entry comes back
  // in 37 reads (36 of 7 bytes, then 4) before the read that returns zero.
  std::uint8_t buffer[7];
  while (true) {
    auto count = reader.value().read(buffer);
    if (!count) return err(count.error());
    // A read of zero bytes is the end of the entry; errors, including a checksum mismatch, arrive
    // as a failed read instead.
    if (count.value() == 0) return ok(out);
    out.append(reinterpret_cast<char*>(buffer), count.value());
  }
}

TEST(ZipTest, WrittenEntriesReadBackWithTheirNamesSizesAndBytes) {
  std::string binary;
  // Every byte value from 0 to 255, so stored data is checked to pass through without any text
  // handling.
  for (int value = 0; value < 256; ++value) binary.push_back(static_cast<char>(value));
  MemoryWriter sink;
  Writer writer(sink);
  ASSERT_TRUE(writer.start_entry("readable/0.md"));
  ASSERT_TRUE(writer.write(bytes_of("# Title\n\nbody\n")));
  ASSERT_TRUE(writer.start_entry("empty"));
  // Starting a new entry straight after the last one leaves "empty" with no bytes written.
  ASSERT_TRUE(writer.start_entry("blobs/binary"));
  ASSERT_TRUE(writer.write(bytes_of(binary.substr(0, 100))));
  // One entry fed by two writes, split at 100 bytes, must read back as one continuous run of 256
  // bytes.
  ASSERT_TRUE(writer.write(bytes_of(binary.substr(100))));
  ASSERT_TRUE(writer.finish());

  // The first local header carries the fixed time 1980-01-01 00:00:00.
  const std::vector<std::uint8_t>& bytes = sink.bytes();
  // The archive starts at offset 0, so bytes 10 to 13 are the first local header's modification
  // time and date fields in the ZIP layout.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 10, bytes.begin() + 14),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x21, 0x00}));

  Archive archive = open_bytes(bytes);
  // Nothing precedes the first local header of a written archive.
  EXPECT_EQ(archive.start_offset(), 0u);
  ASSERT_EQ(archive.entries().size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"readable/0.md", "# Title\n\nbody\n"}, {"empty", ""}, {"blobs/binary", binary}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Entry& entry = archive.entries()[i];
    EXPECT_EQ(entry.name, expected[i].first);
    // Stored means uncompressed, so the size and compressed size both equal the byte count.
    EXPECT_EQ(entry.method, kMethodStored);
    EXPECT_EQ(entry.size, expected[i].second.size());
    EXPECT_EQ(entry.compressed_size, expected[i].second.size());
    EXPECT_FALSE(entry.directory || entry.symbolic_link);
    auto content = read_all(archive, entry);
    ASSERT_TRUE(content) << content.error().message;
    EXPECT_EQ(content.value(), expected[i].second);
  }
}

TEST(ZipTest, WriterRefusesNamesThatAreNotPrintableAscii) {
  // An empty name, a UTF-8 é, an embedded NUL (built with an explicit length of 3) and a tab; each
  // one is refused at start_entry.
  for (const std::string& name : std::vector<std::string>{"", "caf\xc3\xa9", std::string("a\0b", 3), "tab\tname"}) {
    MemoryWriter sink;
    Writer writer(sink);
    EXPECT_FALSE(writer.start_entry(name)) << name;
  }
}

TEST(ZipTest, ChecksumIsCheckedWhenTheLastByteIsRead) {
  ForgedEntry entry{"page", "0123456789abcdef"};
  // The CRC belongs to a text that differs only in its last character, so the data is readable and
  // just the checksum disagrees.
  entry.crc = archive_test::crc_of("0123456789abcdeF");
  Archive archive = open_bytes(forge_zip({entry}));
  auto reader = archive.open_entry(archive.entries()[0]);
  ASSERT_TRUE(reader);
  std::uint8_t buffer[10];
  auto first = reader.value().read(buffer);
  ASSERT_TRUE(first);
  // Of 16 bytes, the first read gets 10; the second would deliver the remaining 6, and that read
  // fails instead of a later zero-byte read.
  EXPECT_EQ(first.value(), 10u);
  auto last = reader.value().read(buffer);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().kind, files::IoError::Kind::InvalidData);
  EXPECT_NE(last.error().message.find("CRC-32 mismatch"), std::string::npos);
}

TEST(ZipTest, OtherCompressionMethodsOpenButFailOnTheFirstRead) {
  ForgedEntry entry{"manifest.json", "xx"};
  // Method 8 is deflate in the ZIP format; opening the archive and the entry succeeds and only
  // reading reports it.
  entry.method = 8;
  Archive archive = open_bytes(forge_zip({entry}));
  auto content = read_all(archive, archive.entries()[0]);
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().message, "unsupported compression method 8");
}

TEST(ZipTest, StoredEntryYieldsItsStoredBytesWhateverItsDeclaredSize) {
  ForgedEntry entry{"page", "eleven byte"};
  // The headers declare 10 bytes while 11 are stored; entries() reports the declared size, yet
  // reading yields all 11 stored bytes.
  entry.declared_size = 10;
  Archive archive = open_bytes(forge_zip({entry}));
  EXPECT_EQ(archive.entries()[0].size, 10u);
  auto content = read_all(archive, archive.entries()[0]);
  ASSERT_TRUE(content);
  EXPECT_EQ(content.value(), "eleven byte");
}

TEST(ZipTest, DirectoryShowsWhatPrecedesAndMarksTheArchive) {
  ForgedEntry link{"link", "target"};
  // The upper 16 bits of the external attributes hold a Unix mode; 0120777 has the symbolic link
  // file type, and the link's data is its target text.
  link.external_attributes = 0120777u << 16;
  ForgedEntry folder{"folder/", ""};
  ForgedEntry dos_folder{"dosfolder", ""};
  // 0x10 is the MS-DOS directory attribute, marking a directory whose name has no trailing slash.
  dos_folder.external_attributes = 0x10;
  ForgedEntry latin{"caf\x82", "x"};  // not UTF-8: code page 437's é
  Archive archive = open_bytes(forge_zip({link, folder, dos_folder, latin}, {.prefix = "MZ stub"}));
  // The offset equals the length of the seven-byte "MZ stub" prefix placed before the archive.
  EXPECT_EQ(archive.start_offset(), 7u);
  EXPECT_TRUE(archive.entries()[0].symbolic_link);
  EXPECT_TRUE(archive.entries()[1].directory);
  EXPECT_TRUE(archive.entries()[2].directory);
  EXPECT_EQ(archive.entries()[3].name, "caf\xc3\xa9");
  auto content = read_all(archive, archive.entries()[0]);
  ASSERT_TRUE(content);
  EXPECT_EQ(content.value(), "target");
}

TEST(ZipTest, EndRecordWithCommentIsFoundAndContainerFaultsAreRefused) {
  std::vector<std::uint8_t> commented = forge_zip({{"a", "b"}});
  // The last two bytes of the end record are its comment length, little-endian; setting it to 4
  // and appending 4 bytes puts the record 4 bytes short of the file's end, where it must still be
  // found.
  commented[commented.size() - 2] = 4;
  for (char c : std::string("note")) commented.push_back(static_cast<std::uint8_t>(c));
  EXPECT_TRUE(Archive::open(memory_source(commented)));

  std::vector<std::uint8_t> lying_comment = forge_zip({{"a", "b"}});
  // The record claims a 9-byte comment that does not follow, so no end record fits the file and
  // the open fails as if there were none.
  lying_comment[lying_comment.size() - 2] = 9;

  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty file", {}, "not a ZIP file: no end of central directory record"},
      {"comment longer than the file", lying_comment, "not a ZIP file: no end of central directory record"},
      {"ZIP64 locator", forge_zip({{"a", "b"}}, {.zip64_locator = true}), "ZIP64 archives are not supported"},
      {"cut directory", forge_zip({{"a", "b"}, {"c", "d"}}, {.dropped_directory_records = 1}),
       "truncated central directory"},
  };
  for (const Case& fault : cases) {
    auto archive = Archive::open(memory_source(fault.bytes));
    ASSERT_FALSE(archive) << fault.label;
    EXPECT_EQ(archive.error().message, fault.message) << fault.label;
  }
}

TEST(ZipTest, EntryClaimingMoreBytesThanTheArchiveHoldsDoesNotOpen) {
  ForgedEntry entry{"blob", "short"};
  // The entry's data region is declared as 5000 bytes although only 5 are present, so open_entry
  // refuses it before any read.
  entry.stored_size = 5000;
  Archive archive = open_bytes(forge_zip({entry}));
  auto reader = archive.open_entry(archive.entries()[0]);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().message, "entry data runs past the archive's entries");
}

}  // namespace
}  // namespace mivora::platform::zip
