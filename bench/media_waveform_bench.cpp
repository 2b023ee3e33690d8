// The waveform of a one-hour WAV (16 kHz mono, 16-bit) against
// `ffmpeg -f null` decoding the same file: one streaming pass with a fixed
// peak array should cost no more than 1.5 times the bare decode.
//
//   media_waveform_bench [FOLDER]
//
// Works in a fresh folder under FOLDER (default: the system's temporary
// folder), which it removes afterwards. Each side runs kRuns times; the best
// run counts.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "waveform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 16'000;
constexpr std::uint32_t kSeconds = 3'600;
constexpr std::uint64_t kFrames = std::uint64_t{kRate} * kSeconds;
constexpr int kRuns = 3;
constexpr double kGoalRatio = 1.5;
constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 12'000.0;
constexpr double kTwoPi = 6.283185307179586;

void put(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int index = 0; index < bytes; ++index) out.put(static_cast<char>((value >> (8 * index)) & 0xFF));
}

bool generate_wav(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  const auto data_bytes = static_cast<std::uint32_t>(kFrames * 2);
  out.write("RIFF", 4);
  put(out, 36 + data_bytes, 4);
  out.write("WAVEfmt ", 8);
  put(out, 16, 4);
  put(out, 1, 2);
  put(out, 1, 2);
  put(out, kRate, 4);
  put(out, kRate * 2, 4);
  put(out, 2, 2);
  put(out, 16, 2);
  out.write("data", 4);
  put(out, data_bytes, 4);
  std::vector<std::int16_t> second(kRate);
  for (std::uint32_t frame = 0; frame < kRate; ++frame) {
    second[frame] = static_cast<std::int16_t>(kAmplitude * std::sin(kTwoPi * kToneHz * frame / kRate));
  }
  for (std::uint32_t index = 0; index < kSeconds; ++index) {
    out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size() * 2));
  }
  return static_cast<bool>(out.flush());
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::optional<double> waveform_once(const fs::path& source) {
  auto file = mivora::platform::files::File::open_read_nofollow(source);
  if (!file) return std::nullopt;
  const Clock::time_point start = Clock::now();
  auto waveform = mivora::waveform::decode(file.value());
  const double seconds = seconds_since(start);
  if (!waveform || waveform.value().peaks.empty()) return std::nullopt;
  return seconds;
}

std::optional<double> ffmpeg_once(const fs::path& source) {
  std::vector<std::string> words = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                    "-i", source.string(), "-f", "null", "-"};
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, arguments.data(), environ) != 0) return std::nullopt;
  int status = 0;
  ::waitpid(child, &status, 0);
  const double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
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

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const fs::path work = parent / ("mivora-waveform-bench-" + std::to_string(::getpid()));
  std::error_code error;
  fs::create_directories(work, error);
  const fs::path source = work / "hour.wav";
  int status = 1;
  if (!error && generate_wav(source)) {
    std::optional<double> decoded = best_of([&] { return ffmpeg_once(source); });
    std::optional<double> drawn = best_of([&] { return waveform_once(source); });
    if (decoded && drawn) {
      std::printf("one hour of 16 kHz mono 16-bit WAV, best of %d runs\n", kRuns);
      std::printf("ffmpeg -f null:  %7.3f s\n", *decoded);
      std::printf("waveform:        %7.3f s\n", *drawn);
      std::printf("ratio waveform/ffmpeg: %.2f  (goal at most %.1f)\n", *drawn / *decoded, kGoalRatio);
      status = 0;
    } else {
      std::cerr << "a run failed\n";
    }
  }
  fs::remove_all(work, error);
  return status;
}
