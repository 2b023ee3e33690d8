// Importing a large original into the media library (hash and store in one
// pass, flushed to disk) against its one-pass floor: the slower of `openssl
// dgst -sha256` reading the same file and `cp` of it with the copy then
// flushed by fsync (that file alone: a global sync would also wait for
// whatever else the machine has written). The import hashes on one thread
// while it writes on another, so it should take no longer than the slower
// of the two: goal at least 0.95 of the floor's throughput.
//
//   media_import_bench [--mib N] [--rounds N] [FOLDER]
//
// Works in a fresh folder under FOLDER (default: the system's temporary
// folder), which it removes afterwards. Import and floor run in turn, one of
// each a round, so a slow spell of the disk lands on both; the figures are
// the medians over the rounds with their fastest and slowest run. The source
// is read from the page cache after the first round's reads.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "media/media.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using mivora::bench::Clock;
using mivora::bench::median;
using mivora::bench::seconds_since;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kDefaultOriginalMiB = 512;
// The library takes a stream type of up to 1 GiB.
constexpr std::uint64_t kMaxOriginalMiB = 1024;
constexpr int kDefaultRounds = 7;
constexpr int kMaxRounds = 100;
constexpr std::uint64_t kSourceSeed = 1;
constexpr double kGoalRatio = 0.95;
constexpr std::size_t kDigestLineBytes = 512;

struct Options {
  std::uint64_t original_bytes = kDefaultOriginalMiB * kMiB;
  int rounds = kDefaultRounds;
  fs::path parent = fs::temp_directory_path();
};

struct Run {
  double seconds = 0;
  std::string digest;
};

std::optional<Run> import_once(const mivora::MediaStore& media, const fs::path& source, std::uint64_t bytes) {
  auto file = mivora::platform::files::File::open_read_nofollow(source);
  if (!file) return std::nullopt;
  const Clock::time_point start = Clock::now();
  auto stored = media.put_reader(file.value(), bytes, std::nullopt);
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

// fsync of one file, as the import flushes the file it stored.
bool flush_file(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool flushed = ::fsync(descriptor) == 0;
  ::close(descriptor);
  return flushed;
}

// `cp SOURCE COPY`, then the copy flushed; the copy is removed again
// afterwards (untimed).
std::optional<Run> copy_once(const fs::path& source, const fs::path& copy) {
  const Clock::time_point start = Clock::now();
  const bool copied = mivora::bench::run_tool({"cp", source.string(), copy.string()}) && flush_file(copy);
  const double seconds = seconds_since(start);
  std::error_code error;
  fs::remove(copy, error);
  if (!copied) return std::nullopt;
  return Run{seconds, {}};
}

struct Samples {
  std::vector<double> import_seconds;
  std::vector<double> digest_seconds;
  std::vector<double> copy_seconds;
  std::vector<double> floor_seconds;
  std::vector<double> ratios;
};

double mib_per_second(std::uint64_t bytes, double seconds) {
  return static_cast<double>(bytes) / kMiB / seconds;
}

// A side's throughput: the median, then the slowest and fastest run.
void print_side(const char* label, std::uint64_t bytes, const std::vector<double>& seconds) {
  const auto [fastest, slowest] = mivora::bench::spread(seconds);
  std::printf("%-28s %8.1f MiB/s  (%.1f-%.1f; median %.3f s)\n", label, mib_per_second(bytes, median(seconds)),
              mib_per_second(bytes, slowest), mib_per_second(bytes, fastest), median(seconds));
}

void print(const Options& options, const fs::path& work, const Samples& samples) {
  const std::uint64_t bytes = options.original_bytes;
  std::printf("original: %llu MiB (WAV), %d rounds, import and floor in turn, folder %s\n",
              static_cast<unsigned long long>(bytes / kMiB), options.rounds, work.c_str());
  std::printf("throughput: median (slowest-fastest run)\n");
  print_side("openssl dgst -sha256:", bytes, samples.digest_seconds);
  print_side("cp + fsync of the copy:", bytes, samples.copy_seconds);
  print_side("floor (slower of the two):", bytes, samples.floor_seconds);
  print_side("media import (stored):", bytes, samples.import_seconds);
  const double ratio = median(samples.floor_seconds) / median(samples.import_seconds);
  const auto [lowest, highest] = mivora::bench::spread(samples.ratios);
  std::printf("ratio import/floor throughput: %.2f (rounds %.2f-%.2f)  (goal at least %.2f: %s)\n", ratio, lowest,
              highest, kGoalRatio, ratio >= kGoalRatio ? "met" : "NOT met");
}

int measure(const Options& options, const fs::path& work) {
  const fs::path source = work / "original.wav";
  if (!mivora::bench::write_random_wav(source, options.original_bytes, kSourceSeed)) {
    std::cerr << "could not write " << source << "\n";
    return 1;
  }
  auto media = mivora::MediaStore::create(work / "media");
  if (!media) {
    std::cerr << "could not create the media folder: " << media.error().debug_text() << "\n";
    return 1;
  }
  mivora::bench::print_machine_load();
  Samples samples;
  for (int round = 0; round < options.rounds; ++round) {
    std::optional<Run> imported = import_once(*media.value(), source, options.original_bytes);
    std::optional<Run> digest_only = openssl_once(source);
    std::optional<Run> copied = copy_once(source, work / "copy.wav");
    if (!digest_only || !copied || !imported) {
      std::cerr << "a run failed in round " << round + 1 << "\n";
      return 1;
    }
    if (imported->digest != digest_only->digest) {
      std::cerr << "the digests differ: import " << imported->digest << ", openssl " << digest_only->digest << "\n";
      return 1;
    }
    const double floor_seconds = std::max(digest_only->seconds, copied->seconds);
    samples.import_seconds.push_back(imported->seconds);
    samples.digest_seconds.push_back(digest_only->seconds);
    samples.copy_seconds.push_back(copied->seconds);
    samples.floor_seconds.push_back(floor_seconds);
    samples.ratios.push_back(floor_seconds / imported->seconds);
  }
  print(options, work, samples);
  std::printf("digests agree: yes\n");
  mivora::bench::print_machine_load();
  return 0;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  bool folder_named = false;
  for (int index = 1; index < argc; ++index) {
    const std::string word = argv[index];
    if ((word == "--mib" || word == "--rounds") && index + 1 < argc) {
      char* end = nullptr;
      const long number = std::strtol(argv[++index], &end, 10);
      const long most = word == "--mib" ? static_cast<long>(kMaxOriginalMiB) : kMaxRounds;
      if (*end != '\0' || number < 1 || number > most) return std::nullopt;
      if (word == "--mib") options.original_bytes = static_cast<std::uint64_t>(number) * kMiB;
      if (word == "--rounds") options.rounds = static_cast<int>(number);
    } else if (word.rfind("--", 0) != 0 && !folder_named) {
      options.parent = word;
      folder_named = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: media_import_bench [--mib N (1-%llu)] [--rounds N (1-%d)] [FOLDER]\n",
                 static_cast<unsigned long long>(kMaxOriginalMiB), kMaxRounds);
    return 2;
  }
  return mivora::bench::in_work_folder(options->parent, "mivora-media-import-bench",
                                       [&](const fs::path& work) { return measure(*options, work); });
}
