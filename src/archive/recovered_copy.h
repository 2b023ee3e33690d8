// Recovered workspace copies: a restored backup in a folder of its own,
// marked as a copy, opened by a second process of this program so that the
// regular workspace stays open beside it. This module owns the marker and the
// lock file of a copy, the "--open-workspace-copy" switch, the checks and the
// claim of a copy folder, and the launch of the second process.
//
// Failures are the system's error text or one of this module's own texts.
//
// Threads: every routine is blocking and keeps no state; launch_copy leaves
// one detached thread per launched process that only reaps it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <mivora/result.h>

namespace mivora::recovered_copy {

inline constexpr std::string_view kSwitch = "--open-workspace-copy";
inline constexpr std::string_view kMarkerName = ".mivora-restored-workspace";
inline constexpr std::string_view kLockName = ".mivora-workspace.lock";
inline constexpr std::string_view kUsage = "Usage: --open-workspace-copy RESTORED_DIRECTORY";
inline constexpr std::string_view kNotACopy = "Choose a workspace restored by Mivora.";
inline constexpr std::string_view kRegularWorkspace = "Open the regular workspace from Mivora.";
inline constexpr std::string_view kAlreadyOpen = "This recovered workspace is already open.";
inline constexpr std::string_view kFailurePrefix = "Could not open recovered workspace: ";
inline constexpr std::string_view kWindowTitle = "Dovanel \u2014 Recovered workspace";

// The open, exclusively locked lock file of a claimed copy; the lock lasts as
// long as the object (for a copy's own process: until it ends).
class CopyLock {
 public:
  explicit CopyLock(int descriptor) : descriptor_(descriptor) {}
  CopyLock(CopyLock&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  CopyLock& operator=(CopyLock&&) = delete;
  CopyLock(const CopyLock&) = delete;
  ~CopyLock();

 private:
  int descriptor_;
};

// Managed state present only in a process that runs on a copy: its presence
// marks the process as one, and it holds the copy's lock until the end.
struct RecoveredWorkspace {
  CopyLock lock;
};

// The process arguments after the program path: none when the first is not
// the switch, else the checked copy folder, or the failure text.
Result<std::optional<std::filesystem::path>, std::string> requested_profile(std::span<const char* const> arguments);

// The folder's canonical path when it holds the marker, the database and
// "media" as what they claim to be (a symbolic link counts as none).
Result<std::filesystem::path, std::string> check_profile(const std::filesystem::path& folder);

// Refuses the regular application-data folder and a copy another process
// holds; otherwise the locked lock file.
Result<CopyLock, std::string> claim_profile(const std::filesystem::path& copy,
                                            const std::filesystem::path& app_data);

// Creates the empty marker (never over an existing one) and flushes it.
Result<void, std::string> write_marker(const std::filesystem::path& folder);

// Checks and claims the copy as its own process will, releases the claim,
// then starts this executable on it and reaps it on a detached thread.
Result<void, std::string> launch_copy(const std::filesystem::path& folder, const std::filesystem::path& app_data);

}  // namespace mivora::recovered_copy
