// Importing a large original into the media library (hash and store in one
// pass, flushed to disk) against its one-pass floor: the slower of `openssl
// dgst -sha256` reading the same file and `cp` of it followed by `sync`.
// The import hashes on one thread while it writes on another, so it should
// take no longer than the slower of the two: goal at least 0.95 of the
// floor's throughput.
//
//   media_import_bench [FOLDER]
//
// Works in a fresh folder under FOLDER (default: the system's temporary
// folder), which it removes afterwards. Each side runs kRuns times; the best
// run counts, since all read the source from the page cache after the first.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "media/media.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kOriginalBytes = 512 * kMiB;
constexpr std::size_t kGenerateChunkBytes = 4 * kMiB;
constexpr int kRuns = 3;
constexpr double kGoalRatio = 0.95;
constexpr std::size_t kDigestLineBytes = 512;
// A WAV header, so the library takes the file as a stream type of up to 1 GiB.
constexpr std::string_view kWavHeader{"RIFF\x24\0\0\0WAVE", 12};
// splitmix64: fast, and the bytes do not compress or repeat.
constexpr std::uint64_t kSplitMixIncrement = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kSplitMixMultiplierA = 0xBF58476D1CE4E5B9ULL;
constexpr std::uint64_t kSplitMixMultiplierB = 0x94D049BB133111EBULL;
constexpr int kSplitMixShiftA = 30;
constexpr int kSplitMixShiftB = 27;
constexpr int kSplitMixShiftC = 31;

std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t value = (state += kSplitMixIncrement);
  value = (value ^ (value >> kSplitMixShiftA)) * kSplitMixMultiplierA;
  value = (value ^ (value >> kSplitMixShiftB)) * kSplitMixMultiplierB;
  return value ^ (value >> kSplitMixShiftC);
}

bool generate_original(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(kGenerateChunkBytes / sizeof(std::uint64_t));
  std::uint64_t state = 1;
  for (std::uint64_t written = 0; written < kOriginalBytes; written += kGenerateChunkBytes) {
    for (std::uint64_t& word : chunk) word = next_random(state);
    if (written == 0) std::copy(kWavHeader.begin(), kWavHeader.end(), reinterpret_cast<char*>(chunk.data()));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(kGenerateChunkBytes));
  }
  return static_cast<bool>(out.flush());
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double mib_per_second(double seconds) { return static_cast<double>(kOriginalBytes) / kMiB / seconds; }

struct Run {
  double seconds = 0;
  std::string digest;
};

std::optional<Run> import_once(const mivora::MediaStore& media, const fs::path& source) {
  auto file = mivora::platform::files::File::open_read_nofollow(source);
  if (!file) return std::nullopt;
  const Clock::time_point start = Clock::now();
  auto stored = media.put_reader(file.value(), kOriginalBytes, std::nullopt);
  const double seconds = seconds_since(start);
  if (!stored) {
    std::cerr << "import failed: " << stored.error().debug_text() << "\n";
    return std::nullopt;
  }
  fs::remove(media.root() / stored.value().hash);
  return Run{seconds, stored.value().hash};
}

// Runs `openssl dgst -sha256 -r FILE` and reads the digest it prints first.
std::optional<Run> openssl_once(const fs::path& source) {
  std::array<int, 2> pipe_ends{};
  if (::pipe(pipe_ends.data()) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::string program = "openssl";
  std::string command = "dgst";
  std::string algorithm = "-sha256";
  std::string plain_output = "-r";
  std::string path = source.string();
  std::array<char*, 6> arguments = {program.data(), command.data(), algorithm.data(),
                                    plain_output.data(), path.data(), nullptr};
  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  int spawned = posix_spawnp(&child, "openssl", &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return std::nullopt;
  }
  std::array<char, kDigestLineBytes> line{};
  ssize_t count = ::read(pipe_ends[0], line.data(), line.size() - 1);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const double seconds = seconds_since(start);
  if (count <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::string digest(line.data(), static_cast<std::size_t>(count));
  return Run{seconds, digest.substr(0, digest.find(' '))};
}

// `cp SOURCE COPY && sync`, the copy removed again afterwards (untimed).
std::optional<Run> copy_once(const fs::path& source, const fs::path& copy) {
  const std::string command = "cp '" + source.string() + "' '" + copy.string() + "' && sync";
  const Clock::time_point start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = seconds_since(start);
  std::error_code error;
  fs::remove(copy, error);
  if (status != 0) return std::nullopt;
  return Run{seconds, {}};
}

template <typename Once>
std::optional<Run> best_of(Once once) {
  std::optional<Run> best;
  for (int run = 0; run < kRuns; ++run) {
    std::optional<Run> this_run = once();
    if (!this_run) return std::nullopt;
    if (!best || this_run->seconds < best->seconds) best = this_run;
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
  if (!media) {
    std::cerr << "could not create the media folder: " << media.error().debug_text() << "\n";
    return 1;
  }
  std::optional<Run> digest_only = best_of([&] { return openssl_once(source); });
  std::optional<Run> copied = best_of([&] { return copy_once(source, work / "copy.wav"); });
  std::optional<Run> imported = best_of([&] { return import_once(*media.value(), source); });
  if (!digest_only || !copied || !imported) {
    std::cerr << "a run failed\n";
    return 1;
  }
  const double floor_seconds = std::max(digest_only->seconds, copied->seconds);
  const double ratio = floor_seconds / imported->seconds;
  std::printf("original: %llu MiB (WAV), best of %d runs, folder %s\n",
              static_cast<unsigned long long>(kOriginalBytes / kMiB), kRuns, work.c_str());
  std::printf("openssl dgst -sha256:  %8.1f MiB/s  (%.3f s)\n", mib_per_second(digest_only->seconds),
              digest_only->seconds);
  std::printf("cp + sync:             %8.1f MiB/s  (%.3f s)\n", mib_per_second(copied->seconds),
              copied->seconds);
  std::printf("media import (stored): %8.1f MiB/s  (%.3f s)\n", mib_per_second(imported->seconds),
              imported->seconds);
  std::printf("ratio import/floor (the slower of the two): %.2f  (goal at least %.2f: %s)\n", ratio,
              kGoalRatio, ratio >= kGoalRatio ? "met" : "NOT met");
  std::printf("digests agree:         %s\n", imported->digest == digest_only->digest ? "yes" : "NO");
  return imported->digest == digest_only->digest ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path work = parent / ("mivora-media-import-bench-" + std::to_string(::getpid()));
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
