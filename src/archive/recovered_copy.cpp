/*
 * Turns a chosen folder into a recovered workspace copy and starts a second process on it.
 * check_profile canonicalizes the folder and requires the marker and database as regular files and
 * media as a folder. claim_profile refuses the regular application-data folder and takes a
 * non-blocking exclusive flock on the copy's lock file. launch_copy runs both checks, drops its
 * claim, then spawns this executable with the switch and the canonical path. write_marker creates
 * the marker exclusively, so an existing marker is never overwritten.
 */
#include "archive/recovered_copy.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

// Handed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace mivora::recovered_copy {

namespace {

// The marker and the lock are meant to be seen by this user only.
constexpr mode_t kPrivateFileMode = 0600;
// Entries a copy must hold besides the marker: check_profile wants the database as a regular file
// and media as a folder.
constexpr std::string_view kDatabaseName = "workspace.sqlite3";
constexpr std::string_view kMediaName = "media";

std::string system_text(int code) { return std::strerror(code); }

// lstat does not follow symbolic links, so a link named like a required entry fails the type test
// with kNotACopy; a missing entry yields the system's text instead.
Result<void, std::string> check_entry(const std::filesystem::path& path, bool folder) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return err(system_text(errno));
  const bool fits = folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
  if (!fits) return err(std::string(kNotACopy));
  return ok();
}

// Compares component by component, so the paths are equal only when every element matches and both
// have the same number of elements.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// On Linux this link names the running executable, which launch_copy starts again on the copy.
Result<std::filesystem::path, std::string> own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return err(error.message());
  return ok(path);
}

}  // namespace

// Closing the descriptor releases the flock; a moved-from lock holds -1 and closes nothing.
CopyLock::~CopyLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Example: {switch, dir} gives the canonical dir, {switch} gives kUsage, and {} or {"--other"}
// gives an empty optional, meaning a normal start.
Result<std::optional<std::filesystem::path>, std::string> requested_profile(std::span<const char* const> arguments) {
  if (arguments.empty() || kSwitch != arguments[0]) return ok(std::optional<std::filesystem::path>());
  if (arguments.size() != 2) return err(std::string(kUsage));
  auto checked = check_profile(arguments[1]);
  if (!checked) return err(checked.error());
  return ok(std::optional<std::filesystem::path>(checked.value()));
}

// canonical resolves links in the folder path itself, while the entries inside are checked without
// following links; the first failing entry's text is returned.
Result<std::filesystem::path, std::string> check_profile(const std::filesystem::path& folder) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(folder, error);
  if (error) return err(error.message());
  if (auto marker = check_entry(canonical / std::string(kMarkerName), false); !marker) return err(marker.error());
  if (auto database = check_entry(canonical / std::string(kDatabaseName), false); !database) {
    return err(database.error());
  }
  if (auto media = check_entry(canonical / std::string(kMediaName), true); !media) return err(media.error());
  return ok(canonical);
}

Result<CopyLock, std::string> claim_profile(const std::filesystem::path& copy, const std::filesystem::path& app_data) {
  std::error_code error;
  // When app_data cannot be canonicalized, for example because it does not exist, the
  // regular-folder test is skipped rather than failing the claim.
  auto regular = std::filesystem::canonical(app_data, error);
  if (!error && same_components(regular, copy)) return err(std::string(kRegularWorkspace));
  const std::filesystem::path lock_path = copy / std::string(kLockName);
  // O_NOFOLLOW refuses a symbolic link at the lock's name; O_CLOEXEC keeps the descriptor out of
  // spawned processes.
  int descriptor = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (descriptor < 0) return err(system_text(errno));
  // Wrapped before flock so the descriptor is closed on every failing return below.
  CopyLock held(descriptor);
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    // With LOCK_NB a lock held by another process fails at once instead of waiting.
    if (errno == EWOULDBLOCK) return err(std::string(kAlreadyOpen));
    return err(system_text(errno));
  }
  return ok(std::move(held));
}

Result<void, std::string> write_marker(const std::filesystem::path& folder) {
  const std::filesystem::path marker = folder / std::string(kMarkerName);
  // O_EXCL makes an already existing marker fail with the system's text.
  int descriptor = ::open(marker.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (descriptor < 0) return err(system_text(errno));
  const bool synced = ::fsync(descriptor) == 0;
  // errno is saved before close, which could overwrite it.
  const int sync_error = errno;
  ::close(descriptor);
  if (!synced) return err(system_text(sync_error));
  return ok();
}

Result<void, std::string> launch_copy(const std::filesystem::path& folder, const std::filesystem::path& app_data) {
  auto canonical = check_profile(folder);
  if (!canonical) return err(canonical.error());
  {
    // The claim is released at the end of this block, so the spawned process can take the lock
    // itself; here it only reports refusals early.
    auto claim = claim_profile(canonical.value(), app_data);
    if (!claim) return err(claim.error());
  }
  auto executable = own_executable();
  if (!executable) return err(executable.error());
  const std::string program = executable.value().string();
  const std::string copy = canonical.value().string();
  // program, switch, folder, then the null terminator: the layout requested_profile reads after
  // the program path.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(kSwitch.data()),
                             const_cast<char*>(copy.c_str()), nullptr};
  pid_t child = 0;
  const int started = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns its error number instead of setting errno.
  if (started != 0) return err(system_text(started));
  // Waits so the exited child does not remain a zombie, retrying when interrupted; the exit status
  // is discarded.
  std::thread([child] {
    int ignored = 0;
    while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ok();
}

}  // namespace mivora::recovered_copy
