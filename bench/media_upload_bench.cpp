// A chunked upload of a 512 MiB original (1 MiB chunks as the page sends
// them, hashed as they arrive, flushed and published) against `cp` copying
// the same file, and against `cp` followed by `sync` of the copy, which
// flushes as the upload must: the upload should keep at least half of the
// flushed copy's throughput. Against the bare copy, which leaves its bytes in
// the page cache, the figure is printed for reference.
//
//   media_upload_bench [FOLDER]
//
// Works in a fresh folder under FOLDER (default: the system's temporary
// folder), which it removes afterwards. Each side runs kRuns times; the best
// run counts, since both read the source from the page cache after the first.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "media/chunked_upload.h"
#include "media/media.h"

namespace {

namespace fs = std::filesystem;
using mivora::bench::best_of;
using mivora::bench::Clock;
using mivora::bench::run_tool;
using mivora::bench::seconds_since;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kOriginalBytes = 512 * kMiB;
constexpr std::size_t kChunkBytes = 1'048'576;
constexpr int kRuns = 3;
constexpr double kGoalRatio = 0.5;

double mib_per_second(double seconds) { return static_cast<double>(kOriginalBytes) / kMiB / seconds; }

std::optional<double> upload_once(const mivora::MediaStore& media, const fs::path& source) {
  std::ifstream in(source, std::ios::binary);
  std::vector<std::uint8_t> chunk(kChunkBytes);
  const Clock::time_point start = Clock::now();
  auto id = media.uploads().begin(media, kOriginalBytes);
  if (!id) return std::nullopt;
  for (std::uint64_t sent = 0; sent < kOriginalBytes; sent += kChunkBytes) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(kChunkBytes));
    if (!in || !media.uploads().append(id.value(), chunk)) return std::nullopt;
  }
  auto stored = media.uploads().finish(media, id.value());
  const double seconds = seconds_since(start);
  if (!stored) return std::nullopt;
  fs::remove(media.root() / stored.value().hash);
  return seconds;
}

std::optional<double> cp_once(const fs::path& source, const fs::path& target, bool flush) {
  const Clock::time_point start = Clock::now();
  bool copied = run_tool({"cp", source.string(), target.string()}) && (!flush || run_tool({"sync", target.string()}));
  const double seconds = seconds_since(start);
  fs::remove(target);
  if (!copied) return std::nullopt;
  return seconds;
}

int measure(const fs::path& work) {
  const fs::path source = work / "original.wav";
  if (!mivora::bench::write_random_wav(source, kOriginalBytes, 1)) {
    std::cerr << "could not write " << source << "\n";
    return 1;
  }
  auto media = mivora::MediaStore::create(work / "media");
  if (!media) return 1;
  std::optional<double> copied = best_of(kRuns, [&] { return cp_once(source, work / "copy.wav", false); });
  std::optional<double> flushed = best_of(kRuns, [&] { return cp_once(source, work / "copy.wav", true); });
  std::optional<double> uploaded = best_of(kRuns, [&] { return upload_once(*media.value(), source); });
  if (!copied || !flushed || !uploaded) {
    std::cerr << "a run failed\n";
    return 1;
  }
  std::printf("original: %llu MiB (WAV) in %zu-byte chunks, best of %d runs\n",
              static_cast<unsigned long long>(kOriginalBytes / kMiB), kChunkBytes, kRuns);
  std::printf("cp:                      %8.1f MiB/s  (%.3f s)\n", mib_per_second(*copied), *copied);
  std::printf("cp + sync:               %8.1f MiB/s  (%.3f s)\n", mib_per_second(*flushed), *flushed);
  std::printf("chunked upload (stored): %8.1f MiB/s  (%.3f s)\n", mib_per_second(*uploaded), *uploaded);
  std::printf("ratio upload/(cp + sync): %7.2f  (goal at least %.1f)\n", *flushed / *uploaded, kGoalRatio);
  std::printf("ratio upload/cp:          %7.2f  (for reference)\n", *copied / *uploaded);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  mivora::bench::print_machine_load();
  return mivora::bench::in_work_folder(parent, "mivora-media-upload-bench", measure);
}
