/*
 * Checks the full table that build_command_table returns for given options. Names must be unique,
 * and automation_ commands may appear only when automation is set. Shell commands granted in the
 * app configuration must run inline, under window rules that match their grants. Each command
 * keeps its own body limit and refusal text, and both survive a cap. The find helper looks
 * commands up by name in a built table.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app_context.h"
#include "media/media.h"
#include "store/storage.h"

namespace mivora::commands {
namespace {

// Returns a pointer into `table`, which stays valid only while that vector lives, or nullptr when
// no spec has the name.
const CommandSpec* find(const std::vector<CommandSpec>& table, std::string_view name) {
  auto found = std::find_if(table.begin(), table.end(), [&](const CommandSpec& spec) { return spec.name == name; });
  return found == table.end() ? nullptr : &*found;
}

TEST(CommandTable, NamesAreUniqueAndTestHooksOnlyInAnAutomatedRun) {
  std::vector<CommandSpec> product = build_command_table({});
  std::set<std::string_view> names;
  for (const CommandSpec& spec : product) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_FALSE(spec.name.starts_with("automation_")) << spec.name;
  }
  // The pointer is only compared with null inside this expression, before the temporary table is
  // destroyed.
  EXPECT_NE(find(build_command_table({.automation = true}), "automation_echo"), nullptr);
}

// The shell's own commands that the configuration grants are answered by the
// table, under the same window rule as every other command.
TEST(CommandTable, EventSubscriptionsFollowTheConfiguredGrants) {
  std::vector<CommandSpec> table = build_command_table({});
  // The configuration built from the embedded assets maps each shell command to the set of window
  // labels granted to it.
  platform::ShellConfig config = build_app_context(embedded_assets());
  ASSERT_FALSE(config.shell_command_windows.empty());
  for (const auto& [command, labels] : config.shell_command_windows) {
    const CommandSpec* spec = find(table, command);
    ASSERT_NE(spec, nullptr) << command;
    EXPECT_EQ(spec->runs, Runs::Inline) << command;
    // An unknown label and one with a trailing space are included, so the table's rule must equal
    // the granted set, not merely cover it.
    for (std::string label : {"main", "quick-capture", "other", "main "}) {
      EXPECT_EQ(window_accepted(spec->windows, label), labels.contains(label)) << command << " " << label;
    }
  }
}

TEST(CommandTable, BodyLimitsAreTheCommandsOwn) {
  std::vector<CommandSpec> table = build_command_table({});
  const CommandSpec* put_original = find(table, "put_original");
  ASSERT_NE(put_original, nullptr);
  // 67'108'864 is 64 × 1024 × 1024, which is why the refusal says 64 MiB.
  EXPECT_EQ(put_original->body_limit.bytes, 67'108'864u);
  EXPECT_EQ(body_refusal(*put_original), "Choose a file up to 64 MiB");
  for (std::string_view name : {"save_workspace", "save_synced_workspace"}) {
    const CommandSpec* save = find(table, name);
    ASSERT_NE(save, nullptr) << name;
    // The save limit must exceed kMaxDocumentBytes, and its refusal uses the workspace text rather
    // than a generic one.
    EXPECT_GT(save->body_limit.bytes, kMaxDocumentBytes) << name;
    EXPECT_EQ(body_refusal(*save), "the workspace format or size is unsupported") << name;
  }
  const CommandSpec* put_image = find(table, "put_image");
  ASSERT_NE(put_image, nullptr);
  EXPECT_GT(put_image->body_limit.bytes, media_library::kMaxDataUrlPayloadBytes);
  const CommandSpec* load = find(table, "load_workspace");
  ASSERT_NE(load, nullptr);
  // load_workspace keeps the generic JSON limit, whose refusal names the command and the byte
  // count.
  EXPECT_EQ(load->body_limit.bytes, kJsonBodyBytes);
  std::string refusal = body_refusal(*load);
  EXPECT_NE(refusal.find("load_workspace"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(std::to_string(kJsonBodyBytes)), std::string::npos) << refusal;
}

TEST(CommandTable, ACapLowersEveryLimitAndKeepsTheRefusals) {
  constexpr std::size_t kCap = 4096;
  // With automation on, the cap is also applied to the automation_ commands.
  std::vector<CommandSpec> capped = build_command_table({.automation = true, .body_limit_cap = kCap});
  for (const CommandSpec& spec : capped) EXPECT_LE(spec.body_limit.bytes, kCap) << spec.name;
  // The limit is now at most 4096 bytes, yet the refusal still names 64 MiB.
  EXPECT_EQ(body_refusal(*find(capped, "put_original")), "Choose a file up to 64 MiB");
}

}  // namespace
}  // namespace mivora::commands
