// The window shell: GTK 3 windows holding WebKitGTK views, served from the
// asset table on one app origin, with a script bridge for named commands and
// events back to the pages.
//
// Threads: the shell, its windows and every handler run on the main thread
// (the GTK main loop). The exceptions, callable from any thread, are
// `Responder`, `Shell::run_on_main`, `Shell::pool`, `Shell::state` reads and
// `Shell::config`. Nothing here throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "platform/body_reader.h"
#include "platform/managed_state.h"
#include "platform/shell_config.h"
#include "platform/task_pool.h"

typedef struct _GtkWindow GtkWindow;

namespace mivora::platform {

using Bytes = std::vector<unsigned char>;
using Headers = std::map<std::string, std::string>;

// The one answer of a bridge call or a scheme request. Answering twice is
// ignored; a responder dropped without an answer fails the call, so no page
// waits forever.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void answer_json(std::string json_text) = 0;
  virtual void answer_bytes(Bytes bytes) = 0;
  virtual void fail(std::string text) = 0;
};

// Raw-byte calls carry `Bytes`; JSON calls their text, not yet parsed.
using Body = std::variant<std::string, Bytes>;
using BodyReady = std::function<void(Result<Body, BodyFailure>)>;

// A call's body as it arrives from the page, read only once the command (and
// so its limit) is known. Main thread only.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Reads the whole body unless it is longer than `max_bytes`, without
  // blocking; `done` runs exactly once on the main thread, possibly before
  // this returns.
  virtual void read(std::size_t max_bytes, BodyReady done) = 0;
};

struct BridgeCall {
  std::string command;
  std::string window_label;
  Body body;
  // Set while the body has not been read; `body` is empty until then.
  std::shared_ptr<BodySource> body_source;
  Headers headers;
  std::shared_ptr<Responder> responder;
};

enum class WindowEventKind { CloseRequested, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
  bool prevent = false;  // set by the handler to keep a close from happening
};

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  bool prevent = false;  // set by the handler to keep an exit from happening
};

enum class EventTarget { AllPages, Label };

struct WindowInfo {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// Exit status of a start-up that cannot go on (the setup step failed).
inline constexpr int kUnrecoverableStatus = 101;

// How long a page that holds back a close or an exit may stay silent before
// the shell ends the program anyway: a hung page, or one that never answers a
// termination signal, must not keep the process alive.
inline constexpr std::chrono::milliseconds kCloseAnswerBound{10'000};

class Shell;

using SetupStep = std::function<Result<void, std::string>(Shell&)>;
using WindowEventHandler = std::function<void(Shell&, const std::string& label, WindowEvent&)>;
using MenuEventHandler = std::function<void(Shell&, const std::string& item_id)>;
using RunEventHandler = std::function<void(Shell&, RunEvent&)>;
// Answers the call (now or later) and returns true, or returns false to
// decline an unknown command, which the shell then rejects itself.
using CommandHandler = std::function<bool(Shell&, BridgeCall&)>;

struct ShellOptions {
  // Lets WebKitWebDriver drive the program's main view.
  bool automation = false;
  // Writes "window-settled MS" to standard output once the main page's frame
  // is drawn and has stayed unchanged for a while, MS being how long ago it
  // last changed.
  bool report_settled_window = false;
  // One process per session bus: a second start raises the running window
  // and exits 0.
  bool single_instance = false;
  // How long a page that held a close or an exit back may stay silent.
  std::chrono::milliseconds close_answer_bound = kCloseAnswerBound;
};

class ShellBuilder {
 public:
  ShellBuilder& options(ShellOptions options);
  ShellBuilder& setup(SetupStep step);
  ShellBuilder& on_window_event(WindowEventHandler handler);
  ShellBuilder& on_menu_event(MenuEventHandler handler);
  ShellBuilder& on_command(CommandHandler handler);
  // Initialises GTK; fails when there is no display.
  Result<std::unique_ptr<Shell>, std::string> build(ShellConfig config);

 private:
  friend class Shell;
  ShellOptions options_;
  SetupStep setup_;
  WindowEventHandler window_handler_;
  MenuEventHandler menu_handler_;
  CommandHandler command_handler_;
};

class Shell {
 public:
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Opens the configured windows, runs the setup step, then delivers events
  // until the application exits. Returns the process exit status.
  int run(RunEventHandler handler);

  const ShellConfig& config() const { return config_; }
  ManagedState& state() { return state_; }
  TaskPool& pool() { return *pool_; }

  bool has_window(const std::string& label) const;
  Result<void, std::string> open_window(const WindowConfig& window);
  // Destroys without a close request, so nothing can hold it back.
  Result<void, std::string> destroy_window(const std::string& label);
  // Asks to close the window as its close button does. A close or exit that a
  // handler holds back ends the program all the same when no page can answer
  // it: none listens, a listening page runs no script within the bound, or
  // its web process dies. After a termination signal the bound runs until
  // the program ends, restarted by every bridge call.
  Result<void, std::string> request_close(const std::string& label);
  Result<void, std::string> focus_window(const std::string& label);
  Result<WindowInfo, std::string> window_info(const std::string& label) const;
  // The GTK window of `label`, the parent of a native dialog; null when no
  // such window is open.
  GtkWindow* gtk_window(const std::string& label) const;
  // Raises the application's exit request, as the File menu's Quit does.
  void request_exit();
  // Plays a touchpad pinch on the view of window `label` at its point (x, y),
  // one update per scale; for automated tests, whose display has no touchpad.
  Result<void, std::string> play_touchpad_pinch(const std::string& label, double x, double y,
                                                std::span<const double> scales);

  Result<void, std::string> emit(const std::string& event, const json::Value& payload,
                                 EventTarget target, const std::string& label = {});
  // Whether a live page subscribes to `event`; a page whose web process has
  // died subscribes to nothing.
  bool has_listener(const std::string& event) const;

  // Adds an item to the submenu titled `submenu` of the main window's menu
  // bar; activating it calls the menu-event handler with `id`.
  Result<void, std::string> insert_menu_item(const std::string& submenu, int position,
                                             const std::string& id, const std::string& title);

  // "$XDG_DATA_HOME/<identifier>".
  Result<std::filesystem::path, std::string> app_data_dir() const;

  // Subscribes the page of window `label` to `event`: `emit` then calls the
  // page's callback `handler`. Answers the subscription id.
  Result<std::uint64_t, std::string> listen(const std::string& label, const std::string& event,
                                            std::int64_t handler);
  // Ends the subscription `id` of window `label` to `event`, if there is one.
  void unlisten(const std::string& label, const std::string& event, std::uint64_t id);

  void run_on_main(std::function<void()> work);

  struct Impl;

 private:
  friend class ShellBuilder;
  Shell(ShellBuilder& builder, ShellConfig config);

  ShellConfig config_;
  ManagedState state_;
  std::unique_ptr<TaskPool> pool_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivora::platform
