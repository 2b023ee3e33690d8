// Feeds arbitrary bytes to the ZIP reader the archive import trusts with
// files from anywhere: opening the directory, looking a name up, and reading
// every entry to its end must fail cleanly, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace zip = mivora::platform::zip;
  auto archive = zip::Archive::open(zip::memory_source(std::vector<std::uint8_t>(data, data + size)));
  if (!archive) return 0;
  (void)archive.value().find("manifest.json");
  for (const zip::Entry& entry : archive.value().entries()) {
    auto reader = archive.value().open_entry(entry);
    if (!reader) continue;
    std::uint8_t buffer[4096];
    while (true) {
      auto count = reader.value().read(buffer);
      if (!count || count.value() == 0) break;
    }
  }
  return 0;
}
