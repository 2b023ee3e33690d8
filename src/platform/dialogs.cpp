#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace mivora::platform {

namespace {

// One open file dialog. It answers exactly once: on the user's response, or
// as cancelled when its parent window is destroyed first, so the waiting
// thread never outlives the window it serves.
struct OpenSaveDialog {
  GtkFileChooserNative* chooser = nullptr;
  GtkWindow* parent = nullptr;
  gulong parent_destroyed = 0;
  std::promise<SaveDialogResult> answer;
  bool answered = false;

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
  if (response != GTK_RESPONSE_ACCEPT) {
    open->finish(ok(std::optional<std::filesystem::path>()));
    return;
  }
  open->finish(chosen_path(GTK_FILE_CHOOSER(dialog)));
}

void on_parent_destroyed(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenSaveDialog*>(data);
  open->parent_destroyed = 0;
  open->parent = nullptr;
  open->finish(ok(std::optional<std::filesystem::path>()));
}

GtkFileChooser* new_chooser(Shell& shell, const std::string& title, const std::string& parent_label,
                            GtkFileChooserAction action, OpenSaveDialog* open) {
  open->parent = shell.gtk_window(parent_label);
  open->chooser = gtk_file_chooser_native_new(title.c_str(), open->parent, action, nullptr, nullptr);
  return GTK_FILE_CHOOSER(open->chooser);
}

void show(OpenSaveDialog* open) {
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(open->chooser), open->parent != nullptr);
  g_signal_connect(open->chooser, "response", G_CALLBACK(on_response), open);
  if (open->parent) {
    open->parent_destroyed = g_signal_connect(open->parent, "destroy", G_CALLBACK(on_parent_destroyed), open);
  }
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->chooser));
}

void show_save_dialog(Shell& shell, const SaveDialogRequest& request, OpenSaveDialog* open) {
  GtkFileChooser* chooser =
      new_chooser(shell, request.title, request.parent_label, GTK_FILE_CHOOSER_ACTION_SAVE, open);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  show(open);
}

// Patterns in both cases, so "photo.PNG" is offered like "photo.png".
std::string any_case_pattern(const std::string& extension) {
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

void show_open_dialog(Shell& shell, const OpenDialogRequest& request, OpenSaveDialog* open) {
  GtkFileChooser* chooser =
      new_chooser(shell, request.title, request.parent_label, GTK_FILE_CHOOSER_ACTION_OPEN, open);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter_name.c_str());
  for (const std::string& extension : request.extensions) {
    gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);
  show(open);
}

}  // namespace

SaveDialogResult choose_save_path(Shell& shell, const SaveDialogRequest& request) {
  auto* open = new OpenSaveDialog();
  std::future<SaveDialogResult> answer = open->answer.get_future();
  shell.run_on_main([&shell, request, open] { show_save_dialog(shell, request, open); });
  return answer.get();
}

SaveDialogResult choose_open_path(Shell& shell, const OpenDialogRequest& request) {
  auto* open = new OpenSaveDialog();
  std::future<SaveDialogResult> answer = open->answer.get_future();
  shell.run_on_main([&shell, request, open] { show_open_dialog(shell, request, open); });
  return answer.get();
}

}  // namespace mivora::platform
