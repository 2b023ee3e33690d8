/*
 * Shows native file choosers and message dialogs for callers on other threads. Each public call
 * allocates a record holding a promise, queues the GTK work with shell.run_on_main, and blocks on
 * the future until the main thread answers; show_message is the exception and does not wait. Each
 * waited-on record answers once and deletes itself on the main thread, whether the user responds
 * or the parent window is destroyed first. Folder choosers also open in the chooser_start folder
 * and remember the folder picked.
 */
#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/chooser_start.h"

namespace mivora::platform {

namespace {

// One open file dialog. It answers exactly once: on the user's response, or
// as cancelled when its parent window is destroyed first, so the waiting
// thread never outlives the window it serves.
struct OpenSaveDialog {
  GtkFileChooserNative* chooser = nullptr;
  GtkWindow* parent = nullptr;
  // Handler id of the parent's destroy connection; it is zero when not connected or once the
  // handler has fired.
  gulong parent_destroyed = 0;
  std::promise<SaveDialogResult> answer;
  bool answered = false;
  // A folder chooser: its choice is where the next one opens.
  bool picks_folder = false;

  // Order matters here. The destroy handler is disconnected before delete this so it cannot fire
  // into freed memory, and the promise is set before the dialog is torn down.
  void finish(SaveDialogResult result) {
    if (answered) return;
    answered = true;
    if (parent && parent_destroyed) g_signal_handler_disconnect(parent, parent_destroyed);
    answer.set_value(std::move(result));
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
    g_object_unref(chooser);
    delete this;
  }
};

SaveDialogResult chosen_path(GtkFileChooser* chooser) {
  GFile* file = gtk_file_chooser_get_file(chooser);
  // A choice with no local path, such as a remote location, is reported as kNotAFilePathText
  // rather than as cancelled.
  if (!file) return err(std::string(kNotAFilePathText));
  char* path = g_file_get_path(file);
  g_object_unref(file);
  if (!path) return err(std::string(kNotAFilePathText));
  std::filesystem::path result(path);
  g_free(path);
  return ok(std::optional<std::filesystem::path>(std::move(result)));
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenSaveDialog*>(data);
  // Cancel, closing the dialog and every other non-accept response all read as cancelled: ok with
  // no path.
  if (response != GTK_RESPONSE_ACCEPT) {
    open->finish(ok(std::optional<std::filesystem::path>()));
    return;
  }
  SaveDialogResult chosen = chosen_path(GTK_FILE_CHOOSER(dialog));
  // Only a successful folder pick that has a path is remembered; errors and cancels leave the last
  // folder unchanged.
  if (open->picks_folder && chosen && chosen.value()) remember_chosen_folder(*chosen.value());
  open->finish(std::move(chosen));
}

void on_parent_destroyed(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenSaveDialog*>(data);
  // These are cleared first so that finish does not disconnect a handler on a window already being
  // destroyed.
  open->parent_destroyed = 0;
  open->parent = nullptr;
  open->finish(ok(std::optional<std::filesystem::path>()));
}

// Patterns in both cases, so "photo.PNG" is offered like "photo.png".
std::string any_case_pattern(const std::string& extension) {
  // For example, "png" gives "*.[pP][nN][gG]" and "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]";
  // characters that are not letters are copied as they are.
  std::string pattern = "*.";
  for (char character : extension) {
    if (g_ascii_isalpha(character)) {
      pattern += '[';
      pattern += g_ascii_tolower(character);
      pattern += g_ascii_toupper(character);
      pattern += ']';
    } else {
      pattern += character;
    }
  }
  return pattern;
}

void add_filter(GtkFileChooser* chooser, const std::string& name, const std::string& pattern,
                const std::vector<std::string>& extensions = {}) {
  // A filter needs a name and something to match; without both, the chooser gets no filter from
  // this call.
  if (name.empty() || (pattern.empty() && extensions.empty())) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.c_str());
  if (!pattern.empty()) gtk_file_filter_add_pattern(filter, pattern.c_str());
  for (const std::string& extension : extensions) {
    gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);
}

GtkFileChooser* create_chooser(Shell& shell, const std::string& title, const std::string& parent_label,
                               GtkFileChooserAction action, OpenSaveDialog* open) {
  open->parent = shell.gtk_window(parent_label);
  open->chooser = gtk_file_chooser_native_new(title.c_str(), open->parent, action, nullptr, nullptr);
  // The chooser is modal only over a window that exists; an unknown parent_label gives a
  // parentless, non-modal chooser.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open->chooser), open->parent != nullptr);
  return GTK_FILE_CHOOSER(open->chooser);
}

void show_chooser(OpenSaveDialog* open) {
  g_signal_connect(open->chooser, "response", G_CALLBACK(on_response), open);
  if (open->parent) {
    // Only a real parent is watched, so parent_destroyed stays zero when there is none.
    open->parent_destroyed = g_signal_connect(open->parent, "destroy", G_CALLBACK(on_parent_destroyed), open);
  }
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->chooser));
}

void show_save_dialog(Shell& shell, const SaveDialogRequest& request, OpenSaveDialog* open) {
  GtkFileChooser* chooser =
      create_chooser(shell, request.title, request.parent_label, GTK_FILE_CHOOSER_ACTION_SAVE, open);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  add_filter(chooser, request.filter_name, request.filter_pattern);
  show_chooser(open);
}

void show_open_dialog(Shell& shell, const OpenDialogRequest& request, OpenSaveDialog* open) {
  const GtkFileChooserAction action =
      request.kind == OpenKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooser* chooser = create_chooser(shell, request.title, request.parent_label, action, open);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (request.kind == OpenKind::Folder) {
    open->picks_folder = true;
    // Only folder choosers get a set start folder, and never an asked-for one from here; file
    // choosers open where GTK chooses.
    open_in_start_folder(chooser, std::nullopt);
  }
  add_filter(chooser, request.filter_name, request.filter_pattern, request.extensions);
  show_chooser(open);
}

}  // namespace

SaveDialogResult choose_save_path(Shell& shell, const SaveDialogRequest& request) {
  auto* open = new OpenSaveDialog();
  std::future<SaveDialogResult> answer = open->answer.get_future();
  // The request is copied into the task. shell is captured by reference, which holds because this
  // thread waits below for the answer.
  shell.run_on_main([&shell, request, open] { show_save_dialog(shell, request, open); });
  // Blocks the calling thread until the dialog answers on the main thread.
  return answer.get();
}

SaveDialogResult choose_open_path(Shell& shell, const OpenDialogRequest& request) {
  auto* open = new OpenSaveDialog();
  std::future<SaveDialogResult> answer = open->answer.get_future();
  shell.run_on_main([&shell, request, open] { show_open_dialog(shell, request, open); });
  return answer.get();
}

namespace {

// One open message dialog that someone waits on; answers exactly once, like
// OpenSaveDialog.
struct OpenMessage {
  GtkWidget* dialog = nullptr;
  std::promise<bool> answer;
  bool answered = false;

  void finish(bool confirmed) {
    if (answered) return;
    answered = true;
    answer.set_value(confirmed);
    // Destroying the dialog runs its destroy handler, which finds answered already set and leaves
    // the record alone.
    gtk_widget_destroy(dialog);
    delete this;
  }
};

GtkWidget* new_message_dialog(Shell& shell, const MessageRequest& request) {
  GtkWindow* parent = shell.gtk_window(request.parent_label);
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             request.error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_NONE, "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  return dialog;
}

}  // namespace

Result<bool, std::string> ask_message(Shell& shell, const MessageRequest& request, const std::string& confirm,
                                      const std::string& cancel) {
  auto* open = new OpenMessage();
  std::future<bool> answer = open->answer.get_future();
  shell.run_on_main([&shell, request, confirm, cancel, open] {
    open->dialog = new_message_dialog(shell, request);
    gtk_dialog_add_buttons(GTK_DIALOG(open->dialog), cancel.c_str(), GTK_RESPONSE_CANCEL, confirm.c_str(),
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Enter confirms, because the accept button is the default response.
    gtk_dialog_set_default_response(GTK_DIALOG(open->dialog), GTK_RESPONSE_ACCEPT);
    // Destroying the parent destroys the dialog, which then answers "no".
    g_signal_connect_swapped(open->dialog, "destroy", G_CALLBACK(+[](OpenMessage* message) {
                               // This also runs after finish, when answered is already true. Only
                               // a destroy the user did not answer, such as the parent closing,
                               // sets false and frees the record.
                               if (message->answered) return;
                               message->answered = true;
                               message->answer.set_value(false);
                               delete message;
                             }),
                             open);
    g_signal_connect(open->dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                       static_cast<OpenMessage*>(data)->finish(response == GTK_RESPONSE_ACCEPT);
                     }),
                     open);
    gtk_widget_show_all(open->dialog);
  });
  // The result is always ok, since every way the dialog ends answers either true or false.
  return ok(answer.get());
}

void show_message(Shell& shell, const MessageRequest& request) {
  shell.run_on_main([&shell, request] {
    GtkWidget* dialog = new_message_dialog(shell, request);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
    // Any response, including closing the dialog, destroys it, and nothing waits for the result.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
  });
}

}  // namespace mivora::platform
