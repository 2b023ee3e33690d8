#include "commands/archive_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace mivora::commands {
namespace {

// The two cancels must answer while the export or import they stop still
// holds its pool thread; everything else reads or writes archives there.
TEST(ArchiveCommands, WorkspaceOnlyWithTheCancelsOnTheMainThread) {
  const std::map<std::string, Runs> expected = {
      {"estimate_project_archive", Runs::Pool}, {"export_archive", Runs::Pool},
      {"cancel_archive_export", Runs::Inline},  {"prepare_archive_import", Runs::Pool},
      {"finish_archive_import", Runs::Pool},    {"cancel_archive_import", Runs::Inline},
  };
  std::map<std::string, Runs> actual;
  for (const CommandSpec& spec : archive_commands()) {
    actual[std::string(spec.name)] = spec.runs;
    EXPECT_EQ(spec.windows, WindowSet::Workspace) << spec.name;
  }
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace mivora::commands
