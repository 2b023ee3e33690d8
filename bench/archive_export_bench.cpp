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

#include "archive/archive_export.h"
#include "bench_support.h"
#include "media/media.h"

namespace {

namespace fs = std::filesystem;
using mivora::bench::best_of;
using mivora::bench::Clock;
using mivora::bench::next_random;
using mivora::bench::seconds_since;
using mivora::bench::shell_quoted;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr int kOriginals = 3;
constexpr std::uint64_t kOriginalBytes = 128 * kMiB;
constexpr int kRuns = 2;

// The stored originals, each moved into the library under its hash, and a
// document that refers to all of them.
std::optional<mivora::json::Value> build_workspace(const fs::path& work, const mivora::MediaStore& media) {
  mivora::json::Value document = {{"version", 2}, {"objects", mivora::json::Value::object()}};
  for (int index = 0; index < kOriginals; ++index) {
    const fs::path source = work / ("original-" + std::to_string(index) + ".wav");
    if (!mivora::bench::write_random_wav(source, kOriginalBytes, static_cast<std::uint64_t>(index) + 1)) return std::nullopt;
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
  const std::string command = "mkdir -p " + shell_quoted(staging) + " && cp " + shell_quoted(media_folder) + "/* " +
                              shell_quoted(staging) + " && cd " + shell_quoted(work) + " && zip -0 -q -X -r " +
                              shell_quoted(archive) + " staging && sync " + shell_quoted(archive);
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
  std::optional<double> tools = best_of(kRuns, [&] { return tools_once(work, media.value()->root()); });
  std::optional<double> exported = best_of(kRuns, [&] { return export_once(work, *document, *media.value()); });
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
  mivora::bench::print_machine_load();
  return mivora::bench::in_work_folder(parent, "mivora-archive-export-bench", measure);
}
