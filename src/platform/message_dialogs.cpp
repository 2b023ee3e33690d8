/*
 * Builds GTK message dialogs and a native folder chooser on the main loop for callers on other
 * threads. ask and choose_folder put a promise in a heap record, post the dialog's creation
 * through shell.run_on_main and block on the future. The response handler adopts that record, sets
 * the answer and destroys the dialog. tell posts the dialog and returns at once.
 */
#include "platform/message_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/chooser_start.h"

namespace mivora::platform {

namespace {

constexpr const char* kDefaultButton = "OK";

// A button's response id is its index, so a response maps straight back to its label: buttons
// {"Yes","No"} get ids 0 and 1. With no buttons, a single "OK" becomes id 0.
GtkWidget* make_dialog(const ButtonMessage& request) {
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, request.kind == MessageKind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
      GTK_BUTTONS_NONE, "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  std::vector<std::string> buttons = request.buttons;
  if (buttons.empty()) buttons.emplace_back(kDefaultButton);
  for (std::size_t index = 0; index < buttons.size(); ++index) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[index].c_str(), static_cast<gint>(index));
  }
  return dialog;
}

struct PendingAnswer {
  std::vector<std::string> buttons;
  std::promise<std::optional<std::string>> answer;
};

// The record is freed when this returns. The empty-buttons branch matches the "OK" that
// make_dialog added, because pending->buttons holds the request's original, possibly empty, list.
// Negative GTK responses, such as closing the window, give none.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
  std::optional<std::string> chosen;
  if (response >= 0 && static_cast<std::size_t>(response) < pending->buttons.size()) {
    chosen = pending->buttons[static_cast<std::size_t>(response)];
  } else if (response >= 0 && pending->buttons.empty()) {
    chosen = kDefaultButton;
  }
  pending->answer.set_value(std::move(chosen));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_told(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

struct PendingFolder {
  GtkFileChooserNative* chooser = nullptr;
  std::promise<std::optional<std::filesystem::path>> answer;
};

// Only ACCEPT yields a folder, and only if it has a local path. The chooser is unreferenced last,
// after the dialog is destroyed.
void on_folder_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingFolder> pending(static_cast<PendingFolder*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file ? g_file_get_path(file) : nullptr;
    if (path) {
      chosen = std::filesystem::path(path);
      remember_chosen_folder(*chosen);
    }
    g_free(path);
    if (file) g_object_unref(file);
  }
  pending->answer.set_value(std::move(chosen));
  gtk_native_dialog_destroy(dialog);
  g_object_unref(pending->chooser);
}

}  // namespace

std::optional<std::string> ask(Shell& shell, const ButtonMessage& request) {
  // answer.get() below blocks until on_message_response sets the value. Called from the main
  // thread, it would wait on the very loop that must show the dialog.
  auto* pending = new PendingAnswer{request.buttons, {}};
  auto answer = pending->answer.get_future();
  shell.run_on_main([request, pending] {
    GtkWidget* dialog = make_dialog(request);
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
    gtk_widget_show_all(dialog);
  });
  return answer.get();
}

void tell(Shell& shell, const ButtonMessage& request) {
  // The request is copied into the lambda because tell returns before the main loop runs it.
  // on_told destroys the dialog whatever the response.
  shell.run_on_main([request] {
    GtkWidget* dialog = make_dialog(request);
    g_signal_connect(dialog, "response", G_CALLBACK(on_told), nullptr);
    gtk_widget_show_all(dialog);
  });
}

std::optional<std::filesystem::path> choose_folder(Shell& shell, const std::string& title,
                                                   const std::optional<std::filesystem::path>& start) {
  auto* pending = new PendingFolder();
  auto answer = pending->answer.get_future();
  shell.run_on_main([title, start, pending] {
    // The chooser is stored in the record so on_folder_response can drop the reference that
    // gtk_file_chooser_native_new returned.
    pending->chooser =
        gtk_file_chooser_native_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    open_in_start_folder(GTK_FILE_CHOOSER(pending->chooser), start);
    g_signal_connect(pending->chooser, "response", G_CALLBACK(on_folder_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->chooser));
  });
  return answer.get();
}

}  // namespace mivora::platform
