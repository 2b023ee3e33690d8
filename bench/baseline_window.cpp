// The smallest program that opens the same kind of window as Mivora: one
// GTK window holding one web view with a static page. The start-up benchmark
// holds Mivora's time to a drawn, settled window against this one's; both
// windows watch themselves with the same script.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "platform/page_scripts.h"

namespace {

namespace page_scripts = mivora::platform;

constexpr int kWindowWidthPx = 1200;
constexpr int kWindowHeightPx = 820;

// The page's content, which the settled-window script waits for.
constexpr char kDrawnSelector[] = "h1";

constexpr char kPageHtml[] = R"(<!doctype html>
<html>
<head><meta charset="utf-8"><title>Baseline</title></head>
<body>
<h1>Baseline window</h1>
<p>A static page, painted once, to time a bare web view's start.</p>
</body>
</html>
)";

void on_settled(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer reported_flag) {
  auto* already_reported = static_cast<bool*>(reported_flag);
  if (*already_reported) return;
  *already_reported = true;
  const double quiet_ms = jsc_value_to_double(webkit_javascript_result_get_js_value(result));
  std::printf("window-settled %.1f\n", quiet_ms);
  std::fflush(stdout);
}

WebKitUserContentManager* make_content_manager(bool* reported_flag) {
  const std::string message(page_scripts::kSettledWindowMessage);
  WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content_manager, message.c_str());
  g_signal_connect(content_manager, ("script-message-received::" + message).c_str(), G_CALLBACK(on_settled),
                   reported_flag);
  WebKitUserScript* script = webkit_user_script_new(
      page_scripts::settled_window_script(kDrawnSelector).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager, script);
  webkit_user_script_unref(script);
  return content_manager;
}

// Ephemeral storage keeps every run as cold as the first and leaves nothing
// behind when the benchmark kills the process.
GtkWidget* make_web_view(bool* reported_flag) {
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  WebKitUserContentManager* content_manager = make_content_manager(reported_flag);
  GtkWidget* web_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "user-content-manager", content_manager,
                                                nullptr));
  g_object_unref(content_manager);
  g_object_unref(context);
  return web_view;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  bool settled_reported = false;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidthPx, kWindowHeightPx);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* web_view = make_web_view(&settled_reported);
  gtk_container_add(GTK_CONTAINER(window), web_view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(web_view), kPageHtml, nullptr);
  gtk_widget_show_all(window);

  gtk_main();
  return 0;
}
