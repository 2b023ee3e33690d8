/*
 * Reads, writes and checks the on-disk pieces of a backup: the pretty-printed JSON of each
 * folder's manifest and of the destination's status, SHA-256 checksums taken while optionally
 * copying a file, and verified copies of originals. JSON is read only from regular files found by
 * lstat, with a size cap, then decoded with field-by-field type checks; writing goes through a
 * synced temporary file that then replaces the named one. A backed-up database is opened read-only
 * with schema trust off, and gets a json_valid that runs on a private in-memory connection. Random
 * folder names, UUID text, a no-replace publishing rename and a guard that removes an unpublished
 * folder fill in the rest.
 */
#include "archive/backup_format.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <mivora/json.h>
#include <mivora/media.h>

namespace mivora::backup {

namespace files = platform::files;
using files::IoError;
using files::IoResult;

namespace {

// Name suffixes of the SQLite rollback journal, write-ahead log and shared-memory files that can
// sit beside a database.
constexpr std::array<std::string_view, 3> kCompanionSuffixes = {"-journal", "-wal", "-shm"};

// Incremental SHA-256 over OpenSSL's EVP interface; any OpenSSL failure aborts the process rather
// than yielding a partial digest.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) std::abort();
  }
  void update(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) std::abort();
  }
  // Finalizes the context, so it is called once, after every update; a 32-byte SHA-256 digest
  // becomes 64 lowercase hex characters, high nibble first, so byte 0xa5 gives "a5".
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), raw.data(), &length) != 1) std::abort();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < length; ++index) {
      text.push_back(kDigits[raw[index] >> 4]);
      text.push_back(kDigits[raw[index] & 0xf]);
    }
    return text;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

// Uses lstat, so a symbolic link is described as the link itself and never as its target; on
// failure the errno is left in `error` for callers that must tell ENOENT from other errors.
std::optional<struct stat> own_metadata(const std::filesystem::path& path, int& error) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    error = errno;
    return std::nullopt;
  }
  return status;
}

BackupResult<struct stat> metadata_or_io(const std::filesystem::path& path) {
  int error = 0;
  auto status = own_metadata(path, error);
  if (!status) return err(BackupError::io_code_of(error, "read metadata of " + path.string()));
  return ok(*status);
}

// Two spaces per level: depth 2 gives four spaces.
std::string indent(int depth) { return std::string(static_cast<std::size_t>(depth) * 2, ' '); }

// Accepts only JSON numbers the library holds as unsigned, so negative numbers and fractions fail
// the checks below.
bool is_u64(const json::Value& value) { return value.is_number_unsigned(); }

// Fails unless `object` is an object whose keys are exactly `keys`: an unknown key is reported
// before a missing one, and `what` names the object in the message.
BackupResult<void> require_exact_keys(const json::Value& object, std::initializer_list<std::string_view> keys,
                                      std::string_view what) {
  if (!object.is_object()) return err(BackupError::json(std::string(what) + " is not an object"));
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (std::string_view wanted : keys) known = known || key == wanted;
    if (!known) return err(BackupError::json("unknown field `" + key + "` in " + std::string(what)));
  }
  for (std::string_view wanted : keys) {
    if (!object.contains(std::string(wanted))) {
      return err(BackupError::json("missing field `" + std::string(wanted) + "` in " + std::string(what)));
    }
  }
  return ok();
}

// Precondition: `key` is present, which every caller checks first, since `at` is not guarded here.
BackupResult<std::uint64_t> u64_field(const json::Value& object, std::string_view key) {
  const json::Value& value = object.at(std::string(key));
  if (!is_u64(value)) return err(BackupError::json("`" + std::string(key) + "` is not an unsigned integer"));
  return ok(value.get<std::uint64_t>());
}

BackupResult<Checksum> decode_checksum(const json::Value& value) {
  if (auto keys = require_exact_keys(value, {"bytes", "sha256"}, "database"); !keys) return err(keys.error());
  auto bytes = u64_field(value, "bytes");
  if (!bytes) return err(bytes.error());
  if (!value.at("sha256").is_string()) return err(BackupError::json("`sha256` is not a string"));
  return ok(Checksum{bytes.value(), value.at("sha256").get<std::string>()});
}

// Unlike the manifest, only the presence of the three fields is required, so extra fields in
// last_success are ignored.
BackupResult<Snapshot> decode_snapshot(const json::Value& value) {
  if (!value.is_object()) return err(BackupError::json("last_success is not an object"));
  for (std::string_view key : {"created_unix", "folder", "originals"}) {
    if (!value.contains(std::string(key))) {
      return err(BackupError::json("missing field `" + std::string(key) + "` in last_success"));
    }
  }
  auto created = u64_field(value, "created_unix");
  if (!created) return err(created.error());
  auto originals = u64_field(value, "originals");
  if (!originals) return err(originals.error());
  if (!value.at("folder").is_string()) return err(BackupError::json("`folder` is not a string"));
  return ok(Snapshot{created.value(), value.at("folder").get<std::string>(), originals.value()});
}

// Steps 2 to 4 of reading a JSON file, once its metadata is known.
BackupResult<json::Value> read_regular_json(const std::filesystem::path& path, const struct stat& status) {
  // A symbolic link, folder or device is Invalid, since its metadata came from lstat; the open
  // below also refuses to follow a link.
  if (!S_ISREG(status.st_mode)) return err(BackupError::of(BackupError::Kind::Invalid));
  auto file = files::File::open_read_nofollow(path);
  if (!file) return err(BackupError::io(file.error()));
  // Sized from the metadata rather than the cap: every backup's manifest is
  // read on each run, and zeroing the cap's worth of memory for each cost
  // more than the backup itself. A file that grew since still meets the cap.
  const std::size_t expected = std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), kMaxJsonFileBytes);
  // One byte beyond the expected size: a read that fills it shows the file is larger than its
  // metadata said, which the loop then grows to follow. With st_size 100 the buffer holds 101;
  // reading 100 bytes leaves filled < 101 and ends the loop.
  std::vector<std::uint8_t> bytes(expected + 1);
  std::size_t filled = 0;
  while (true) {
    auto count = files::read_up_to(file.value(), std::span(bytes).subspan(filled));
    if (!count) return err(BackupError::io(count.error()));
    filled += count.value();
    // Past the cap the file is rejected as Invalid, whatever it contains.
    if (filled > kMaxJsonFileBytes) return err(BackupError::of(BackupError::Kind::Invalid));
    if (filled < bytes.size()) break;
    // Doubles up to one byte above the cap, so a file larger than the cap can still reach the
    // check above instead of looking complete.
    bytes.resize(std::min(bytes.size() * 2, kMaxJsonFileBytes + 1));
  }
  auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), filled));
  if (!parsed) return err(BackupError::json(parsed.error()));
  return ok(std::move(parsed).value());
}

// False as soon as any companion exists, or when lstat fails for any reason other than ENOENT, so
// an unreadable folder counts as not absent.
bool companion_absent(const std::filesystem::path& database) {
  for (std::string_view suffix : kCompanionSuffixes) {
    int error = 0;
    std::filesystem::path companion = database;
    companion += std::string(suffix);
    if (own_metadata(companion, error) || error != ENOENT) return false;
  }
  return true;
}

// Maps a random byte onto 62 letters and digits by remainder: 200 % 62 is 14, which gives 'o'.
char random_alphanumeric(std::uint8_t byte) {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return kAlphabet[byte % kAlphabet.size()];
}

// Sixteen random bytes with the version nibble set to 4 and the top two bits of byte 8 set to
// binary 10, the layout of a random UUID; a failing RNG aborts.
std::array<std::uint8_t, 16> uuid_bytes() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return bytes;
}

// SQLite's json_valid on a connection with no schema, where calling it is
// always allowed.
struct JsonValidator {
  // Opened on ":memory:" by allow_json_valid and owned by this struct, which finalizes the
  // statement before closing the connection.
  sqlite3* connection = nullptr;
  sqlite3_stmt* statement = nullptr;

  ~JsonValidator() {
    sqlite3_finalize(statement);
    sqlite3_close_v2(connection);
  }
};

// Destructor handed to SQLite, which owns the validator from the moment it is registered.
void destroy_validator(void* validator) { delete static_cast<JsonValidator*>(validator); }

// Runs the prepared "SELECT json_valid(?1)" on the private connection with the caller's argument
// and returns its single column. The reset before binding clears a statement that an earlier
// failed call left stepped; sqlite3_result_value copies the column before the final reset releases
// it.
void json_valid_through_validator(sqlite3_context* context, int, sqlite3_value** arguments) {
  auto* validator = static_cast<JsonValidator*>(sqlite3_user_data(context));
  sqlite3_reset(validator->statement);
  if (sqlite3_bind_value(validator->statement, 1, arguments[0]) != SQLITE_OK ||
      sqlite3_step(validator->statement) != SQLITE_ROW) {
    sqlite3_result_error(context, "json_valid failed", -1);
    return;
  }
  sqlite3_result_value(context, sqlite3_column_value(validator->statement, 0));
  sqlite3_reset(validator->statement);
}

}  // namespace

// Overrides json_valid on `connection` with one taking a single argument that forwards to a
// separate connection. Marked deterministic and innocuous, it stays callable from schema
// expressions such as CHECK constraints or views after trusted_schema is turned off.
BackupResult<void> allow_json_valid(sqlite3* connection) {
  auto validator = std::make_unique<JsonValidator>();
  // NOMUTEX: the private connection is reached only through the function on its owning connection.
  if (sqlite3_open_v2(":memory:", &validator->connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
          SQLITE_OK ||
      sqlite3_prepare_v2(validator->connection, "SELECT json_valid(?1)", -1, &validator->statement, nullptr) !=
          SQLITE_OK) {
    return err(BackupError::database(validator->connection ? sqlite3_errmsg(validator->connection)
                                                           : "out of memory"));
  }
  // Ownership moves to SQLite with release(); from here the validator is freed through
  // destroy_validator.
  const int registered = sqlite3_create_function_v2(
      connection, "json_valid", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, validator.release(),
      json_valid_through_validator, nullptr, nullptr, destroy_validator);
  if (registered != SQLITE_OK) return err(BackupError::database(sqlite3_errmsg(connection)));
  return ok();
}

// Message is `doing`, then ": ", then the system text for `code`, which is also kept as the
// error's code.
BackupError BackupError::io_code_of(int code, std::string_view doing) {
  return {Kind::Io, std::string(doing) + ": " + std::strerror(code), code};
}

// User-facing text per kind; only Original, Io, Database and Json append the detail, and Usage
// shows the detail alone.
std::string BackupError::display_text() const {
  switch (kind) {
    case Kind::Busy:
      return "Another backup is in progress or the workspace database is busy.";
    case Kind::Empty:
      return "There is no saved workspace to back up yet.";
    case Kind::Invalid:
      return "The backup format or workspace database is invalid.";
    case Kind::Original:
      return "An original is missing or corrupt: " + detail;
    case Kind::DestinationExists:
      return "The restore destination already exists. Choose a vacant folder.";
    case Kind::DestinationUnavailable:
      return "The backup folder is unavailable. Reconnect the drive or choose another folder.";
    case Kind::DestinationInWorkspace:
      return "Choose a backup folder outside the live workspace.";
    case Kind::Io:
      return "The backup files could not be read or written: " + detail;
    case Kind::Database:
      return "The backup database could not be read or written: " + detail;
    case Kind::Json:
      return "The backup metadata is invalid: " + detail;
    case Kind::Usage:
      return detail;
  }
  // Reached only by a kind value outside the enumerators.
  return detail;
}

// `json_text` goes into the output verbatim, so the caller passes already valid JSON such as a
// number, "null" or a json_string result.
PrettyObject& PrettyObject::add(std::string_view key, std::string json_text) {
  members_.push_back({std::string(key), std::move(json_text), std::nullopt});
  return *this;
}

// Copies the nested members now; adding to `nested` later does not change this object.
PrettyObject& PrettyObject::add(std::string_view key, const PrettyObject& nested) {
  members_.push_back({std::string(key), {}, nested.members_});
  return *this;
}

// Renders members one per line, indented two spaces per level, with commas between them: key "a"
// holding 1 at depth 0 gives "{", then two spaces and "a": 1, then "}" on separate lines. An empty
// list is "{}" on one line.
std::string PrettyObject::render_members(const std::vector<Member>& members, int depth) {
  if (members.empty()) return "{}";
  std::string text = "{\n";
  for (std::size_t index = 0; index < members.size(); ++index) {
    const Member& member = members[index];
    text += indent(depth + 1) + json_string(member.key) + ": ";
    text += member.nested ? render_members(*member.nested, depth + 1) : member.text;
    text += index + 1 < members.size() ? ",\n" : "\n";
  }
  return text + indent(depth) + "}";
}

std::string PrettyObject::render(int depth) const { return render_members(members_, depth); }

// Quotes and escapes `text` through the JSON library, so keys and values with quotes or control
// characters stay valid JSON.
std::string json_string(std::string_view text) { return json::serialize(json::Value(std::string(text))); }

// Top-level keys come out in the order format, created_unix, database, originals; each original is
// keyed by its hash with its size as the value.
std::string manifest_text(const Manifest& manifest) {
  PrettyObject database;
  database.add("bytes", std::to_string(manifest.database.bytes)).add("sha256", json_string(manifest.database.sha256));
  PrettyObject originals;
  for (const auto& [hash, size] : manifest.originals) originals.add(hash, std::to_string(size));
  PrettyObject root;
  root.add("format", std::to_string(manifest.format))
      .add("created_unix", std::to_string(manifest.created_unix))
      .add("database", database)
      .add("originals", originals);
  return root.render();
}

PrettyObject snapshot_object(const Snapshot& snapshot) {
  PrettyObject object;
  object.add("created_unix", std::to_string(snapshot.created_unix))
      .add("folder", json_string(snapshot.folder))
      .add("originals", std::to_string(snapshot.originals));
  return object;
}

// Every key is always written; absent values become JSON null, which decode_status reads back as
// unset.
std::string status_text(const Status& status) {
  PrettyObject root;
  if (status.last_success) {
    root.add("last_success", snapshot_object(*status.last_success));
  } else {
    root.add("last_success", "null");
  }
  root.add("last_attempt", status.last_attempt ? std::to_string(*status.last_attempt) : "null");
  root.add("error", status.error ? json_string(*status.error) : "null");
  return root.render();
}

// The file's own metadata first, so a missing file is an Io error carrying ENOENT.
BackupResult<json::Value> read_json(const std::filesystem::path& path) {
  auto status = metadata_or_io(path);
  if (!status) return err(status.error());
  return read_regular_json(path, status.value());
}

// Writes to a temporary file in the same folder and syncs it before it replaces `name`, so the
// named file holds either the old text or all of the new.
BackupResult<void> write_json(const std::filesystem::path& folder, std::string_view name, std::string_view text) {
  auto temporary = files::TempFile::create(folder);
  if (!temporary) return err(BackupError::io(temporary.error()));
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = temporary.value().write(bytes); !written) return err(BackupError::json(written.error().message));
  if (auto synced = temporary.value().sync(); !synced) return err(BackupError::io(synced.error()));
  if (auto moved = temporary.value().persist_replacing(folder / std::string(name)); !moved) {
    return err(BackupError::io(moved.error()));
  }
  return ok();
}

// Rejects any key beyond the four required ones; `format` must fit 32 bits, and every original's
// size must be an unsigned integer. Hash keys are not checked here but in read_manifest.
BackupResult<Manifest> decode_manifest(const json::Value& value) {
  if (auto keys = require_exact_keys(value, {"format", "created_unix", "database", "originals"}, "backup.json");
      !keys) {
    return err(keys.error());
  }
  auto format = u64_field(value, "format");
  if (!format) return err(format.error());
  if (format.value() > UINT32_MAX) return err(BackupError::json("`format` is out of range"));
  auto created = u64_field(value, "created_unix");
  if (!created) return err(created.error());
  auto database = decode_checksum(value.at("database"));
  if (!database) return err(database.error());
  const json::Value& originals = value.at("originals");
  if (!originals.is_object()) return err(BackupError::json("`originals` is not an object"));
  Manifest manifest{static_cast<std::uint32_t>(format.value()), created.value(), database.value(), {}};
  for (const auto& [hash, size] : originals.items()) {
    if (!is_u64(size)) return err(BackupError::json("an original's size is not an unsigned integer"));
    manifest.originals.emplace(hash, size.get<std::uint64_t>());
  }
  return ok(std::move(manifest));
}

// Each field may be missing or null and then stays unset; unknown fields are ignored.
BackupResult<Status> decode_status(const json::Value& value) {
  if (!value.is_object()) return err(BackupError::json("status.json is not an object"));
  Status status;
  if (auto found = value.find("last_success"); found != value.end() && !found->is_null()) {
    auto snapshot = decode_snapshot(*found);
    if (!snapshot) return err(snapshot.error());
    status.last_success = snapshot.value();
  }
  if (auto found = value.find("last_attempt"); found != value.end() && !found->is_null()) {
    if (!is_u64(*found)) return err(BackupError::json("`last_attempt` is not an unsigned integer"));
    status.last_attempt = found->get<std::uint64_t>();
  }
  if (auto found = value.find("error"); found != value.end() && !found->is_null()) {
    if (!found->is_string()) return err(BackupError::json("`error` is not a string"));
    status.error = found->get<std::string>();
  }
  return ok(std::move(status));
}

// A missing status.json is an empty Status rather than an error; any other lstat failure is Io,
// and a link or non-regular file is Invalid.
BackupResult<Status> read_status(const std::filesystem::path& destination) {
  const std::filesystem::path path = destination / std::string(kStatusName);
  int error = 0;
  auto metadata = own_metadata(path, error);
  if (!metadata) {
    if (error == ENOENT) return ok(Status{});
    return err(BackupError::io_code_of(error, "read metadata of " + path.string()));
  }
  auto value = read_regular_json(path, *metadata);
  if (!value) return err(value.error());
  return decode_status(value.value());
}

BackupResult<void> write_status(const std::filesystem::path& destination, const Status& status) {
  return write_json(destination, kStatusName, status_text(status));
}

BackupResult<Manifest> read_manifest(const std::filesystem::path& folder) {
  // Both the backup folder and its media subfolder must be real directories; lstat keeps a link to
  // a folder from passing.
  for (const std::filesystem::path& path : {folder, folder / std::string(kMediaFolderName)}) {
    auto status = metadata_or_io(path);
    if (!status) return err(status.error());
    if (!S_ISDIR(status.value().st_mode)) return err(BackupError::of(BackupError::Kind::Invalid));
  }
  // A journal, WAL or shared-memory file beside the copied database makes the whole backup
  // Invalid.
  if (!companion_absent(folder / std::string(kDatabaseName))) return err(BackupError::of(BackupError::Kind::Invalid));
  auto value = read_json(folder / std::string(kManifestName));
  if (!value) return err(value.error());
  auto manifest = decode_manifest(value.value());
  if (!manifest) return err(manifest.error());
  const Manifest& read = manifest.value();
  // Format must be this build's version exactly; all hashes must be well formed, and each size
  // lies between 1 and kMaxOriginalBytes.
  bool valid = read.format == kFormatVersion && media::valid_hash(read.database.sha256);
  for (const auto& [hash, size] : read.originals) {
    valid = valid && media::valid_hash(hash) && size > 0 && size <= kMaxOriginalBytes;
  }
  if (!valid) return err(BackupError::of(BackupError::Kind::Invalid));
  return manifest;
}

// Hashes `path` in kChunkBytes reads until a read returns 0, writing the same bytes to
// `copy_target` when given. The byte count is what was actually read, not the size from metadata.
BackupResult<Checksum> checksum(const std::filesystem::path& path,
                                const std::optional<std::filesystem::path>& copy_target) {
  auto status = metadata_or_io(path);
  if (!status) return err(status.error());
  if (!S_ISREG(status.value().st_mode)) return err(BackupError::of(BackupError::Kind::Invalid));
  auto source = files::File::open_read_nofollow(path);
  if (!source) return err(BackupError::io(source.error()));
  std::optional<files::File> target;
  if (copy_target) {
    // create_new fails rather than overwriting an existing file at the target.
    auto created = files::File::create_new(*copy_target, kPrivateFileMode);
    if (!created) return err(BackupError::io(created.error()));
    target = std::move(created).value();
  }
  Sha256 digest;
  std::uint64_t total = 0;
  std::vector<std::uint8_t> chunk(kChunkBytes);
  while (true) {
    auto count = source.value().read(chunk);
    if (!count) return err(BackupError::io(count.error()));
    if (count.value() == 0) break;
    auto bytes = std::span<const std::uint8_t>(chunk.data(), count.value());
    digest.update(bytes);
    total += count.value();
    if (target) {
      if (auto written = target->write(bytes); !written) return err(BackupError::io(written.error()));
    }
  }
  if (target) {
    // The copy is synced before its checksum is returned, so a caller holding the result has a
    // copy on stable storage.
    if (auto synced = target->sync(); !synced) return err(BackupError::io(synced.error()));
  }
  return ok(Checksum{total, digest.hex()});
}

// Renames without replacing: an existing target reported as EEXIST or ENOTEMPTY becomes
// DestinationExists, and every other failure is Io.
BackupResult<void> publish(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto moved = files::move_no_replace(from, to);
  if (moved) return ok();
  const IoError& error = moved.error();
  if (error.code == EEXIST || error.code == ENOTEMPTY) return err(BackupError::of(BackupError::Kind::DestinationExists));
  return err(BackupError::io(error));
}

IoResult<void> sync_directory(const std::filesystem::path& path) { return files::sync_folder(path); }

IoResult<void> sync_file(const std::filesystem::path& path) {
  auto file = files::File::open_read_nofollow(path);
  if (!file) return err(file.error());
  return file.value().sync();
}

// Refuses anything but a regular file, then opens read-only with a busy timeout, schema trust off
// and the forwarding json_valid.
BackupResult<platform::sqlite::Connection> open_read_only(const std::filesystem::path& path) {
  auto status = metadata_or_io(path);
  if (!status) return err(status.error());
  if (!S_ISREG(status.value().st_mode)) return err(BackupError::of(BackupError::Kind::Invalid));
  // An absolute name never starts with "file:", so SQLite cannot read it as
  // a URI that carries options of its own.
  std::error_code absolute_error;
  std::filesystem::path absolute = std::filesystem::absolute(path, absolute_error);
  if (absolute_error) return err(BackupError::io_code_of(absolute_error.value(), "resolve " + path.string()));
  auto opened = platform::sqlite::Connection::open_read_only(absolute.string());
  if (!opened) return err(BackupError::database(opened.error().message));
  platform::sqlite::Connection connection = std::move(opened).value();
  if (auto timed = connection.set_busy_timeout_ms(kBusyTimeoutMs); !timed) {
    return err(BackupError::database(timed.error().message));
  }
  if (auto untrusted = connection.execute("PRAGMA trusted_schema=OFF;"); !untrusted) {
    return err(BackupError::database(untrusted.error().message));
  }
  if (auto allowed = allow_json_valid(connection.handle()); !allowed) return err(allowed.error());
  return ok(std::move(connection));
}

namespace {

// Passes writes on and keeps the first failure: the media library reports a
// failed write of the copy like a failed read of the original.
class WatchedWriter final : public files::Writer {
 public:
  explicit WatchedWriter(files::Writer& target) : target_(target) {}
  IoResult<void> write(std::span<const std::uint8_t> bytes) override {
    auto written = target_.write(bytes);
    if (!written && !failure_) failure_ = written.error();
    return written;
  }
  const std::optional<IoError>& failure() const { return failure_; }

 private:
  files::Writer& target_;
  std::optional<IoError> failure_;
};

// A full or failing disk under the copy says nothing about the original,
// which is reported missing or corrupt only when reading or checking it fails.
BackupResult<files::File> copy_into_new_file(const std::filesystem::path& target, std::string_view hash,
                                             Original original) {
  auto created = files::File::create_new(target, kPrivateFileMode);
  if (!created) return err(BackupError::io(created.error()));
  WatchedWriter copy(created.value());
  // When copy_verified fails, a recorded write failure makes it an Io error on the target;
  // otherwise the original itself is blamed.
  if (auto copied = std::move(original).copy_verified(hash, &copy); !copied) {
    if (const auto& failure = copy.failure()) {
      return err(BackupError::io_code_of(failure->code, "write " + target.string()));
    }
    return err(BackupError::original(hash));
  }
  return ok(std::move(created).value());
}

}  // namespace

// Copies and verifies the original into a new file, then syncs it before returning.
BackupResult<void> write_original(const std::filesystem::path& target, std::string_view hash, Original original) {
  auto written = copy_into_new_file(target, hash, std::move(original));
  if (!written) return err(written.error());
  if (auto synced = written.value().sync(); !synced) return err(BackupError::io(synced.error()));
  return ok();
}

// Same copy and check with no sync; the file is closed on return and flushing is left to the
// caller.
BackupResult<void> write_original_unflushed(const std::filesystem::path& target, std::string_view hash,
                                            Original original) {
  auto written = copy_into_new_file(target, hash, std::move(original));
  if (!written) return err(written.error());
  return ok();
}

// Tries up to 32 names made of `prefix` plus six random letters or digits, created with private
// mode. Only EEXIST moves on to a new name; any other mkdir error fails at once, and 32 collisions
// end as EEXIST.
BackupResult<std::filesystem::path> make_temporary_folder(const std::filesystem::path& parent,
                                                          std::string_view prefix) {
  constexpr int kAttempts = 32;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::array<std::uint8_t, 6> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) std::abort();
    std::string name(prefix);
    for (std::uint8_t byte : random) name.push_back(random_alphanumeric(byte));
    std::filesystem::path folder = parent / name;
    if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) return ok(folder);
    if (errno != EEXIST) return err(BackupError::io_code_of(errno, "create " + folder.string()));
  }
  return err(BackupError::io_code_of(EEXIST, "create a temporary folder in " + parent.string()));
}

std::string uuid_hex() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : uuid_bytes()) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xf]);
  }
  return text;
}

// Splits the 32 hex digits as 8-4-4-4-12.
std::string uuid_hyphenated() {
  std::string hex = uuid_hex();
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// An empty path means no folder is held; otherwise the folder and everything in it are removed,
// and removal errors are ignored.
FolderGuard::~FolderGuard() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace mivora::backup
