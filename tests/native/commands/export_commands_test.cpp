#include "commands/export_commands.h"

#include <gtest/gtest.h>

#include "shell/text_export.h"

namespace mivora::commands {
namespace {

// A text at the limit arrives JSON-escaped, so the body may be several times
// larger; a body the limit refuses is answered with the export's own text.
TEST(ExportCommands, WorkspaceOnlyOnThePoolWithRoomForEscapedText) {
  std::vector<CommandSpec> commands = export_commands();
  ASSERT_EQ(commands.size(), 3u);
  for (const CommandSpec& spec : commands) {
    EXPECT_TRUE(spec.name == "export_transcript_text" || spec.name == "export_document_markdown" ||
                spec.name == "export_workspace_json")
        << spec.name;
    EXPECT_EQ(spec.windows, WindowSet::Workspace) << spec.name;
    EXPECT_EQ(spec.runs, Runs::Pool) << spec.name;
    EXPECT_GE(spec.body_limit.bytes, text_export::kMaxExportBytes * 6) << spec.name;
    EXPECT_EQ(body_refusal(spec), text_export::kTooLargeText) << spec.name;
  }
}

}  // namespace
}  // namespace mivora::commands
