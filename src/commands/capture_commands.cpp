/*
 * Builds the Quick Capture, article capture and link preview commands, each pairing a reader that
 * borrows managed state and reads body keys with a work function that gets them once the
 * window-label rule passes. Setting and reading the destination and opening or closing windows run
 * inline on the main thread. Submission, the pending list, acknowledgement and both URL fetches
 * run on the blocking pool. A submission is queued in the workspace store and announced to the
 * workspace window, which can list pending captures and acknowledge them by id. Most commands
 * answer JSON null; the target, the pending list, the article and the preview answer JSON values.
 */
#include "commands/capture_commands.h"

#include <cstdint>
#include <memory>
#include <string>

#include <mivora/json.h>

#include "app_context.h"
#include "capture/article.h"
#include "capture/capture_queue.h"
#include "media/media.h"
#include "capture/quick_capture.h"
#include "platform/capture_window.h"
#include "store/storage.h"
#include "shell/window_events.h"

namespace mivora::commands {

namespace {

constexpr char kDestinationUnavailable[] = "Quick Capture destination is unavailable";
// Answer to quick_capture_open_inbox when no window carries the main label.
constexpr char kWorkspaceUnavailable[] = "Workspace window is unavailable";

// A key that may be absent or null: both read as nothing.
Result<std::optional<json::Value>, std::string> optional_value(CommandCall& call, std::string_view key) {
  // Parsing through Arguments first makes a body that is not JSON fail with the usual argument
  // text. The text is then parsed again here, since Arguments keeps its parsed value private. A
  // raw-byte body, an empty text, or JSON that is not an object all read as an absent key; for
  // example, a body of [1] gives nothing rather than an error.
  if (auto parsed = call.arguments.parse(); !parsed) return err(parsed.error());
  const auto* text = std::get_if<std::string>(&call.call.body);
  if (!text || text->empty()) return ok(std::optional<json::Value>());
  auto body = json::parse(*text);
  if (!body || !body.value().is_object()) return ok(std::optional<json::Value>());
  auto found = body.value().find(std::string(key));
  // A null member counts as absent, so a body with "target": null stores no destination, just as
  // leaving the key out does.
  if (found == body.value().end() || found->is_null()) return ok(std::optional<json::Value>());
  return ok(std::optional<json::Value>(*found));
}

// When that state is not registered, the call fails with a text naming the capture context and the
// command.
Result<std::shared_ptr<capture::CaptureContext>, std::string> managed_context(CommandCall& call) {
  return managed_state<capture::CaptureContext>(call, "the capture context");
}

struct ContextArguments {
  std::shared_ptr<capture::CaptureContext> context;
};

struct TargetArguments {
  std::shared_ptr<capture::CaptureContext> context;
  // Empty when the key is absent or null; set_quick_capture_target also empties it when valid()
  // fails.
  std::optional<CaptureTarget> target;
};

struct SubmitArguments {
  std::shared_ptr<Store> store;
  std::shared_ptr<MediaStore> media;
  std::string id;
  std::string body;
  // Present only when the body had a non-null details key that read_capture_details accepted.
  std::optional<CaptureDetails> details;
};

struct CaptureStoreArguments {
  std::shared_ptr<Store> store;
};

struct AckArguments {
  std::shared_ptr<Store> store;
  std::vector<std::string> ids;
};

struct UrlArguments {
  std::string url;
  // Null for capture_article, whose reader borrows no media library.
  std::shared_ptr<MediaStore> media;
  std::shared_ptr<const web_fetch::Fetcher> fetcher;
};

// The public fetcher, unless an automated run registered its stand-in.
std::shared_ptr<const web_fetch::Fetcher> web_fetcher(CommandCall& call) {
  // A Fetcher registered as managed state takes precedence. Otherwise one public fetcher serves
  // every call; it is created on first use, and function-local static initialisation is
  // thread-safe, so pool threads share it.
  if (std::shared_ptr<web_fetch::Fetcher> stand_in = call.shell.state().get<web_fetch::Fetcher>()) return stand_in;
  static const auto kPublic = std::make_shared<const web_fetch::Fetcher>(web_fetch::Fetcher::system());
  return kPublic;
}

Result<ContextArguments, std::string> read_context(CommandCall& call) {
  // Only the capture context is needed; no body key is read.
  auto context = managed_context(call);
  if (!context) return err(context.error());
  return ok(ContextArguments{std::move(context).value()});
}

Result<TargetArguments, std::string> read_target(CommandCall& call) {
  // The context is borrowed before the body is read, so a missing context fails the call even when
  // the target is malformed.
  auto context = managed_context(call);
  if (!context) return err(context.error());
  auto value = optional_value(call, "target");
  if (!value) return err(value.error());
  TargetArguments arguments{std::move(context).value(), std::nullopt};
  if (value.value()) {
    auto target = read_capture_target(*value.value());
    // The reader's text is prefixed with the key and the command, so this failure names both, like
    // the other argument failures.
    if (!target) return err("invalid args `target` for command `set_quick_capture_target`: " + target.error());
    arguments.target = std::move(target).value();
  }
  return ok(std::move(arguments));
}

Result<SubmitArguments, std::string> read_submit(CommandCall& call) {
  // Checks run in order: store, media library, id, body, details. The first failure is the answer;
  // for example, an unregistered media library is reported even when id is also missing.
  auto store = managed_state<Store>(call, "the workspace store");
  if (!store) return err(store.error());
  auto media = managed_state<MediaStore>(call, "the media library");
  if (!media) return err(media.error());
  auto id = call.arguments.text("id");
  if (!id) return err(id.error());
  auto body = call.arguments.text("body");
  if (!body) return err(body.error());
  auto value = optional_value(call, "details");
  if (!value) return err(value.error());
  SubmitArguments arguments{std::move(store).value(), std::move(media).value(), std::move(id).value(),
                            std::move(body).value(), std::nullopt};
  if (value.value()) {
    auto details = read_capture_details(*value.value());
    if (!details) return err("invalid args `details` for command `quick_capture_submit`: " + details.error());
    arguments.details = std::move(details).value();
  }
  return ok(std::move(arguments));
}

Result<CaptureStoreArguments, std::string> read_capture_store(CommandCall& call) {
  auto store = managed_state<Store>(call, "the workspace store");
  if (!store) return err(store.error());
  return ok(CaptureStoreArguments{std::move(store).value()});
}

Result<AckArguments, std::string> read_ack(CommandCall& call) {
  auto store = managed_state<Store>(call, "the workspace store");
  if (!store) return err(store.error());
  auto ids = call.arguments.text_list("ids");
  if (!ids) return err(ids.error());
  return ok(AckArguments{std::move(store).value(), std::move(ids).value()});
}

Result<UrlArguments, std::string> read_url(CommandCall& call) {
  auto url = call.arguments.text("url");
  if (!url) return err(url.error());
  // No media library is borrowed, so capture_article runs even where none is registered.
  return ok(UrlArguments{std::move(url).value(), nullptr, web_fetcher(call)});
}

Result<UrlArguments, std::string> read_preview(CommandCall& call) {
  auto media = managed_state<MediaStore>(call, "the media library");
  if (!media) return err(media.error());
  auto url = call.arguments.text("url");
  if (!url) return err(url.error());
  return ok(UrlArguments{std::move(url).value(), std::move(media).value(), web_fetcher(call)});
}

// The JSON null answer for every command here that has nothing else to return.
CommandResult capture_null_answer() { return ok(Answer(json::Value())); }

CommandResult set_quick_capture_target(CommandCall&, TargetArguments& arguments) {
  // A destination that breaks the rules is dropped: the window offers the Inbox.
  if (arguments.target && !arguments.target->valid()) arguments.target.reset();
  // An empty target is passed on as well, not skipped, so the stored destination follows the
  // latest call.
  arguments.context->set_current(std::move(arguments.target));
  return capture_null_answer();
}

CommandResult quick_capture_open(CommandCall& call, NoArguments&) {
  if (auto shown = capture::show(call.shell); !shown) return err(shown.error());
  return capture_null_answer();
}

CommandResult quick_capture_target(CommandCall& call, ContextArguments& arguments) {
  // The page asks as it starts, once its note field has the focus: what was
  // typed into the window until then goes there now.
  platform::capture_window::take_keys(call.shell, call.window_label());
  // Answers null when the context holds no target for this window.
  std::optional<CaptureTarget> target = arguments.context->window_target();
  return ok(Answer(target ? to_json(*target) : json::Value()));
}

CommandResult quick_capture_open_inbox(CommandCall& call, NoArguments&) {
  const std::string main(kMainWindowLabel);
  // Checked first, so a missing workspace window fails before any event is sent.
  if (!call.shell.has_window(main)) return err(std::string(kWorkspaceUnavailable));
  // The inbox event goes to all pages before the workspace window is focused. A failed send stops
  // the call before any focusing.
  if (auto sent = call.shell.emit(std::string(kCaptureInboxEvent), json::Value(), platform::EventTarget::AllPages);
      !sent) {
    return err(sent.error());
  }
  if (auto focused = call.shell.focus_window(main); !focused) return err(focused.error());
  return capture_null_answer();
}

CommandResult quick_capture_close(CommandCall& call, NoArguments&) {
  // The calling window is destroyed; the command only runs from windows the QuickCapture set
  // accepts.
  if (auto destroyed = call.shell.destroy_window(call.window_label()); !destroyed) return err(destroyed.error());
  return capture_null_answer();
}

CommandResult quick_capture_submit(CommandCall& call, SubmitArguments& arguments) {
  // The original named by the details is checked against the media library and store before
  // anything is queued, so a refused original queues nothing.
  if (auto checked = capture::check_original(arguments.details, *arguments.media, *arguments.store); !checked) {
    return err(checked.error());
  }
  auto queued = capture_queue::enqueue(*arguments.store, arguments.id, arguments.body, arguments.details);
  // Queue failures answer with their save message, while pending and ack answer with display text.
  if (!queued) return err(queued.error().save_message());
  // The event goes from the main thread, after the store's lock is released;
  // without a workspace window the capture waits for its next start.
  platform::Shell& shell = call.shell;
  // Window checks and the emit run on the main thread, in keeping with the bridge's main-thread
  // rule; the shell is captured by reference.
  shell.run_on_main([&shell] {
    const std::string main(kMainWindowLabel);
    // Without a workspace window nothing is sent. The emit's result is dropped, so a failed send
    // still leaves the submission answered with success.
    if (!shell.has_window(main)) return;
    (void)shell.emit(std::string(kCaptureReadyEvent), json::Value(), platform::EventTarget::Label, main);
  });
  return capture_null_answer();
}

CommandResult quick_capture_pending(CommandCall&, CaptureStoreArguments& arguments) {
  // Each pending capture becomes one array element; an empty queue answers an empty array.
  auto listed = capture_queue::pending(*arguments.store);
  if (!listed) return err(listed.error().display_text());
  json::Value captures = json::Value::array();
  for (const PendingCapture& capture : listed.value()) captures.push_back(to_json(capture));
  return ok(Answer(std::move(captures)));
}

CommandResult quick_capture_ack(CommandCall&, AckArguments& arguments) {
  // Captures are acknowledged by the ids the page sent; a store failure answers with its display
  // text.
  if (auto removed = capture_queue::acknowledge(*arguments.store, arguments.ids); !removed) {
    return err(removed.error().display_text());
  }
  return capture_null_answer();
}

CommandResult capture_article(CommandCall&, UrlArguments& arguments) {
  // The fetch runs on a pool thread, so a slow site holds up no main-thread work.
  auto article = article::snapshot(*arguments.fetcher, arguments.url);
  if (!article) return err(article.error());
  return ok(Answer(article::to_json(article.value())));
}

CommandResult fetch_link_preview(CommandCall&, UrlArguments& arguments) {
  // Unlike capture_article, the preview also takes the media library, which read_preview borrowed
  // before reading url.
  auto preview = article::preview(*arguments.fetcher, arguments.url, *arguments.media);
  if (!preview) return err(preview.error());
  return ok(Answer(article::to_json(preview.value())));
}

}  // namespace

// Workspace windows set the destination, open the capture window, list and acknowledge pending
// captures, and fetch articles and previews. Windows in the QuickCapture set read the destination,
// open the inbox, close themselves and submit. Every command keeps the default JSON body limit.
std::vector<CommandSpec> capture_commands() {
  return {
      make_command<TargetArguments>("set_quick_capture_target", WindowSet::Workspace, Runs::Inline, read_target,
                                    set_quick_capture_target),
      make_command<NoArguments>("quick_capture_open", WindowSet::Workspace, Runs::Inline, no_arguments,
                                quick_capture_open),
      make_command<ContextArguments>("quick_capture_target", WindowSet::QuickCapture, Runs::Inline, read_context,
                                     quick_capture_target),
      make_command<NoArguments>("quick_capture_open_inbox", WindowSet::QuickCapture, Runs::Inline, no_arguments,
                                quick_capture_open_inbox),
      make_command<NoArguments>("quick_capture_close", WindowSet::QuickCapture, Runs::Inline, no_arguments,
                                quick_capture_close),
      make_command<SubmitArguments>("quick_capture_submit", WindowSet::QuickCapture, Runs::Pool, read_submit,
                                    quick_capture_submit),
      make_command<CaptureStoreArguments>("quick_capture_pending", WindowSet::Workspace, Runs::Pool, read_capture_store,
                                   quick_capture_pending),
      make_command<AckArguments>("quick_capture_ack", WindowSet::Workspace, Runs::Pool, read_ack,
                                 quick_capture_ack),
      make_command<UrlArguments>("capture_article", WindowSet::Workspace, Runs::Pool, read_url, capture_article),
      make_command<UrlArguments>("fetch_link_preview", WindowSet::Workspace, Runs::Pool, read_preview,
                                 fetch_link_preview),
  };
}

}  // namespace mivora::commands
