// Builds the generated context on a thread of its own, assembles the window
// shell with the program's handlers and hands control to its run loop.
#include "program.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_context.h"
#include "archive/backup_cli.h"
#include "commands/command_table.h"
#include "media/media_server.h"
#include "platform/pdf_worker.h"
#include "archive/recovered_copy.h"
#include "setup.h"
#include "voice/speech_model.h"
#include "updates/updates.h"
#include "shell/window_events.h"

namespace {

using mivora::platform::ShellConfig;

constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "create-context";
constexpr std::string_view kAutomationFlag = "--automation";
constexpr const char* kSettledWindowVariable = "MIVORA_BENCH_SETTLED_WINDOW";

[[noreturn]] void fail_unrecoverably(std::string_view report) {
  std::fprintf(stderr, "mivora: %.*s\n", static_cast<int>(report.size()), report.data());
  std::exit(mivora::platform::kUnrecoverableStatus);
}

struct ContextJob {
  std::optional<ShellConfig> context;
};

void* build_context_on_thread(void* data) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = mivora::build_app_context(mivora::embedded_assets());
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

// The context is built with an explicit 8 MiB stack, whatever the platform's
// default for new threads.
ShellConfig build_context() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStackBytes);
  ContextJob job;
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    fail_unrecoverably(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  }
  pthread_join(thread, nullptr);
  if (!job.context) fail_unrecoverably("the generated application context failed during its creation");
  return std::move(*job.context);
}

bool has_argument(int argc, char** argv, std::string_view wanted) {
  for (int index = 1; index < argc; ++index) {
    if (wanted == argv[index]) return true;
  }
  return false;
}

// The command-line backup modes run and end the process before anything else
// starts; any other first argument goes on to the normal start-up.
void run_backup_mode(int argc, char** argv) {
  std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  auto outcome = mivora::backup::cli(arguments, stdout);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().display_text().c_str());
    std::exit(1);
  }
  if (outcome.value() == mivora::backup::CliOutcome::Done) {
    std::fflush(stdout);
    std::exit(0);
  }
}

std::optional<std::filesystem::path> requested_copy(int argc, char** argv) {
  std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  auto requested = mivora::recovered_copy::requested_profile(arguments);
  if (!requested) {
    std::fprintf(stderr, "%s%s\n", mivora::recovered_copy::kFailurePrefix.data(), requested.error().c_str());
    std::exit(1);
  }
  return requested.value();
}

// A copy has no updater and its own, private window: nothing the page keeps
// is shared with the regular workspace's window.
void adjust_for_copy(ShellConfig& context) {
  context.plugins.erase("updater");
  for (auto& window : context.windows) {
    if (window.label != "main") continue;
    window.title = std::string(mivora::recovered_copy::kWindowTitle);
    window.incognito = true;
    break;
  }
}

}  // namespace

namespace mivora {

int run_program(int argc, char** argv, const ProgramVariant& variant) {
  // The PDF index runs this executable again to read PDFs in a process of
  // their own; that mode needs none of the window's set-up.
  if (argc == 3 && mivora::platform::pdf_worker::kWorkerFlag == argv[1]) {
    return mivora::platform::pdf_worker::serve(argv[2]);
  }
  run_backup_mode(argc, argv);
  std::optional<std::filesystem::path> copy = requested_copy(argc, argv);
  ShellConfig context = build_context();
  auto media_server = mivora::MediaServer::start();
  if (!media_server) fail_unrecoverably("could not launch Mivora: " + media_server.error());
  mivora::admit_media_origin(context, media_server.value()->origin());
  bool automation = has_argument(argc, argv, kAutomationFlag);
  // Automated runs must never reach the real release server.
  if (automation) context.plugins.erase(std::string(mivora::kUpdaterPlugin));
  if (variant.adjust_context) variant.adjust_context(context);
  if (copy) adjust_for_copy(context);

  const char* settled_window = std::getenv(kSettledWindowVariable);
  mivora::platform::ShellOptions options{
      .automation = automation,
      .report_settled_window = settled_window && std::string_view(settled_window) == "1",
      .single_instance = !copy,
      .close_answer_bound = variant.close_answer_bound,
  };
  auto table = mivora::commands::command_table(options.automation);
  mivora::platform::ShellBuilder builder;
  builder.options(options)
      .setup([copy, &variant](mivora::platform::Shell& shell) {
        return mivora::setup_application(
            shell, mivora::SetupOptions{copy, variant.speech_model, variant.update_trust_pem});
      })
      .on_window_event(mivora::handle_window_event)
      .on_menu_event(mivora::handle_menu_event)
      .on_command([table](mivora::platform::Shell& shell, mivora::platform::BridgeCall& call) {
        return mivora::commands::dispatch_command(shell, call, table);
      });
  // Read before anything could replace the executable, so the restart after
  // an update starts the new program from the same place.
  auto executable = mivora::updates::running_executable();
  auto shell = builder.build(std::move(context));
  if (!shell) fail_unrecoverably("could not launch Mivora: " + shell.error());
  media_server.value()->attach(&shell.value()->state());
  shell.value()->state().manage(media_server.value());
  if (variant.web_fetcher) shell.value()->state().manage(variant.web_fetcher);
  int status = shell.value()->run(mivora::handle_run_event);
  media_server.value()->attach(nullptr);
  auto updates = shell.value()->state().get<mivora::updates::Updates>();
  bool restart = updates && updates->restarting() && executable;
  updates.reset();
  if (!restart) return status;
  mivora::updates::hand_over_instance_name();
  shell.value().reset();
  return mivora::updates::relaunch(executable.value(), argv);
}

}  // namespace mivora
