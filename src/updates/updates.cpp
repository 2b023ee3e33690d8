/*
 * Runs the update flow on pool threads. A check claims `busy_`, gets an updater, offers the
 * release, downloads it and asks again. It then parks the download in `prepared_` and sends the
 * close-request event to the main window, leaving `busy_` set. The window's answer comes back
 * through `install_prepared` or `cancel_prepared`, which take the update out of the slot and clear
 * `busy_` unless a restart follows. `ShellHost` backs `Host` with the shell, running window
 * queries and event emits on the main thread while the pool thread waits until answered or
 * stopped. The last functions serve the restart: the executable path, giving up the bus name, and
 * `execv`.
 */
#include "updates/updates.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <condition_variable>
#include <system_error>

#include <gio/gio.h>
#include <mivora/json.h>

#include "app_context.h"
#include "platform/dialogs.h"
#include "shell/window_events.h"

namespace mivora::updates {

namespace {

std::string offer_text(const std::string& version) {
  return "Dovanel " + version + " is available. Download and verify it now?";
}

std::string ready_text(const std::string& version) {
  return "Dovanel " + version + " is ready. Save and back up your workspace, then restart to install it.";
}

constexpr const char* kDownloadLabel = "Download";
constexpr const char* kSaveAndRestartLabel = "Save and Restart";
constexpr const char* kUpdatePayload = "update";

}  // namespace

void Updates::check_on_launch() {
  // The launch flag is claimed before busy, so a launch check that finds a menu check running is
  // dropped, not retried later.
  if (launch_checked_.exchange(true, std::memory_order_acq_rel)) return;
  // Only the caller whose exchange turns `busy_` from false to true goes on; every path through
  // `run_check` later clears it with `finish`, except a successful hand-off to the main window.
  if (busy_.exchange(true, std::memory_order_acq_rel)) return;
  begin_check(false);
}

void Updates::check() {
  if (busy_.exchange(true, std::memory_order_acq_rel)) return;
  begin_check(true);
}

void Updates::begin_check(bool interactive) {
  // The task captures `this`, so the `Updates` object must stay alive until the pool has run it.
  host_->run_blocking([this, interactive] { run_check(interactive); });
}

// `announced` means a dialog of this run has already been shown, so even a silent launch check
// then shows the failure; the detailed text goes only to standard error, and busy is always
// cleared.
void Updates::fail_check(const std::string& text, bool announced, bool interactive) {
  host_->report(std::string(kCheckReportPrefix) + text);
  if (interactive || announced) host_->feedback(std::string(kCouldNotPrepareText), DialogKind::Error);
  finish();
}

void Updates::run_check(bool interactive) {
  auto updater = host_->obtain_updater();
  // A failure before any dialog stays silent for the launch check and shows the generic failure
  // only for a menu check.
  if (!updater) return fail_check(updater.error(), false, interactive);
  auto checked = updater.value().check(&stopping_);
  if (!checked) return fail_check(checked.error(), false, interactive);
  // A value holding no release means nothing newer; only the menu check says so.
  if (!checked.value()) {
    if (interactive) host_->feedback(std::string(kUpToDateText), DialogKind::Information);
    return finish();
  }
  const updater::Release& release = *checked.value();
  // Without the main window there is nowhere to offer the update, so the check ends with no
  // message.
  if (!host_->window_open(kMainWindowLabel)) return finish();

  auto offer = host_->ask(offer_text(release.version), kDownloadLabel);
  if (!offer) return fail_check(offer.error(), true, interactive);
  if (!offer.value()) return finish();

  bool cancelled = false;
  // `cancelled` is tested before the result, so a download the user cancelled never shows its
  // error.
  auto downloaded = download(updater.value(), release, cancelled);
  if (cancelled) return finish();
  if (!downloaded) return fail_check(downloaded.error(), true, interactive);

  // With Quick Capture open the downloaded update is dropped here rather than kept; the user has
  // to check again later.
  if (host_->window_open(kQuickCaptureWindowLabel)) {
    host_->feedback(std::string(kFinishQuickCaptureText), DialogKind::Information);
    return finish();
  }
  auto ready = host_->ask(ready_text(release.version), kSaveAndRestartLabel);
  if (!ready) return fail_check(ready.error(), true, interactive);
  if (!ready.value()) return finish();

  {
    // The slot is filled before the event is sent, so the window's handler can already find the
    // update when it reacts.
    std::lock_guard lock(prepared_mutex_);
    prepared_ = std::move(downloaded).value();
  }
  // On success busy stays set: the check ends only in `install_prepared` or `cancel_prepared`,
  // which the window triggers.
  auto sent = host_->send_to_main(kCloseRequestedEvent, json::Value(kUpdatePayload));
  if (!sent) {
    {
      // When the event cannot reach the window, the update is taken back out so nothing can
      // install it, and `fail_check` clears busy.
      std::lock_guard lock(prepared_mutex_);
      prepared_.reset();
    }
    fail_check(sent.error(), true, interactive);
  }
}

Result<updater::DownloadedUpdate, std::string> Updates::download(const updater::Updater& updater,
                                                                 const updater::Release& release, bool& cancelled) {
  {
    // Under one lock `downloading_` is raised and the flag re-armed from `stopping_`: a cancel
    // left from an earlier download is cleared, a stop that came first still cancels, and a later
    // `cancel_download` is seen by the updater.
    std::lock_guard lock(download_mutex_);
    downloading_ = true;
    download_cancelled_.store(stopping_.load(std::memory_order_acquire), std::memory_order_release);
  }
  (void)host_->send_to_main(kUpdateDownloadEvent, json::Value(true));
  auto downloaded = updater.download(release, &download_cancelled_);
  {
    std::lock_guard lock(download_mutex_);
    downloading_ = false;
    // A stop sets the same flag, so `stopping_` tells the two apart: during a stop `cancelled`
    // stays false and the download's own result decides what follows.
    cancelled = download_cancelled_.load(std::memory_order_acquire) && !stopping_.load(std::memory_order_acquire);
  }
  (void)host_->send_to_main(kUpdateDownloadEvent, json::Value(false));
  return downloaded;
}

Result<void, std::string> Updates::install_worker(const updater::Updater& updater,
                                                  const updater::DownloadedUpdate& update) {
  // The backup runs before verification and installation, and its failure stops the update; its
  // error text is appended to the user's message, which ends in a space for it.
  if (auto backed_up = host_->back_up_before_update(); !backed_up) {
    host_->report(std::string(kBackupReportPrefix) + backed_up.error());
    return err(std::string(kBackupFailedText) + backed_up.error());
  }
  auto installed = updater.verify(update);
  // Installation runs only after verification succeeded; either failure gives the user the same
  // text and sends the details to standard error.
  if (installed) installed = updater.install(update);
  if (!installed) {
    host_->report(std::string(kInstallReportPrefix) + installed.error());
    return err(std::string(kInstallFailedText));
  }
  return ok();
}

Result<void, std::string> Updates::install_prepared() {
  std::optional<updater::DownloadedUpdate> update;
  {
    std::lock_guard lock(prepared_mutex_);
    // Swapping under the lock takes the update out, so a second call finds the slot empty and
    // fails with the unavailable text without touching busy.
    update.swap(prepared_);
  }
  if (!update) return err(std::string(kUnavailableText));
  // Here the taken update is dropped and busy cleared, so installing needs a new check.
  if (host_->window_open(kQuickCaptureWindowLabel)) {
    finish();
    return err(std::string(kFinishQuickCaptureText));
  }
  Result<void, std::string> outcome = ok();
  // Exceptions from obtaining the updater, the backup or the installation become the
  // worker-failure text instead of leaving this method.
  try {
    auto updater = host_->obtain_updater();
    if (!updater) {
      host_->report(std::string(kInstallReportPrefix) + updater.error());
      outcome = err(std::string(kInstallFailedText));
    } else {
      outcome = install_worker(updater.value(), *update);
    }
  } catch (const std::exception& failure) {
    host_->report(std::string(kWorkerReportPrefix) + failure.what());
    outcome = err(std::string(kWorkerFailedText));
  } catch (...) {
    host_->report(std::string(kWorkerReportPrefix) + "the worker stopped unexpectedly");
    outcome = err(std::string(kWorkerFailedText));
  }
  // Only a failure clears busy; on success it stays set through the restart, which keeps a new
  // check from starting.
  if (!outcome) {
    finish();
    return outcome;
  }
  // `restarting_` is set before the exit is requested, so code reacting to the exit can already
  // read `restarting()`.
  restarting_.store(true, std::memory_order_release);
  host_->request_restart();
  return ok();
}

void Updates::cancel_prepared() {
  std::optional<updater::DownloadedUpdate> dropped;
  {
    std::lock_guard lock(prepared_mutex_);
    dropped.swap(prepared_);
  }
  // Busy is cleared only when an update was actually prepared, so a cancel with an empty slot
  // cannot end a check that is still running.
  if (dropped) finish();
}

void Updates::cancel_download() {
  std::lock_guard lock(download_mutex_);
  // Outside a download nothing is stored, so a stray cancel cannot reach the next download; the
  // lock pairs with the arming in `download`.
  if (downloading_) download_cancelled_.store(true, std::memory_order_release);
}

void Updates::stop() {
  // `stopping_` is set before the cancel flag, so a download that sees the flag also sees that it
  // is a stop.
  stopping_.store(true, std::memory_order_release);
  {
    std::lock_guard lock(download_mutex_);
    download_cancelled_.store(true, std::memory_order_release);
  }
  // Wakes any pool thread waiting in `on_main`, which then returns its fallback.
  host_->stop();
}

bool Updates::has_prepared() const {
  std::lock_guard lock(prepared_mutex_);
  return prepared_.has_value();
}

bool configured(const platform::Shell& shell) {
  // Only the presence of the plugin entry counts; its settings are read later, in
  // `obtain_updater`.
  return shell.config().plugins.contains(std::string(kUpdaterPlugin));
}

namespace {

class ShellHost final : public Host {
 public:
  ShellHost(platform::Shell& shell, std::filesystem::path executable,
            std::function<Result<void, std::string>()> back_up, std::string trust_pem)
      : shell_(shell), executable_(std::move(executable)), back_up_(std::move(back_up)),
        trust_pem_(std::move(trust_pem)) {}

  // A new updater is built on each call from the current plugin settings, the running version, the
  // executable found at start-up and the trust certificate.
  Result<updater::Updater, std::string> obtain_updater() override {
    auto entry = shell_.config().plugins.find(std::string(kUpdaterPlugin));
    if (entry == shell_.config().plugins.end()) return err(std::string("updates are not configured"));
    auto settings = updater::settings_from(entry->second);
    if (!settings) return err(settings.error());
    return updater::Updater::create(settings.value(),
                                    updater::Installation{shell_.config().package.version, executable_, trust_pem_});
  }

  bool window_open(std::string_view label) override {
    // With the run loop gone the window counts as closed.
    return on_main<bool>([this, label = std::string(label)] { return shell_.has_window(label); }, false);
  }

  Result<void, std::string> send_to_main(std::string_view event, const json::Value& payload) override {
    // The event goes only to the main window; once stopped, the send fails with the ending text.
    return on_main<Result<void, std::string>>(
        [this, event = std::string(event), payload] {
          return shell_.emit(event, payload, platform::EventTarget::Label, std::string(kMainWindowLabel));
        },
        err(std::string("the program is ending")));
  }

  Result<bool, std::string> ask(const std::string& text, const std::string& confirm) override {
    // A dialog without the main window would outlive the run loop unanswered.
    if (!window_open(kMainWindowLabel)) return ok(false);
    // Blocks this pool thread until the dialog is answered; "Later" is the declining button.
    auto answer = platform::ask_message(shell_, platform::MessageRequest{std::string(kDialogTitle), text,
                                                                        false, std::string(kMainWindowLabel)},
                                        confirm, "Later");
    return answer;
  }

  void feedback(const std::string& text, DialogKind kind) override {
    platform::show_message(shell_, platform::MessageRequest{std::string(kDialogTitle), text,
                                                            kind == DialogKind::Error,
                                                            std::string(kMainWindowLabel)});
  }

  // Tasks run on the shell's pool, not the main thread, since they wait on the network and on
  // dialogs.
  void run_blocking(std::function<void()> task) override { shell_.pool().submit(std::move(task)); }

  Result<void, std::string> back_up_before_update() override {
    if (!back_up_) return err(std::string("workspace backups are not available in this build"));
    return back_up_();
  }

  void request_restart() override {
    // The exit is requested from the main thread, where the shell's windows live.
    shell_.run_on_main([&shell = shell_] { shell.request_exit(); });
  }

  void report(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }

  void stop() override {
    std::lock_guard lock(mutex_);
    // `stopped_` is never reset, so every later `on_main` call returns its fallback as soon as it
    // takes the lock.
    stopped_ = true;
    answered_.notify_all();
  }

 private:
  // The shell's windows are the main thread's; a pool thread asks there and
  // waits, unless the run loop ends first, when `fallback` is the answer.
  template <typename T>
  T on_main(std::function<T()> work, T fallback) {
    // The answer slot is shared with the main-thread task, so a task that runs after the waiter
    // gave up still writes into live memory.
    auto answer = std::make_shared<std::optional<T>>();
    shell_.run_on_main([this, answer, work = std::move(work)] {
      T value = work();
      std::lock_guard lock(mutex_);
      *answer = std::move(value);
      answered_.notify_all();
    });
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups; an answer that arrived together with the
    // stop still wins over the fallback.
    answered_.wait(lock, [&] { return answer->has_value() || stopped_; });
    return answer->has_value() ? std::move(**answer) : std::move(fallback);
  }

  // Guards `stopped_` and every answer slot; `answered_` is notified for both.
  std::mutex mutex_;
  std::condition_variable answered_;
  bool stopped_ = false;

  platform::Shell& shell_;
  std::filesystem::path executable_;
  std::function<Result<void, std::string>()> back_up_;
  std::string trust_pem_;
};

}  // namespace

std::shared_ptr<Host> shell_host(platform::Shell& shell, std::filesystem::path executable,
                                 std::function<Result<void, std::string>()> back_up, std::string trust_pem) {
  return std::make_shared<ShellHost>(shell, std::move(executable), std::move(back_up), std::move(trust_pem));
}

Result<std::filesystem::path, std::string> running_executable() {
  std::error_code error;
  // `/proc/self/exe` is the Linux link to the running image; the error_code overload reports
  // failure instead of throwing.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return err("could not find the running program: " + error.message());
  return ok(std::move(path));
}

void hand_over_instance_name() {
  // With no session bus there is no name to give up, so the function simply returns.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  // The bus answers only once the name is free, so the restarted program
  // finds no owner. Closing the connection alone is not enough: the bus may
  // notice the closed socket after the new program has asked for the name,
  // and that program would then hand itself to a process that is gone.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", std::string(kIdentifier).c_str()),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // The reply only says how the release went; it is freed unread, since the restart goes on either
  // way.
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
}

int relaunch(const std::filesystem::path& executable, char** argv) {
  // The session connection is closed before `execv` replaces the process image.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  ::execv(executable.c_str(), argv);
  // Reached only when `execv` failed; `errno` still holds its reason.
  std::fprintf(stderr, "%s%s\n", kInstallReportPrefix.data(), std::system_category().message(errno).c_str());
  return EXIT_FAILURE;
}

}  // namespace mivora::updates
