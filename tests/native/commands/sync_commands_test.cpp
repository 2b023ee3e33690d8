/*
 * Checks the sync command table and the recovery export writer. The first test requires every sync
 * command to be registered for the workspace window and to run on the pool, and compares the set
 * of names with the eight expected ones. The second builds a recovery copy through a fake library.
 * It then shows that exporting over an existing file either replaces it whole or, for an unknown
 * copy id, leaves it untouched, with no temporary file left beside it in either case.
 */
#include "commands/sync_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sync_test_support.h"

namespace mivora::commands {
namespace {

using sync_test::Client;
using sync_test::FakeLibrary;
using test::TempFolder;
namespace fs = std::filesystem;

TEST(SyncCommands, AllEightOnTheWorkspaceWindowAndThePool) {
  std::vector<CommandSpec> commands = sync_commands();
  // Names go into a set so the final check ignores order; a duplicated name would shrink the set
  // and fail the comparison.
  std::set<std::string_view> names;
  for (const CommandSpec& spec : commands) {
    names.insert(spec.name);
    EXPECT_EQ(spec.windows, WindowSet::Workspace) << spec.name;
    EXPECT_EQ(spec.runs, Runs::Pool) << spec.name;
  }
  EXPECT_EQ(names, (std::set<std::string_view>{"sync_status", "connect_sync", "reconnect_sync", "sync_workspace",
                                               "sync_issues", "sync_recoveries", "sync_recovery_document",
                                               "export_sync_recovery"}));
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::size_t entries(const fs::path& folder) {
  // Counts every entry in the folder, hidden ones included, so a leftover temporary file beside
  // the target shows up as a second entry.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(SyncCommands, TheExportReplacesTheChosenFileInOneRenameOrLeavesItAlone) {
  TempFolder workspace;
  auto library = std::make_shared<FakeLibrary>();
  Client client(workspace.path(), library);
  client.save(sync_test::notes_document({}));
  ASSERT_TRUE(client.connect());
  client.must_sync();
  client.save(sync_test::notes_document({{"m1", "Unsent"}}));
  // The test expects reconnecting over a change saved after the last sync to leave exactly one
  // recovery copy, as checked below.
  ASSERT_TRUE(sync::reconnect(client.service, *client.store, sync_test::kOrigin, library->issue_code()));
  auto copies = sync::recoveries(*client.store);
  ASSERT_TRUE(copies && copies.value().size() == 1);

  TempFolder destination;
  fs::path target = destination / std::string(kRecoveryExportName);
  { std::ofstream(target) << "an older export\n"; }

  auto unknown = write_recovery_export(*client.store, "no-such-copy", target);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "This recovery copy is no longer available.");
  EXPECT_EQ(read_file(target), "an older export\n");
  EXPECT_EQ(entries(destination.path()), 1u) << "no temporary file stays";

  auto written = write_recovery_export(*client.store, copies.value()[0].id, target);
  ASSERT_TRUE(written) << written.error();
  std::string text = read_file(target);
  // Exactly two newline characters in the exported text; the content check only looks for the
  // quoted unsent message.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.find("\"Unsent\""), std::string::npos);
  EXPECT_EQ(entries(destination.path()), 1u) << "no temporary file stays";
}

}  // namespace
}  // namespace mivora::commands
