/*
 * Registers eight voice-recording commands for the workspace window. Each take is addressed by a
 * TakeId parsed from the `id` argument. start_voice sets the take's size limit from whether the
 * store is sync-bound. stop_voice and recover_voices receive the recorder's ordered JSON text and
 * parse it back into a value through json_answer. list_microphones asks the sound backend for
 * inputs and pairs them with a permission word. voice_status runs inline; the rest run on the
 * blocking pool.
 */
#include "commands/voice_commands.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/media.h"
#include "platform/audio_input.h"
#include "platform/microphone.h"
#include "store/storage.h"
#include "voice/voice.h"

namespace mivora::commands {

namespace {

// A take of a workspace bound to a sync server must fit the server's limit
// for one original.
constexpr std::uint64_t kSyncedTakeLimitBytes = 67'108'864;
// The limit used when the store reports it is not sync-bound.
constexpr std::uint64_t kLocalTakeLimitBytes = 1'073'741'824;

using voice::TakeId;
using voice::VoiceRecorder;

struct RecorderArguments {
  std::shared_ptr<VoiceRecorder> recorder;
};

// `destination` holds the serialized JSON text of the `destination` argument, whatever JSON type
// it has.
struct VoiceStartArguments {
  std::shared_ptr<VoiceRecorder> recorder;
  std::shared_ptr<Store> store;
  TakeId id;
  std::optional<std::string> device;
  std::string destination;
};

struct PauseArguments {
  std::shared_ptr<VoiceRecorder> recorder;
  TakeId id;
  bool paused = false;
};

struct StopArguments {
  std::shared_ptr<VoiceRecorder> recorder;
  std::shared_ptr<MediaStore> media;
  TakeId id;
  // An absent `autoTranscribe` flag reaches stop() as nullopt, leaving the choice to the recorder.
  std::optional<bool> auto_transcribe;
};

struct TakeArguments {
  std::shared_ptr<VoiceRecorder> recorder;
  TakeId id;
};

struct RecoverArguments {
  std::shared_ptr<VoiceRecorder> recorder;
  std::shared_ptr<MediaStore> media;
};

Result<std::shared_ptr<VoiceRecorder>, std::string> managed_recorder(CommandCall& call) {
  return managed_state<VoiceRecorder>(call, "the voice recorder");
}

// The take id, only ever in its canonical form, since file names are built
// from it.
Result<TakeId, std::string> take_id(CommandCall& call) {
  // A missing `id` returns the argument reader's error. Text that TakeId::parse rejects returns an
  // invalid-args error naming the command.
  auto text = call.arguments.text("id");
  if (!text) return err(text.error());
  auto id = TakeId::parse(text.value());
  if (!id) {
    return err("invalid args `id` for command `" + call.call.command + "`: expected a UUID");
  }
  return ok(std::move(*id));
}

Result<RecorderArguments, std::string> read_recorder(CommandCall& call) {
  auto recorder = managed_recorder(call);
  if (!recorder) return err(recorder.error());
  return ok(RecorderArguments{std::move(recorder).value()});
}

Result<VoiceStartArguments, std::string> read_voice_start(CommandCall& call) {
  auto recorder = managed_recorder(call);
  if (!recorder) return err(recorder.error());
  auto store = managed_state<Store>(call, "the workspace store");
  if (!store) return err(store.error());
  auto id = take_id(call);
  if (!id) return err(id.error());
  auto device = call.arguments.optional_text("device");
  if (!device) return err(device.error());
  // Read as a raw JSON value, not as text, and serialized back to a string for recorder.start.
  auto destination = call.arguments.value("destination");
  if (!destination) return err(destination.error());
  return ok(VoiceStartArguments{std::move(recorder).value(), std::move(store).value(), std::move(id).value(),
                           std::move(device).value(), json::serialize(destination.value())});
}

Result<PauseArguments, std::string> read_pause(CommandCall& call) {
  auto recorder = managed_recorder(call);
  if (!recorder) return err(recorder.error());
  auto id = take_id(call);
  if (!id) return err(id.error());
  auto paused = call.arguments.flag("paused");
  if (!paused) return err(paused.error());
  return ok(PauseArguments{std::move(recorder).value(), std::move(id).value(), paused.value()});
}

Result<StopArguments, std::string> read_stop(CommandCall& call) {
  auto recorder = managed_recorder(call);
  if (!recorder) return err(recorder.error());
  auto media = managed_state<MediaStore>(call, "the media library");
  if (!media) return err(media.error());
  auto id = take_id(call);
  if (!id) return err(id.error());
  auto auto_transcribe = call.arguments.optional_flag("autoTranscribe");
  if (!auto_transcribe) return err(auto_transcribe.error());
  return ok(StopArguments{std::move(recorder).value(), std::move(media).value(), std::move(id).value(),
                          auto_transcribe.value()});
}

Result<TakeArguments, std::string> read_take(CommandCall& call) {
  auto recorder = managed_recorder(call);
  if (!recorder) return err(recorder.error());
  auto id = take_id(call);
  if (!id) return err(id.error());
  return ok(TakeArguments{std::move(recorder).value(), std::move(id).value()});
}

Result<RecoverArguments, std::string> read_recover(CommandCall& call) {
  auto recorder = managed_recorder(call);
  if (!recorder) return err(recorder.error());
  auto media = managed_state<MediaStore>(call, "the media library");
  if (!media) return err(media.error());
  return ok(RecoverArguments{std::move(recorder).value(), std::move(media).value()});
}

CommandResult voice_null_answer(voice::VoiceResult<void> result) {
  // Recorder errors pass their text through; success answers JSON null.
  if (!result) return err(result.error());
  return ok(Answer(json::Value(nullptr)));
}

// The recorder writes its answers as ordered JSON text; the bridge answers
// with the value.
CommandResult json_answer(const std::string& text) {
  // Text the parser rejects becomes an error answer instead of being sent as a string.
  auto value = json::parse(text);
  if (!value) return err(value.error());
  return ok(Answer(std::move(value).value()));
}

CommandResult start_voice(CommandCall&, VoiceStartArguments& arguments) {
  // A store error stops the command before the recorder is touched.
  auto bound = arguments.store->is_sync_bound();
  if (!bound) return err(bound.error().display_text());
  // The limit depends on the binding: bound gives kSyncedTakeLimitBytes, unbound gives
  // kLocalTakeLimitBytes.
  const std::uint64_t limit = bound.value() ? kSyncedTakeLimitBytes : kLocalTakeLimitBytes;
  return voice_null_answer(arguments.recorder->start(arguments.id, arguments.device, limit, arguments.destination));
}

CommandResult pause_voice(CommandCall&, PauseArguments& arguments) {
  return voice_null_answer(arguments.recorder->set_paused(arguments.id, arguments.paused));
}

CommandResult stop_voice(CommandCall&, StopArguments& arguments) {
  // The media library is passed so the finished take can be stored. The JSON answer is built from
  // the returned take.
  auto finished = arguments.recorder->stop(arguments.id, *arguments.media, arguments.auto_transcribe);
  if (!finished) return err(finished.error());
  return json_answer(voice::finalized_take_json(finished.value()));
}

CommandResult discard_voice(CommandCall&, TakeArguments& arguments) {
  return voice_null_answer(arguments.recorder->discard(arguments.id));
}

CommandResult acknowledge_voice(CommandCall&, TakeArguments& arguments) {
  return voice_null_answer(arguments.recorder->acknowledge(arguments.id));
}

CommandResult recover_voices(CommandCall&, RecoverArguments& arguments) {
  // Recovery runs against the media library, and the recovered takes are answered as the
  // recorder's JSON.
  auto recovered = arguments.recorder->recover(*arguments.media);
  if (!recovered) return err(recovered.error());
  return json_answer(voice::recovered_takes_json(recovered.value()));
}

std::string_view permission_word(std::intptr_t status) {
  // Any status other than the two named ones, including unexpected values, maps to "denied".
  if (status == MIVORA_MICROPHONE_AUTHORIZED) return "allowed";
  if (status == MIVORA_MICROPHONE_NOT_DETERMINED) return "available";
  return "denied";
}

// Asks the sound server, which may not answer for seconds: it runs on the
// blocking pool, never on the main thread.
CommandResult list_microphones(CommandCall&, NoArguments&) {
  auto microphones = platform::audio_input::pulse_backend()->microphones();
  if (!microphones) return err(microphones.error());
  json::Value listed = json::Value::array();
  for (const auto& microphone : microphones.value()) {
    listed.push_back({{"id", microphone.id}, {"name", microphone.name}, {"default", microphone.is_default}});
  }
  // The answer is a two-element array, for example [[{"id":…,"name":…,"default":true}],
  // "allowed"]. The permission word is read after the device list succeeds.
  return ok(Answer(json::Value::array({listed, permission_word(mivora_microphone_status())})));
}

CommandResult voice_status(CommandCall&, RecorderArguments& arguments) {
  // No status answers null rather than an error.
  auto status = arguments.recorder->status();
  if (!status) return ok(Answer(json::Value(nullptr)));
  return json_answer(voice::voice_status_json(*status));
}

}  // namespace

// voice_status is the only inline command; list_microphones must stay on the pool because of the
// sound-server wait.
std::vector<CommandSpec> voice_commands() {
  return {
      make_command<VoiceStartArguments>("start_voice", WindowSet::Workspace, Runs::Pool, read_voice_start, start_voice),
      make_command<PauseArguments>("pause_voice", WindowSet::Workspace, Runs::Pool, read_pause, pause_voice),
      make_command<StopArguments>("stop_voice", WindowSet::Workspace, Runs::Pool, read_stop, stop_voice),
      make_command<TakeArguments>("discard_voice", WindowSet::Workspace, Runs::Pool, read_take, discard_voice),
      make_command<TakeArguments>("acknowledge_voice", WindowSet::Workspace, Runs::Pool, read_take,
                                  acknowledge_voice),
      make_command<RecoverArguments>("recover_voices", WindowSet::Workspace, Runs::Pool, read_recover,
                                     recover_voices),
      make_command<NoArguments>("list_microphones", WindowSet::Workspace, Runs::Pool, no_arguments,
                                list_microphones),
      make_command<RecorderArguments>("voice_status", WindowSet::Workspace, Runs::Inline, read_recorder,
                                      voice_status),
  };
}

}  // namespace mivora::commands
