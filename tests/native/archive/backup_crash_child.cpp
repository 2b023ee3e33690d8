// Backs up the workspace in APP_DATA into DESTINATION in an endless loop, a
// simulated day apart from START_UNIX on, and prints each published backup
// folder, so that a test can kill the process at any moment and then check
// the destination. With KILL_STEP above 0, once the first backup was
// reported the process kills itself at that file-system step of the ones
// after it, so kills also land deterministically inside a backup.
//
//   backup_crash_child APP_DATA DESTINATION START_UNIX KILL_STEP
//   backup_crash_child restore BACKUP FOLDER
//
// The second form restores BACKUP into a new folder of FOLDER in an endless
// loop and prints each restored copy.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "archive/backup_create.h"
#include "archive/backup_verify.h"
#include "platform/files.h"

namespace {

int back_up_forever(char** argv) {
  std::int64_t seconds = std::strtoll(argv[3], nullptr, 10);
  const long kill_step = std::strtol(argv[4], nullptr, 10);
  mivora::backup::BackupService service(argv[1], argv[2], false);
  service.set_clock([&seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); });
  long steps = 0;
  bool armed = false;
  mivora::platform::files::ScopedFailureHook hook([&](mivora::platform::files::Step) {
    if (armed && ++steps == kill_step) ::raise(SIGKILL);
    return 0;
  });
  while (true) {
    auto made = service.run_with_interval(false, mivora::backup::kDailySeconds);
    if (!made || !made.value()) {
      std::fprintf(stderr, "%s\n", made ? "nothing to back up" : made.error().display_text().c_str());
      return 1;
    }
    std::printf("%s\n", made.value()->folder.c_str());
    std::fflush(stdout);
    armed = kill_step > 0;
    seconds += 86'400;
  }
}

// Each round restores into a name that no earlier process of the test used.
int restore_forever(const std::filesystem::path& backup, const std::filesystem::path& folder) {
  const std::string process = std::to_string(::getpid());
  for (int round = 0;; ++round) {
    const std::filesystem::path copy = folder / ("copy-" + process + "-" + std::to_string(round));
    if (auto restored = mivora::backup::restore(backup, copy); !restored) {
      std::fprintf(stderr, "%s\n", restored.error().display_text().c_str());
      return 1;
    }
    std::printf("%s\n", copy.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "restore") return restore_forever(argv[2], argv[3]);
  if (argc == 5) return back_up_forever(argv);
  std::fprintf(stderr, "usage: backup_crash_child APP_DATA DESTINATION START_UNIX KILL_STEP | "
                       "restore BACKUP FOLDER\n");
  return 2;
}
