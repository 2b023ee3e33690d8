// Internals shared by the shell's translation units (windows and run loop in
// shell.cpp, the app origin and bridge transport in app_scheme.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace mivora::platform {

struct EventListener {
  std::uint64_t id;
  std::string event;
  std::int64_t handler;
};

struct ShellWindow {
  std::string label;
  WindowConfig config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* file_menu = nullptr;  // the main window's "File" submenu, else null
  int file_menu_app_items = 0;     // the program's items, placed before the shell's own
  std::vector<EventListener> listeners;
};

struct Shell::Impl {
  Shell* shell = nullptr;
  ShellOptions options;
  SetupStep setup;
  WindowEventHandler window_handler;
  MenuEventHandler menu_handler;
  CommandHandler command_handler;
  RunEventHandler run_handler;

  WebKitWebContext* context = nullptr;
  std::string invoke_key;
  std::map<std::string, ShellWindow> windows;
  std::uint64_t next_listener_id = 1;
  bool quitting = false;
  bool settled_window_reported = false;
  int exit_status = 0;
  // A held-back close or exit waiting for the page (see shell.cpp).
  guint answer_timer = 0;
  int unanswered_probes = 0;
  bool termination_requested = false;
  GCancellable* probes_cancellable = nullptr;
  GApplication* application = nullptr;
  // The report of a failed start, while it is on screen.
  GtkWidget* failure_dialog = nullptr;

  ShellWindow* window_of(WebKitWebView* view);
  ShellWindow* window_of(WebKitUserContentManager* manager);
  void register_app_scheme();
  void register_invoke_messages(WebKitUserContentManager* manager);
  void handle_app_request(WebKitURISchemeRequest* request);
  void handle_invoke_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply);
  void dispatch_call(BridgeCall call);
  void serve_asset(WebKitURISchemeRequest* request, const std::string& path);
  std::string content_security_policy(const std::string& page) const;
  void request_exit();
  void request_termination();
  void finish_exit();
  void await_answer();
  void arm_answer_timer();
  void stop_answer_timer();
};

// Whether `uri` (which may be null) is an address on the app origin.
bool is_app_uri(const char* uri);

// Finishes a scheme request with a status, headers and a body. Main thread only.
void finish_request(WebKitURISchemeRequest* request, int status, const Headers& headers,
                    Bytes body);

// A responder that finishes a scheme request on the main thread, from any thread.
std::shared_ptr<Responder> make_scheme_responder(WebKitURISchemeRequest* request);

}  // namespace mivora::platform
