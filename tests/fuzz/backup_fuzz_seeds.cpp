// Writes the seed corpus of the backup metadata fuzzer into the folder named
// by its argument: one valid file of each kind, and near misses.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/backup_format.h"
#include "archive/backup_settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: backup_fuzz_seeds FOLDER\n");
    return 2;
  }
  // A 64-digit hex string, reused as the database hash, an original and a media hash.
  const std::string hash(64, 'a');
  mivora::backup::Manifest manifest{1, 5, {10, hash}, {{hash, 3}}};
  mivora::backup::Status status{mivora::backup::Snapshot{5, "mivora-local-5-x", 1}, 6, "failed"};
  // Each seed is a selector byte and a text. The metadata fuzzer picks its reader by the first
  // byte modulo 5: manifest 0, status 1, settings 2, failure record 3, hash collector 4. The first
  // three readers get the writer's own output and then a near miss.
  const std::vector<std::pair<char, std::string>> seeds = {
      {0, mivora::backup::manifest_text(manifest)},
      {0, R"({"format": 1, "created_unix": 5, "database": {"bytes": 1}, "originals": {}})"},
      {1, mivora::backup::status_text(status)},
      {1, R"({"last_success": {"folder": 3}})"},
      {2, mivora::backup_settings::settings_text({"/x", "id", mivora::backup_settings::Schedule::Weekly})},
      {2, R"({"external": null})"},
      {3, R"({"directory": "/x", "at": 0, "message": "m"})"},
      {4, R"({"objects": {"a": {"mediaHash": ")" + hash + R"(", "posterHash": null}}})"},
  };
  std::filesystem::create_directories(argv[1]);
  for (std::size_t index = 0; index < seeds.size(); ++index) {
    std::ofstream out(std::filesystem::path(argv[1]) / ("seed-" + std::to_string(index)), std::ios::binary);
    // Streaming a char writes one raw byte, so selector 0 becomes a NUL byte, not the digit '0'.
    out << seeds[index].first << seeds[index].second;
  }
  return 0;
}
