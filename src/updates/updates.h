// The update flow around the updater service: when a check starts (once per
// launch, silently, or from the menu), the offer and ready dialogs, the two
// events to the workspace window, the prepared-update slot, the pre-update
// backup, installation and the restart.
//
// `Updates` is managed state. Its flags are claimed with atomic swaps, so two
// checks never run at once and the launch check runs at most once; the lock
// of the prepared slot is held only to put an update in or take it out.
// Everything that waits (the endpoint, a dialog, the download, the backup,
// the installation) runs on the blocking pool, through the Host.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "platform/shell.h"
#include "updates/updater.h"

namespace mivora::updates {

inline constexpr std::string_view kDialogTitle = "Dovanel updates";
inline constexpr std::string_view kUpToDateText = "Dovanel is up to date.";
inline constexpr std::string_view kCouldNotPrepareText = "Dovanel could not prepare the update. Try again later.";
inline constexpr std::string_view kFinishQuickCaptureText = "Finish Quick Capture before installing the update.";
inline constexpr std::string_view kUnavailableText = "The update is unavailable.";
inline constexpr std::string_view kBackupFailedText =
    "Dovanel could not back up the workspace. The update was not installed. ";
inline constexpr std::string_view kInstallFailedText =
    "Dovanel could not install the update. Check that the app is installed in a writable Applications folder.";
inline constexpr std::string_view kWorkerFailedText = "Dovanel could not finish installing the update. Try again later.";
inline constexpr std::string_view kCheckReportPrefix = "Dovanel update check: ";
inline constexpr std::string_view kBackupReportPrefix = "Dovanel pre-update backup: ";
inline constexpr std::string_view kInstallReportPrefix = "Dovanel update installation: ";
inline constexpr std::string_view kWorkerReportPrefix = "Dovanel update worker: ";
inline constexpr std::string_view kCheckMenuId = "mivora.updates.check";
inline constexpr std::string_view kCheckMenuTitle = "Check for Updates…";

enum class DialogKind { Information, Error };

// What the flow needs from the running program. The shell's host shows GTK
// dialogs and runs tasks on the blocking pool; tests script their own.
class Host {
 public:
  virtual ~Host() = default;
  virtual Result<updater::Updater, std::string> obtain_updater() = 0;
  virtual bool window_open(std::string_view label) = 0;
  virtual Result<void, std::string> send_to_main(std::string_view event, const json::Value& payload) = 0;
  // Blocks its (pool) thread until the user answers: true for `confirm`,
  // false for the other button or closing. Fails when no dialog could be shown.
  virtual Result<bool, std::string> ask(const std::string& text, const std::string& confirm) = 0;
  // Does not wait for the user.
  virtual void feedback(const std::string& text, DialogKind kind) = 0;
  virtual void run_blocking(std::function<void()> task) = 0;
  // Backs up the workspace; a workspace with nothing saved yet counts as
  // backed up.
  virtual Result<void, std::string> back_up_before_update() = 0;
  virtual void request_restart() = 0;
  // One line to standard error, the line break added.
  virtual void report(const std::string& line) = 0;
  // The run loop has ended: nothing asked of the main thread will run any more.
  virtual void stop() {}
};

class Updates {
 public:
  explicit Updates(std::shared_ptr<Host> host) : host_(std::move(host)) {}

  // The launch check's claims: at most one per process, none while busy.
  void check_on_launch();
  // The menu's check; does nothing while busy.
  void check();
  // The check itself, on the blocking pool; the caller has set busy.
  void begin_check(bool interactive);

  // Installs the prepared update: blocks on backup and installation, then
  // asks for the restart. Fails with the text the window shows.
  Result<void, std::string> install_prepared();
  void cancel_prepared();
  // The user gave up waiting for the download: it ends at once, with no
  // failure shown. Does nothing while no download runs.
  void cancel_download();
  // The program is ending: a running check stops waiting on the network and
  // on the main thread, so the end of the process is not held up.
  void stop();

  bool busy() const { return busy_.load(std::memory_order_acquire); }
  bool restarting() const { return restarting_.load(std::memory_order_acquire); }
  bool has_prepared() const;

 private:
  void run_check(bool interactive);
  void fail_check(const std::string& text, bool announced, bool interactive);
  // The download with the user's cancel armed; true in `cancelled` when the
  // user (not the end of the program) stopped it.
  Result<updater::DownloadedUpdate, std::string> download(const updater::Updater& updater,
                                                          const updater::Release& release, bool& cancelled);
  Result<void, std::string> install_worker(const updater::Updater& updater,
                                           const updater::DownloadedUpdate& update);
  void finish() { busy_.store(false, std::memory_order_release); }

  std::shared_ptr<Host> host_;
  mutable std::mutex prepared_mutex_;
  std::optional<updater::DownloadedUpdate> prepared_;
  std::atomic<bool> launch_checked_{false};
  std::atomic<bool> busy_{false};
  std::atomic<bool> restarting_{false};
  std::atomic<bool> stopping_{false};
  // Guards `downloading_` and the arming of `download_cancelled_`, so a
  // cancel or a stop is never lost to the start of a download.
  std::mutex download_mutex_;
  bool downloading_ = false;
  std::atomic<bool> download_cancelled_{false};
};

// Whether the configuration carries the updater entry (never in a recovered
// copy, whose start removes it).
bool configured(const platform::Shell& shell);

// The host of the running program: dialogs on the main window, the shell's
// pool, the executable found at start-up and `back_up` before installing.
// `trust_pem`, when not empty, is what the release server's certificate is
// checked against instead of the system's store.
std::shared_ptr<Host> shell_host(platform::Shell& shell, std::filesystem::path executable,
                                 std::function<Result<void, std::string>()> back_up, std::string trust_pem = {});

// Where the running program's executable is, read before any update could
// replace it.
Result<std::filesystem::path, std::string> running_executable();

// Gives up the single-instance bus name while the connection that owns it is
// still open; call it before the shell is torn down for a restart.
void hand_over_instance_name();

// Starts the program at `executable` again in this process, with the same
// arguments; returns only when that fails.
int relaunch(const std::filesystem::path& executable, char** argv);

}  // namespace mivora::updates
