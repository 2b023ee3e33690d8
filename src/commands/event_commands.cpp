/*
 * Registers the commands that subscribe to and unsubscribe from events. Both run inline and are
 * accepted only from windows in the Workspace set. A subscription is filed under the calling
 * window's label, the event name and the page's handler number.
 */
#include "commands/event_commands.h"

#include <cstdint>
#include <string>

namespace mivora::commands {

namespace {

// The page's target kind is not read: a subscription receives both the events
// sent to every page and those addressed to its own window.
struct ListenArguments {
  std::string event;
  // The page-side handler number, passed to the shell as sent.
  std::int64_t handler = 0;
};

struct UnlistenArguments {
  std::string event;
  // The id that listen answered, read from the key eventId.
  std::uint64_t event_id = 0;
};

Result<ListenArguments, std::string> read_listen(CommandCall& call) {
  auto event = call.arguments.text("event");
  if (!event) return err(event.error());
  auto handler = call.arguments.int64("handler");
  if (!handler) return err(handler.error());
  return ok(ListenArguments{std::move(event).value(), handler.value()});
}

Result<UnlistenArguments, std::string> read_unlisten(CommandCall& call) {
  auto event = call.arguments.text("event");
  if (!event) return err(event.error());
  auto event_id = call.arguments.uint64("eventId");
  if (!event_id) return err(event_id.error());
  return ok(UnlistenArguments{std::move(event).value(), event_id.value()});
}

CommandResult listen(CommandCall& call, ListenArguments& arguments) {
  auto id = call.shell.listen(call.window_label(), arguments.event, arguments.handler);
  if (!id) return err(id.error());
  // The page receives the shell's subscription id, which it later sends back as eventId.
  return ok(Answer(json::Value(id.value())));
}

CommandResult unlisten(CommandCall& call, UnlistenArguments& arguments) {
  // The outcome of unlisten is not examined, so an unknown event or id still answers null.
  call.shell.unlisten(call.window_label(), arguments.event, arguments.event_id);
  return ok(Answer(json::Value()));
}

}  // namespace

std::vector<CommandSpec> event_commands() {
  return {
      make_command<ListenArguments>("plugin:event|listen", WindowSet::Workspace, Runs::Inline,
                                    read_listen, listen),
      make_command<UnlistenArguments>("plugin:event|unlisten", WindowSet::Workspace, Runs::Inline,
                                      read_unlisten, unlisten),
  };
}

}  // namespace mivora::commands
