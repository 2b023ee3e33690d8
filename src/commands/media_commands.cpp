#include "commands/media_commands.h"

#include <cstdint>
#include <memory>
#include <string>

#include "media.h"

namespace mivora::commands {

namespace {

// The largest original the page sends whole; larger audio and video go
// through the chunked upload.
const BodyLimit kWholeOriginalLimit{media_library::kMaxWholeOriginalBytes, "Choose a file up to 64 MiB"};
// Room for the key and the data URL's header around its largest payload; a
// longer data URL could never hold an image the library accepts.
constexpr std::size_t kDataUrlHeadroomBytes = 65'536;
const BodyLimit kDataUrlLimit{media_library::kMaxDataUrlPayloadBytes + kDataUrlHeadroomBytes,
                              MediaError::of(MediaError::Kind::InvalidImage).display_text()};

struct MediaArguments {
  std::shared_ptr<MediaStore> media;
};

struct HashArguments {
  std::shared_ptr<MediaStore> media;
  std::string hash;
};

struct DataUrlArguments {
  std::shared_ptr<MediaStore> media;
  std::string data_url;
};

struct RangeArguments {
  std::shared_ptr<MediaStore> media;
  std::string hash;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

Result<std::shared_ptr<MediaStore>, std::string> managed_media(CommandCall& call) {
  return managed_state<MediaStore>(call, "the media library");
}

Result<MediaArguments, std::string> read_media(CommandCall& call) {
  auto media = managed_media(call);
  if (!media) return err(media.error());
  return ok(MediaArguments{std::move(media).value()});
}

Result<HashArguments, std::string> read_hash(CommandCall& call) {
  auto media = managed_media(call);
  if (!media) return err(media.error());
  auto hash = call.arguments.text("hash");
  if (!hash) return err(hash.error());
  return ok(HashArguments{std::move(media).value(), std::move(hash).value()});
}

Result<DataUrlArguments, std::string> read_data_url(CommandCall& call) {
  auto media = managed_media(call);
  if (!media) return err(media.error());
  auto data_url = call.arguments.text("dataUrl");
  if (!data_url) return err(data_url.error());
  return ok(DataUrlArguments{std::move(media).value(), std::move(data_url).value()});
}

Result<RangeArguments, std::string> read_range(CommandCall& call) {
  auto media = managed_media(call);
  if (!media) return err(media.error());
  auto hash = call.arguments.text("hash");
  if (!hash) return err(hash.error());
  auto start = call.arguments.uint64("start");
  if (!start) return err(start.error());
  auto end = call.arguments.uint64("end");
  if (!end) return err(end.error());
  return ok(RangeArguments{std::move(media).value(), std::move(hash).value(), start.value(), end.value()});
}

CommandResult stored(MediaResult<MediaRef> result) {
  if (!result) return err(result.error().display_text());
  return ok(Answer(to_json(result.value())));
}

CommandResult raw(MediaResult<std::vector<std::uint8_t>> result) {
  if (!result) return err(result.error().display_text());
  return ok(Answer(std::move(result).value()));
}

// The body is used where it lies: the bridge keeps it for the whole call and
// has refused one longer than the command's limit before reading it whole.
CommandResult put_original(CommandCall& call, MediaArguments& arguments) {
  const platform::Bytes* body = call.arguments.raw_body();
  if (!body) return err(std::string("Expected the original file bytes"));
  return stored(arguments.media->put_bytes(*body));
}

CommandResult put_image(CommandCall&, DataUrlArguments& arguments) {
  return stored(arguments.media->put(arguments.data_url));
}

CommandResult read_original(CommandCall&, HashArguments& arguments) {
  return raw(arguments.media->bytes(arguments.hash));
}

CommandResult read_image(CommandCall&, HashArguments& arguments) {
  auto data_url = arguments.media->data_url(arguments.hash);
  if (!data_url) return err(data_url.error().display_text());
  return ok(Answer(json::Value(std::move(data_url).value())));
}

CommandResult pdf_original_size(CommandCall&, HashArguments& arguments) {
  auto size = arguments.media->pdf_size(arguments.hash);
  if (!size) return err(size.error().display_text());
  return ok(Answer(json::Value(size.value())));
}

CommandResult read_pdf_range(CommandCall&, RangeArguments& arguments) {
  return raw(arguments.media->pdf_range(arguments.hash, arguments.start, arguments.end));
}

}  // namespace

std::vector<CommandSpec> media_commands() {
  return {
      make_command<MediaArguments>("put_original", WindowSet::WorkspaceOrQuickCapture, Runs::Pool,
                                   read_media, put_original, kWholeOriginalLimit),
      make_command<DataUrlArguments>("put_image", WindowSet::Workspace, Runs::Pool, read_data_url,
                                     put_image, kDataUrlLimit),
      make_command<HashArguments>("read_image", WindowSet::Workspace, Runs::Pool, read_hash, read_image),
      make_command<HashArguments>("read_original", WindowSet::Workspace, Runs::Pool, read_hash,
                                  read_original),
      make_command<HashArguments>("pdf_original_size", WindowSet::Workspace, Runs::Pool, read_hash,
                                  pdf_original_size),
      make_command<RangeArguments>("read_pdf_range", WindowSet::Workspace, Runs::Pool, read_range,
                                   read_pdf_range),
  };
}

}  // namespace mivora::commands
