/*
 * Drives Updates through its check, download, prepare, install and cancel paths, using a
 * ScriptedHost and a TestReleaseServer that publishes signed releases over local HTTPS. Updates
 * hands its blocking work to the host, which only queues it. Each test therefore calls an Updates
 * method, then run_tasks to play the queued work, then inspects what the host recorded: dialogs
 * asked and shown, events sent to the main window, backups, restarts and reports. Every test
 * starts with a temporary executable holding the old program and a published 0.2.0 release, so a
 * check finds an update unless a test republishes 0.1.0. Table-driven tests call SetUp and
 * TearDown themselves to get a fresh folder, host and Updates for each case.
 */
#include "updates/updates.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <mivora/json.h>

#include "app_context.h"
#include "platform/files.h"
#include "native/platform/https_test_server.h"
#include "native/updates/update_test_support.h"
#include "shell/window_events.h"

namespace mivora::updates {
namespace {

using mivora::testing::HttpsTestServer;
using mivora::testing::Route;
using mivora::testing::TestReleaseServer;
namespace fs = std::filesystem;

// A successful install must leave this file at the executable path, while kOldProgram is what
// SetUp writes there; comparing executable_content with either one shows whether the install
// replaced the file.
constexpr std::string_view kNewProgram = "#!/bin/sh\necho 0.2.0\n";
constexpr std::string_view kOldProgram = "old program";

// One call to send_to_main that got through; a refused close request is never recorded here.
struct SentEvent {
  std::string name;
  json::Value payload;
};

// Stands in for the running program: tasks wait until the test runs them,
// dialogs answer from a script, and everything shown or sent is recorded.
class ScriptedHost final : public Host {
 public:
  ScriptedHost(TestReleaseServer& release, fs::path executable)
      : release_(release), executable_(std::move(executable)) {}

  // Counts every request for an updater and fails when updater_available is cleared. Otherwise it
  // builds an updater that believes 0.1.0 is installed at the test executable, so the published
  // 0.2.0 is an update and republishing 0.1.0 makes the check find nothing. deadlines is read at
  // this moment, so a test must set it before the queued check runs.
  Result<updater::Updater, std::string> obtain_updater() override {
    ++obtained;
    if (!updater_available) return err(std::string("no updater"));
    return updater::Updater::create(release_.settings(), release_.installation("0.1.0", executable_), deadlines);
  }
  bool window_open(std::string_view label) override { return open_windows.contains(std::string(label)); }
  // Only a close request can be refused, when close_request_reaches_page is false. A refused event
  // is not added to sent, which is how the undelivered-close test tells that it never arrived.
  Result<void, std::string> send_to_main(std::string_view event, const json::Value& payload) override {
    if (std::string(event) == kCloseRequestedEvent && !close_request_reaches_page) {
      return err(std::string("the page is gone"));
    }
    sent.push_back({std::string(event), payload});
    return ok();
  }
  // Every question is recorded before it is answered. Scripted answers are used in order, one per
  // dialog; once they run out the dialog fails with an error, and the offer-dialog-failed case
  // relies on that.
  Result<bool, std::string> ask(const std::string& text, const std::string&) override {
    asked.push_back(text);
    if (answers.empty()) return err(std::string("no dialog"));
    bool answer = answers.front();
    answers.pop_front();
    return ok(answer);
  }
  void feedback(const std::string& text, DialogKind kind) override { shown.push_back({text, kind}); }
  // Queues the task instead of running it, so nothing blocking happens until the test calls
  // run_tasks, possibly on another thread.
  void run_blocking(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // An empty backup_failure means the backup succeeds; any other text is returned as the error.
  Result<void, std::string> back_up_before_update() override {
    ++backups;
    return backup_failure.empty() ? Result<void, std::string>(ok()) : err(backup_failure);
  }
  void request_restart() override { ++restarts; }
  void report(const std::string& line) override { reports.push_back(line); }

  // Runs queued tasks in order until none remain. Emptiness is checked again after each task, so
  // work that a task queues runs in the same call.
  void run_tasks() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }

  bool updater_available = true;
  bool close_request_reaches_page = true;
  updater::Deadlines deadlines;
  // The main window counts as open from the start; tests add the Quick Capture label to make
  // Updates refuse to go on.
  std::set<std::string> open_windows{std::string(kMainWindowLabel)};
  std::deque<bool> answers;
  std::string backup_failure;

  // The overrides write the counters and logs below, and the assertions read them.
  int obtained = 0;
  int backups = 0;
  int restarts = 0;
  std::vector<SentEvent> sent;
  std::vector<std::string> asked;
  std::vector<std::pair<std::string, DialogKind>> shown;
  std::vector<std::string> reports;
  std::deque<std::function<void()>> tasks;

 private:
  TestReleaseServer& release_;
  fs::path executable_;
};

class UpdatesTest : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test name, so separate runs and separate tests
  // get separate folders; anything left from an earlier run is removed first. The old program is
  // written before Updates exists, and 0.2.0 is published last, so each test starts with an update
  // on offer.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("mivora-updates-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    executable_ = folder_ / "mivora";
    std::ofstream(executable_) << kOldProgram;
    host_ = std::make_shared<ScriptedHost>(release_, executable_);
    updates_ = std::make_unique<Updates>(host_);
    publish("0.2.0");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Signs and publishes the given file as the release for version, replacing what the server
  // offered before.
  void publish(const std::string& version, std::string_view file = kNewProgram) {
    release_.publish_signed(version, file);
  }

  std::string executable_content() {
    std::ifstream in(executable_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> shown_texts() {
    std::vector<std::string> texts;
    for (const auto& [text, kind] : host_->shown) texts.push_back(text);
    return texts;
  }

  // Formats each sent event as its name, a space and its serialized payload, such as
  // workspace-update-download true.
  std::vector<std::string> sent_events() {
    std::vector<std::string> events;
    for (const SentEvent& event : host_->sent) events.push_back(event.name + " " + json::serialize(event.payload));
    return events;
  }

  // Runs a menu check through "Download" and "Save and Restart".
  void prepare_update() {
    // The check only runs inside run_tasks, so has_prepared is asserted after the queue is
    // drained.
    host_->answers = {true, true};
    updates_->check();
    host_->run_tasks();
    ASSERT_TRUE(updates_->has_prepared());
  }

  // release_ is declared before server_, so it is built before the reference to its server is
  // taken.
  TestReleaseServer release_;
  HttpsTestServer& server_ = release_.server();
  fs::path folder_;
  fs::path executable_;
  std::shared_ptr<ScriptedHost> host_;
  std::unique_ptr<Updates> updates_;
};

// Two launch checks and one menu check queue a single task: the second launch check is ignored,
// and busy blocks the menu check. Republishing 0.1.0 before the task runs makes the check find no
// update.
TEST_F(UpdatesTest, OneLaunchCheckPerRunAndNoSecondCheckWhileBusy) {
  updates_->check_on_launch();
  updates_->check_on_launch();
  updates_->check();
  EXPECT_EQ(host_->tasks.size(), 1u);
  EXPECT_TRUE(updates_->busy());
  publish("0.1.0");
  host_->run_tasks();
  EXPECT_FALSE(updates_->busy());
  EXPECT_TRUE(host_->shown.empty()) << "a silent check that finds nothing shows nothing";

  updates_->check_on_launch();
  EXPECT_TRUE(host_->tasks.empty()) << "the launch check is used up";
  updates_->check();
  EXPECT_EQ(host_->tasks.size(), 1u) << "the menu still checks";
}

TEST_F(UpdatesTest, SilentChecksShowNothingWhereMenuChecksAnswer) {
  struct Case {
    const char* name;
    bool updater_available;
    Route manifest;
    std::string interactive_text;
    bool reported;
  };
  // Only a case whose manifest Route is not a 200 replaces the manifest route, here with a 503.
  // Failures are reported once with the check prefix in both modes, but only menu checks show
  // text.
  const Case cases[] = {
      {"up to date", true, Route{}, std::string(kUpToDateText), false},
      {"no updater", false, Route{}, std::string(kCouldNotPrepareText), true},
      {"endpoint fails", true, Route{503, "down"}, std::string(kCouldNotPrepareText), true},
  };
  for (const Case& item : cases) {
    for (bool interactive : {false, true}) {
      // Each pass gets a fresh host and Updates, so its launch check is not already used up.
      SetUp();
      publish("0.1.0");
      if (item.manifest.status != 200) server_.route("/updates/latest.json", item.manifest);
      host_->updater_available = item.updater_available;
      if (interactive) {
        updates_->check();
      } else {
        updates_->check_on_launch();
      }
      host_->run_tasks();
      std::vector<std::string> expected;
      if (interactive) expected.push_back(item.interactive_text);
      EXPECT_EQ(shown_texts(), expected) << item.name << (interactive ? " from the menu" : " at launch");
      EXPECT_EQ(host_->reports.size(), item.reported ? 1u : 0u) << item.name;
      if (item.reported) {
        EXPECT_TRUE(host_->reports[0].starts_with(kCheckReportPrefix));
      }
      EXPECT_FALSE(updates_->busy()) << item.name;
      TearDown();
    }
  }
}

// The signed manifest points at a file that now serves other bytes, so the download begins but
// fails verification. The single yes answer accepts the offer.
TEST_F(UpdatesTest, FailedDownloadAfterASilentOfferIsAlwaysAnnounced) {
  server_.route("/files/mivora", Route{200, "tampered"});
  host_->answers = {true};
  updates_->check_on_launch();
  host_->run_tasks();
  EXPECT_EQ(sent_events(), (std::vector<std::string>{"workspace-update-download true",
                                                     "workspace-update-download false"}));
  EXPECT_EQ(shown_texts(), std::vector<std::string>{std::string(kCouldNotPrepareText)});
  EXPECT_FALSE(updates_->busy());
  EXPECT_FALSE(updates_->has_prepared());
}

TEST_F(UpdatesTest, DeclinedOrInterruptedOffersDropTheUpdate) {
  struct Case {
    const char* name;
    std::deque<bool> answers;
    bool quick_capture_open;
    std::vector<std::string> shown;
    int downloads;
  };
  // downloads counts the file requests each case makes beyond its one manifest request. The Quick
  // Capture case scripts only one answer, and the finish text is what stops it after the download.
  const Case cases[] = {
      {"offer declined", {false}, false, {}, 0},
      {"ready dialog declined", {true, false}, false, {}, 1},
      {"Quick Capture open", {true}, true, {std::string(kFinishQuickCaptureText)}, 1},
      {"offer dialog failed", {}, false, {std::string(kCouldNotPrepareText)}, 0},
  };
  for (const Case& item : cases) {
    SetUp();
    // Requests are counted from here because the server outlives the per-case SetUp.
    int requests_before = server_.requests();
    host_->answers = item.answers;
    if (item.quick_capture_open) host_->open_windows.insert(std::string(kQuickCaptureWindowLabel));
    updates_->check_on_launch();
    host_->run_tasks();
    EXPECT_EQ(shown_texts(), item.shown) << item.name;
    EXPECT_EQ(server_.requests() - requests_before, 1 + item.downloads) << item.name;
    EXPECT_FALSE(updates_->busy()) << item.name;
    EXPECT_FALSE(updates_->has_prepared()) << item.name;
    TearDown();
  }
}

TEST_F(UpdatesTest, LaterInTheReadyDialogMeansTheNextCheckDownloadsAgain) {
  // Yes to the offer, Later at the ready dialog, then yes and yes for the second check.
  host_->answers = {true, false, true, true};
  updates_->check();
  host_->run_tasks();
  int requests_before = server_.requests();
  updates_->check();
  host_->run_tasks();
  EXPECT_EQ(server_.requests() - requests_before, 2) << "manifest and file again";
  EXPECT_TRUE(updates_->has_prepared());
}

TEST_F(UpdatesTest, SaveAndRestartInstallsAfterTheBackupAndRestarts) {
  prepare_update();
  EXPECT_EQ(host_->asked, (std::vector<std::string>{
                              "Dovanel 0.2.0 is available. Download and verify it now?",
                              "Dovanel 0.2.0 is ready. Save and back up your workspace, then restart to install it."}));
  // The last event asks the page to close for an update, and the update stays prepared until
  // install_prepared or cancel_prepared.
  EXPECT_EQ(sent_events().back(), "workspace-close-requested \"update\"");
  EXPECT_TRUE(updates_->busy()) << "busy until installed or cancelled";
  // A check while an update waits to install queues nothing.
  updates_->check();
  EXPECT_TRUE(host_->tasks.empty());

  auto installed = updates_->install_prepared();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(host_->backups, 1);
  EXPECT_EQ(executable_content(), kNewProgram);
  EXPECT_TRUE(updates_->restarting());
  EXPECT_EQ(host_->restarts, 1);
}

TEST_F(UpdatesTest, InstallFailuresClearBusyAndUseTheUpdateUp) {
  struct Case {
    const char* name;
    std::string backup_failure;
    bool quick_capture_open;
    platform::files::Step failing_step;
    std::string text;
    std::string report_prefix;
  };
  using platform::files::Step;
  // Step::Open serves as the no-failure value: the hook returns EACCES only for a matching step
  // that is not Open, so only the second case breaks a file step, at Create. The Quick Capture
  // case expects no report, so its reports are not checked.
  const Case cases[] = {
      {"backup fails", "The backup folder is not available.", false, Step::Open,
       std::string(kBackupFailedText) + "The backup folder is not available.", std::string(kBackupReportPrefix)},
      {"folder not writable", "", false, Step::Create, std::string(kInstallFailedText),
       std::string(kInstallReportPrefix)},
      {"Quick Capture open", "", true, Step::Open, std::string(kFinishQuickCaptureText), ""},
  };
  for (const Case& item : cases) {
    SetUp();
    prepare_update();
    host_->backup_failure = item.backup_failure;
    if (item.quick_capture_open) host_->open_windows.insert(std::string(kQuickCaptureWindowLabel));
    Step failing = item.failing_step;
    // The hook lasts for this iteration only and covers the install call below.
    platform::files::ScopedFailureHook hook(
        [failing](Step step) { return step == failing && failing != Step::Open ? EACCES : 0; });
    auto installed = updates_->install_prepared();
    ASSERT_FALSE(installed) << item.name;
    EXPECT_EQ(installed.error(), item.text) << item.name;
    if (!item.report_prefix.empty()) {
      ASSERT_EQ(host_->reports.size(), 1u) << item.name;
      EXPECT_TRUE(host_->reports[0].starts_with(item.report_prefix)) << host_->reports[0];
    }
    EXPECT_EQ(executable_content(), kOldProgram) << item.name;
    EXPECT_FALSE(updates_->busy()) << item.name;
    EXPECT_FALSE(updates_->has_prepared()) << item.name;
    EXPECT_FALSE(updates_->restarting()) << item.name;
    // A failed install consumes the prepared update, so a second attempt has nothing to install.
    EXPECT_EQ(updates_->install_prepared().error(), kUnavailableText) << "used up: " << item.name;
    TearDown();
  }
}

// While a check is still running, install and cancel find nothing prepared and leave busy as it
// is.
TEST_F(UpdatesTest, NothingPreparedLeavesBusyAsItWas) {
  updates_->check();
  ASSERT_TRUE(updates_->busy());
  EXPECT_EQ(updates_->install_prepared().error(), kUnavailableText);
  updates_->cancel_prepared();
  EXPECT_TRUE(updates_->busy()) << "the running check keeps busy";

  // Republishing 0.1.0 lets the pending check finish as up to date, and then 0.2.0 is published
  // again for a real prepare.
  publish("0.1.0");
  host_->run_tasks();
  publish("0.2.0");
  prepare_update();
  updates_->cancel_prepared();
  EXPECT_FALSE(updates_->busy());
  EXPECT_FALSE(updates_->has_prepared());
}

TEST_F(UpdatesTest, UndeliveredCloseRequestDropsThePreparedUpdate) {
  // Both dialogs are answered yes, so the only failure is the close request at the end.
  host_->close_request_reaches_page = false;
  host_->answers = {true, true};
  updates_->check_on_launch();
  host_->run_tasks();
  EXPECT_FALSE(updates_->has_prepared());
  EXPECT_FALSE(updates_->busy());
  EXPECT_EQ(shown_texts(), std::vector<std::string>{std::string(kCouldNotPrepareText)});
}

TEST_F(UpdatesTest, StoppingEndsACheckThatWaitsOnTheServer) {
  Route stalled;
  stalled.behaviour = Route::Behaviour::StallBeforeHeaders;
  server_.route("/updates/latest.json", stalled);
  updates_->check();
  // The stalled check blocks inside run_tasks, so it runs on its own thread. Waiting for the first
  // request makes stop arrive while the request is in flight, and join returns once stop has ended
  // it.
  std::thread pool([&] { host_->run_tasks(); });
  server_.wait_for_requests(1);
  updates_->stop();
  pool.join();
  EXPECT_FALSE(updates_->busy());
  ASSERT_EQ(host_->reports.size(), 1u);
  EXPECT_TRUE(host_->reports[0].starts_with(kCheckReportPrefix));
}

// A long release file, sent so slowly that only a deadline or a cancel ends it.
const std::string kLongFile(100'000, '#');

// Serves kLongFile with the Trickle behaviour.
Route trickling_file() {
  Route route{200, kLongFile};
  route.behaviour = Route::Behaviour::Trickle;
  return route;
}

TEST_F(UpdatesTest, CancellingADownloadEndsItQuietlyAndTheNextCheckStartsAfresh) {
  updates_->cancel_download();  // nothing runs: nothing to cancel
  // The signed release is the long file itself, so the trickled bytes are the published ones and
  // only the cancel can end the download.
  publish("0.2.0", kLongFile);
  server_.route("/files/mivora", trickling_file());
  host_->answers = {true};
  updates_->check();
  std::thread pool([&] { host_->run_tasks(); });
  server_.wait_for_requests(2);  // the manifest, then the file
  updates_->cancel_download();
  pool.join();
  EXPECT_FALSE(updates_->busy());
  EXPECT_FALSE(updates_->has_prepared());
  EXPECT_TRUE(host_->shown.empty());
  EXPECT_TRUE(host_->reports.empty());
  // A cancelled download still sends its start and end events but shows and reports nothing.
  EXPECT_EQ(sent_events(), (std::vector<std::string>{std::string(kUpdateDownloadEvent) + " true",
                                                     std::string(kUpdateDownloadEvent) + " false"}));

  // Republishing the short file shows that the next check downloads afresh and prepares normally.
  publish("0.2.0");
  prepare_update();
}

TEST_F(UpdatesTest, ADownloadPastItsDeadlineIsAnnounced) {
  // Deadlines are set before the check runs because obtain_updater passes them to the updater it
  // builds.
  host_->deadlines.file_allowance = std::chrono::milliseconds(200);
  host_->deadlines.file_bytes_per_second = 10'000'000;
  publish("0.2.0", kLongFile);
  server_.route("/files/mivora", trickling_file());
  host_->answers = {true};
  updates_->check_on_launch();
  host_->run_tasks();
  EXPECT_FALSE(updates_->busy());
  EXPECT_EQ(shown_texts(), std::vector<std::string>{std::string(kCouldNotPrepareText)});
  ASSERT_EQ(host_->reports.size(), 1u);
  EXPECT_TRUE(host_->reports[0].starts_with(kCheckReportPrefix));
  // The page is told that the download ended even though it failed.
  EXPECT_EQ(sent_events().back(), std::string(kUpdateDownloadEvent) + " false");
}

// The restart replaces this process with the program at the path read at
// start-up, with the same arguments; when that path cannot run, it says so.
TEST(UpdateRestart, RelaunchRunsTheExecutableWithTheSameArguments) {
  struct Case {
    const char* executable;
    int exit_status;
  };
  // /bin/sh runs the given arguments and exits with 7. The missing path cannot run, so relaunch
  // returns, and its value, EXIT_FAILURE, becomes the child's status.
  for (const Case& item : {Case{"/bin/sh", 7}, Case{"/nonexistent/mivora", EXIT_FAILURE}}) {
    // The relaunch replaces the calling process, so it runs in a forked child and the parent only
    // reads the exit status.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // No session bus to reach, so none is started for the child either.
      ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
      ::unsetenv("DISPLAY");
      // exec needs the argument list to end with a null pointer.
      char* arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 7"), nullptr};
      ::_exit(relaunch(item.executable, arguments));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << item.executable;
    EXPECT_EQ(WEXITSTATUS(status), item.exit_status) << item.executable;
  }
}

}  // namespace
}  // namespace mivora::updates
