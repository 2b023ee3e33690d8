// Times two programs from launch to the moment their window was drawn as it
// then stayed, cold each time, in turn, and prints how the first compares
// with the second (the floor: a bare web view window on a static page).
//
//   startup_bench [--runs N] [--materials N] [--connections N] [--verbose] PROGRAM BASELINE
//
// With --materials, every run of the program finds a stored workspace of that
// many note materials on one board (made once, before the first run, and
// copied into each run's fresh data folder before its clock starts); the
// baseline's page stays the same, so the memory ratio shows what the page
// holds for a workspace of that size. --connections joins that many pairs of
// its cards, each standing for a stored relationship, so that a board of many
// cards and few connections shows what drawing connections costs.
//
// With MIVORA_BENCH_SETTLED_WINDOW=1 in its environment, each program must
// print the line "window-settled MS" on standard output once its page is
// drawn and has stayed unchanged for a quiet spell of frames, MS being the
// milliseconds since its last change; the clock stops that long before the
// line arrives, so the quiet spell itself is not counted. Stopping at the
// page's first frames instead would miss the seconds in which the page
// still loads its workspace and lays it out.
//
// At that moment it also reads the resident memory of the program's web
// process (WebKit's page process, where the page's script and its heap live),
// so the memory an empty workspace's page holds compares with a bare page's.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context.h"
#include "bench_support.h"
#include "generated_workspace.h"
#include "platform/page_scripts.h"
#include "store/storage.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 10;
constexpr int kMaxRuns = 1000;
constexpr long kMaxMaterials = 1'000'000;
// Bounds a window that never settles; a large workspace on a busy machine takes tens of seconds.
constexpr int kSettledTimeoutMs = 180000;
constexpr int kPollSliceMs = 50;
constexpr double kGoalRatio = 1.30;
constexpr int kExecFailedExitCode = 127;
constexpr int kUsageExitCode = 2;
constexpr int kRunsFailedExitCode = 1;
constexpr std::size_t kReadChunkBytes = 4096;
constexpr std::string_view kSettledLinePrefix = "window-settled ";
constexpr char kTempRootTemplate[] = "/tmp/mivora-startup-bench-XXXXXX";
// The kernel keeps 15 characters of a process name: "WebKitWebProcess" reads so.
constexpr std::string_view kWebProcessName = "WebKitWebProces";
constexpr double kKibPerMib = 1024.0;

volatile std::sig_atomic_t g_interrupted = 0;

void on_interrupt(int) { g_interrupted = 1; }

struct Options {
  int runs = kDefaultRuns;
  int materials = 0;
  int connections = 0;
  bool verbose = false;
  std::string program_path;
  std::string baseline_path;
};

struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
};

struct Subject {
  std::string label;
  std::string path;
  std::vector<double> startup_ms;
  std::vector<double> web_process_mib;
  std::vector<std::string> failures;
  // Copied into each run's data folder before it starts; none for the baseline.
  std::filesystem::path workspace_seed;
};

// Either the time to the settled window, or why there was none.
struct RunResult {
  std::optional<double> startup_ms;
  std::string failure;
  std::optional<double> web_process_mib;
};

RunResult failed(std::string why) { return {std::nullopt, std::move(why), std::nullopt}; }

ParsedOptions parse_options(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--runs") {
      if (i + 1 >= argc) return {std::nullopt, "--runs needs a number"};
      char* end = nullptr;
      const long runs = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || runs < 1 || runs > kMaxRuns) {
        return {std::nullopt, "--runs must be a whole number from 1 to " + std::to_string(kMaxRuns)};
      }
      options.runs = static_cast<int>(runs);
    } else if (arg == "--materials") {
      if (i + 1 >= argc) return {std::nullopt, "--materials needs a number"};
      char* end = nullptr;
      const long materials = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || materials < 0 || materials > kMaxMaterials) {
        return {std::nullopt, "--materials must be a whole number from 0 to " + std::to_string(kMaxMaterials)};
      }
      options.materials = static_cast<int>(materials);
    } else if (arg == "--connections") {
      if (i + 1 >= argc) return {std::nullopt, "--connections needs a number"};
      char* end = nullptr;
      const long connections = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || connections < 0 || connections > kMaxMaterials / 2) {
        return {std::nullopt, "--connections must be a whole number from 0 to " + std::to_string(kMaxMaterials / 2)};
      }
      options.connections = static_cast<int>(connections);
    } else if (arg.rfind("--", 0) == 0) {
      return {std::nullopt, "unknown option " + arg};
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return {std::nullopt, "expected PROGRAM and BASELINE"};
  if (options.connections * 2L > options.materials) {
    return {std::nullopt, "--connections joins pairs of cards: at most half of --materials"};
  }
  options.program_path = positional[0];
  options.baseline_path = positional[1];
  for (const std::string& path : positional) {
    if (access(path.c_str(), X_OK) != 0) return {std::nullopt, path + " is not an executable file"};
  }
  return {options, ""};
}

// Fresh home, data and cache folders so that no run finds what an earlier one left.
struct ColdFolders {
  std::filesystem::path root;
  std::string error;
};

ColdFolders make_cold_folders() {
  std::string root_template = kTempRootTemplate;
  if (mkdtemp(root_template.data()) == nullptr) {
    return {{}, std::string("cannot create a temporary folder: ") + std::strerror(errno)};
  }
  const std::filesystem::path root = root_template;
  std::error_code error;
  for (const char* name : {"home", "data", "cache"}) {
    std::filesystem::create_directory(root / name, error);
    if (error) {
      std::filesystem::remove_all(root, error);
      return {{}, "cannot create " + (root / name).string()};
    }
  }
  return {root, ""};
}

// The program's database file in its data folder, as it opens it.
constexpr char kWorkspaceDatabaseName[] = "workspace.sqlite3";

// The members the window adds to every document it saves, so that the seed
// is what a workspace that was opened before looks like in the store: a
// library identity, and the board's camera, trail and screen as it shows them.
mivora::json::Value as_saved_by_the_window(mivora::json::Value document) {
  document["libraryId"] = "generated-library";
  document["boardViews"] = {{"root", {{"x", 0}, {"y", 0}, {"zoom", 1}}}};
  document["boardTrail"] = mivora::json::Value::array({"root"});
  document["lastScreen"] = "board";
  return document;
}

// The document with cards 2i and 2i + 1 joined for each i below `count`, each
// connection standing for its own relationship, as the page links them, so
// that opening it changes nothing that would be saved back.
mivora::json::Value with_connections(mivora::json::Value document, int count) {
  mivora::json::Value edges = mivora::json::Value::array();
  mivora::json::Value relationships = mivora::json::Value::object();
  for (int index = 0; index < count; ++index) {
    const std::string number = std::to_string(index);
    const std::string relationship_id = "relation-" + number;
    const std::string from = std::to_string(2 * index);
    const std::string to = std::to_string(2 * index + 1);
    edges.push_back({{"id", "connection-" + number},
                     {"from", "card-" + from},
                     {"to", "card-" + to},
                     {"label", ""},
                     {"relationshipId", relationship_id}});
    relationships[relationship_id] = {
        {"id", relationship_id}, {"from", "material-" + from}, {"to", "material-" + to}, {"type", "supports"}};
  }
  document["edges"] = std::move(edges);
  if (count > 0) document["relationships"] = std::move(relationships);
  return document;
}

// A folder holding a workspace of `materials` generated materials joined by
// `connections` connections, stored by the program's own store as a user's
// saves would leave it.
ColdFolders make_workspace_seed(int materials, int connections) {
  std::string root_template = kTempRootTemplate;
  if (mkdtemp(root_template.data()) == nullptr) {
    return {{}, std::string("cannot create a temporary folder: ") + std::strerror(errno)};
  }
  const std::filesystem::path root = root_template;
  auto opened = mivora::Store::open((root / kWorkspaceDatabaseName).string());
  if (!opened) return {root, "cannot create the workspace: " + opened.error().debug_text()};
  auto saved = opened.value()->save_document(
      0, as_saved_by_the_window(with_connections(mivora::bench::generated_workspace(materials), connections)),
                                             mivora::SaveKind::Local);
  if (!saved) return {root, "cannot store the generated workspace: " + saved.error().debug_text()};
  return {root, ""};
}

// Puts the seed's files where the program looks for its workspace under `data`.
std::string place_workspace_seed(const std::filesystem::path& seed, const std::filesystem::path& data) {
  const std::filesystem::path folder = data / std::string(mivora::kIdentifier);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 error);
  }
  if (!error) std::filesystem::copy(seed, folder, std::filesystem::copy_options::recursive, error);
  return error ? "cannot copy the workspace into " + folder.string() + ": " + error.message() : "";
}

std::vector<std::string> child_environment(const std::filesystem::path& root) {
  const std::vector<std::pair<std::string, std::string>> overrides = {
      {"MIVORA_BENCH_SETTLED_WINDOW", "1"},
      {"HOME", (root / "home").string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_CACHE_HOME", (root / "cache").string()},
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const bool overridden = std::any_of(overrides.begin(), overrides.end(), [&](const auto& pair) {
      return variable.rfind(pair.first + "=", 0) == 0;
    });
    if (!overridden) environment.push_back(variable);
  }
  for (const auto& [name, value] : overrides) environment.push_back(name + "=" + value);
  return environment;
}

std::vector<char*> as_pointer_array(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The milliseconds a "window-settled MS" line of `output` reports, once a
// whole such line arrived.
std::optional<double> settled_quiet_ms(const std::string& output) {
  std::size_t line_start = 0;
  for (std::size_t newline = output.find('\n'); newline != std::string::npos;
       newline = output.find('\n', line_start)) {
    const std::string line = output.substr(line_start, newline - line_start);
    line_start = newline + 1;
    if (line.rfind(kSettledLinePrefix, 0) != 0) continue;
    char* end = nullptr;
    const double quiet_ms = std::strtod(line.c_str() + kSettledLinePrefix.size(), &end);
    if (*end == '\0' && quiet_ms >= 0) return quiet_ms;
  }
  return std::nullopt;
}

std::string describe_exit(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "stopped";
}

// Reads the child's output until the window-settled line, a deadline, or its
// end; answers the time from `started` to the window's last change.
RunResult wait_for_settled_window(int output_fd, pid_t child, Clock::time_point started) {
  const auto deadline = started + std::chrono::milliseconds(kSettledTimeoutMs);
  std::string output;
  char chunk[kReadChunkBytes];
  bool output_closed = false;
  while (Clock::now() < deadline) {
    if (g_interrupted) return failed("interrupted");
    // Once the output is closed, poll on no descriptor only paces the wait for the exit status.
    pollfd readable = {output_closed ? -1 : output_fd, POLLIN, 0};
    const int ready = poll(&readable, 1, kPollSliceMs);
    if (ready > 0) {
      const ssize_t count = read(output_fd, chunk, sizeof chunk);
      if (count > 0) {
        output.append(chunk, static_cast<std::size_t>(count));
        if (const std::optional<double> quiet_ms = settled_quiet_ms(output)) {
          return {elapsed_ms(started) - *quiet_ms, "", std::nullopt};
        }
        continue;
      }
      if (count == 0) output_closed = true;
      if (count < 0 && errno != EINTR) {
        return failed(std::string("read failed: ") + std::strerror(errno));
      }
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      return failed(describe_exit(status) + " before its window settled");
    }
  }
  const std::string waited = std::to_string(kSettledTimeoutMs) + " ms";
  if (output_closed) return failed("closed its output and did not exit within " + waited);
  return failed("no settled window within " + waited);
}

std::string first_line_of(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::string line;
  std::getline(stream, line);
  return line;
}

// The parent of each process now running, from /proc/PID/stat (the field
// after the state, which follows the parenthesised name).
std::map<pid_t, pid_t> parents_of_processes() {
  std::map<pid_t, pid_t> parents;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = first_line_of(entry.path() / "stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) == 2) {
      parents[static_cast<pid_t>(std::stol(name))] = static_cast<pid_t>(parent);
    }
  }
  return parents;
}

bool descends_from(pid_t process, pid_t ancestor, const std::map<pid_t, pid_t>& parents) {
  for (auto found = parents.find(process); found != parents.end(); found = parents.find(found->second)) {
    if (found->second == ancestor) return true;
    if (found->second <= 1) return false;
  }
  return false;
}

// VmRSS of /proc/PID/status, in KiB.
std::optional<double> resident_kib(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr);
  }
  return std::nullopt;
}

// The resident memory of the web processes `program` started, in MiB.
std::optional<double> web_process_mib(pid_t program) {
  const std::map<pid_t, pid_t> parents = parents_of_processes();
  double total_kib = 0;
  bool found_any = false;
  for (const auto& [process, parent] : parents) {
    if (!descends_from(process, program, parents)) continue;
    if (first_line_of("/proc/" + std::to_string(process) + "/comm") != kWebProcessName) continue;
    if (const std::optional<double> kib = resident_kib(process)) {
      total_kib += *kib;
      found_any = true;
    }
  }
  if (!found_any) return std::nullopt;
  return total_kib / kKibPerMib;
}

// WebKit's web and network processes are the program's children and share its
// process group; as a child subreaper this process inherits them when the
// program dies, so waiting on the group returns only once they are all gone.
void kill_and_reap_group(pid_t group) {
  kill(-group, SIGKILL);
  int status = 0;
  while (waitpid(-group, &status, 0) > 0 || errno == EINTR) {
  }
}

RunResult run_once(const std::string& path, const std::filesystem::path& workspace_seed, bool verbose) {
  const ColdFolders folders = make_cold_folders();
  if (!folders.error.empty()) return failed(folders.error);
  if (!workspace_seed.empty()) {
    const std::string seed_error = place_workspace_seed(workspace_seed, folders.root / "data");
    if (!seed_error.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folders.root, ignored);
      return failed(seed_error);
    }
  }
  std::vector<std::string> environment = child_environment(folders.root);
  std::vector<char*> environment_pointers = as_pointer_array(environment);
  std::vector<std::string> arguments = {path};
  std::vector<char*> argument_pointers = as_pointer_array(arguments);

  int output_pipe[2];
  if (pipe2(output_pipe, O_CLOEXEC) != 0) {
    std::error_code ignored;
    std::filesystem::remove_all(folders.root, ignored);
    return failed(std::string("pipe failed: ") + std::strerror(errno));
  }
  const int null_fd = verbose ? -1 : open("/dev/null", O_WRONLY | O_CLOEXEC);

  const Clock::time_point started = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    dup2(output_pipe[1], STDOUT_FILENO);
    if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    execve(path.c_str(), argument_pointers.data(), environment_pointers.data());
    _exit(kExecFailedExitCode);
  }
  close(output_pipe[1]);
  if (null_fd >= 0) close(null_fd);

  RunResult result;
  if (child < 0) {
    result = failed(std::string("fork failed: ") + std::strerror(errno));
  } else {
    setpgid(child, child);
    result = wait_for_settled_window(output_pipe[0], child, started);
    if (result.startup_ms) result.web_process_mib = web_process_mib(child);
    kill_and_reap_group(child);
  }
  close(output_pipe[0]);
  std::error_code ignored;
  std::filesystem::remove_all(folders.root, ignored);
  return result;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

void print_spread(const std::vector<double>& values, const char* unit) {
  if (values.empty()) return;
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  std::printf("  min %.1f %s  median %.1f %s  max %.1f %s", *lowest, unit, median_of(values), unit,
              *highest, unit);
}

void print_subject(const Subject& subject, int runs) {
  std::printf("%-9s %s\n", subject.label.c_str(), subject.path.c_str());
  std::printf("  runs %zu/%d", subject.startup_ms.size(), runs);
  print_spread(subject.startup_ms, "ms");
  std::printf("\n  web process resident memory, settled (%zu reads):", subject.web_process_mib.size());
  print_spread(subject.web_process_mib, "MiB");
  std::printf("\n");
  for (const std::string& failure : subject.failures) std::printf("  failed: %s\n", failure.c_str());
}

void run_round(int round, Subject& subject, bool verbose) {
  const RunResult result = run_once(subject.path, subject.workspace_seed, verbose);
  if (result.startup_ms) {
    subject.startup_ms.push_back(*result.startup_ms);
    if (result.web_process_mib) subject.web_process_mib.push_back(*result.web_process_mib);
    if (verbose) std::fprintf(stderr, "round %d %s: %.1f ms\n", round, subject.label.c_str(),
                              *result.startup_ms);
  } else {
    subject.failures.push_back("round " + std::to_string(round) + ": " + result.failure);
    if (verbose) std::fprintf(stderr, "round %d %s: failed: %s\n", round, subject.label.c_str(),
                              result.failure.c_str());
  }
}

void install_interrupt_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = parse_options(argc, argv);
  if (!parsed.options) {
    std::fprintf(stderr, "startup_bench: %s\nusage: startup_bench [--runs N] [--materials N] [--connections N] [--verbose] PROGRAM "
                 "BASELINE\n",
                 parsed.error.c_str());
    return kUsageExitCode;
  }
  const Options& options = *parsed.options;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  install_interrupt_handlers();

  Subject program = {"program", options.program_path, {}, {}, {}, {}};
  Subject baseline = {"baseline", options.baseline_path, {}, {}, {}, {}};
  ColdFolders seed;
  if (options.materials > 0) {
    seed = make_workspace_seed(options.materials, options.connections);
    if (!seed.error.empty()) {
      std::fprintf(stderr, "startup_bench: %s\n", seed.error.c_str());
      std::error_code ignored;
      if (!seed.root.empty()) std::filesystem::remove_all(seed.root, ignored);
      return kRunsFailedExitCode;
    }
    program.workspace_seed = seed.root;
  }
  const std::string load_before = mivora::bench::machine_load();
  for (int round = 1; round <= options.runs && !g_interrupted; ++round) {
    const bool program_first = round % 2 == 1;
    run_round(round, program_first ? program : baseline, options.verbose);
    if (g_interrupted) break;
    run_round(round, program_first ? baseline : program, options.verbose);
  }

  if (!seed.root.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(seed.root, ignored);
  }

  std::printf("cold start to the window drawn as it then stayed (%d frames without a change);\n"
              "rounds: %d, order alternating; floor: the baseline, a bare GTK window with one WebKit\n"
              "web view on a static page, timed the same way\n",
              mivora::platform::kSettledQuietFrames, options.runs);
  if (options.materials > 0) {
    std::printf("program's workspace: %d generated note materials on one board, %d connections\n",
                options.materials, options.connections);
  } else {
    std::printf("program's workspace: empty, as on a first start\n");
  }
  print_subject(program, options.runs);
  print_subject(baseline, options.runs);
  if (!program.startup_ms.empty() && !baseline.startup_ms.empty()) {
    std::printf("ratio of medians (program / baseline): %.2f\n",
                median_of(program.startup_ms) / median_of(baseline.startup_ms));
  } else {
    std::printf("ratio of medians (program / baseline): unavailable\n");
  }
  if (!program.web_process_mib.empty() && !baseline.web_process_mib.empty()) {
    const double program_mib = median_of(program.web_process_mib);
    const double baseline_mib = median_of(baseline.web_process_mib);
    std::printf("web process memory, ratio of medians (program / baseline): %.2f (%+.1f MiB)\n",
                program_mib / baseline_mib, program_mib - baseline_mib);
  }
  std::printf("goal: ratio <= %.2f\n", kGoalRatio);
  std::printf("machine load (/proc/loadavg): %s before, %s after\n", load_before.c_str(),
              mivora::bench::machine_load().c_str());

  const bool all_ran = !g_interrupted && program.failures.empty() && baseline.failures.empty() &&
                       static_cast<int>(program.startup_ms.size()) == options.runs &&
                       static_cast<int>(baseline.startup_ms.size()) == options.runs;
  return all_ran ? 0 : kRunsFailedExitCode;
}
