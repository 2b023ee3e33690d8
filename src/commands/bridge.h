// The command bridge: the one entry point for the pages' named calls.
//
// `dispatch_command` looks the name up in the command table, then each command
// reads its arguments (and managed state), applies the window-label rule and
// runs, either at once on the main thread or as one task on the blocking pool.
// Every call is answered exactly once: JSON, raw bytes, or one failure text.
// Main thread only, except that pool commands run on pool threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <mivora/json.h>
#include <mivora/result.h>

#include "platform/shell.h"

namespace mivora::commands {

enum class WindowSet { Workspace, WorkspaceOrQuickCapture, QuickCapture };
enum class Runs { Inline, Pool };

bool window_accepted(WindowSet set, std::string_view label);
std::string_view refusal_text(WindowSet set);

// JSON text made without a JSON value, for an answer already held as text.
struct JsonText {
  std::string text;
};

// A command's successful answer: a JSON value, JSON text or raw bytes.
using Answer = std::variant<json::Value, platform::Bytes, JsonText>;
using CommandResult = Result<Answer, std::string>;

// Reads one call's body keys. JSON bodies are parsed on first use, so a pool
// command parses on its pool thread. Each reader fails with the argument text,
// which names the command and the key.
class Arguments {
 public:
  Arguments(std::string_view command, const std::variant<std::string, platform::Bytes>& body);

  // Parses a JSON body; fails with the argument text when it is not JSON.
  // An empty body, an array or a string supplies no keys.
  Result<void, std::string> parse();

  Result<std::string, std::string> text(std::string_view key);
  Result<bool, std::string> flag(std::string_view key);
  Result<std::optional<bool>, std::string> optional_flag(std::string_view key);
  Result<std::int64_t, std::string> int64(std::string_view key);
  Result<std::uint64_t, std::string> uint64(std::string_view key);
  Result<std::int32_t, std::string> int32(std::string_view key);
  Result<std::optional<std::int32_t>, std::string> optional_int32(std::string_view key);
  Result<std::optional<std::string>, std::string> optional_text(std::string_view key);
  Result<std::vector<std::string>, std::string> text_list(std::string_view key);
  // Any JSON value, passed on unchanged; the key must be present.
  Result<json::Value, std::string> value(std::string_view key);
  // The raw-byte body, for the commands that take one.
  const platform::Bytes* raw_body() const;

 private:
  // The member named `key`, or nullptr when absent or when the body has no keys.
  Result<const json::Value*, std::string> member(std::string_view key) const;
  template <typename Integer>
  Result<Integer, std::string> integer(std::string_view key);
  std::string invalid(std::string_view key, std::string_view reason) const;

  std::string command_;
  const std::variant<std::string, platform::Bytes>& body_;
  json::Value parsed_;
};

// What a running command may use: the shell (application handle, managed
// state), the calling window, the call's arguments and headers.
struct CommandCall {
  platform::Shell& shell;
  const platform::BridgeCall& call;
  Arguments arguments;

  const std::string& window_label() const { return call.window_label; }
};

// The longest body a command takes, and what a longer one is refused with
// (an empty refusal gets a text naming the command and the limit). The body
// is refused as soon as it is known to be longer, before it is read whole.
struct BodyLimit {
  std::size_t bytes;
  std::string refusal;
};

// Commands whose arguments are a few keys of JSON: far above any such call.
inline constexpr std::size_t kJsonBodyBytes = 1'048'576;
inline const BodyLimit kJsonBodyLimit{kJsonBodyBytes, {}};

struct CommandSpec {
  std::string_view name;
  WindowSet windows;
  Runs runs;
  std::function<CommandResult(CommandCall&)> run;
  BodyLimit body_limit = kJsonBodyLimit;
};

// The window-label rule.
Result<void, std::string> check_window(const CommandCall& call, WindowSet set);

// The managed state of type T that the call borrows; a state that is not
// registered fails the call with a text naming `state_name` and the command.
template <typename T>
Result<std::shared_ptr<T>, std::string> managed_state(CommandCall& call, std::string_view state_name) {
  std::shared_ptr<T> state = call.shell.state().get<T>();
  if (!state) {
    return err("the command " + call.call.command + " needs " + std::string(state_name) +
               ", which is not registered");
  }
  return ok(std::move(state));
}

struct NoArguments {};
inline Result<NoArguments, std::string> no_arguments(CommandCall&) { return ok(NoArguments{}); }

// Builds a command that reads its arguments and managed state with `read`,
// then applies the window-label rule, then runs `work`: an unreadable argument
// fails first, even from a window the command would refuse.
template <typename Args>
CommandSpec make_command(std::string_view name, WindowSet windows, Runs runs,
                         Result<Args, std::string> (*read)(CommandCall&),
                         CommandResult (*work)(CommandCall&, Args&),
                         BodyLimit body_limit = kJsonBodyLimit) {
  return CommandSpec{name, windows, runs,
                     [=](CommandCall& call) -> CommandResult {
                       Result<Args, std::string> arguments = read(call);
                       if (!arguments) return err(arguments.error());
                       if (auto accepted = check_window(call, windows); !accepted) {
                         return err(accepted.error());
                       }
                       return work(call, arguments.value());
                     },
                     body_limit};
}

// The text that refuses a body longer than the command's limit.
std::string body_refusal(const CommandSpec& spec);

// Looks the command up and answers the call; false declines an unknown name,
// whose body is never read. The body of a known command is read (without
// blocking the main thread) up to the command's limit before the command
// runs; the main thread never waits on it.
bool dispatch_command(platform::Shell& shell, platform::BridgeCall& call,
                      std::span<const CommandSpec> table);

}  // namespace mivora::commands
