// Exporting a workspace with large originals as a project archive against
// the closest honest floor with standard tools: `cp` of the originals into a
// folder, `zip -0` of that folder (stored, with CRC-32, as ours), and `sync`
// of the new file. The export does more on top (SHA-256 of every original
// while copying, a full read-back check with SHA-256 before publishing);
// the ratio says what that costs.
//
//   archive_export_bench [FOLDER]
//
// Works in a fresh folder under FOLDER (default: the system's temporary
// folder), which it removes afterwards. Each side runs kRuns times and the
// best run counts: both read the originals from the page cache after the
// first.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <mivora/json.h>

#include "archive_export.h"
#include "media.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr int kOriginals = 3;
constexpr std::uint64_t kOriginalBytes = 128 * kMiB;
constexpr std::size_t kGenerateChunkBytes = 4 * kMiB;
constexpr int kRuns = 2;
// A WAV header, so the library takes each file as a stream type of up to 1 GiB.
constexpr std::string_view kWavHeader{"RIFF\x24\0\0\0WAVE", 12};
// splitmix64: fast, and the bytes do not compress or repeat.
constexpr std::uint64_t kSplitMixIncrement = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kSplitMixMultiplierA = 0xBF58476D1CE4E5B9ULL;
constexpr std::uint64_t kSplitMixMultiplierB = 0x94D049BB133111EBULL;

std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t value = (state += kSplitMixIncrement);
  value = (value ^ (value >> 30)) * kSplitMixMultiplierA;
  value = (value ^ (value >> 27)) * kSplitMixMultiplierB;
  return value ^ (value >> 31);
}

bool generate_original(const fs::path& path, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(kGenerateChunkBytes / sizeof(std::uint64_t));
  std::uint64_t state = seed;
  for (std::uint64_t written = 0; written < kOriginalBytes; written += kGenerateChunkBytes) {
    for (std::uint64_t& word : chunk) word = next_random(state);
    if (written == 0) std::copy(kWavHeader.begin(), kWavHeader.end(), reinterpret_cast<char*>(chunk.data()));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(kGenerateChunkBytes));
  }
  return static_cast<bool>(out.flush());
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The stored originals, each moved into the library under its hash, and a
// document that refers to all of them.
std::optional<mivora::json::Value> build_workspace(const fs::path& work, const mivora::MediaStore& media) {
  mivora::json::Value document = {{"version", 2}, {"objects", mivora::json::Value::object()}};
  for (int index = 0; index < kOriginals; ++index) {
    const fs::path source = work / ("original-" + std::to_string(index) + ".wav");
    if (!generate_original(source, static_cast<std::uint64_t>(index) + 1)) return std::nullopt;
    auto file = mivora::platform::files::File::open_read_nofollow(source);
    if (!file) return std::nullopt;
    auto stored = media.put_reader(file.value(), kOriginalBytes, std::nullopt);
    if (!stored) return std::nullopt;
    fs::remove(source);
    document["objects"]["m" + std::to_string(index)] = {{"title", "Recording " + std::to_string(index)},
                                                        {"mediaHash", stored.value().hash}};
  }
  return document;
}

std::optional<double> export_once(const fs::path& work, const mivora::json::Value& document,
                                  const mivora::MediaStore& media) {
  const fs::path destination = work / "Workspace.zip";
  const std::atomic<bool> cancel{false};
  const Clock::time_point start = Clock::now();
  auto exported = mivora::archive::export_archive(destination, document, media, std::nullopt, cancel);
  const double seconds = seconds_since(start);
  if (!exported) {
    std::cerr << "export failed: " << exported.error().display_text() << "\n";
    return std::nullopt;
  }
  fs::remove(destination);
  return seconds;
}

std::optional<double> tools_once(const fs::path& work, const fs::path& media_folder) {
  const fs::path staging = work / "staging";
  const fs::path archive = work / "tools.zip";
  const std::string command = "mkdir -p " + quoted(staging) + " && cp " + quoted(media_folder) + "/* " +
                              quoted(staging) + " && cd " + quoted(work) + " && zip -0 -q -X -r " +
                              quoted(archive) + " staging && sync " + quoted(archive);
  const Clock::time_point start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = seconds_since(start);
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  fs::remove(archive, ignored);
  if (status != 0) {
    std::cerr << "cp + zip -0 failed (is zip installed?)\n";
    return std::nullopt;
  }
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
  auto media = mivora::MediaStore::create(work / "media");
  if (!media) {
    std::cerr << "could not create the media folder\n";
    return 1;
  }
  std::optional<mivora::json::Value> document = build_workspace(work, *media.value());
  if (!document) {
    std::cerr << "could not build the workspace in " << work << "\n";
    return 1;
  }
  std::optional<double> tools = best_of([&] { return tools_once(work, media.value()->root()); });
  std::optional<double> exported = best_of([&] { return export_once(work, *document, *media.value()); });
  if (!tools || !exported) return 1;
  const double total_mib = static_cast<double>(kOriginals * kOriginalBytes) / kMiB;
  std::printf("workspace: %d originals of %llu MiB (WAV), best of %d runs, folder %s\n", kOriginals,
              static_cast<unsigned long long>(kOriginalBytes / kMiB), kRuns, work.c_str());
  std::printf("cp + zip -0 + sync:      %8.1f MiB/s  (%.3f s)\n", total_mib / *tools, *tools);
  std::printf("archive export:          %8.1f MiB/s  (%.3f s)\n", total_mib / *exported, *exported);
  std::printf("ratio export/tools time: %8.2f\n", *exported / *tools);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path work = parent / ("mivora-archive-export-bench-" + std::to_string(::getpid()));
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
