/*
 * Registers five commands on audio and video originals, each named by a `hash` and usually a
 * `mime` argument. Readers resolve the media library and any other managed state, then read the
 * arguments. read_still and read_extract first run read_probe and move its media, hash and mime
 * into their own structs. Handlers forward to the waveform cache, the video module or the
 * extraction registry, and answer with to_json of the result or the error text unchanged.
 * extract_audio hands the extraction a callback that asks the store whether the workspace is
 * sync-bound. cancel_extraction runs inline; the rest run on the pool.
 */
#include "commands/track_commands.h"

#include <memory>
#include <optional>
#include <string>

#include "media/media.h"
#include "store/storage.h"
#include "media/video.h"
#include "media/waveform.h"

namespace mivora::commands {

namespace {

// `track` and `mime` are optional here and reach Waveforms::load as they are, absent or not.
struct WaveformArguments {
  std::shared_ptr<MediaStore> media;
  std::shared_ptr<Waveforms> cache;
  std::string hash;
  std::optional<std::int32_t> track;
  std::optional<std::string> mime;
};

struct ProbeArguments {
  std::shared_ptr<MediaStore> media;
  std::string hash;
  std::string mime;
};

struct StillArguments {
  std::shared_ptr<MediaStore> media;
  std::string hash;
  std::string mime;
  // From the `timeUs` argument, an unsigned 64-bit value passed unchanged to video::capture_still
  // along with `preview`.
  std::uint64_t time_us = 0;
  bool preview = false;
};

// Unlike waveforms, extraction needs a required track number and the store, which the handler's
// callback queries.
struct ExtractArguments {
  std::shared_ptr<MediaStore> media;
  std::shared_ptr<Store> store;
  std::shared_ptr<Extractions> extractions;
  std::string hash;
  std::string mime;
  std::int32_t track = 0;
};

// The hash and track passed to Extractions::cancel to pick which running extraction to stop.
struct CancelArguments {
  std::shared_ptr<Extractions> extractions;
  std::string hash;
  std::int32_t track = 0;
};

// Reads in this order: media, cache, hash, track, mime. The first failure is returned.
Result<WaveformArguments, std::string> read_waveform(CommandCall& call) {
  auto media = managed_state<MediaStore>(call, "the media library");
  if (!media) return err(media.error());
  auto cache = managed_state<Waveforms>(call, "the waveform cache");
  if (!cache) return err(cache.error());
  auto hash = call.arguments.text("hash");
  if (!hash) return err(hash.error());
  auto track = call.arguments.optional_int32("track");
  if (!track) return err(track.error());
  auto mime = call.arguments.optional_text("mime");
  if (!mime) return err(mime.error());
  return ok(WaveformArguments{std::move(media).value(), std::move(cache).value(), std::move(hash).value(),
                              track.value(), std::move(mime).value()});
}

Result<ProbeArguments, std::string> read_probe(CommandCall& call) {
  auto media = managed_state<MediaStore>(call, "the media library");
  if (!media) return err(media.error());
  auto hash = call.arguments.text("hash");
  if (!hash) return err(hash.error());
  auto mime = call.arguments.text("mime");
  if (!mime) return err(mime.error());
  return ok(ProbeArguments{std::move(media).value(), std::move(hash).value(), std::move(mime).value()});
}

// Reuses read_probe, so its media, hash and mime errors come first, before `timeUs` and `preview`
// are read.
Result<StillArguments, std::string> read_still(CommandCall& call) {
  auto probe = read_probe(call);
  if (!probe) return err(probe.error());
  auto time_us = call.arguments.uint64("timeUs");
  if (!time_us) return err(time_us.error());
  auto preview = call.arguments.flag("preview");
  if (!preview) return err(preview.error());
  // A reference into `probe`, so the moves below take its fields without copying. `probe` is not
  // used afterwards.
  ProbeArguments& base = probe.value();
  return ok(StillArguments{std::move(base.media), std::move(base.hash), std::move(base.mime), time_us.value(),
                           preview.value()});
}

// Error order: media, hash, mime (through read_probe), then store, extractions, track.
Result<ExtractArguments, std::string> read_extract(CommandCall& call) {
  auto probe = read_probe(call);
  if (!probe) return err(probe.error());
  auto store = managed_state<Store>(call, "the workspace store");
  if (!store) return err(store.error());
  auto extractions = managed_state<Extractions>(call, "the running extractions");
  if (!extractions) return err(extractions.error());
  auto track = call.arguments.int32("track");
  if (!track) return err(track.error());
  ProbeArguments& base = probe.value();
  return ok(ExtractArguments{std::move(base.media), std::move(store).value(), std::move(extractions).value(),
                             std::move(base.hash), std::move(base.mime), track.value()});
}

Result<CancelArguments, std::string> read_cancel(CommandCall& call) {
  auto extractions = managed_state<Extractions>(call, "the running extractions");
  if (!extractions) return err(extractions.error());
  auto hash = call.arguments.text("hash");
  if (!hash) return err(hash.error());
  auto track = call.arguments.int32("track");
  if (!track) return err(track.error());
  return ok(CancelArguments{std::move(extractions).value(), std::move(hash).value(), track.value()});
}

CommandResult audio_waveform(CommandCall&, WaveformArguments& arguments) {
  // The cache is handed the media library, so a waveform it does not hold can be produced from the
  // original.
  auto waveform = arguments.cache->load(*arguments.media, arguments.hash, arguments.track, arguments.mime);
  if (!waveform) return err(waveform.error());
  return ok(Answer(to_json(waveform.value())));
}

CommandResult probe_media(CommandCall&, ProbeArguments& arguments) {
  auto info = video::probe(*arguments.media, arguments.hash, arguments.mime);
  if (!info) return err(info.error());
  return ok(Answer(to_json(info.value())));
}

CommandResult capture_video_still(CommandCall&, StillArguments& arguments) {
  auto still = video::capture_still(*arguments.media, arguments.hash, arguments.mime, arguments.time_us,
                                    arguments.preview);
  if (!still) return err(still.error());
  return ok(Answer(to_json(still.value())));
}

CommandResult extract_audio(CommandCall&, ExtractArguments& arguments) {
  Store& store = *arguments.store;
  // The callback lets the extraction ask, at whatever point Extractions chooses, whether the store
  // is sync-bound. It returns the flag, or the store error's display text.
  auto stored = arguments.extractions->extract(
      *arguments.media, arguments.hash, arguments.mime, arguments.track, [&store]() -> Result<bool, std::string> {
        auto bound = store.is_sync_bound();
        if (!bound) return err(bound.error().display_text());
        return ok(bound.value());
      });
  if (!stored) return err(stored.error());
  return ok(Answer(to_json(stored.value())));
}

CommandResult cancel_extraction(CommandCall&, CancelArguments& arguments) {
  // A failed cancel returns its error text. Success answers JSON null.
  if (auto canceled = arguments.extractions->cancel(arguments.hash, arguments.track); !canceled) {
    return err(canceled.error());
  }
  return ok(Answer(json::Value(nullptr)));
}

}  // namespace

// cancel_extraction is the only inline command here; the other four run on the blocking pool.
std::vector<CommandSpec> track_commands() {
  return {
      make_command<WaveformArguments>("audio_waveform", WindowSet::Workspace, Runs::Pool, read_waveform,
                                      audio_waveform),
      make_command<ProbeArguments>("probe_media", WindowSet::Workspace, Runs::Pool, read_probe, probe_media),
      make_command<StillArguments>("capture_video_still", WindowSet::Workspace, Runs::Pool, read_still,
                                   capture_video_still),
      make_command<ExtractArguments>("extract_audio", WindowSet::Workspace, Runs::Pool, read_extract, extract_audio),
      make_command<CancelArguments>("cancel_extraction", WindowSet::Workspace, Runs::Inline, read_cancel,
                                    cancel_extraction),
  };
}

}  // namespace mivora::commands
