/*
 * Checks capture_commands() against a map from each expected command name to the window set
 * allowed to call it and whether it runs inline or on the pool, and checks the refusal texts of
 * the two window sets it uses.
 */
#include "commands/capture_commands.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace mivora::commands {
namespace {

// Which window may call each command, and where it runs: the short window
// commands at once on the main thread, the store and network work on the pool.
TEST(CaptureCommands, EachWindowReachesOnlyItsOwnCommands) {
  struct Expected {
    WindowSet windows;
    Runs runs;
  };
  const std::map<std::string, Expected> expected = {
      {"set_quick_capture_target", {WindowSet::Workspace, Runs::Inline}},
      {"quick_capture_open", {WindowSet::Workspace, Runs::Inline}},
      {"quick_capture_target", {WindowSet::QuickCapture, Runs::Inline}},
      {"quick_capture_open_inbox", {WindowSet::QuickCapture, Runs::Inline}},
      {"quick_capture_close", {WindowSet::QuickCapture, Runs::Inline}},
      {"quick_capture_submit", {WindowSet::QuickCapture, Runs::Pool}},
      {"quick_capture_pending", {WindowSet::Workspace, Runs::Pool}},
      {"quick_capture_ack", {WindowSet::Workspace, Runs::Pool}},
      {"capture_article", {WindowSet::Workspace, Runs::Pool}},
      {"fetch_link_preview", {WindowSet::Workspace, Runs::Pool}},
  };
  const std::vector<CommandSpec> commands = capture_commands();
  // The counts must match first, and then any name missing from the map fails the lookup below.
  ASSERT_EQ(commands.size(), expected.size());
  for (const CommandSpec& spec : commands) {
    auto found = expected.find(std::string(spec.name));
    ASSERT_NE(found, expected.end()) << spec.name;
    EXPECT_EQ(spec.windows, found->second.windows) << spec.name;
    EXPECT_EQ(spec.runs, found->second.runs) << spec.name;
  }
  // These are the texts a caller from a window outside the command's set receives.
  EXPECT_EQ(refusal_text(WindowSet::QuickCapture), "Quick Capture window required");
  EXPECT_EQ(refusal_text(WindowSet::Workspace), "Workspace window required");
}

}  // namespace
}  // namespace mivora::commands
