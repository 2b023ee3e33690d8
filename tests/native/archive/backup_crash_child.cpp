// Backs up the workspace in APP_DATA into DESTINATION in an endless loop, a
// simulated day apart from START_UNIX on, and prints each published backup
// folder, so that a test can kill the process at any moment and then check
// the destination. With KILL_STEP above 0, once the first backup was
// reported the process kills itself at that file-system step of the ones
// after it, so kills also land deterministically inside a backup.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/backup_create.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: backup_crash_child APP_DATA DESTINATION START_UNIX KILL_STEP\n");
    return 2;
  }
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
