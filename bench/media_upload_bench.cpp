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
#include <spawn.h>
#include <sys/wait.h>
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

#include "chunked_upload.h"
#include "media.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kOriginalBytes = 512 * kMiB;
constexpr std::size_t kChunkBytes = 1'048'576;
constexpr int kRuns = 3;
constexpr double kGoalRatio = 0.5;
constexpr std::string_view kWavHeader{"RIFF\x24\0\0\0WAVE", 12};
constexpr std::uint64_t kSplitMixIncrement = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kSplitMixMultiplierA = 0xBF58476D1CE4E5B9ULL;
constexpr std::uint64_t kSplitMixMultiplierB = 0x94D049BB133111EBULL;

std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t value = (state += kSplitMixIncrement);
  value = (value ^ (value >> 30)) * kSplitMixMultiplierA;
  value = (value ^ (value >> 27)) * kSplitMixMultiplierB;
  return value ^ (value >> 31);
}

bool generate_original(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(kChunkBytes / sizeof(std::uint64_t));
  std::uint64_t state = 1;
  for (std::uint64_t written = 0; written < kOriginalBytes; written += kChunkBytes) {
    for (std::uint64_t& word : chunk) word = next_random(state);
    if (written == 0) std::copy(kWavHeader.begin(), kWavHeader.end(), reinterpret_cast<char*>(chunk.data()));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(kChunkBytes));
  }
  return static_cast<bool>(out.flush());
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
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

bool run(std::vector<std::string> words) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<double> cp_once(const fs::path& source, const fs::path& target, bool flush) {
  const Clock::time_point start = Clock::now();
  bool copied = run({"cp", source.string(), target.string()}) && (!flush || run({"sync", target.string()}));
  const double seconds = seconds_since(start);
  fs::remove(target);
  if (!copied) return std::nullopt;
  return seconds;
}

template <typename Once>
std::optional<double> best_of(Once once) {
  std::optional<double> best;
  for (int run = 0; run < kRuns; ++run) {
    std::optional<double> seconds = once();
    if (!seconds) return std::nullopt;
    if (!best || *seconds < *best) best = seconds;
  }
  return best;
}

int measure(const fs::path& work) {
  const fs::path source = work / "original.wav";
  if (!generate_original(source)) {
    std::cerr << "could not write " << source << "\n";
    return 1;
  }
  auto media = mivora::MediaStore::create(work / "media");
  if (!media) return 1;
  std::optional<double> copied = best_of([&] { return cp_once(source, work / "copy.wav", false); });
  std::optional<double> flushed = best_of([&] { return cp_once(source, work / "copy.wav", true); });
  std::optional<double> uploaded = best_of([&] { return upload_once(*media.value(), source); });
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
  const fs::path work = parent / ("mivora-media-upload-bench-" + std::to_string(::getpid()));
  std::error_code error;
  fs::create_directories(work, error);
  if (error) {
    std::cerr << "could not create " << work << ": " << error.message() << "\n";
    return 1;
  }
  const int status = measure(work);
  fs::remove_all(work, error);
  return status;
}
