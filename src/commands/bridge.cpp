/*
 * Routes each bridge call to its command. dispatch_command finds the spec by name, gets the body
 * either from the call or by a bounded streamed read, refuses bodies over the spec's limit, and
 * then runs the command inline or on the pool. run_guarded parses the body once into Arguments,
 * runs the spec and turns any exception into an error for that call alone. answer sends the result
 * back through the responder as JSON text or raw bytes. Arguments gives typed access to keys, and
 * every failure message names both the key and the command.
 */
#include "commands/bridge.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "app_context.h"

namespace mivora::commands {

namespace {

constexpr std::string_view kRawBodyReason = "the call carries raw bytes, not JSON keys";

// Accepts JSON integers stored as signed or unsigned; a number written with a fraction is not an
// integer here.
bool is_integer(const json::Value& value) {
  return value.is_number_integer() || value.is_number_unsigned();
}

// Errors go to fail. Bytes go out raw. JsonText is already serialized and is sent unchanged. Any
// other answer is a json::Value, which is serialized here.
void answer(platform::Responder& responder, CommandResult result) {
  if (!result) {
    responder.fail(result.error());
    return;
  }
  if (auto* bytes = std::get_if<platform::Bytes>(&result.value())) {
    responder.answer_bytes(std::move(*bytes));
    return;
  }
  if (auto* text = std::get_if<JsonText>(&result.value())) {
    responder.answer_json(std::move(text->text));
    return;
  }
  responder.answer_json(json::serialize(std::get<json::Value>(result.value())));
}

CommandResult run_guarded(platform::Shell& shell, const platform::BridgeCall& call,
                          const CommandSpec& spec) {
  // A body that is not valid JSON fails here, before the spec's reader or handler runs.
  CommandCall command{shell, call, Arguments(call.command, call.body)};
  if (auto parsed = command.arguments.parse(); !parsed) return err(parsed.error());
  // A fault inside a command (an allocation failure, a library that throws)
  // fails this call alone; the program and every other call go on.
  try {
    return spec.run(command);
  } catch (const std::exception& fault) {
    return err("the command " + call.command + " failed: " + fault.what());
  } catch (...) {
    return err("the command " + call.command + " failed");
  }
}

// Size in bytes of whichever form the body holds, text or raw bytes.
std::size_t body_size(const platform::Body& body) {
  return std::visit([](const auto& held) { return held.size(); }, body);
}

// Inline commands answer before this returns; pool commands answer when their
// task ends. `spec` lives in the static table.
void run_command(platform::Shell& shell, const std::shared_ptr<platform::BridgeCall>& call,
                 const CommandSpec& spec) {
  if (spec.runs == Runs::Inline) {
    answer(*call->responder, run_guarded(shell, *call, spec));
    return;
  }
  // The task captures the shared call by value, so the call and its responder live until the task
  // answers. Shell and spec are captured by reference and must outlive the pool task.
  shell.pool().submit([&shell, call, &spec] {
    answer(*call->responder, run_guarded(shell, *call, spec));
  });
}

}  // namespace

// An enum value no case covers is accepted by no window.
bool window_accepted(WindowSet set, std::string_view label) {
  switch (set) {
    case WindowSet::Workspace: return label == kMainWindowLabel;
    case WindowSet::WorkspaceOrQuickCapture:
      return label == kMainWindowLabel || label == kQuickCaptureWindowLabel;
    case WindowSet::QuickCapture: return label == kQuickCaptureWindowLabel;
  }
  return false;
}

// The final return covers enum values outside the switch and reuses the workspace text.
std::string_view refusal_text(WindowSet set) {
  switch (set) {
    case WindowSet::Workspace: return "Workspace window required";
    case WindowSet::WorkspaceOrQuickCapture: return "Workspace or Quick Capture window required";
    case WindowSet::QuickCapture: return "Quick Capture window required";
  }
  return "Workspace window required";
}

Result<void, std::string> check_window(const CommandCall& call, WindowSet set) {
  if (window_accepted(set, call.window_label())) return ok();
  return err(std::string(refusal_text(set)));
}

Arguments::Arguments(std::string_view command,
                     const std::variant<std::string, platform::Bytes>& body)
    : command_(command), body_(body) {}

// A raw-byte body or empty text leaves parsed_ as it was, so the call has no keys. Any other text
// must parse as JSON or the whole call fails.
Result<void, std::string> Arguments::parse() {
  const std::string* text = std::get_if<std::string>(&body_);
  if (!text || text->empty()) return ok();
  Result<json::Value, std::string> parsed = json::parse(*text);
  if (!parsed) return err("invalid args for command " + command_ + ": " + parsed.error());
  parsed_ = std::move(parsed).value();
  return ok();
}

// Example: key "id" missing in finish_archive_import gives "invalid args `id` for command
// `finish_archive_import`: a required key is missing".
std::string Arguments::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " +
         std::string(reason);
}

const platform::Bytes* Arguments::raw_body() const {
  return std::get_if<platform::Bytes>(&body_);
}

// A raw-byte body fails for every key. A JSON body that is not an object, such as [1] or 5,
// reports every key as missing by returning a null pointer.
Result<const json::Value*, std::string> Arguments::member(std::string_view key) const {
  if (raw_body()) return err(invalid(key, kRawBodyReason));
  if (!parsed_.is_object()) return ok(static_cast<const json::Value*>(nullptr));
  auto found = parsed_.find(std::string(key));
  return ok(found == parsed_.end() ? nullptr : &*found);
}

Result<std::string, std::string> Arguments::text(std::string_view key) {
  auto found = member(key);
  if (!found) return err(found.error());
  if (!found.value()) return err(invalid(key, "a required key is missing"));
  if (!found.value()->is_string()) return err(invalid(key, "expected a string"));
  return ok(found.value()->get<std::string>());
}

// A missing key and an explicit null both give no text; only a non-string, non-null value fails.
Result<std::optional<std::string>, std::string> Arguments::optional_text(std::string_view key) {
  auto found = member(key);
  if (!found) return err(found.error());
  if (!found.value() || found.value()->is_null()) return ok(std::optional<std::string>());
  if (!found.value()->is_string()) return err(invalid(key, "expected a string or null"));
  return ok(std::optional<std::string>(found.value()->get<std::string>()));
}

Result<bool, std::string> Arguments::flag(std::string_view key) {
  auto found = member(key);
  if (!found) return err(found.error());
  if (!found.value()) return err(invalid(key, "a required key is missing"));
  if (!found.value()->is_boolean()) return err(invalid(key, "expected true or false"));
  return ok(found.value()->get<bool>());
}

Result<std::optional<bool>, std::string> Arguments::optional_flag(std::string_view key) {
  auto found = member(key);
  if (!found) return err(found.error());
  if (!found.value() || found.value()->is_null()) return ok(std::optional<bool>());
  if (!found.value()->is_boolean()) return err(invalid(key, "expected true, false or null"));
  return ok(std::optional<bool>(found.value()->get<bool>()));
}

template <typename Integer>
Result<Integer, std::string> Arguments::integer(std::string_view key) {
  auto found = member(key);
  if (!found) return err(found.error());
  const json::Value* value = found.value();
  if (!value) return err(invalid(key, "a required key is missing"));
  if (!is_integer(*value)) return err(invalid(key, "expected an integer"));
  constexpr auto kLowest = std::numeric_limits<Integer>::min();
  constexpr auto kHighest = std::numeric_limits<Integer>::max();
  bool in_range = value->is_number_unsigned()
                      ? std::cmp_less_equal(value->get<std::uint64_t>(), kHighest)
                      : std::cmp_greater_equal(value->get<std::int64_t>(), kLowest) &&
                            std::cmp_less_equal(value->get<std::int64_t>(), kHighest);
  if (!in_range) {
    return err(invalid(key, "expected an integer from " + std::to_string(kLowest) + " to " +
                                std::to_string(kHighest)));
  }
  return ok(value->is_number_unsigned() ? static_cast<Integer>(value->get<std::uint64_t>())
                                        : static_cast<Integer>(value->get<std::int64_t>()));
}

Result<std::int64_t, std::string> Arguments::int64(std::string_view key) {
  return integer<std::int64_t>(key);
}
Result<std::uint64_t, std::string> Arguments::uint64(std::string_view key) {
  return integer<std::uint64_t>(key);
}
Result<std::int32_t, std::string> Arguments::int32(std::string_view key) {
  return integer<std::int32_t>(key);
}

// Missing or null gives nullopt. Any other value must pass int32's checks, so 2.5 or "7" fails.
Result<std::optional<std::int32_t>, std::string> Arguments::optional_int32(std::string_view key) {
  auto found = member(key);
  if (!found) return err(found.error());
  if (!found.value() || found.value()->is_null()) return ok(std::optional<std::int32_t>());
  auto value = int32(key);
  if (!value) return err(value.error());
  return ok(std::optional<std::int32_t>(value.value()));
}

// Every element must be a string. An empty list is accepted and gives an empty vector.
Result<std::vector<std::string>, std::string> Arguments::text_list(std::string_view key) {
  auto found = member(key);
  if (!found) return err(found.error());
  const json::Value* value = found.value();
  if (!value) return err(invalid(key, "a required key is missing"));
  bool all_text = value->is_array() &&
                  std::all_of(value->begin(), value->end(), [](const json::Value& item) { return item.is_string(); });
  if (!all_text) return err(invalid(key, "expected a list of strings"));
  return ok(value->get<std::vector<std::string>>());
}

// Returns a copy of the value. An explicit null counts as present, unlike in the optional readers.
Result<json::Value, std::string> Arguments::value(std::string_view key) {
  auto found = member(key);
  if (!found) return err(found.error());
  if (!found.value()) return err(invalid(key, "a required key is missing"));
  return ok(*found.value());
}

// A spec's own refusal text wins. Otherwise the sentence is built, e.g. "The call to
// automation_echo_bytes is larger than its limit of 67108864 bytes".
std::string body_refusal(const CommandSpec& spec) {
  if (!spec.body_limit.refusal.empty()) return std::string(spec.body_limit.refusal);
  return "The call to " + std::string(spec.name) + " is larger than its limit of " +
         std::to_string(spec.body_limit.bytes) + " bytes";
}

// Returns false only when no entry has the command's name. Once a spec matches, it returns true
// even if the call is refused, and the call passed in is left moved-from.
bool dispatch_command(platform::Shell& shell, platform::BridgeCall& call,
                      std::span<const CommandSpec> table) {
  auto found = std::find_if(table.begin(), table.end(),
                            [&](const CommandSpec& entry) { return entry.name == call.command; });
  if (found == table.end()) return false;
  const CommandSpec* spec = &*found;
  auto pending = std::make_shared<platform::BridgeCall>(std::move(call));
  // Without a body source the body is already in memory, so its size is checked here against the
  // limit before the command runs.
  std::shared_ptr<platform::BodySource> source = std::move(pending->body_source);
  if (!source) {
    if (body_size(pending->body) > spec->body_limit.bytes) {
      pending->responder->fail(body_refusal(*spec));
    } else {
      run_command(shell, pending, *spec);
    }
    return true;
  }
  // The streamed read is capped at the spec's limit. The callback holds the shared call alive
  // until it answers. TooLarge gets the same refusal as an in-memory oversize; any other read
  // failure gets a generic sentence.
  source->read(spec->body_limit.bytes,
               [&shell, pending, spec](Result<platform::Body, platform::BodyFailure> body) {
                 if (!body) {
                   pending->responder->fail(body.error() == platform::BodyFailure::TooLarge
                                                ? body_refusal(*spec)
                                                : "The body of the call to " + pending->command +
                                                      " could not be read");
                   return;
                 }
                 pending->body = std::move(body).value();
                 run_command(shell, pending, *spec);
               });
  return true;
}

}  // namespace mivora::commands
