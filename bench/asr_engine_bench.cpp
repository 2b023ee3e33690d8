// The recognition engine against whisper.cpp's own command-line program
// built from the same sources: the same generated model (tiny, random
// weights), the same 16 kHz mono WAV of espeak-ng speech, the same decoding
// settings (greedy, best of 1, language detection, 3 threads, no flash
// attention). Both sides include loading the model and reading the file.
// The engine should cost at most 1.1 times the program.
//
//   asr_engine_bench WHISPER_CLI [FOLDER]
//
// Works in a fresh folder under FOLDER (default: the system's temporary
// folder), which it removes afterwards. Each side runs kRuns times per
// length, in turns; the best run counts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "voice/asr_engine.h"
#include "tiny_whisper_model.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr double kGoalRatio = 1.1;
constexpr char kSentence[] =
    "Dovanel transcribes this recording on the computer itself, one window of speech after another.";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs a program to its end with its output discarded; its wall time, or
// none when it failed.
std::optional<double> run_program(std::vector<std::string> words) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  ::waitpid(child, &status, 0);
  const double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return seconds;
}

// The sentence spoken, converted to 16 kHz mono and repeated to about
// `seconds` long.
bool make_speech(const fs::path& folder, const fs::path& wav, int seconds) {
  const fs::path spoken = folder / "spoken.wav";
  if (!run_program({"espeak-ng", "-w", spoken.string(), kSentence})) return false;
  return run_program({"sox", spoken.string(), "-r", "16000", "-c", "1", "-b", "16", wav.string(), "repeat", "20",
                      "trim", "0", std::to_string(seconds)})
      .has_value();
}

std::optional<double> engine_once(const fs::path& model, const fs::path& wav) {
  const auto cancel = std::make_shared<std::atomic<bool>>(false);
  const Clock::time_point start = Clock::now();
  auto result = mivora::asr::engine::recognize(model, wav, cancel, {});
  const double seconds = seconds_since(start);
  if (!result) {
    std::cerr << "engine: " << result.error() << "\n";
    return std::nullopt;
  }
  return seconds;
}

std::optional<double> program_once(const std::string& cli, const fs::path& model, const fs::path& wav) {
  return run_program({cli, "-m", model.string(), "-f", wav.string(), "-t", "3", "-l", "auto", "-bs", "1", "-bo", "1",
                      "-nfa", "-mc", "0", "-np"});
}

struct Best {
  std::optional<double> program;
  std::optional<double> engine;
};

// The two sides take turns, so a change in the machine's load between runs
// falls on both alike.
Best best_of_turns(const std::string& cli, const fs::path& model, const fs::path& wav) {
  Best best;
  for (int run = 0; run < kRuns; ++run) {
    const std::optional<double> program = program_once(cli, model, wav);
    const std::optional<double> engine = engine_once(model, wav);
    if (!program || !engine) return {};
    if (!best.program || *program < *best.program) best.program = program;
    if (!best.engine || *engine < *best.engine) best.engine = engine;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: asr_engine_bench WHISPER_CLI [FOLDER]\n";
    return 2;
  }
  const std::string cli = argv[1];
  const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path work = parent / ("mivora-asr-bench-" + std::to_string(::getpid()));
  std::error_code error;
  fs::create_directories(work, error);
  const fs::path model = work / "tiny-model.bin";
  int status = error || !mivora::test::write_tiny_whisper_model(model) ? 1 : 0;
  // One window of speech, and one that takes the engine three chunks.
  for (const int seconds : {20, 60}) {
    if (status != 0) break;
    const fs::path wav = work / ("speech-" + std::to_string(seconds) + ".wav");
    if (!make_speech(work, wav, seconds)) {
      std::cerr << "espeak-ng and sox could not make the speech file\n";
      status = 1;
      break;
    }
    const Best best = best_of_turns(cli, model, wav);
    const std::optional<double> program = best.program;
    const std::optional<double> engine = best.engine;
    if (!program || !engine) {
      std::cerr << "a run failed\n";
      status = 1;
      break;
    }
    mivora::bench::print_machine_load();
    std::printf("%d s of speech, tiny generated model, best of %d runs\n", seconds, kRuns);
    std::printf("whisper-cli:  %7.3f s\n", *program);
    std::printf("engine:       %7.3f s\n", *engine);
    std::printf("ratio engine/whisper-cli: %.2f  (goal at most %.1f)\n", *engine / *program, kGoalRatio);
  }
  fs::remove_all(work, error);
  return status;
}
