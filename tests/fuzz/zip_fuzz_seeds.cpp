// Writes the seed corpus of the ZIP reader's fuzzer into the folder named by
// its argument: archives from our own writer and forged ones that reach the
// reader's refusals (bytes in front, ZIP64 marks, a cut directory, other
// compression methods, bad checksums, link and folder marks, names that are
// not UTF-8), so fuzzing starts from every branch rather than from nothing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "native/archive/archive_zip_forge.h"
#include "platform/zip.h"

namespace {

using mivora::archive_test::ForgedEntry;
using mivora::archive_test::ForgeOptions;
using mivora::archive_test::forge_zip;

std::vector<std::uint8_t> written_archive() {
  mivora::archive_test::MemoryWriter sink;
  mivora::platform::zip::Writer writer(sink);
  const std::string page = "# Title\n\nbody\n";
  for (const char* name : {"readable/0.md", "manifest.json", "checksums.sha256"}) {
    if (!writer.start_entry(name)) return {};
    if (!writer.write({reinterpret_cast<const std::uint8_t*>(page.data()), page.size()})) return {};
  }
  if (!writer.finish()) return {};
  return sink.bytes();
}

std::vector<ForgedEntry> plain_entries() { return {{"manifest.json", "{}"}, {"readable/0.md", "# A\n"}}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zip_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  std::vector<ForgedEntry> bad_crc = plain_entries();
  bad_crc[0].crc = 1;
  std::vector<ForgedEntry> deflated = plain_entries();
  deflated[0].method = 8;
  std::vector<ForgedEntry> long_claim = plain_entries();
  long_claim[1].stored_size = 4000;
  std::vector<ForgedEntry> marked = {{"link", "target", 0, 0, {}, {}, {}, 0120777u << 16},
                                     {"folder/", ""},
                                     {"caf\x82", "x"}};
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds = {
      {"written", written_archive()},
      {"plain", forge_zip(plain_entries())},
      {"prefixed", forge_zip(plain_entries(), {.prefix = "MZ"})},
      {"zip64", forge_zip(plain_entries(), {.zip64_locator = true})},
      {"cut-directory", forge_zip(plain_entries(), {.dropped_directory_records = 1})},
      {"bad-crc", forge_zip(bad_crc)},
      {"deflated", forge_zip(deflated)},
      {"long-claim", forge_zip(long_claim)},
      {"marked", forge_zip(marked)},
      {"empty-archive", forge_zip({})},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "zip_fuzz_seeds: cannot write %s\n", (folder / name).c_str());
      return 1;
    }
  }
  return 0;
}
