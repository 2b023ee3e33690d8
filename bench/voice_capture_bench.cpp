// Recording a voice take through our capture path (the recorder over the
// sound server, its capture thread and its WAV writer) against `parec`
// recording the same source for the same time: the processor time each
// spends per second of audio, and how much of the wall time each captured.
//
//   voice_capture_bench [FOLDER]
//
// Runs a private PulseAudio daemon with a null sink, whose monitor both sides
// record. Each side runs in a process of its own, measured by its resource
// use when it ends; each runs kRuns times and the cheapest run counts. Works
// in a fresh folder under FOLDER (default: the system's temporary folder),
// which it removes afterwards.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/audio_input.h"
#include "voice/voice.h"

namespace {

namespace fs = std::filesystem;
using mivora::bench::Clock;

// Compares the processor cost of recording through the project's voice recorder with parec, both
// capturing the monitor of a null sink on a private PulseAudio daemon that measure starts first
// and kills at the end. ours_once forks a child that records one take for kRecordTime and writes
// three 64-bit figures (audio bytes, channels, rate) into a pipe; the parent reads them and takes
// the child's resource use from wait4. The format from our take is then handed to parec_once, so
// both sides record the same stream shape. Audio seconds come from byte counts at two bytes per
// sample, and each side's runs are reduced by best_of with cheaper as the ordering.
constexpr auto kRecordTime = std::chrono::seconds(5);
constexpr int kRuns = 3;
constexpr auto kServerDeadline = std::chrono::seconds(30);
constexpr auto kServerPoll = std::chrono::milliseconds(100);
constexpr char kSource[] = "vsink.monitor";
constexpr char kTakeId[] = "6b1f0c2e-4d3a-4f5b-9c8d-7e6f5a4b3c2d";
// 2^30 bytes, passed to the recorder's start with the take; a five-second take stays far below it.
constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 30;
// The size of the standard PCM WAV header: read_format reads exactly these bytes, and record_take
// subtracts them from the file size to leave only audio bytes.
constexpr std::size_t kHeaderBytes = 44;
// The latency our capture asks the server for, given to parec too.
constexpr char kLatencyMs[] = "30";
constexpr int kExitFailure = 1;

struct Run {
  double cpu_seconds = 0;
  double audio_seconds = 0;
};

struct Format {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
};

double cpu_seconds(const rusage& usage) {
  // tv_usec is in microseconds, so 1 s plus 250000 us gives 1.25; user and system time are summed.
  auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wall_seconds() { return std::chrono::duration<double>(kRecordTime).count(); }

// posix_spawnp searches PATH and passes environ, so every child inherits the sound server
// variables. Standard output goes to `output`, created or truncated with mode 0600, or to
// /dev/null; standard error is always discarded. Returns nullopt only when posix_spawnp reports an
// error.
std::optional<pid_t> spawn(const std::vector<std::string>& command, const std::optional<fs::path>& output) {
  std::vector<std::string> words = command;
  std::vector<char*> arguments;
  // The copy exists because posix_spawnp takes mutable char pointers and `command` is const.
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string target = output ? output->string() : "/dev/null";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  return child;
}

bool succeeds(const std::vector<std::string>& command) {
  auto child = spawn(command, std::nullopt);
  int status = 0;
  // True only when the child is reaped, exited normally and returned status 0; a killed or failed
  // child counts as false.
  return child && ::waitpid(*child, &status, 0) == *child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The daemon, and the environment every client here and in the children
// uses to reach it and nothing else.
std::optional<pid_t> start_sound_server(const fs::path& runtime) {
  fs::create_directories(runtime);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("HOME", runtime.c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + (runtime / "pulse" / "native").string()).c_str(), 1);
  // -n skips the default configuration, --daemonize=no keeps the daemon a direct child so kill and
  // waitpid reach it, and --exit-idle-time=-1 keeps it alive between runs. The null sink named
  // vsink supplies kSource as its monitor.
  auto daemon = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                       "--use-pid-file=no", "--load=module-native-protocol-unix auth-anonymous=1",
                       "--load=module-null-sink sink_name=vsink"},
                      std::nullopt);
  if (!daemon) return std::nullopt;
  const auto deadline = Clock::now() + kServerDeadline;
  // Polls every kServerPoll until pactl can talk to the daemon; after kServerDeadline the daemon
  // is killed and reaped so no stray process is left.
  while (!succeeds({"pactl", "info"})) {
    if (Clock::now() > deadline) {
      ::kill(*daemon, SIGKILL);
      ::waitpid(*daemon, nullptr, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(kServerPoll);
  }
  return daemon;
}

std::optional<Format> read_format(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  std::array<unsigned char, kHeaderBytes> header{};
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  // Channels are the little-endian 16 bits at bytes 22 and 23, and the sample rate the 32 bits at
  // bytes 24 to 27; bytes 0x80 0xBB 0x00 0x00 give 48000.
  return Format{static_cast<std::uint16_t>(header[22] | (header[23] << 8)),
                static_cast<std::uint32_t>(header[24] | (header[25] << 8) | (header[26] << 16) | (header[27] << 24))};
}

// In the child: one take of kRecordTime; reports the format and the bytes
// of audio on disk through `report`, then discards the take.
[[noreturn]] void record_take(const fs::path& folder, int report) {
  auto recorder = mivora::voice::VoiceRecorder::create(folder / "voice-capture", folder / "voice-input.lock",
                                                       mivora::platform::audio_input::pulse_backend());
  if (!recorder) ::_exit(kExitFailure);
  const auto id = *mivora::voice::TakeId::parse(kTakeId);
  if (!recorder.value()->start(id, std::string(kSource), kSizeLimit, "null")) ::_exit(kExitFailure);
  std::this_thread::sleep_for(kRecordTime);
  const fs::path wav = recorder.value()->folder().wav_path(id);
  std::error_code error;
  const std::uint64_t bytes = fs::file_size(wav, error);
  const std::optional<Format> format = read_format(wav);
  if (error || !format || !recorder.value()->discard(id)) ::_exit(kExitFailure);
  // Three fixed-width figures, so the parent can read the whole report in one read of a known
  // size.
  const std::array<std::uint64_t, 3> figures{bytes - kHeaderBytes, format->channels, format->rate};
  if (::write(report, figures.data(), sizeof(figures)) != static_cast<ssize_t>(sizeof(figures))) ::_exit(kExitFailure);
  ::_exit(0);
}

std::optional<Run> ours_once(const fs::path& folder, Format& format) {
  std::array<int, 2> pipe_ends{};
  if (::pipe(pipe_ends.data()) != 0) return std::nullopt;
  // A separate process, so the usage returned by wait4 covers only the recorder. record_take ends
  // with _exit on every path, so the child never reaches the parent's code below.
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipe_ends[0]);
    record_take(folder, pipe_ends[1]);
  }
  ::close(pipe_ends[1]);
  std::array<std::uint64_t, 3> figures{};
  // One read; anything short of the full report is treated as a failed run below.
  const ssize_t got = ::read(pipe_ends[0], figures.data(), sizeof(figures));
  ::close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      got != static_cast<ssize_t>(sizeof(figures))) {
    return std::nullopt;
  }
  format = {static_cast<std::uint16_t>(figures[1]), static_cast<std::uint32_t>(figures[2])};
  // Two bytes per sample: 2 channels at 48000 Hz give 192000 bytes per second, so 960000 audio
  // bytes count as 5 seconds.
  const double bytes_per_second = 2.0 * format.channels * format.rate;
  return Run{cpu_seconds(usage), static_cast<double>(figures[0]) / bytes_per_second};
}

std::optional<Run> parec_once(const fs::path& folder, const Format& format) {
  const fs::path raw = folder / "parec.raw";
  auto child = spawn({"parec", "-d", kSource, "--raw", "--format=s16le", "--rate=" + std::to_string(format.rate),
                      "--channels=" + std::to_string(format.channels), "--latency-msec=" + std::string(kLatencyMs)},
                     raw);
  if (!child) return std::nullopt;
  std::this_thread::sleep_for(kRecordTime);
  ::kill(*child, SIGINT);
  int status = 0;
  rusage usage{};
  if (::wait4(*child, &status, 0, &usage) != *child) return std::nullopt;
  std::error_code error;
  const std::uint64_t bytes = fs::file_size(raw, error);
  fs::remove(raw, error);
  if (bytes == 0) return std::nullopt;
  return Run{cpu_seconds(usage), static_cast<double>(bytes) / (2.0 * format.channels * format.rate)};
}

bool cheaper(const Run& a, const Run& b) { return a.cpu_seconds < b.cpu_seconds; }

double cpu_ms_per_audio_second(const Run& run) { return run.cpu_seconds * 1000 / run.audio_seconds; }

int measure(const fs::path& work) {
  auto daemon = start_sound_server(work / "runtime");
  if (!daemon) {
    std::cerr << "the private sound server did not start (is pulseaudio installed?)\n";
    return kExitFailure;
  }
  Format format;
  std::optional<Run> ours = mivora::bench::best_of(kRuns, [&] { return ours_once(work, format); }, cheaper);
  // parec runs only after our recorder succeeded, since it needs the format our take reported.
  std::optional<Run> parec = ours ? mivora::bench::best_of(kRuns, [&] { return parec_once(work, format); }, cheaper) : std::nullopt;
  ::kill(*daemon, SIGKILL);
  ::waitpid(*daemon, nullptr, 0);
  if (!ours || !parec) {
    std::cerr << "a run failed\n";
    return kExitFailure;
  }
  std::printf("source: %s, %u Hz, %u channels; %.0f s per run, cheapest of %d runs\n", kSource, format.rate,
              format.channels, wall_seconds(), kRuns);
  std::printf("parec:          %7.2f ms CPU per audio second, %5.2f s of audio captured\n",
              cpu_ms_per_audio_second(*parec), parec->audio_seconds);
  std::printf("voice capture:  %7.2f ms CPU per audio second, %5.2f s of audio captured\n",
              cpu_ms_per_audio_second(*ours), ours->audio_seconds);
  // Above 1 means our capture spends more processor time per audio second than parec.
  std::printf("ratio voice capture/parec (CPU per audio second): %.2f\n",
              cpu_ms_per_audio_second(*ours) / cpu_ms_per_audio_second(*parec));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path parent = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  mivora::bench::print_machine_load();
  return mivora::bench::in_work_folder(parent, "mivora-voice-capture-bench", measure);
}
