/*
 * Reads and checks the entries of a workspace archive and builds the texts written into one. Entry
 * names map to byte limits; an entry is opened only if its name is allowed, it is a regular file
 * and it fits its limit; it is then read in full against its declared size. Document checks walk
 * the JSON to collect every media hash it refers to and to confirm that a project archive holds
 * only its project's board tree. The manifest and checksum index are written and parsed here, and
 * the cancellable streams fail every call once the shared flag is set.
 */
#include "archive/archive_format.h"

#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include <mivora/media.h>

namespace mivora::archive {

namespace {

namespace files = platform::files;
namespace zip = platform::zip;
using Kind = ArchiveError::Kind;

constexpr std::size_t kMaxPageDigits = 10;
constexpr std::string_view kPageSuffix = ".md";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A page name is the prefix, 1 to 10 ASCII digits, then ".md": "readable/42.md" passes, while
// "readable/.md", "readable/4a.md" and an eleven-digit name fail.
bool is_page_name(std::string_view name) {
  if (!name.starts_with(kPagePrefix) || !name.ends_with(kPageSuffix)) return false;
  // Keeps the length arithmetic below from wrapping when the name is too short to hold both the
  // prefix and the suffix.
  if (name.size() < kPagePrefix.size() + kPageSuffix.size()) return false;
  const std::string_view digits =
      name.substr(kPagePrefix.size(), name.size() - kPagePrefix.size() - kPageSuffix.size());
  if (digits.empty() || digits.size() > kMaxPageDigits) return false;
  for (const char c : digits) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// Null when `object` is not an object or lacks `key`, so callers can chain lookups without
// checking each level's type first.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool is_string_equal(const json::Value* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

bool is_empty_array(const json::Value* value) { return value && value->is_array() && value->empty(); }

// Adds the valid hash held under `key`; a present key that holds anything else fails.
ArchiveResult<void> add_hash_field(const json::Value& holder, std::string_view key, std::set<std::string>& hashes) {
  const json::Value* value = member(holder, key);
  if (!value) return ok();
  // Despite the message, this covers any hash field: a value that is not a string, or a string
  // that media::valid_hash rejects, fails the whole scan.
  if (!value->is_string() || !media::valid_hash(value->get_ref<const std::string&>())) {
    return err(ArchiveError::invalid("invalid original filename"));
  }
  hashes.insert(value->get<std::string>());
  return ok();
}

ArchiveResult<void> add_hash_fields(const json::Value& holder, std::set<std::string>& hashes) {
  for (const std::string_view key : {"mediaHash", "posterHash", "previewHash"}) {
    if (auto added = add_hash_field(holder, key, hashes); !added) return added;
  }
  return ok();
}

// Unlike the hash fields, a capture whose locator or frameHash is missing or not a string is
// skipped; only a string that is not a valid hash fails.
ArchiveResult<void> add_captured_frames(const json::Value& revision, std::set<std::string>& hashes) {
  const json::Value* captures = member(revision, "mediaCaptures");
  if (!captures || !captures->is_array()) return ok();
  for (const json::Value& capture : *captures) {
    const json::Value* locator = member(capture, "locator");
    const json::Value* frame = locator ? member(*locator, "frameHash") : nullptr;
    if (!frame || !frame->is_string()) continue;
    if (!media::valid_hash(frame->get_ref<const std::string&>())) {
      return err(ArchiveError::invalid("invalid captured frame"));
    }
    hashes.insert(frame->get<std::string>());
  }
  return ok();
}

// The boards a project board links to through its placed materials.
void push_linked_boards(const json::Value& board, const json::Value* objects, std::vector<std::string>& stack) {
  for (const json::Value& placement : *member(board, "placements")) {
    const json::Value* object_id = member(placement, "objectId");
    if (!object_id || !object_id->is_string() || !objects) continue;
    const json::Value* material = member(*objects, object_id->get_ref<const std::string&>());
    const json::Value* target = material ? member(*material, "targetBoardId") : nullptr;
    if (target && target->is_string()) stack.push_back(target->get<std::string>());
  }
}

// With a project root other than the root id, "boards" must still hold a root entry whose title is
// exactly "", whose placements and edges are empty arrays, whose sections are absent, null or
// empty, and which no material targets.
bool valid_root_placeholder(const json::Value& document) {
  const json::Value* boards = member(document, "boards");
  const json::Value* placeholder = boards ? member(*boards, kRootBoardId) : nullptr;
  if (!placeholder) return false;
  if (!is_string_equal(member(*placeholder, "boardTitle"), "")) return false;
  if (!is_empty_array(member(*placeholder, "placements")) || !is_empty_array(member(*placeholder, "edges"))) {
    return false;
  }
  const json::Value* sections = member(*placeholder, "sections");
  if (sections && !sections->is_null() && !is_empty_array(sections)) return false;
  const json::Value* objects = member(document, "objects");
  // Without an objects map, no material can target the placeholder, so it is accepted.
  if (!objects || !objects->is_object()) return true;
  for (const auto& [id, material] : objects->items()) {
    if (is_string_equal(member(material, "targetBoardId"), kRootBoardId)) return false;
  }
  return true;
}

bool valid_project_header(const json::Value& document, const std::string& root) {
  if (const json::Value* projects = member(document, "projects"); projects && projects->is_object()) {
    for (const auto& [id, project] : projects->items()) {
      // Every project, not just one, must name `root`; an empty or missing projects map passes
      // this loop.
      if (!is_string_equal(member(project, "rootBoardId"), root)) return false;
    }
  }
  if (!is_string_equal(member(document, "boardId"), root)) return false;
  return root == kRootBoardId || valid_root_placeholder(document);
}

ArchiveError json_fault(std::string_view key, std::string_view expected) {
  return ArchiveError::from_json("manifest key \"" + std::string(key) + "\" must be " + std::string(expected));
}

// JSON integers may be held signed or unsigned, so each form is range-checked on its own. For a
// 32-bit field, 4294967296 and -1 both fail, while 4294967295 passes.
template <typename Unsigned>
ArchiveResult<Unsigned> unsigned_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  const char* expected = sizeof(Unsigned) == 4 ? "a 32-bit unsigned integer" : "an unsigned integer";
  if (!value || !value->is_number_integer()) return err(json_fault(key, expected));
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > std::numeric_limits<Unsigned>::max()) return err(json_fault(key, expected));
    return ok(static_cast<Unsigned>(number));
  }
  const auto number = value->get<std::int64_t>();
  if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<Unsigned>::max()) {
    return err(json_fault(key, expected));
  }
  return ok(static_cast<Unsigned>(number));
}

ArchiveResult<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (!value || !value->is_string()) return err(json_fault(key, "a string"));
  return ok(value->get<std::string>());
}

ArchiveResult<std::map<std::string, std::string>> files_member(const json::Value& object) {
  const json::Value* value = member(object, "files");
  if (!value || !value->is_object()) return err(json_fault("files", "an object of strings"));
  std::map<std::string, std::string> files;
  for (const auto& [name, digest] : value->items()) {
    if (!digest.is_string()) return err(json_fault("files", "an object of strings"));
    files.emplace(name, digest.get<std::string>());
  }
  return ok(std::move(files));
}

}  // namespace

// Each factory fills only the fields its kind shows; from_zip keeps just the ZIP error's message.
ArchiveError ArchiveError::invalid(std::string_view message) { return {Kind::Invalid, std::string(message), {}, {}}; }

ArchiveError ArchiveError::of(Kind kind) { return {kind, {}, {}, {}}; }

ArchiveError ArchiveError::from_media(MediaError error) { return {Kind::Media, {}, std::move(error), {}}; }

ArchiveError ArchiveError::from_io(files::IoError error) { return {Kind::Io, {}, {}, std::move(error)}; }

ArchiveError ArchiveError::from_zip(zip::ZipError error) { return {Kind::Zip, std::move(error.message), {}, {}}; }

ArchiveError ArchiveError::from_json(std::string message) { return {Kind::Json, std::move(message), {}, {}}; }

std::string ArchiveError::display_text() const {
  switch (kind) {
    case Kind::Invalid:
      return "invalid Mivora archive: " + message;
    case Kind::LocalOnlyMedia:
      return "This archive contains an original over 64 MiB. Open it in a local workspace.";
    case Kind::Media:
      return "an original could not be exported or imported: " + (media ? media->display_text() : std::string());
    case Kind::Cancelled:
      return "Archive export cancelled.";
    case Kind::DiskSpace:
      return "This disk has insufficient free space for the archive.";
    case Kind::Io:
      return "archive file is unreadable or could not be written: " + (io ? io->message : std::string());
    case Kind::Zip:
      return "invalid ZIP file: " + message;
    case Kind::Json:
      return "invalid archive JSON: " + message;
  }
  // Reached only for a value outside the listed kinds.
  return {};
}

std::uint64_t board_count(const json::Value& document) {
  const json::Value* boards = member(document, "boards");
  // The extra one is the current board, which the document itself holds rather than "boards". A
  // document without a boards object counts 1.
  return (boards && boards->is_object() ? boards->size() : 0) + 1;
}

std::string library_id_of(const json::Value& document) {
  const json::Value* library = member(document, "libraryId");
  return library && library->is_string() ? library->get<std::string>() : std::string(kDefaultLibraryId);
}

namespace {

// The title on one line: its lines (a "\r" before a "\n" dropped, no empty
// line after a final "\n") joined by single spaces.
std::string heading_text(const json::Value& material) {
  const json::Value* title = member(material, "title");
  if (!title || !title->is_string()) return "Untitled";
  const std::string& text = title->get_ref<const std::string&>();
  std::string heading;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // A "\r" is dropped only before a "\n"; one at the very end of the title stays.
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    if (!first) heading += ' ';
    heading += line;
    first = false;
    start = end + 1;
  }
  return heading;
}

// The link is relative to the page, which sits one folder below the archive root, so
// "../blobs/<hash>" points at the original's entry.
void append_blob_link(std::string& page, const json::Value& material, std::string_view key, std::string_view label) {
  const json::Value* hash = member(material, key);
  if (!hash || !hash->is_string() || !media::valid_hash(hash->get_ref<const std::string&>())) return;
  page += "\n[";
  page += label;
  page += "](../blobs/";
  page += hash->get_ref<const std::string&>();
  page += ")\n";
}

// The transcript, when present as a string, replaces the captions; otherwise each caption cue with
// string text becomes one line.
void append_revision_text(std::string& page, const json::Value& material, const json::Value& document) {
  const json::Value* active = member(material, "activeRevisionId");
  const json::Value* revisions = member(document, "sourceRevisions");
  if (!active || !active->is_string() || !revisions) return;
  const json::Value* revision = member(*revisions, active->get_ref<const std::string&>());
  const json::Value* accessibility = revision ? member(*revision, "accessibility") : nullptr;
  if (!accessibility) return;
  if (const json::Value* transcript = member(*accessibility, "transcript"); transcript && transcript->is_string()) {
    page += "\n## Transcript\n\n";
    page += transcript->get_ref<const std::string&>();
    page += '\n';
    return;
  }
  const json::Value* captions = member(*accessibility, "captions");
  const json::Value* cues = captions ? member(*captions, "cues") : nullptr;
  if (!cues || !cues->is_array()) return;
  page += "\n## Captions\n\n";
  for (const json::Value& cue : *cues) {
    const json::Value* text = member(cue, "text");
    if (!text || !text->is_string()) continue;
    page += text->get_ref<const std::string&>();
    page += '\n';
  }
}

}  // namespace

// The body is followed by a newline even when absent, so the links always begin after a blank
// line.
std::string readable_page(const json::Value& material, const json::Value& document) {
  std::string page = "# " + heading_text(material) + "\n\n";
  if (const json::Value* body = member(material, "body"); body && body->is_string()) {
    page += body->get_ref<const std::string&>();
  }
  page += '\n';
  append_blob_link(page, material, "mediaHash", "Original file");
  append_blob_link(page, material, "posterHash", "Preview");
  append_revision_text(page, material, document);
  return page;
}

ArchiveResult<std::uint64_t> entry_limit(std::string_view name) {
  // Names outside the fixed set, including a blob name whose suffix is not a valid hash, get no
  // limit and are rejected.
  if (name == kManifestName || name == kChecksumsName) return ok(kMaxIndexBytes);
  if (name == kDocumentName || is_page_name(name)) return ok(kMaxDocumentBytes);
  if (name.starts_with(kBlobPrefix) && media::valid_hash(name.substr(kBlobPrefix.size()))) return ok(kMaxBlobBytes);
  return err(ArchiveError::invalid("unexpected archive path"));
}

// The entry is opened before its kind and size are checked, so a reader error is reported ahead of
// a directory, symbolic link, disallowed name or oversize entry.
ArchiveResult<zip::EntryReader> checked_entry(zip::Archive& archive, std::string_view name) {
  const zip::Entry* entry = archive.find(name);
  if (!entry) return err(ArchiveError::from_zip({"no entry named " + std::string(name)}));
  auto reader = archive.open_entry(*entry);
  if (!reader) return err(ArchiveError::from_zip(reader.error()));
  if (entry->directory || entry->symbolic_link) return err(ArchiveError::invalid("invalid archive entry"));
  auto limit = entry_limit(name);
  if (!limit) return err(limit.error());
  // This compares the size the ZIP directory declares; read_entry separately checks the bytes
  // actually produced.
  if (entry->size > limit.value()) return err(ArchiveError::invalid("invalid archive entry"));
  return ok(std::move(reader).value());
}

ArchiveResult<std::vector<std::uint8_t>> read_entry(zip::Archive& archive, std::string_view name) {
  auto reader = checked_entry(archive, name);
  if (!reader) return err(reader.error());
  const std::uint64_t declared = reader.value().declared_size();
  // One spare byte lets a stream that runs past its declared size show as a count above it. A
  // declared 100 bytes gives a 101-byte buffer, and any count but 100 fails.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(declared + 1));
  auto count = files::read_up_to(reader.value(), bytes);
  if (!count) return err(ArchiveError::from_io(count.error()));
  if (count.value() != declared) return err(ArchiveError::invalid("entry size did not match its header"));
  bytes.resize(count.value());
  return ok(std::move(bytes));
}

// std::map orders the names bytewise, so equal digest maps always give the same index.
std::string checksum_index(const std::map<std::string, std::string>& digests) {
  std::string index;
  for (const auto& [name, digest] : digests) {
    index += digest;
    index += "  ";
    index += name;
    index += '\n';
  }
  return index;
}

ArchiveResult<std::set<std::string>> media_refs(const json::Value& document) {
  const json::Value* objects = member(document, "objects");
  // A document with no objects map is invalid, whereas a missing sourceRevisions map just ends the
  // collection after the materials.
  if (!objects || !objects->is_object()) return err(ArchiveError::invalid("missing materials"));
  std::set<std::string> hashes;
  for (const auto& [id, material] : objects->items()) {
    if (auto added = add_hash_fields(material, hashes); !added) return err(added.error());
  }
  const json::Value* revisions = member(document, "sourceRevisions");
  if (!revisions || !revisions->is_object()) return ok(std::move(hashes));
  for (const auto& [id, revision] : revisions->items()) {
    if (auto added = add_hash_fields(revision, hashes); !added) return err(added.error());
  }
  // Frames are gathered in a second pass, so every revision's own hash fields are checked before
  // any capture.
  for (const auto& [id, revision] : revisions->items()) {
    if (auto added = add_captured_frames(revision, hashes); !added) return err(added.error());
  }
  return ok(std::move(hashes));
}

// The walk starts at the root, which is the document itself, and follows material targets through
// "boards". A linked board missing from "boards", or any board without a placements array, fails.
// The visited set stops cycles and stops a board reached twice from being walked twice.
ArchiveResult<void> check_project(const json::Value& document, const std::optional<std::string>& project_root) {
  if (!project_root) return ok();
  const std::string& root = *project_root;
  if (!valid_project_header(document, root)) return err(ArchiveError::invalid("the declared project board is invalid"));

  const json::Value* boards = member(document, "boards");
  const json::Value* objects = member(document, "objects");
  std::vector<std::string> stack{root};
  std::set<std::string> visited;
  while (!stack.empty()) {
    std::string id = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    const json::Value* board = id == root ? &document : (boards ? member(*boards, id) : nullptr);
    const json::Value* placements = board ? member(*board, "placements") : nullptr;
    if (!placements || !placements->is_array()) {
      return err(ArchiveError::invalid("a project board is missing its placements"));
    }
    push_linked_boards(*board, objects, stack);
  }
  // Every listed board must be reached. With root "root" and boards {a, b}, 3 boards are listed,
  // so the walk must reach root, a and b. With any other root, the never-visited root placeholder
  // stands in for the walked root, which is not itself counted in "boards".
  const std::uint64_t listed = (boards && boards->is_object() ? boards->size() : 0) + (root == kRootBoardId ? 1 : 0);
  if (visited.size() != listed) {
    return err(ArchiveError::invalid("the archive includes boards outside its declared project"));
  }
  return ok();
}

std::string manifest_text(const Manifest& manifest) {
  // ordered_json keeps insertion order, so the keys are written in the sequence below, with
  // project_root added only when set and files always last.
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [name, digest] : manifest.files) files[name] = digest;
  nlohmann::ordered_json value = {
      {"format", manifest.format},
      {"format_version", manifest.format_version},
      {"schema_version", manifest.schema_version},
      {"library_id", manifest.library_id},
      {"exported_at_unix", manifest.exported_at_unix},
      {"objects", manifest.objects},
      {"boards", manifest.boards},
  };
  if (manifest.project_root) value["project_root"] = *manifest.project_root;
  value["files"] = std::move(files);
  // The replace handler swaps invalid UTF-8 for a replacement character rather than throwing.
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ArchiveResult<Manifest> parse_manifest(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return err(ArchiveError::from_json(parsed.error()));
  const json::Value& value = parsed.value();
  if (!value.is_object()) return err(ArchiveError::from_json("the manifest must be an object"));
  // Every member is read before any is checked, and the checks run in key order, so the first
  // faulty key in that order is the one reported.
  Manifest manifest;
  auto format = string_member(value, "format");
  auto format_version = unsigned_member<std::uint32_t>(value, "format_version");
  auto schema_version = unsigned_member<std::uint32_t>(value, "schema_version");
  auto library_id = string_member(value, "library_id");
  auto exported_at = unsigned_member<std::uint64_t>(value, "exported_at_unix");
  auto objects = unsigned_member<std::uint64_t>(value, "objects");
  auto boards = unsigned_member<std::uint64_t>(value, "boards");
  auto files = files_member(value);
  if (!format) return err(format.error());
  if (!format_version) return err(format_version.error());
  if (!schema_version) return err(schema_version.error());
  if (!library_id) return err(library_id.error());
  if (!exported_at) return err(exported_at.error());
  if (!objects) return err(objects.error());
  if (!boards) return err(boards.error());
  if (!files) return err(files.error());
  // project_root is optional, but when present it must be a string.
  if (member(value, "project_root")) {
    auto root = string_member(value, "project_root");
    if (!root) return err(root.error());
    manifest.project_root = std::move(root).value();
  }
  manifest.format = std::move(format).value();
  manifest.format_version = format_version.value();
  manifest.schema_version = schema_version.value();
  manifest.library_id = std::move(library_id).value();
  manifest.exported_at_unix = exported_at.value();
  manifest.objects = objects.value();
  manifest.boards = boards.value();
  manifest.files = std::move(files).value();
  return ok(std::move(manifest));
}

namespace {

files::IoError cancellation() {
  // Uses ECANCELED so the failure reads as a system I/O error, while its text matches the
  // Cancelled error's display text.
  return {files::IoError::Kind::System, ECANCELED, ArchiveError::of(Kind::Cancelled).display_text()};
}

}  // namespace

files::IoResult<std::size_t> CancellableReader::read(std::span<std::uint8_t> buffer) {
  // The acquire load sees a cancel set on another thread no later than the next call; a read
  // already under way runs to completion.
  if (cancel_->load(std::memory_order_acquire)) return err(cancellation());
  return inner_->read(buffer);
}

files::IoResult<void> CancellableWriter::write(std::span<const std::uint8_t> bytes) {
  if (cancel_->load(std::memory_order_acquire)) return err(cancellation());
  return inner_->write(bytes);
}

}  // namespace mivora::archive
