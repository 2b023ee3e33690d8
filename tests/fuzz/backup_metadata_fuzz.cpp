// Feeds arbitrary bytes to the readers of the backup files a user's folder
// or another machine may hand us ("backup.json", "status.json", the backup
// settings and the failure record) and to the hash collector that walks every
// document of a backup's database: each must refuse cleanly, never crash.
// The first byte picks the reader; the rest is the file's text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <mivora/json.h>

#include "archive/backup_format.h"
#include "archive/backup_settings.h"
#include "archive/backup_verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto parsed = mivora::json::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!parsed) return 0;
  const mivora::json::Value& value = parsed.value();
  switch (data[0] % 5) {
    case 0:
      if (auto manifest = mivora::backup::decode_manifest(value)) (void)mivora::backup::manifest_text(manifest.value());
      break;
    case 1:
      if (auto status = mivora::backup::decode_status(value)) (void)mivora::backup::status_text(status.value());
      break;
    case 2:
      if (auto settings = mivora::backup_settings::decode_settings(value)) {
        (void)mivora::backup_settings::settings_text(settings.value());
      }
      break;
    case 3:
      (void)mivora::backup_settings::decode_failure(value);
      break;
    default: {
      mivora::backup::HashSet hashes;
      (void)mivora::backup::collect_hashes(value, hashes);
      break;
    }
  }
  return 0;
}
