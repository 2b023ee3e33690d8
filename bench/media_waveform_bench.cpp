// The waveform of a one-hour WAV (16 kHz mono, 16-bit) against
// `ffmpeg -f null` decoding the same file: one streaming pass with a fixed
// peak array should cost no more than 1.5 times the bare decode.
//
//   media_waveform_bench [FOLDER]
//
// Works in a fresh folder under FOLDER (default: the system's temporary
// folder), which it removes afterwards. Each side runs kRuns times; the best
// run counts.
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

#include "bench_support.h"
#include "media/waveform.h"

namespace {

namespace fs = std::filesystem;
using mivora::bench::best_of;
using mivora::bench::Clock;
using mivora::bench::seconds_since;

// One hour at 16 kHz is 57,600,000 frames, and at two bytes each the data chunk is 115,200,000
// bytes, which still fits the 32-bit sizes the header stores.
constexpr std::uint32_t kRate = 16'000;
constexpr std::uint32_t kSeconds = 3'600;
constexpr std::uint64_t kFrames = std::uint64_t{kRate} * kSeconds;
constexpr int kRuns = 3;
constexpr double kGoalRatio = 1.5;
constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 12'000.0;
constexpr double kTwoPi = 6.283185307179586;

// Writes `value` little-endian, low byte first, as the WAV header wants; put(out, 16000, 4) writes
// 0x80, 0x3E, 0x00, 0x00.
void put(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int index = 0; index < bytes; ++index) out.put(static_cast<char>((value >> (8 * index)) & 0xFF));
}

// The 44-byte canonical header of 16-bit mono PCM, then the samples; it answers false if any write
// failed.
bool generate_wav(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  const auto data_bytes = static_cast<std::uint32_t>(kFrames * 2);
  out.write("RIFF", 4);
  // The RIFF size counts everything after this field: the 36 remaining header bytes plus the data.
  put(out, 36 + data_bytes, 4);
  out.write("WAVEfmt ", 8);
  // fmt chunk of 16 bytes: format 1 (PCM), one channel, the rate, the byte rate (rate times 2), a
  // block of 2 bytes and 16 bits per sample.
  put(out, 16, 4);
  put(out, 1, 2);
  put(out, 1, 2);
  put(out, kRate, 4);
  put(out, kRate * 2, 4);
  put(out, 2, 2);
  put(out, 16, 2);
  out.write("data", 4);
  put(out, data_bytes, 4);
  // One second is computed once and written kSeconds times; 440 Hz makes exactly 440 whole cycles
  // per second, so the seconds join without a jump in phase.
  std::vector<std::int16_t> second(kRate);
  for (std::uint32_t frame = 0; frame < kRate; ++frame) {
    second[frame] = static_cast<std::int16_t>(kAmplitude * std::sin(kTwoPi * kToneHz * frame / kRate));
  }
  for (std::uint32_t index = 0; index < kSeconds; ++index) {
    out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size() * 2));
  }
  // A failed write sets the stream's failbit, so this single check covers the whole file.
  return static_cast<bool>(out.flush());
}

// The file is opened before the clock starts, so only the decode is timed; a result with no peaks
// counts as a failed run.
std::optional<double> waveform_once(const fs::path& source) {
  auto file = mivora::platform::files::File::open_read_nofollow(source);
  if (!file) return std::nullopt;
  const Clock::time_point start = Clock::now();
  auto waveform = mivora::waveform::decode(file.value());
  const double seconds = seconds_since(start);
  if (!waveform || waveform.value().peaks.empty()) return std::nullopt;
  return seconds;
}

// The time includes ffmpeg's process start as well as the decode itself.
std::optional<double> ffmpeg_once(const fs::path& source) {
  const Clock::time_point start = Clock::now();
  const bool decoded = mivora::bench::run_tool(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", source.string(), "-f", "null", "-"});
  const double seconds = seconds_since(start);
  if (!decoded) return std::nullopt;
  return seconds;
}

int measure(const fs::path& work) {
  const fs::path source = work / "hour.wav";
  if (!generate_wav(source)) return 1;
  std::optional<double> decoded = best_of(kRuns, [&] { return ffmpeg_once(source); });
  std::optional<double> drawn = best_of(kRuns, [&] { return waveform_once(source); });
  if (!decoded || !drawn) {
    std::cerr << "a run failed\n";
    return 1;
  }
  std::printf("one hour of 16 kHz mono 16-bit WAV, best of %d runs\n", kRuns);
  std::printf("ffmpeg -f null:  %7.3f s\n", *decoded);
  std::printf("waveform:        %7.3f s\n", *drawn);
  // The ratio is only printed; the program answers 0 whether or not the goal is met.
  std::printf("ratio waveform/ffmpeg: %.2f  (goal at most %.1f)\n", *drawn / *decoded, kGoalRatio);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  mivora::bench::print_machine_load();
  return mivora::bench::in_work_folder(parent, "mivora-waveform-bench", measure);
}
