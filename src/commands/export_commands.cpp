#include "commands/export_commands.h"

#include <string>

#include "platform/dialogs.h"
#include "shell/text_export.h"

namespace mivora::commands {

namespace {

// JSON escapes can make the body up to six times the text (a control
// character becomes "\u0001"); the headroom holds the file name and keys. A
// longer body cannot carry a text within the limit.
constexpr std::size_t kJsonEscapeFactor = 6;
const BodyLimit kExportBodyLimit{text_export::kMaxExportBytes * kJsonEscapeFactor + kJsonBodyBytes,
                                 text_export::kTooLargeText};

constexpr const char* kTranscriptTitle = "Export transcript";
constexpr const char* kMarkdownTitle = "Export Markdown";
constexpr const char* kWorkspaceJsonTitle = "Export workspace";

struct TextExportArguments {
  std::string filename;
  std::string text;
};

Result<TextExportArguments, std::string> read_text_export(CommandCall& call) {
  auto filename = call.arguments.text("filename");
  if (!filename) return err(filename.error());
  auto text = call.arguments.text("text");
  if (!text) return err(text.error());
  return ok(TextExportArguments{std::move(filename).value(), std::move(text).value()});
}

CommandResult export_with_title(CommandCall& call, const TextExportArguments& arguments, const char* title) {
  platform::Shell& shell = call.shell;
  const std::string parent = call.window_label();
  auto choose = [&shell, &parent](std::string_view dialog_title, std::string_view suggested) {
    return platform::choose_save_path(
        shell, {std::string(dialog_title), std::string(suggested), parent});
  };
  auto exported = text_export::export_text_file(choose, title, arguments.filename, arguments.text);
  if (!exported) return err(exported.error());
  return ok(Answer(json::Value(exported.value())));
}

CommandResult export_transcript_text(CommandCall& call, TextExportArguments& arguments) {
  return export_with_title(call, arguments, kTranscriptTitle);
}

CommandResult export_document_markdown(CommandCall& call, TextExportArguments& arguments) {
  return export_with_title(call, arguments, kMarkdownTitle);
}

// The workspace as JSON goes through the save dialog like the other texts, so
// the user picks its name and folder and the file is written in one step.
CommandResult export_workspace_json(CommandCall& call, TextExportArguments& arguments) {
  return export_with_title(call, arguments, kWorkspaceJsonTitle);
}

}  // namespace

std::vector<CommandSpec> export_commands() {
  return {
      make_command<TextExportArguments>("export_transcript_text", WindowSet::Workspace, Runs::Pool, read_text_export,
                                    export_transcript_text, kExportBodyLimit),
      make_command<TextExportArguments>("export_document_markdown", WindowSet::Workspace, Runs::Pool,
                                    read_text_export, export_document_markdown, kExportBodyLimit),
      make_command<TextExportArguments>("export_workspace_json", WindowSet::Workspace, Runs::Pool, read_text_export,
                                    export_workspace_json, kExportBodyLimit),
  };
}

}  // namespace mivora::commands
