/*
 * Builds test commands that go through the same bridge path as product commands: a reader checks
 * the call's keys, and a handler acts through the shell and answers null, an echo or window data.
 * The echo commands send back a JSON value or raw bytes unchanged, which exercises both answer
 * forms. One command is registered only for the Quick Capture window, so a call to it from the
 * workspace window shows the window rule refusing. The close, exit, menu and pinch commands act on
 * the workspace window as a person's input would.
 */
#include "commands/automation_commands.h"

#include <mivora/json.h>

#include <vector>

#include "app_context.h"
#include "shell/window_events.h"

namespace mivora::commands {

namespace {

// Bodies as large as the largest the product commands take.
const BodyLimit kEchoBytesLimit{67'108'864, {}};

// Every side-effect command answers with a JSON null.
CommandResult null_answer() { return ok(Answer(json::Value())); }

// Only a missing "value" key fails. A key set to null is present, so it echoes back null.
Result<json::Value, std::string> read_echo(CommandCall& call) {
  return call.arguments.value("value");
}

CommandResult echo(CommandCall&, json::Value& value) { return ok(Answer(std::move(value))); }

// Succeeds only when the call's body is raw bytes. A JSON body, even an empty one, gets "Expected
// raw bytes". The bytes are copied into the arguments.
Result<platform::Bytes, std::string> read_bytes(CommandCall& call) {
  const platform::Bytes* body = call.arguments.raw_body();
  if (!body) return err(std::string("Expected raw bytes"));
  return ok(*body);
}

CommandResult echo_bytes(CommandCall&, platform::Bytes& bytes) {
  return ok(Answer(std::move(bytes)));
}

// Does nothing; its use is the window check, which accepts only the Quick Capture window.
CommandResult quick_capture_only(CommandCall&, NoArguments&) { return null_answer(); }

// Asks the shell to close the workspace window through the normal close request, and passes the
// shell's refusal text back as the error.
CommandResult request_close(CommandCall& call, NoArguments&) {
  auto requested = call.shell.request_close(std::string(kMainWindowLabel));
  if (!requested) return err(requested.error());
  return null_answer();
}

CommandResult request_exit(CommandCall& call, NoArguments&) {
  call.shell.request_exit();
  return null_answer();
}

// Answers the workspace window's label, title, current size and minimum size, with the keys in
// camel case.
CommandResult window_info(CommandCall& call, NoArguments&) {
  auto info = call.shell.window_info(std::string(kMainWindowLabel));
  if (!info) return err(info.error());
  const platform::WindowInfo& window = info.value();
  return ok(Answer(json::Value{{"label", window.label},
                               {"title", window.title},
                               {"width", window.width},
                               {"height", window.height},
                               {"minWidth", window.min_width},
                               {"minHeight", window.min_height}}));
}

Result<std::string, std::string> read_menu_item(CommandCall& call) { return call.arguments.text("id"); }

// Picks a menu item as a person would, through the program's menu handler.
CommandResult pick_menu_item(CommandCall& call, std::string& id) {
  handle_menu_event(call.shell, id);
  return null_answer();
}

struct TouchpadPinch {
  double x = 0.0;
  double y = 0.0;
  std::vector<double> scales;
};

// All three keys are read before any is judged, so a missing key gives one message naming all
// three. An empty "scales" list is accepted; one non-numeric element fails the whole call.
Result<TouchpadPinch, std::string> read_touchpad_pinch(CommandCall& call) {
  auto x = call.arguments.value("x");
  auto y = call.arguments.value("y");
  auto scales = call.arguments.value("scales");
  if (!x || !y || !scales) return err(std::string("Expected x, y and scales"));
  if (!x.value().is_number() || !y.value().is_number() || !scales.value().is_array()) {
    return err(std::string("Expected numbers x and y and a list of scales"));
  }
  TouchpadPinch pinch{x.value().get<double>(), y.value().get<double>(), {}};
  for (const json::Value& scale : scales.value()) {
    if (!scale.is_number()) return err(std::string("Expected a list of scales"));
    pinch.scales.push_back(scale.get<double>());
  }
  return ok(std::move(pinch));
}

// A pinch as the touchpad would deliver it over the workspace window's view.
CommandResult touchpad_pinch(CommandCall& call, TouchpadPinch& pinch) {
  // The pinch is played at (x, y) in the workspace window with the scales in list order.
  auto played = call.shell.play_touchpad_pinch(std::string(kMainWindowLabel), pinch.x, pinch.y, pinch.scales);
  if (!played) return err(played.error());
  return null_answer();
}

}  // namespace

// Only the byte echo runs on the pool, under a 67,108,864-byte limit whose empty refusal makes
// body_refusal build the default sentence. Every other test command answers inline.
std::vector<CommandSpec> automation_commands() {
  return {
      make_command<json::Value>("automation_echo", WindowSet::Workspace, Runs::Inline, read_echo, echo),
      make_command<platform::Bytes>("automation_echo_bytes", WindowSet::Workspace, Runs::Pool,
                                    read_bytes, echo_bytes, kEchoBytesLimit),
      make_command<NoArguments>("automation_quick_capture_only", WindowSet::QuickCapture,
                                Runs::Inline, no_arguments, quick_capture_only),
      make_command<NoArguments>("automation_request_close", WindowSet::Workspace, Runs::Inline,
                                no_arguments, request_close),
      make_command<NoArguments>("automation_request_exit", WindowSet::Workspace, Runs::Inline,
                                no_arguments, request_exit),
      make_command<NoArguments>("automation_window_info", WindowSet::Workspace, Runs::Inline,
                                no_arguments, window_info),
      make_command<std::string>("automation_menu_item", WindowSet::Workspace, Runs::Inline, read_menu_item,
                                pick_menu_item),
      make_command<TouchpadPinch>("automation_touchpad_pinch", WindowSet::Workspace, Runs::Inline,
                                  read_touchpad_pinch, touchpad_pinch),
  };
}

}  // namespace mivora::commands
