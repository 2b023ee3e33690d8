/*
 * Registers the media library's commands. Each one pairs a reader that fetches the shared
 * MediaStore (and the workspace Store or media server where needed) and parses the call's named
 * arguments with a handler that calls the store and turns its result into an answer or into the
 * error's display text. Small originals arrive whole as the raw body and images as data URLs.
 * Larger audio and video go through a begin, append, finish or cancel sequence keyed by an upload
 * id; append reads that id from a header because its body is the chunk. Files picked in the open
 * dialog are streamed into the store from an opened file. Exports copy a verified original into a
 * temporary file beside the destination and then move it over the destination.
 */
#include "commands/media_commands.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "media/chunked_upload.h"
#include "media/media.h"
#include "media/media_server.h"
#include "platform/dialogs.h"
#include "store/storage.h"
#include "store/store_error.h"

namespace mivora::commands {

namespace {

// The largest original the page sends whole; larger audio and video go
// through the chunked upload.
const BodyLimit kWholeOriginalLimit{media_library::kMaxWholeOriginalBytes, "Choose a file up to 64 MiB"};
// Room for the key and the data URL's header around its largest payload; a
// longer data URL could never hold an image the library accepts.
constexpr std::size_t kDataUrlHeadroomBytes = 65'536;
// An overlong data URL is reported with the same text as an invalid image, so the page shows one
// message whether the image was too large or could not be read.
const BodyLimit kDataUrlLimit{media_library::kMaxDataUrlPayloadBytes + kDataUrlHeadroomBytes,
                              MediaError::of(MediaError::Kind::InvalidImage).display_text()};

// Holds only the store: put_original takes its bytes from the raw body, not from named arguments.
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

// start and end go to pdf_range as given; this reader checks only that both read as unsigned
// 64-bit numbers.
struct RangeArguments {
  std::shared_ptr<MediaStore> media;
  std::string hash;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Every reader here except read_server starts with this lookup, so a missing media store fails the
// call before any argument is parsed.
Result<std::shared_ptr<MediaStore>, std::string> managed_media_store(CommandCall& call) {
  return managed_state<MediaStore>(call, "the media library");
}

Result<MediaArguments, std::string> read_media(CommandCall& call) {
  auto media = managed_media_store(call);
  if (!media) return err(media.error());
  return ok(MediaArguments{std::move(media).value()});
}

// The hash is taken as plain text; whether it names a stored original is left to the store call.
Result<HashArguments, std::string> read_hash(CommandCall& call) {
  auto media = managed_media_store(call);
  if (!media) return err(media.error());
  auto hash = call.arguments.text("hash");
  if (!hash) return err(hash.error());
  return ok(HashArguments{std::move(media).value(), std::move(hash).value()});
}

Result<DataUrlArguments, std::string> read_data_url(CommandCall& call) {
  auto media = managed_media_store(call);
  if (!media) return err(media.error());
  auto data_url = call.arguments.text("dataUrl");
  if (!data_url) return err(data_url.error());
  return ok(DataUrlArguments{std::move(media).value(), std::move(data_url).value()});
}

// Arguments are read in order store, hash, start, end, and the first one that fails decides the
// error returned.
Result<RangeArguments, std::string> read_range(CommandCall& call) {
  auto media = managed_media_store(call);
  if (!media) return err(media.error());
  auto hash = call.arguments.text("hash");
  if (!hash) return err(hash.error());
  auto start = call.arguments.uint64("start");
  if (!start) return err(start.error());
  auto end = call.arguments.uint64("end");
  if (!end) return err(end.error());
  return ok(RangeArguments{std::move(media).value(), std::move(hash).value(), start.value(), end.value()});
}

// Turns a stored original's MediaRef into JSON through to_json; a failure becomes the error's
// display text, which is what the page shows.
CommandResult stored(MediaResult<MediaRef> result) {
  if (!result) return err(result.error().display_text());
  return ok(Answer(to_json(result.value())));
}

// The answer carries the byte vector itself, moved out of the result, instead of a JSON value.
CommandResult raw(MediaResult<std::vector<std::uint8_t>> result) {
  if (!result) return err(result.error().display_text());
  return ok(Answer(std::move(result).value()));
}

// The body is used where it lies: the bridge keeps it for the whole call and
// has refused one longer than the command's limit before reading it whole.
CommandResult put_original(CommandCall& call, MediaArguments& arguments) {
  // A call without a raw body gets its own error here instead of storing anything.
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

// Gives the PDF reader the original's length, so that it can then ask for byte ranges with
// read_pdf_range.
CommandResult pdf_original_size(CommandCall&, HashArguments& arguments) {
  auto size = arguments.media->pdf_size(arguments.hash);
  if (!size) return err(size.error().display_text());
  return ok(Answer(json::Value(size.value())));
}

CommandResult read_pdf_range(CommandCall&, RangeArguments& arguments) {
  return raw(arguments.media->pdf_range(arguments.hash, arguments.start, arguments.end));
}

// A chunk travels in one call of its own; the page never sends more.
const BodyLimit kUploadChunkLimit{chunked_upload::kMaxChunkBytes, "The media upload block is too large"};
// Name of the header from which append_wave_upload takes its upload id.
constexpr std::string_view kUploadIdHeader = "mivora-upload";
// Tab plus the characters from space to tilde are the only ones visible_ascii lets through in that
// header.
constexpr char kHorizontalTab = '\t';
constexpr char kFirstVisible = ' ';
constexpr char kLastVisible = '~';

// Also carries the workspace Store, because begin_wave_upload must ask whether the workspace is
// sync-bound before any upload starts.
struct BeginUploadArguments {
  std::shared_ptr<MediaStore> media;
  std::shared_ptr<Store> store;
  // The total byte length the page announces in "len", passed on unchanged to the upload's begin.
  std::uint64_t length = 0;
};

struct UploadIdArguments {
  std::shared_ptr<MediaStore> media;
  std::string id;
};

Result<BeginUploadArguments, std::string> read_begin_upload(CommandCall& call) {
  auto media = managed_media_store(call);
  if (!media) return err(media.error());
  auto store = managed_state<Store>(call, "the workspace store");
  if (!store) return err(store.error());
  auto length = call.arguments.uint64("len");
  if (!length) return err(length.error());
  return ok(BeginUploadArguments{std::move(media).value(), std::move(store).value(), length.value()});
}

// The id is normalised through canonical_id. Text it rejects gives an error naming the command and
// the text, for example "invalid args `id` for command `finish_wave_upload`: invalid UUID: abc".
Result<UploadIdArguments, std::string> read_upload_id(CommandCall& call) {
  auto media = managed_media_store(call);
  if (!media) return err(media.error());
  auto text = call.arguments.text("id");
  if (!text) return err(text.error());
  std::optional<std::string> id = chunked_upload::canonical_id(text.value());
  if (!id) {
    return err("invalid args `id` for command `" + call.call.command + "`: invalid UUID: " + text.value());
  }
  return ok(UploadIdArguments{std::move(media).value(), std::move(*id)});
}

// True for an empty string, since all_of over nothing holds. "a\tb" passes, while "a\nb" fails
// because a newline lies below space; bytes above 0x7E fail whether char is signed or not.
bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char character) {
    return character == kHorizontalTab || (character >= kFirstVisible && character <= kLastVisible);
  });
}

// The id travels in a header because the body is the chunk itself.
Result<UploadIdArguments, std::string> read_append_upload(CommandCall& call) {
  auto media = managed_media_store(call);
  if (!media) return err(media.error());
  // A missing header, one with other characters and one canonical_id rejects all leave id empty,
  // so all three produce the same "Missing media upload identifier" error.
  auto header = call.call.headers.find(std::string(kUploadIdHeader));
  std::optional<std::string> id;
  if (header != call.call.headers.end() && visible_ascii(header->second)) {
    id = chunked_upload::canonical_id(header->second);
  }
  if (!id) return err(std::string("Missing media upload identifier"));
  return ok(UploadIdArguments{std::move(media).value(), std::move(*id)});
}

// Operations with no value to return answer JSON null on success.
CommandResult done(MediaResult<void> result) {
  if (!result) return err(result.error().display_text());
  return ok(Answer(json::Value(nullptr)));
}

// Originals over 64 MiB stay local: a workspace bound to a sync server
// refuses them before anything is written.
CommandResult begin_wave_upload(CommandCall&, BeginUploadArguments& arguments) {
  // A failure to find out whether the workspace is sync-bound also refuses the upload, before the
  // upload registry is touched.
  auto bound = arguments.store->is_sync_bound();
  if (!bound) return err(bound.error().display_text());
  if (bound.value()) return err(StoreError{StoreError::Kind::LocalOnlyMedia, {}}.display_text());
  // The registry lives in the media store and gets that store and the announced length; the id it
  // returns is what append, finish and cancel must send later.
  auto id = arguments.media->uploads().begin(*arguments.media, arguments.length);
  if (!id) return err(id.error().display_text());
  return ok(Answer(json::Value(std::move(id).value())));
}

// Each chunk is appended as its own call; the bridge has already held the body to
// kUploadChunkLimit.
CommandResult append_wave_upload(CommandCall& call, UploadIdArguments& arguments) {
  const platform::Bytes* body = call.arguments.raw_body();
  if (!body) return err(std::string("Expected media file bytes"));
  return done(arguments.media->uploads().append(arguments.id, *body));
}

// Finishing answers with the same MediaRef JSON as put_original, so the page handles both paths
// alike.
CommandResult finish_wave_upload(CommandCall&, UploadIdArguments& arguments) {
  return stored(arguments.media->uploads().finish(*arguments.media, arguments.id));
}

CommandResult cancel_wave_upload(CommandCall&, UploadIdArguments& arguments) {
  return done(arguments.media->uploads().cancel(arguments.id));
}

// The open dialog's filters: what the page offers, not what is accepted;
// the content decides that.
const std::vector<std::string> kImageExtensions = {"png", "jpg", "jpeg", "gif", "webp"};
// Image extensions appear in both lists, so the research filter offers images too.
const std::vector<std::string> kResearchExtensions = {"pdf", "txt", "md", "png", "jpg", "jpeg", "gif", "webp",
                                                      "mp3", "wav", "flac", "m4a", "mp4", "mov", "webm"};
constexpr std::string_view kDefaultExportName = "Dovanel source";

// images_only selects the dialog's title, filter and extension list, and it also requires an image
// MIME type after storing.
struct ChooseArguments {
  std::shared_ptr<MediaStore> media;
  std::shared_ptr<Store> store;
  bool images_only = false;
};

struct MediaExportArguments {
  std::shared_ptr<MediaStore> media;
  std::string hash;
  std::string filename;
};

Result<ChooseArguments, std::string> read_choose(CommandCall& call) {
  auto media = managed_media_store(call);
  if (!media) return err(media.error());
  auto store = managed_state<Store>(call, "the workspace store");
  if (!store) return err(store.error());
  auto images_only = call.arguments.flag("imagesOnly");
  if (!images_only) return err(images_only.error());
  return ok(ChooseArguments{std::move(media).value(), std::move(store).value(), images_only.value()});
}

Result<MediaExportArguments, std::string> read_media_export(CommandCall& call) {
  auto media = managed_media_store(call);
  if (!media) return err(media.error());
  auto hash = call.arguments.text("hash");
  if (!hash) return err(hash.error());
  auto filename = call.arguments.text("filename");
  if (!filename) return err(filename.error());
  return ok(MediaExportArguments{std::move(media).value(), std::move(hash).value(), std::move(filename).value()});
}

// Keeps only the last path component: "/tmp/notes.md" gives "notes.md", while "/tmp/" gives an
// empty name and so nullopt. Names ".", ".." and names that are not valid UTF-8 are rejected too.
// Used for the chosen file and for the export's suggested name.
std::optional<std::string> file_name_of(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." ||
      !g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) {
    return std::nullopt;
  }
  return name;
}

// Symbolic links are followed to the file they name; the file is then
// opened without following any further link.
Result<platform::files::File, std::string> open_chosen(const std::filesystem::path& path) {
  std::error_code error;
  // canonical fails for a path that no longer exists, and its error message is returned as is.
  std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) return err(error.message());
  auto file = platform::files::File::open_read_nofollow(target);
  if (!file) return err(file.error().message);
  return ok(std::move(file).value());
}

// Sizes up to kMaxWholeOriginalBytes pass without asking the store. Larger ones pass only when the
// workspace is not sync-bound, so a 100 MiB file in a sync-bound workspace gets the LocalOnlyMedia
// text.
Result<void, std::string> allow_size(Store& store, std::uint64_t size) {
  if (size <= media_library::kMaxWholeOriginalBytes) return ok();
  auto bound = store.is_sync_bound();
  if (!bound) return err(bound.error().display_text());
  if (bound.value()) return err(StoreError{StoreError::Kind::LocalOnlyMedia, {}}.display_text());
  return ok();
}

CommandResult choose_original(CommandCall& call, ChooseArguments& arguments) {
  platform::OpenDialogRequest request{
      .title = arguments.images_only ? "Add image" : "Add source file",
      .parent_label = call.window_label(),
      .filter_name = arguments.images_only ? "Images" : "Research files",
      .extensions = arguments.images_only ? kImageExtensions : kResearchExtensions,
  };
  // An error from the dialog fails the call, while an empty choice means the user cancelled and
  // answers null.
  auto chosen = platform::choose_open_path(call.shell, request);
  if (!chosen) return err(chosen.error());
  if (!chosen.value()) return ok(Answer(json::Value(nullptr)));
  const std::filesystem::path& path = *chosen.value();
  std::optional<std::string> filename = file_name_of(path);
  if (!filename) return err(std::string("The file must have a name"));
  auto file = open_chosen(path);
  if (!file) return err(file.error());
  auto metadata = file.value().metadata();
  if (!metadata) return err(metadata.error().message);
  // Checked on the opened file, so a directory, device or pipe is refused before any byte is read.
  if (!S_ISREG(metadata.value().st_mode)) return err(std::string("Choose a regular source file"));
  // The size comes from the same opened file that put_reader reads, not from a second lookup of
  // the path.
  const auto size = static_cast<std::uint64_t>(metadata.value().st_size);
  if (auto allowed = allow_size(*arguments.store, size); !allowed) return err(allowed.error());
  // No MIME type is passed, so the one reported in the stored result is decided by the store from
  // the content.
  auto stored = arguments.media->put_reader(file.value(), size, std::nullopt);
  if (!stored) return err(stored.error().display_text());
  // The MIME type is known only after storing, so with imagesOnly a non-image is refused after
  // put_reader has already run.
  if (arguments.images_only && !stored.value().mime.starts_with("image/")) {
    return err(std::string("Choose a PNG, JPEG, GIF, or WebP image"));
  }
  // The answer gives the page the file's display name along with the hash and MIME type of the
  // stored original.
  return ok(Answer(json::Value{{"filename", *filename}, {"hash", stored.value().hash}, {"mime", stored.value().mime}}));
}

// The destination keeps its old content or receives the whole verified
// original: the copy is written beside it and moved over it only once done.
CommandResult export_original(CommandCall& call, MediaExportArguments& arguments) {
  // The original is opened before the dialog appears, so an unknown hash fails without asking the
  // user for a destination.
  auto opened = arguments.media->open(arguments.hash);
  if (!opened) return err(opened.error().display_text());
  // The page's name is cut to its last component, so "../x/report.pdf" suggests "report.pdf"; an
  // empty or unusable name falls back to kDefaultExportName.
  std::string suggested = file_name_of(std::filesystem::path(arguments.filename)).value_or(std::string(kDefaultExportName));
  // Attached to the workspace window, like every other dialog of the page:
  // a free-standing one can open behind it, where nobody sees it waiting.
  auto chosen = platform::choose_save_path(call.shell, {"Save original", suggested, call.window_label()});
  if (!chosen) return err(chosen.error());
  // Cancelling answers false and a completed save answers true, which lets the page tell the two
  // apart.
  if (!chosen.value()) return ok(Answer(json::Value(false)));
  const std::filesystem::path& target = *chosen.value();
  // A bare file name has no folder in which the temporary copy could be created.
  if (!target.has_parent_path()) return err(std::string("Choose a destination folder"));
  // The temporary file is created in the destination's own folder, so the final step replaces the
  // destination within that one directory.
  auto temporary = platform::files::TempFile::create(target.parent_path());
  if (!temporary) return err(temporary.error().message);
  // The opened original is consumed here, and the hash is handed over so the copy is checked
  // against it while it is written.
  if (auto copied = std::move(opened).value().copy_verified(arguments.hash, &temporary.value()); !copied) {
    return err(copied.error().display_text());
  }
  // The copy is synced before it replaces the destination, so the rename never puts unsynced
  // content in its place.
  if (auto synced = temporary.value().sync(); !synced) return err(synced.error().message);
  if (auto placed = temporary.value().persist_replacing(target); !placed) {
    return err("failed to persist temporary file: " + placed.error().message);
  }
  return ok(Answer(json::Value(true)));
}

// Carries the media server, the only state the stream-address command needs.
struct ServerArguments {
  std::shared_ptr<MediaServer> server;
};

Result<ServerArguments, std::string> read_server(CommandCall& call) {
  auto server = managed_state<MediaServer>(call, "the media server");
  if (!server) return err(server.error());
  return ok(ServerArguments{std::move(server).value()});
}

// Only the workspace window's page learns the address, and with it the
// token that lets its media elements stream originals.
CommandResult media_stream_base(CommandCall&, ServerArguments& arguments) {
  // The answer is base_url exactly as the server reports it.
  return ok(Answer(json::Value(arguments.server->base_url())));
}

}  // namespace

// WindowSet sets which windows may call each command, and Runs sets whether it runs inline or on
// the pool. begin and cancel run inline, while append and finish run on the pool. Only
// put_original, put_image and append_wave_upload get a body limit from this file.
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
      make_command<ChooseArguments>("choose_original", WindowSet::WorkspaceOrQuickCapture, Runs::Pool, read_choose,
                                    choose_original),
      make_command<MediaExportArguments>("export_original", WindowSet::Workspace, Runs::Pool, read_media_export,
                                    export_original),
      make_command<BeginUploadArguments>("begin_wave_upload", WindowSet::WorkspaceOrQuickCapture, Runs::Inline,
                                         read_begin_upload, begin_wave_upload),
      make_command<UploadIdArguments>("append_wave_upload", WindowSet::WorkspaceOrQuickCapture, Runs::Pool,
                                      read_append_upload, append_wave_upload, kUploadChunkLimit),
      make_command<UploadIdArguments>("finish_wave_upload", WindowSet::WorkspaceOrQuickCapture, Runs::Pool,
                                      read_upload_id, finish_wave_upload),
      make_command<UploadIdArguments>("cancel_wave_upload", WindowSet::WorkspaceOrQuickCapture, Runs::Inline,
                                      read_upload_id, cancel_wave_upload),
      make_command<ServerArguments>("media_stream_base", WindowSet::Workspace, Runs::Inline, read_server,
                                    media_stream_base),
  };
}

}  // namespace mivora::commands
