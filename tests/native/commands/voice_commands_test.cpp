#include "commands/voice_commands.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace mivora::commands {
namespace {

// Every voice command belongs to the workspace window. Only the status poll
// answers on the main thread: whatever may wait on the sound server or the
// disk, listing the microphones too, runs on the pool.
TEST(VoiceCommands, OnlyTheStatusRunsOnTheMainThread) {
  const std::map<std::string, Runs> expected = {
      {"start_voice", Runs::Pool},       {"pause_voice", Runs::Pool},    {"stop_voice", Runs::Pool},
      {"discard_voice", Runs::Pool},     {"acknowledge_voice", Runs::Pool}, {"recover_voices", Runs::Pool},
      {"list_microphones", Runs::Pool},  {"voice_status", Runs::Inline},
  };
  const std::vector<CommandSpec> commands = voice_commands();
  ASSERT_EQ(commands.size(), expected.size());
  for (const CommandSpec& spec : commands) {
    auto found = expected.find(std::string(spec.name));
    ASSERT_NE(found, expected.end()) << spec.name;
    EXPECT_EQ(spec.windows, WindowSet::Workspace) << spec.name;
    EXPECT_EQ(spec.runs, found->second) << spec.name;
  }
}

}  // namespace
}  // namespace mivora::commands
