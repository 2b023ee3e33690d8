// Feeds arbitrary bytes to the scan that every imported archive passes
// before any of it is used: whatever the file holds, the scan must return a
// verified archive or an error, never crash, hang or read out of bounds.
// The bytes reach the scan as a file held in memory, as a picked file would.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int descriptor = ::memfd_create("archive", MFD_CLOEXEC);
  if (descriptor < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t count = ::write(descriptor, data + written, size - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  if (written == size) {
    const std::atomic<bool> cancel{false};
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    (void)mivora::archive::scan_with_cancellation(path, false, cancel);
  }
  ::close(descriptor);
  return 0;
}
