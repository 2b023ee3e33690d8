// Native message dialogs and the folder picker for flows that run on pool
// threads. GTK is single-threaded, so each dialog is posted to the main loop
// and, when blocking, the calling thread waits there for the answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace mivora::platform {

enum class MessageKind { Info, Error };

// Named apart from dialogs.h's MessageRequest: two classes of one name in one
// namespace share their copies and destructors at link time, and the flows
// that showed both kinds of dialog corrupted memory.
struct ButtonMessage {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
  // In order, left to right; one "OK" when empty.
  std::vector<std::string> buttons;
};

// The label of the button chosen; none when the dialog was closed otherwise.
// Call from any thread but the main thread.
std::optional<std::string> ask(Shell& shell, const ButtonMessage& request);
// Shows the dialog and returns at once.
void tell(Shell& shell, const ButtonMessage& request);

// The folder chosen, none when cancelled or not a local folder. A start
// folder is used only when it names an existing folder.
std::optional<std::filesystem::path> choose_folder(Shell& shell, const std::string& title,
                                                   const std::optional<std::filesystem::path>& start);

}  // namespace mivora::platform
