// Job files are read back from the transcription folder, where anything may
// have been left. Whatever the bytes, the reader answers without a fault, and
// a record it accepts is written back as text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "voice/transcription_job_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto job = mivora::asr::parse_job(text);
  if (!job) return 0;
  auto again = mivora::asr::parse_job(mivora::asr::job_json(*job));
  if (!again || !(*again == *job)) std::abort();
  return 0;
}
