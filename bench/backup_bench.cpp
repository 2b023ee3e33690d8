// Times one backup of a large workspace (a database of many materials and
// many originals on one volume) against its floor: "sqlite3 .backup" of the
// database plus "cp -r" of the media folder, which copy the same bytes but
// verify nothing and flush nothing. Prints both medians, both throughputs
// and their ratio against the goal: at least 0.7 of the floor's throughput.
// Each timed run starts after the disk has taken everything written before.
//
//   backup_bench [--runs N] [--originals N]
//
// Each original is 512 KiB: --originals 2048 backs up 1 GiB of them.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <mivora/json.h>
#include <mivora/media.h>

#include "bench_support.h"
#include "archive/backup_create.h"
#include "store/storage.h"

namespace {

namespace fs = std::filesystem;
using mivora::json::Value;
using mivora::bench::Clock;
using mivora::bench::median;
using mivora::bench::milliseconds_since;
using mivora::bench::shell_quoted;

constexpr int kDefaultRuns = 5;
constexpr int kDefaultOriginals = 200;
constexpr int kMaxCount = 100'000;
constexpr std::size_t kOriginalBytes = 512 * 1024;
constexpr int kMaterials = 5'000;
constexpr double kGoalRatio = 0.7;
constexpr double kMiB = 1'048'576.0;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "backup_bench: %s\n", what.c_str());
  std::exit(1);
}

int count_option(int argc, char** argv, const char* name, int fallback) {
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::strcmp(argv[index], name) != 0) continue;
    const int value = std::atoi(argv[index + 1]);
    if (value < 1 || value > kMaxCount) fail(std::string(name) + " must be 1 to 100000");
    return value;
  }
  return fallback;
}

// PDFs, so the media library vouches for them; each differs from the others.
std::vector<std::string> write_originals(const fs::path& media, int count) {
  std::vector<std::string> hashes;
  for (int index = 0; index < count; ++index) {
    std::string bytes = "%PDF-1.4\n% original " + std::to_string(index) + "\n";
    bytes.resize(kOriginalBytes, static_cast<char>('a' + index % 26));
    std::string hash =
        mivora::media::digest(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    std::ofstream(media / hash, std::ios::binary) << bytes;
    hashes.push_back(hash);
  }
  return hashes;
}

void save_workspace(const fs::path& app_data, const std::vector<std::string>& hashes) {
  auto store = mivora::Store::open((app_data / "workspace.sqlite3").string());
  if (!store) fail("cannot open the store");
  Value objects = Value::object();
  for (int index = 0; index < kMaterials; ++index) {
    Value material = {{"kind", "note"}, {"title", "Note " + std::to_string(index)}, {"body", std::string(200, 'b')}};
    if (static_cast<std::size_t>(index) < hashes.size()) material["mediaHash"] = hashes[index];
    objects["m" + std::to_string(index)] = material;
  }
  const std::string text = mivora::json::serialize({{"version", 1}, {"objects", objects}});
  std::string sql = "INSERT INTO workspace VALUES (1, 1, '" + text + "')";
  auto done = store.value()->with_connection(
      [&](mivora::platform::sqlite::Connection& connection) -> mivora::Result<void, mivora::StoreError> {
        if (auto ran = connection.execute(sql); !ran) return mivora::err(mivora::StoreError::database(ran.error()));
        return mivora::ok();
      });
  if (!done) fail("cannot save the workspace");
}

// The floor leaves its copy for the kernel to write back, and a backup that
// followed would flush its own files behind those bytes; each run therefore
// starts with nothing of the run before still on its way to the disk.
void settle_disk() { ::sync(); }

double time_backup(const fs::path& app_data, const fs::path& destination) {
  fs::remove_all(destination);
  settle_disk();
  mivora::backup::BackupService service(app_data, destination, false);
  const auto start = Clock::now();
  auto made = service.run_with_interval(false, mivora::backup::kDailySeconds);
  const double elapsed = milliseconds_since(start);
  if (!made) fail(made.error().display_text());
  return elapsed;
}

double time_floor(const fs::path& app_data, const fs::path& destination) {
  fs::remove_all(destination);
  fs::create_directories(destination);
  const std::string command = "sqlite3 " + shell_quoted(app_data / "workspace.sqlite3") + " \".backup " +
                              shell_quoted(destination / "workspace.sqlite3") + "\" && cp -r " +
                              shell_quoted(app_data / "media") + " " + shell_quoted(destination / "media");
  settle_disk();
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) fail("the floor's commands failed");
  return milliseconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = count_option(argc, argv, "--runs", kDefaultRuns);
  const int originals = count_option(argc, argv, "--originals", kDefaultOriginals);
  std::string pattern = (fs::temp_directory_path() / "mivora-backup-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("cannot make a temporary folder");
  const fs::path root = pattern;
  const fs::path app_data = root / "app";
  fs::create_directories(app_data / "media");
  save_workspace(app_data, write_originals(app_data / "media", originals));
  std::uintmax_t bytes = fs::file_size(app_data / "workspace.sqlite3");
  for (const auto& entry : fs::directory_iterator(app_data / "media")) bytes += entry.file_size();

  std::vector<double> backups;
  std::vector<double> floors;
  for (int run = 0; run < runs; ++run) {
    backups.push_back(time_backup(app_data, root / "backups"));
    floors.push_back(time_floor(app_data, root / "floor"));
  }
  fs::remove_all(root);
  const double backup_ms = median(backups);
  const double floor_ms = median(floors);
  const double mib = static_cast<double>(bytes) / kMiB;
  mivora::bench::print_machine_load();
  std::printf("workspace: %d materials, %d originals of %zu KiB, %.1f MiB in all\n", kMaterials, originals,
              kOriginalBytes / 1024, mib);
  std::printf("verified backup (copy, verify, flush, publish): %8.1f ms  %7.1f MiB/s (median of %d)\n", backup_ms,
              mib * 1000 / backup_ms, runs);
  std::printf("floor (sqlite3 .backup + cp -r media):          %8.1f ms  %7.1f MiB/s (median of %d)\n", floor_ms,
              mib * 1000 / floor_ms, runs);
  std::printf("ratio of throughputs backup/floor: %.2f  (goal at least %.1f)\n", floor_ms / backup_ms, kGoalRatio);
  return 0;
}
