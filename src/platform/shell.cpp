// Windows, menus and the run loop of the window shell.
#include "platform/shell.h"

#include <glib-unix.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/context_menu.h"
#include "platform/external_links.h"
#include "platform/page_scripts.h"
#include "platform/pinch_gesture.h"
#include "platform/shell_impl.h"

namespace mivora::platform {

namespace {

// 32 random bytes become a 64-character hex key.
constexpr int kInvokeKeyBytes = 32;
constexpr std::string_view kWebViewDataSuffix = ".webview";
constexpr std::string_view kAutomationName = "mivora";
constexpr int kAutomationVersionMajor = 0;
constexpr int kAutomationVersionMinor = 1;
constexpr int kAutomationVersionMicro = 0;
constexpr std::string_view kCloseWindowItem = "shell.close-window";
constexpr std::string_view kQuitItem = "shell.quit";
// The window that carries the menu bar and that WebDriver drives.
constexpr std::string_view kMainWindowLabel = "main";
// Object data keys: the window label a widget belongs to, a menu item's id.
constexpr char kLabelKey[] = "mivora-label";
constexpr char kMenuIdKey[] = "mivora-menu-id";

// Returns an empty string when RAND_bytes fails. ShellBuilder::build treats an empty key as a
// failed start. Each byte becomes two lowercase digits, high nibble first, so 0xa7 becomes "a7".
std::string random_hex(int byte_count) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(byte_count));
  if (RAND_bytes(bytes.data(), byte_count) != 1) return {};
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0xf];
  }
  return text;
}

// Read, write and search for the owner only.
constexpr mode_t kPrivateFolderMode = 0700;
// WebKit's features that slow a hidden page down: its timers, its animations
// and its whole web process.
constexpr const char* kHiddenPageThrottlingFeatures[] = {
    "HiddenPageDOMTimerThrottling",
    "HiddenPageCSSAnimationSuspension",
    "PageVisibilityBasedProcessSuppression",
};
// Evaluated in a page to learn whether its web process still runs scripts.
constexpr char kProbeScript[] = "0";
constexpr const char* kFailureDialogTitle = "Start-up failed";

// Joins kAppOrigin and the relative url with one slash: "index.html" becomes the origin followed
// by "/index.html".
std::string page_uri(const std::string& url) { return std::string(kAppOrigin) + "/" + url; }

std::string no_window_text(const std::string& label) { return "no window labelled \"" + label + "\""; }

WebKitWebsiteDataManager* data_manager_for(const PackageInfo& package, bool incognito) {
  // An ephemeral manager keeps nothing on disk, so no folders are created.
  if (incognito) return webkit_website_data_manager_new_ephemeral();
  // Kept apart from the application-data folder, which is the workspace's own.
  std::string folder = package.identifier + std::string(kWebViewDataSuffix);
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr);
  // The page's storage is the user's own: WebKit would create these folders
  // readable by everyone.
  for (const gchar* dir : {data_dir, cache_dir}) {
    // g_mkdir_with_parents sets the mode only on folders it creates, and chmod also narrows a
    // folder that already existed. A failure is logged but not fatal: the manager is still made
    // with these paths.
    if (g_mkdir_with_parents(dir, kPrivateFolderMode) != 0 || chmod(dir, kPrivateFolderMode) != 0) {
      std::fprintf(stderr, "could not keep %s private: %s\n", dir, g_strerror(errno));
    }
  }
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                           "base-data-directory", data_dir,
                                                           "base-cache-directory", cache_dir,
                                                           nullptr));
  // The string properties keep their own copies, so the paths can be freed here.
  g_free(data_dir);
  g_free(cache_dir);
  return manager;
}

// The pages load only the app origin and the media server on the loopback
// interface; a user's proxy would swallow the media requests.
WebKitWebsiteDataManager* without_proxy(WebKitWebsiteDataManager* manager) {
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  return manager;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Returning TRUE means the decision has been taken here. Every new-window request is ignored.
  // The link opens in the browser only when it was a user-clicked link that opens_in_browser
  // accepts.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A clicked web link meant for a new window opens in the user's browser;
    // the page never gets a second window of its own.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webkit_navigation_action_is_user_gesture(action) &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && uri &&
        opens_in_browser(uri)) {
      open_in_browser(uri);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decision types, such as responses, keep WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // Navigation is allowed only to app URIs. Any other navigation is ignored without a message.
  if (is_app_uri(webkit_uri_request_get_uri(request))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GdkPixbuf* pixbuf_of(const WindowIcon& icon) {
  constexpr int kBitsPerSample = 8;
  constexpr int kBytesPerPixel = 4;
  // Requires exactly width × height × 4 bytes: a 16×16 icon needs 1024. On a mismatch the result
  // is nullptr and the caller sets no icon.
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width * icon.height * kBytesPerPixel)) {
    return nullptr;
  }
  // g_bytes_new copies the pixels, and the pixbuf holds its own reference to the bytes, so
  // releasing this one is enough.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, kBitsPerSample,
                                                icon.width, icon.height, icon.width * kBytesPerPixel);
  g_bytes_unref(bytes);
  return pixbuf;
}

// Each destroyed window leaves the map, so the widgets are collected first.
void destroy_all_windows(const std::map<std::string, ShellWindow>& windows) {
  std::vector<GtkWidget*> remaining;
  for (const auto& [_, window] : windows) remaining.push_back(window.window);
  for (GtkWidget* widget : remaining) gtk_widget_destroy(widget);
}

}  // namespace

// A linear search. nullptr when no open window shows this view.
ShellWindow* Shell::Impl::window_of(WebKitWebView* view) {
  for (auto& [_, window] : windows) {
    if (window.view == view) return &window;
  }
  return nullptr;
}

// Finds the window by content manager. This works because new_content_manager gives each view its
// own manager.
ShellWindow* Shell::Impl::window_of(WebKitUserContentManager* manager) {
  for (auto& [_, window] : windows) {
    if (window.view && webkit_web_view_get_user_content_manager(window.view) == manager) return &window;
  }
  return nullptr;
}

// Does nothing once the exit has begun. The run handler may set prevent on ExitRequested. In that
// case the pages are asked and the exit waits on their answer or the bound; otherwise it finishes
// at once.
void Shell::Impl::request_exit() {
  if (quitting) return;
  RunEvent event{RunEventKind::ExitRequested};
  if (run_handler) run_handler(*shell, event);
  if (event.prevent) {
    await_answer();
    return;
  }
  finish_exit();
}

// A termination signal cannot be refused for good: the page gets the bounded
// time to close itself, however it answers. The report of a failed start is
// for a person at the screen; a script or a session that ends the program
// does not wait for anyone to read it.
void Shell::Impl::request_termination() {
  if (failure_dialog) {
    // The response ends the gtk_dialog_run in show_failure_dialog, which then destroys the dialog.
    gtk_dialog_response(GTK_DIALOG(failure_dialog), GTK_RESPONSE_CLOSE);
    return;
  }
  // Setting the flag first keeps on_probe_answered from stopping the bound, so the exit still
  // comes when the timer runs out.
  termination_requested = true;
  request_exit();
}

// Blocking tasks still running (a save, say) finish when the pool is torn
// down, before the managed state they use.
void Shell::Impl::finish_exit() {
  // Safe to call more than once. Setting quitting also turns request_exit into a no-op.
  if (quitting) return;
  quitting = true;
  stop_answer_timer();
  // Pending probes then finish with a cancelled error, and on_probe_answered returns without
  // touching the counter.
  g_cancellable_cancel(probes_cancellable);
  // The destroy handlers erase the windows. When the map empties they call request_exit, which
  // returns at once because quitting is already set.
  destroy_all_windows(windows);
  // This makes the gtk_main in run return.
  gtk_main_quit();
}

void Shell::Impl::arm_answer_timer() {
  stop_answer_timer();
  // g_timeout_add takes the count as milliseconds.
  auto bound = static_cast<guint>(options.close_answer_bound.count());
  answer_timer = g_timeout_add(bound, [](gpointer data) -> gboolean {
    auto* impl = static_cast<Shell::Impl*>(data);
    // Cleared before finish_exit, so its stop_answer_timer does not remove the source that is
    // being dispatched.
    impl->answer_timer = 0;
    impl->finish_exit();
    return G_SOURCE_REMOVE;
  }, this);
}

void Shell::Impl::stop_answer_timer() {
  if (answer_timer == 0) return;
  g_source_remove(answer_timer);
  answer_timer = 0;
}

namespace {

gboolean finish_exit_when_idle(gpointer data) {
  static_cast<Shell::Impl*>(data)->finish_exit();
  return G_SOURCE_REMOVE;
}

// The probe's value is thrown away: only whether the page ran the script matters. A cancelled
// probe means the shell is shutting down, so it returns before using `data`. Any other error means
// the page can no longer answer, and the program ends. When the last probe is answered without a
// termination signal, the bound stops, and the listening pages keep the decision.
void on_probe_answered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  bool shell_gone = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  bool page_gone = error != nullptr;
  if (error) g_error_free(error);
  if (shell_gone) return;
  auto* impl = static_cast<Shell::Impl*>(data);
  --impl->unanswered_probes;
  if (page_gone) {
    impl->finish_exit();
  } else if (impl->unanswered_probes == 0 && !impl->termination_requested) {
    impl->stop_answer_timer();
  }
}

}  // namespace

// A held-back close or exit leaves the decision to the pages that listen. A
// page that runs scripts has answered (it may refuse and keep the window);
// one that does not run them within the bound, whose web process died, or no
// page listening at all, cannot answer, and the program ends. After a
// termination signal only the window's end is an answer. The bound restarts
// with every bridge call, so a page busy saving is not cut short.
void Shell::Impl::await_answer() {
  // The bound is armed before the probes go out. Every window with listeners is probed. With
  // nobody listening, the exit finishes from an idle callback, after the delete-event handler or
  // request_exit that called here has returned.
  arm_answer_timer();
  bool any_listening = false;
  for (auto& [_, window] : windows) {
    if (window.listeners.empty()) continue;
    any_listening = true;
    ++unanswered_probes;
    webkit_web_view_evaluate_javascript(window.view, kProbeScript, -1, nullptr, nullptr,
                                        probes_cancellable, on_probe_answered, this);
  }
  if (!any_listening) g_idle_add(finish_exit_when_idle, this);
}

// Each setter keeps only the value from its last call and returns the builder for chaining.
ShellBuilder& ShellBuilder::options(ShellOptions options) {
  options_ = options;
  return *this;
}
ShellBuilder& ShellBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}
ShellBuilder& ShellBuilder::on_window_event(WindowEventHandler handler) {
  window_handler_ = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::on_menu_event(MenuEventHandler handler) {
  menu_handler_ = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::on_command(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<Shell>, std::string> ShellBuilder::build(ShellConfig config) {
  // GTK must be initialised before the Shell's constructor makes any widget or WebKit object.
  if (!gtk_init_check(nullptr, nullptr)) return err(std::string("cannot open a display"));
  if (!config.assets) return err(std::string("the asset table is missing"));
  std::unique_ptr<Shell> shell(new Shell(*this, std::move(config)));
  // An empty key means RAND_bytes failed. Returning here destroys the half-built shell.
  if (shell->impl_->invoke_key.empty()) return err(std::string("no random bytes for the bridge key"));
  return ok(std::move(shell));
}

Shell::Shell(ShellBuilder& builder, ShellConfig config)
    : config_(std::move(config)),
      pool_(std::make_unique<TaskPool>()),
      impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  impl.shell = this;
  impl.options = builder.options_;
  impl.setup = std::move(builder.setup_);
  impl.window_handler = std::move(builder.window_handler_);
  impl.menu_handler = std::move(builder.menu_handler_);
  // Each bridge call restarts the bound while a close or exit is waiting, as await_answer
  // describes. A missing inner handler answers false.
  impl.command_handler = [inner = std::move(builder.command_handler_), &impl](Shell& shell, BridgeCall& call) {
    if (impl.answer_timer != 0) impl.arm_answer_timer();
    return inner && inner(shell, call);
  };
  impl.invoke_key = random_hex(kInvokeKeyBytes);
  impl.probes_cancellable = g_cancellable_new();
  // F10 belongs to the page: the menu bar stays reachable with the mouse and
  // its own accelerators.
  g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", nullptr);

  g_set_application_name(config_.package.product_name.c_str());
  // Becomes the default icon for every window. GTK takes its own reference, so this one is
  // released.
  if (GdkPixbuf* icon = pixbuf_of(config_.default_window_icon)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  // One data manager serves the whole context, so if any configured window is incognito, all
  // windows use ephemeral storage.
  bool incognito = std::any_of(config_.windows.begin(), config_.windows.end(),
                               [](const WindowConfig& w) { return w.incognito; });
  WebKitWebsiteDataManager* manager = without_proxy(data_manager_for(config_.package, incognito));
  // The context keeps the manager alive, so the local reference is dropped.
  impl.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  impl.register_app_scheme();

  if (impl.options.automation) {
    webkit_web_context_set_automation_allowed(impl.context, TRUE);
    g_signal_connect(impl.context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(kAutomationName).c_str());
                       webkit_application_info_set_version(info, kAutomationVersionMajor,
                                                           kAutomationVersionMinor,
                                                           kAutomationVersionMicro);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       // WebDriver is always handed the main window's view, or nullptr when no
                       // main window is open.
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                                          auto* impl = static_cast<Shell::Impl*>(data);
                                          auto main = impl->windows.find(std::string(kMainWindowLabel));
                                          return main == impl->windows.end()
                                                     ? static_cast<WebKitWebView*>(nullptr)
                                                     : main->second.view;
                                        }),
                                        data);
                     }),
                     &impl);
  }

  // These signals are handled on the main loop, not in a signal handler. The source stays
  // installed, so a repeated signal comes back to request_termination, whose request_exit call
  // does nothing once the exit has begun.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal_number, [](gpointer data) -> gboolean {
      static_cast<Shell::Impl*>(data)->request_termination();
      return G_SOURCE_CONTINUE;
    }, &impl);
  }
}

Shell::~Shell() {
  // The pool goes first so that running tasks finish while the rest of the shell still exists. The
  // probes are cancelled before their cancellable is released, so pending callbacks return early.
  pool_.reset();
  impl_->stop_answer_timer();
  g_cancellable_cancel(impl_->probes_cancellable);
  g_object_unref(impl_->probes_cancellable);
  if (impl_->application) g_object_unref(impl_->application);
  if (impl_->context) g_object_unref(impl_->context);
}

namespace {

void present_main_window(Shell::Impl& impl) {
  auto main = impl.windows.find(std::string(kMainWindowLabel));
  if (main == impl.windows.end()) return;
  GtkWindow* window = GTK_WINDOW(main->second.window);
  // A minimised window is restored before it is raised.
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

// Returns false when another process of the program owns the session bus
// name: it has been asked to raise its window, and this one is not needed.
// Without a usable session bus the program runs on its own.
bool claim_single_instance(Shell::Impl& impl, const std::string& identifier) {
  impl.application = g_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  // Failing to register (for example, with no session bus) is logged, and the program runs without
  // the check.
  if (!g_application_register(impl.application, nullptr, &error)) {
    std::fprintf(stderr, "running without the single-instance check: %s\n", error->message);
    g_error_free(error);
    return true;
  }
  // Remote means another process holds the name. Activating sends the request to it, and run
  // returns EXIT_SUCCESS.
  if (g_application_get_is_remote(impl.application)) {
    g_application_activate(impl.application);
    // The request is sent asynchronously; it must leave before this process does.
    g_dbus_connection_flush_sync(g_application_get_dbus_connection(impl.application), nullptr, nullptr);
    return false;
  }
  // In the process that holds the name, a later start's activation raises the main window.
  g_signal_connect(impl.application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                     present_main_window(*static_cast<Shell::Impl*>(data));
                   }),
                   &impl);
  return true;
}

// The window that opened is closed first, so the report is all that remains
// on screen. The report stays until it is closed or a termination signal
// comes; a signal that came during the setup step ends the start at once.
void show_failure_dialog(Shell::Impl& impl, const std::string& report) {
  // With quitting set, the destroy handlers' request_exit does nothing, so destroying the windows
  // does not start an exit.
  impl.quitting = true;
  destroy_all_windows(impl.windows);
  if (impl.termination_requested) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", report.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kFailureDialogTitle);
  impl.failure_dialog = dialog;
  // Runs a nested loop until the dialog gets a response. Meanwhile failure_dialog lets
  // request_termination close it.
  gtk_dialog_run(GTK_DIALOG(dialog));
  impl.failure_dialog = nullptr;
  gtk_widget_destroy(dialog);
}

}  // namespace

// Order: the single-instance check, the windows marked create_at_start, the setup step, Ready, the
// main loop, Exit, and then the status. A window that fails to open returns EXIT_FAILURE. A failed
// setup returns kUnrecoverableStatus without entering the loop.
int Shell::run(RunEventHandler handler) {
  impl_->run_handler = std::move(handler);
  if (impl_->options.single_instance && !claim_single_instance(*impl_, config_.package.identifier)) {
    return EXIT_SUCCESS;
  }
  for (const WindowConfig& window : config_.windows) {
    if (!window.create_at_start) continue;
    if (auto opened = open_window(window); !opened) {
      std::fprintf(stderr, "could not open the window \"%s\": %s\n", window.label.c_str(),
                   opened.error().c_str());
      return EXIT_FAILURE;
    }
  }
  if (impl_->setup) {
    if (auto setup = impl_->setup(*this); !setup) {
      std::string report = "Failed to setup app: " + setup.error();
      std::fprintf(stderr, "%s\n", report.c_str());
      // Automated runs have nobody to close the dialog.
      if (!impl_->options.automation) show_failure_dialog(*impl_, report);
      return kUnrecoverableStatus;
    }
  }
  RunEvent ready{RunEventKind::Ready};
  if (impl_->run_handler) impl_->run_handler(*this, ready);
  // Blocks until finish_exit calls gtk_main_quit.
  gtk_main();
  RunEvent exit{RunEventKind::Exit};
  if (impl_->run_handler) impl_->run_handler(*this, exit);
  // Hands back impl_->exit_status, which nothing in this file sets after the main loop ends.
  return impl_->exit_status;
}

namespace {

GtkWidget* build_menu_bar(Shell::Impl& impl, ShellWindow& window, GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* file_item = gtk_menu_item_new_with_label("File");
  GtkWidget* file_menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(file_menu), accelerators);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(file_item), file_menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), file_item);
  // Kept so insert_menu_item can add items to this menu.
  window.file_menu = file_menu;

  // The menu's own accelerators stay off keys the page needs (Ctrl+Z, Ctrl+A,
  // Ctrl+K, ...): only closing and quitting are bound.
  struct DefaultItem {
    std::string_view id;
    const char* title;
    guint key;
  };
  constexpr DefaultItem kDefaults[] = {{kCloseWindowItem, "Close Window", GDK_KEY_w},
                                       {kQuitItem, "Quit", GDK_KEY_q}};
  // The separator is appended first, so the Close and Quit items always come after it.
  // insert_menu_item places application items above it.
  gtk_menu_shell_append(GTK_MENU_SHELL(file_menu), gtk_separator_menu_item_new());
  for (const DefaultItem& item : kDefaults) {
    GtkWidget* menu_item = gtk_menu_item_new_with_label(item.title);
    gtk_widget_add_accelerator(menu_item, "activate", accelerators, item.key, GDK_CONTROL_MASK,
                               GTK_ACCEL_VISIBLE);
    // Points into window.label, which stays valid while the window's entry is in the map, because
    // std::map nodes do not move.
    g_object_set_data(G_OBJECT(menu_item), kLabelKey, (gpointer)window.label.c_str());
    // Quit asks for an exit of the whole program. Close Window goes through request_close, so the
    // window's close handler can still hold it back.
    if (item.id == kQuitItem) {
      g_signal_connect(menu_item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         static_cast<Shell::Impl*>(data)->request_exit();
                       }),
                       &impl);
    } else {
      g_signal_connect(menu_item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                         auto* impl = static_cast<Shell::Impl*>(data);
                         auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kLabelKey));
                         (void)impl->shell->request_close(label);
                       }),
                       &impl);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(file_menu), menu_item);
  }
  return bar;
}

// A feature this WebKit does not know is left alone.
void disable_hidden_page_throttling(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  // Each listed identifier is compared against every feature this WebKit reports.
  for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
    WebKitFeature* feature = webkit_feature_list_get(features, index);
    std::string_view identifier = webkit_feature_get_identifier(feature);
    for (const char* throttling : kHiddenPageThrottlingFeatures) {
      if (identifier == throttling) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// Each view has a content manager of its own, so a script message tells
// which window sent it: the window-label rule rests on that.
WebKitUserContentManager* new_content_manager(Shell::Impl& impl) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const char* const allow_list[] = {"mivora://localhost/*", nullptr};
  // The bridge script carries the invoke key and is injected into top frames at document start,
  // only on pages matching the allow list.
  WebKitUserScript* bridge = webkit_user_script_new(
      bridge_script(impl.invoke_key).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
  impl.register_invoke_messages(manager);
  // The report is made once per run, whatever window sends it. The message value is printed in
  // milliseconds to one decimal place: 12.34 becomes "window-settled 12.3". stdout is flushed so a
  // reading process sees the line at once.
  if (impl.options.report_settled_window) {
    WebKitUserScript* settled = webkit_user_script_new(
        settled_window_script(kMainFrameSelector).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, settled);
    webkit_user_script_unref(settled);
    std::string signal = "script-message-received::" + std::string(kSettledWindowMessage);
    webkit_user_content_manager_register_script_message_handler(manager,
                                                                std::string(kSettledWindowMessage).c_str());
    g_signal_connect(manager, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                       auto* impl = static_cast<Shell::Impl*>(data);
                       if (impl->settled_window_reported) return;
                       impl->settled_window_reported = true;
                       const double quiet_ms = jsc_value_to_double(webkit_javascript_result_get_js_value(result));
                       std::printf("window-settled %.1f\n", quiet_ms);
                       std::fflush(stdout);
                     }),
                     &impl);
  }
  return manager;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "its process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "its process exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      break;
  }
  return "its process was ended";
}

WebKitWebView* build_web_view(Shell::Impl& impl, const WindowConfig& config) {
  // Only the main window of an automated run is marked as controlled by automation.
  bool automated = impl.options.automation && config.label == kMainWindowLabel;
  // The shared player resumes and moves between players from page code, not
  // only inside a click, which the default autoplay policy would refuse.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitUserContentManager* content_manager = new_content_manager(impl);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context,
                                            "user-content-manager", content_manager,
                                            "website-policies", policies,
                                            "is-controlled-by-automation", automated, nullptr));
  // The view holds its own references to the policies and the content manager.
  g_object_unref(policies);
  g_object_unref(content_manager);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // No inspector, no windows opened by script, and no swipe navigation in any window.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (!config.background_throttling) disable_hidden_page_throttling(settings);
  attach_touchpad_pinch(view);
  context_menu::restrict_to_text_editing(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     // Only a committed load starts a new page, so it is the point where the old
                     // page's listeners are dropped.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     // A new page starts without subscriptions.
                     if (ShellWindow* window = static_cast<Shell::Impl*>(data)->window_of(view)) {
                       window->listeners.clear();
                     }
                   }),
                   &impl);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* impl = static_cast<Shell::Impl*>(data);
                     ShellWindow* window = impl->window_of(view);
                     if (!window) return;
                     // The only trace a lost page leaves: the window just goes blank.
                     std::fprintf(stderr, "the page of the window \"%s\" ended: %s\n", window->label.c_str(),
                                  termination_text(reason));
                     // Its subscriptions died with it.
                     bool was_listening = !window->listeners.empty();
                     window->listeners.clear();
                     // If this page was being asked to answer a close or exit, it never can now,
                     // so the exit finishes without waiting for the bound.
                     if (was_listening && impl->answer_timer != 0) g_idle_add(finish_exit_when_idle, impl);
                   }),
                   &impl);
  if (automated) {
    // The driver closes its browsing context this way when a session ends.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer data) {
                       auto* impl = static_cast<Shell::Impl*>(data);
                       if (ShellWindow* window = impl->window_of(view)) gtk_widget_destroy(window->window);
                     }),
                     &impl);
  }
  return view;
}

}  // namespace

Result<void, std::string> Shell::open_window(const WindowConfig& config) {
  // Labels are unique. Adding to the map only after this check keeps an open window from being
  // replaced.
  if (impl_->windows.contains(config.label)) {
    return err("a window labelled \"" + config.label + "\" is open already");
  }
  // The entry exists before its widgets do, so window_of can already find it when the view's
  // signals fire.
  ShellWindow& window = impl_->windows[config.label];
  window.label = config.label;
  window.config = config;
  window.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  // Size hints are set only when either minimum is positive.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Only the main window gets the menu bar and its accelerators.
  if (config.label == kMainWindowLabel) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(gtk_window, accelerators);
    gtk_box_pack_start(GTK_BOX(layout), build_menu_bar(*impl_, window, accelerators), FALSE, FALSE, 0);
    // The window keeps the accelerator group alive.
    g_object_unref(accelerators);
  }
  window.view = build_web_view(*impl_, config);
  gtk_box_pack_start(GTK_BOX(layout), GTK_WIDGET(window.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window.window), layout);

  // A copy of the label lives on the widget, so the handlers below can still read it after the map
  // entry is erased.
  g_object_set_data_full(G_OBJECT(window.window), kLabelKey, g_strdup(config.label.c_str()), g_free);
  // The window handler may set prevent. Returning TRUE then keeps GTK from destroying the window,
  // and the pages are asked to answer.
  g_signal_connect(window.window, "delete-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                     auto* impl = static_cast<Shell::Impl*>(data);
                     std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
                     WindowEvent event{WindowEventKind::CloseRequested};
                     if (impl->window_handler) impl->window_handler(*impl->shell, label, event);
                     if (event.prevent) impl->await_answer();
                     return event.prevent ? TRUE : FALSE;
                   }),
                   impl_.get());
  g_signal_connect(window.window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* impl = static_cast<Shell::Impl*>(data);
                     std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
                     // The entry is erased before Destroyed is reported, so the handler already
                     // sees the window gone. The last window to close starts the exit.
                     impl->windows.erase(label);
                     WindowEvent event{WindowEventKind::Destroyed};
                     if (impl->window_handler) impl->window_handler(*impl->shell, label, event);
                     if (impl->windows.empty()) impl->request_exit();
                   }),
                   impl_.get());

  webkit_web_view_load_uri(window.view, page_uri(config.url).c_str());
  // A window that is not visible is still created and loads its page.
  if (config.visible) gtk_widget_show_all(window.window);
  if (config.focus) gtk_window_present(gtk_window);
  return ok();
}

bool Shell::has_window(const std::string& label) const { return impl_->windows.contains(label); }

Result<void, std::string> Shell::destroy_window(const std::string& label) {
  auto window = impl_->windows.find(label);
  if (window == impl_->windows.end()) return err(no_window_text(label));
  // Destroys directly, without CloseRequested, so nothing can hold it back.
  gtk_widget_destroy(window->second.window);
  return ok();
}

Result<void, std::string> Shell::request_close(const std::string& label) {
  auto window = impl_->windows.find(label);
  if (window == impl_->windows.end()) return err(no_window_text(label));
  // Goes through delete-event, so the window handler can refuse the close.
  gtk_window_close(GTK_WINDOW(window->second.window));
  return ok();
}

Result<void, std::string> Shell::focus_window(const std::string& label) {
  auto window = impl_->windows.find(label);
  if (window == impl_->windows.end()) return err(no_window_text(label));
  gtk_window_present(GTK_WINDOW(window->second.window));
  return ok();
}

Result<void, std::string> Shell::play_touchpad_pinch(const std::string& label, double x, double y,
                                                    std::span<const double> scales) {
  auto window = impl_->windows.find(label);
  if (window == impl_->windows.end()) return err(no_window_text(label));
  platform::play_touchpad_pinch(window->second.view, x, y, scales);
  return ok();
}

// nullptr for an unknown label.
GtkWindow* Shell::gtk_window(const std::string& label) const {
  auto window = impl_->windows.find(label);
  return window == impl_->windows.end() ? nullptr : GTK_WINDOW(window->second.window);
}

Result<WindowInfo, std::string> Shell::window_info(const std::string& label) const {
  auto window = impl_->windows.find(label);
  if (window == impl_->windows.end()) return err(no_window_text(label));
  // The title and size are read from GTK, the minimums from the window's config.
  WindowInfo info{label, gtk_window_get_title(GTK_WINDOW(window->second.window))};
  gtk_window_get_size(GTK_WINDOW(window->second.window), &info.width, &info.height);
  info.min_width = window->second.config.min_width;
  info.min_height = window->second.config.min_height;
  return ok(std::move(info));
}

void Shell::request_exit() { impl_->request_exit(); }

Result<void, std::string> Shell::emit(const std::string& event, const json::Value& payload,
                                      EventTarget target, const std::string& label) {
  // Only a named target is checked. With no matching listener the call succeeds and sends nothing.
  if (target == EventTarget::Label && !impl_->windows.contains(label)) {
    return err(no_window_text(label));
  }
  for (auto& [window_label, window] : impl_->windows) {
    if (target == EventTarget::Label && window_label != label) continue;
    for (const EventListener& listener : window.listeners) {
      if (listener.event != event) continue;
      json::Value message{{"event", event}, {"id", listener.id}, {"payload", payload}};
      // Each listener's script carries its handler number and a JSON message with the event, the
      // listener id and the payload. Results are not awaited.
      std::string script = "window.__mivoraBridge.emit(" + std::to_string(listener.handler) + ", " +
                           json::serialize(message) + ");";
      webkit_web_view_evaluate_javascript(window.view, script.c_str(), -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }
  return ok();
}

bool Shell::has_listener(const std::string& event) const {
  for (const auto& [_, window] : impl_->windows) {
    for (const EventListener& listener : window.listeners) {
      if (listener.event == event) return true;
    }
  }
  return false;
}

Result<void, std::string> Shell::insert_menu_item(const std::string& submenu, int position,
                                                  const std::string& id, const std::string& title) {
  auto main = impl_->windows.find(std::string(kMainWindowLabel));
  // Only the main window's "File" menu takes items.
  if (main == impl_->windows.end() || !main->second.file_menu || submenu != "File") {
    return err("the menu \"" + submenu + "\" does not exist");
  }
  GtkWidget* item = gtk_menu_item_new_with_label(title.c_str());
  // The menu item keeps its own copy of the id, which the activate handler reads.
  g_object_set_data_full(G_OBJECT(item), kMenuIdKey, g_strdup(id.c_str()), g_free);
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                     auto* impl = static_cast<Shell::Impl*>(data);
                     std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kMenuIdKey));
                     if (impl->menu_handler) impl->menu_handler(*impl->shell, id);
                   }),
                   impl_.get());
  ShellWindow& window = main->second;
  // Clamped to the application items above the separator. With 2 such items, position 7 becomes 2
  // and -1 becomes 0, so no item lands among the Close and Quit entries.
  int place = std::clamp(position, 0, window.file_menu_app_items);
  gtk_menu_shell_insert(GTK_MENU_SHELL(window.file_menu), item, place);
  ++window.file_menu_app_items;
  gtk_widget_show(item);
  return ok();
}

Result<std::filesystem::path, std::string> Shell::app_data_dir() const {
  const char* data_home = g_get_user_data_dir();
  // The path is the user's data folder plus the package identifier. The web view's storage lives
  // in a separate folder with the ".webview" suffix.
  if (!data_home || !*data_home) return err(std::string("the user's data folder is unknown"));
  return ok(std::filesystem::path(data_home) / config_.package.identifier);
}

void Shell::run_on_main(std::function<void()> work) {
  // The callable is moved to the heap so it outlives this call. With a null context,
  // g_main_context_invoke runs it on the default main context: at once if this thread already owns
  // it, otherwise later from that loop. It is deleted after running once.
  auto* task = new std::function<void()>(std::move(work));
  g_main_context_invoke(nullptr, [](gpointer data) -> gboolean {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    delete task;
    return G_SOURCE_REMOVE;
  }, task);
}

}  // namespace mivora::platform
