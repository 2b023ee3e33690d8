// What every benchmark here repeats: timing a piece of work, the median or
// best of several runs, running the floor's command-line tools, making
// bytes that neither compress nor repeat and printing the machine's load.
// Each benchmark prints its own figures, its floor's, the tool that set the
// floor and their ratio.
#pragma once

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace mivora::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <typename Work>
double time_ms(Work work) {
  const Clock::time_point start = Clock::now();
  work();
  return milliseconds_since(start);
}

// The machine's load as /proc/loadavg gives it (1, 5 and 15 minute
// averages, running/all tasks), printed with every set of figures: a figure
// taken under load is only comparable with its floor taken in the same runs.
inline std::string machine_load() {
  std::ifstream file("/proc/loadavg");
  std::string line;
  if (!std::getline(file, line)) return "unknown";
  return line.substr(0, line.rfind(' '));
}

inline void print_machine_load() { std::cout << "machine load (/proc/loadavg): " << machine_load() << std::endl; }

// The middle sample; `samples` must not be empty.
inline double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The best of `runs` runs of `once`, which answers a figure (or a record
// ordered by `better`) or nothing when a run failed; one failure fails all.
template <typename Once, typename Better>
auto best_of(int runs, Once once, Better better) -> decltype(once()) {
  decltype(once()) best;
  for (int run = 0; run < runs; ++run) {
    auto this_run = once();
    if (!this_run) return this_run;
    if (!best || better(*this_run, *best)) best = std::move(this_run);
  }
  return best;
}

// The fastest and the slowest sample; `samples` must not be empty.
inline std::pair<double, double> spread(const std::vector<double>& samples) {
  const auto [fastest, slowest] = std::minmax_element(samples.begin(), samples.end());
  return {*fastest, *slowest};
}

template <typename Once>
std::optional<double> best_of(int runs, Once once) {
  return best_of(runs, once, [](double a, double b) { return a < b; });
}

// Runs a tool found on the search path and waits for it; true when it exited
// with status 0.
inline bool run_tool(const std::vector<std::string>& words) {
  std::vector<char*> arguments;
  for (const std::string& word : words) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A path as one word of a shell command, whatever it holds.
inline std::string shell_quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// splitmix64: fast, and its bytes do not compress or repeat.
inline std::uint64_t next_random(std::uint64_t& state) {
  constexpr std::uint64_t kIncrement = 0x9E3779B97F4A7C15ULL;
  constexpr std::uint64_t kMultiplierA = 0xBF58476D1CE4E5B9ULL;
  constexpr std::uint64_t kMultiplierB = 0x94D049BB133111EBULL;
  std::uint64_t value = (state += kIncrement);
  value = (value ^ (value >> 30)) * kMultiplierA;
  value = (value ^ (value >> 27)) * kMultiplierB;
  return value ^ (value >> 31);
}

// A file of `bytes` random bytes (a whole number of 1 MiB chunks) behind a
// WAV header, so the media library takes it as a long stream.
inline bool write_random_wav(const std::filesystem::path& path, std::uint64_t bytes, std::uint64_t seed) {
  constexpr std::size_t kChunkBytes = 1'048'576;
  constexpr std::string_view kWavHeader{"RIFF\x24\0\0\0WAVE", 12};
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(kChunkBytes / sizeof(std::uint64_t));
  std::uint64_t state = seed;
  for (std::uint64_t written = 0; written < bytes; written += kChunkBytes) {
    for (std::uint64_t& word : chunk) word = next_random(state);
    if (written == 0) std::copy(kWavHeader.begin(), kWavHeader.end(), reinterpret_cast<char*>(chunk.data()));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(kChunkBytes));
  }
  return static_cast<bool>(out.flush());
}

// Runs `measure` in a fresh folder named after the benchmark under `parent`
// and removes the folder afterwards; answers `measure`'s exit status.
inline int in_work_folder(const std::filesystem::path& parent, const std::string& name,
                          const std::function<int(const std::filesystem::path&)>& measure) {
  const std::filesystem::path work = parent / (name + "-" + std::to_string(::getpid()));
  std::error_code error;
  std::filesystem::create_directories(work, error);
  if (error) {
    std::cerr << "could not create " << work << ": " << error.message() << "\n";
    return 1;
  }
  const int status = measure(work);
  std::filesystem::remove_all(work, error);
  return status;
}

}  // namespace mivora::bench
