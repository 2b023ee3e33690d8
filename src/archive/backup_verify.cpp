/*
 * Checks a backup folder and restores one. `verify` compares the database file's digest with the
 * manifest, then `inspect_manifest_files` opens the database read-only and `inspect_database`
 * checks it: its schema must match a fresh store's, `quick_check` and the foreign-key check must
 * pass, and every media hash its JSON texts name is collected. The collected hashes must agree
 * with the manifest's originals, and each original is then read against its hash by several
 * workers. `restore` runs the same checks on a copy built in a work folder beside the destination,
 * adds the restore guard and a recovered-copy marker, syncs everything, and only then publishes.
 * `details` totals sizes from the manifest alone.
 */
#include "archive/backup_verify.h"

#include <sys/stat.h>

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <mivora/json.h>
#include <mivora/media.h>

#include "archive/backup_workers.h"
#include "archive/recovered_copy.h"
#include "platform/files.h"
#include "store/storage.h"

namespace mivora::backup {

namespace {

using Kind = BackupError::Kind;

// The keys under which JSON texts name media. `collect_hashes` looks for them in every object, at
// any depth.
constexpr std::array<std::string_view, 4> kHashKeys = {"mediaHash", "posterHash", "previewHash", "frameHash"};
// Each query reads one JSON text column. Every row must hold TEXT that parses as JSON; these run
// only after the schema has matched, so the tables are known to exist.
constexpr std::array<std::string_view, 8> kJsonColumnQueries = {
    "SELECT document FROM workspace",
    "SELECT document FROM workspace_recovery",
    "SELECT shadow FROM sync_remote",
    "SELECT changes FROM sync_outbox",
    "SELECT operation FROM sync_issue",
    "SELECT receipt FROM sync_issue",
    "SELECT document FROM sync_recovery",
    "SELECT changes FROM sync_recovery_op",
};
// Keyed by name, so the comparison covers both which objects exist and their exact SQL. Entries
// without SQL, such as automatic indexes, are left out.
constexpr std::string_view kSchemaQuery = "SELECT name, sql FROM sqlite_schema WHERE sql IS NOT NULL";
constexpr std::string_view kRestoreGuardTable = "sync_restore_guard";
constexpr std::string_view kCaptureDetailsTable = "quick_capture_details";
constexpr std::string_view kRestoreFolderPrefix = ".mivora-restore-";
// Inserts the guard row only when `sync_binding` has its row with id 1; OR IGNORE keeps an
// existing guard row from failing the batch. It also switches the copy to rollback-journal mode.
constexpr std::string_view kRestoreBatch =
    "INSERT OR IGNORE INTO sync_restore_guard SELECT 1 FROM sync_binding WHERE id=1;"
    "PRAGMA journal_mode=DELETE;";

// A statement on a raw handle, for the column-type checks the platform
// layer's Statement does not offer.
class RawStatement {
 public:
  // On failure the statement is finalized anyway, and the error text is taken from the connection.
  static BackupResult<RawStatement> prepare(sqlite3* connection, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      return err(BackupError::database(sqlite3_errmsg(connection)));
    }
    return ok(RawStatement(connection, statement));
  }

  // True for a row, false once the statement is done, an error otherwise. Loops step until false.
  BackupResult<bool> step() {
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) return ok(true);
    if (code == SQLITE_DONE) return ok(false);
    return err(BackupError::database(sqlite3_errmsg(connection_)));
  }
  int type(int column) const { return sqlite3_column_type(statement_.get(), column); }
  // A NULL column gives an empty string. The length is read after the text, so it matches the
  // converted value and keeps embedded NUL bytes.
  std::string text(int column) const {
    const unsigned char* bytes = sqlite3_column_text(statement_.get(), column);
    if (!bytes) return {};
    return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
  }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  RawStatement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}
  sqlite3* connection_;
  // Finalized when the RawStatement is destroyed; the object can be moved but not copied.
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

using SchemaMap = std::map<std::string, std::string>;

BackupResult<SchemaMap> read_schema(sqlite3* connection) {
  auto statement = RawStatement::prepare(connection, kSchemaQuery);
  if (!statement) return err(statement.error());
  SchemaMap schema;
  while (true) {
    auto row = statement.value().step();
    if (!row) return err(row.error());
    if (!row.value()) break;
    // A duplicate name would overwrite the earlier entry; the map also makes the comparison
    // independent of row order.
    schema[statement.value().text(0)] = statement.value().text(1);
  }
  return ok(std::move(schema));
}

BackupResult<std::string> single_text(sqlite3* connection, std::string_view sql) {
  auto statement = RawStatement::prepare(connection, sql);
  if (!statement) return err(statement.error());
  auto row = statement.value().step();
  if (!row) return err(row.error());
  // A statement that yields no row gives an empty string, which `check_integrity` then treats as
  // not "ok".
  if (!row.value()) return ok(std::string());
  return ok(statement.value().text(0));
}

BackupResult<bool> has_any_row(sqlite3* connection, std::string_view sql) {
  auto statement = RawStatement::prepare(connection, sql);
  if (!statement) return err(statement.error());
  return statement.value().step();
}

// The schema a fresh store creates, read from an in-memory store.
BackupResult<SchemaMap> expected_schema() {
  // Built fresh on each call, so the expected schema is whatever the current store creates.
  // Failing to open it, or a StoreError from `with_connection`, becomes Invalid.
  auto store = Store::open(":memory:");
  if (!store) return err(BackupError::of(Kind::Invalid));
  return store.value()->with_connection(
      [](platform::sqlite::Connection& connection) -> Result<BackupResult<SchemaMap>, StoreError> {
        return ok(read_schema(connection.handle()));
      })
      .value_or(BackupResult<SchemaMap>(err(BackupError::of(Kind::Invalid))));
}

BackupResult<void> collect_column(sqlite3* connection, std::string_view query, HashSet& hashes) {
  auto statement = RawStatement::prepare(connection, query);
  if (!statement) return err(statement.error());
  while (true) {
    auto row = statement.value().step();
    if (!row) return err(row.error());
    if (!row.value()) return ok();
    // A NULL or blob in a JSON column is Invalid; only TEXT is parsed.
    if (statement.value().type(0) != SQLITE_TEXT) return err(BackupError::of(Kind::Invalid));
    auto parsed = json::parse(statement.value().text(0));
    if (!parsed) return err(BackupError::json(parsed.error()));
    if (auto collected = collect_hashes(parsed.value(), hashes); !collected) return collected;
  }
}

// The original a queued capture's details name, if any.
BackupResult<std::optional<std::string>> capture_original_hash(std::string_view details_text) {
  // A missing or null "original" means the capture has none. An "original" that is not an object,
  // or has no string "hash", is a JSON error.
  auto parsed = json::parse(details_text);
  if (!parsed) return err(BackupError::json(parsed.error()));
  const json::Value& details = parsed.value();
  if (!details.is_object()) return err(BackupError::json("capture details are not an object"));
  auto original = details.find("original");
  if (original == details.end() || original->is_null()) return ok(std::optional<std::string>());
  if (!original->is_object()) return err(BackupError::json("the capture's original is not an object"));
  auto hash = original->find("hash");
  if (hash == original->end() || !hash->is_string()) {
    return err(BackupError::json("the capture's original has no hash"));
  }
  return ok(std::optional<std::string>(hash->get<std::string>()));
}

// The `original_hash` column must agree with the details text. With no original in the details the
// column must be NULL; with one, the column must be non-NULL, equal to the named hash and a valid
// media hash. Any mismatch is Invalid.
BackupResult<void> collect_capture_originals(sqlite3* connection, HashSet& hashes) {
  auto statement = RawStatement::prepare(connection, "SELECT original_hash, details FROM quick_capture_details");
  if (!statement) return err(statement.error());
  RawStatement& rows = statement.value();
  while (true) {
    auto row = rows.step();
    if (!row) return err(row.error());
    if (!row.value()) return ok();
    // The hash column may be NULL or TEXT, while the details column must be TEXT; any other type
    // is a database error.
    const bool hash_null = rows.type(0) == SQLITE_NULL;
    if ((!hash_null && rows.type(0) != SQLITE_TEXT) || rows.type(1) != SQLITE_TEXT) {
      return err(BackupError::database("a queued capture has a column of the wrong type"));
    }
    auto named = capture_original_hash(rows.text(1));
    if (!named) return err(named.error());
    if (!named.value()) {
      if (!hash_null) return err(BackupError::of(Kind::Invalid));
      continue;
    }
    const std::string stored = hash_null ? std::string() : rows.text(0);
    if (hash_null || stored != *named.value() || !media::valid_hash(stored)) {
      return err(BackupError::of(Kind::Invalid));
    }
    hashes.insert(stored);
  }
}

BackupResult<void> check_integrity(sqlite3* connection) {
  // The limit of 1 makes `quick_check` return a single row; anything but "ok" means damage.
  // `foreign_key_check` returns one row per dangling reference, so any row fails.
  auto quick = single_text(connection, "PRAGMA quick_check(1)");
  if (!quick) return err(quick.error());
  if (quick.value() != "ok") return err(BackupError::of(Kind::Invalid));
  auto broken_keys = has_any_row(connection, "PRAGMA foreign_key_check");
  if (!broken_keys) return err(broken_keys.error());
  if (broken_keys.value()) return err(BackupError::of(Kind::Invalid));
  return ok();
}

// The size must match the manifest before any reading. With `copy_to` the original is written
// there under its hash through `write_original`; without it, the whole file is read through
// `copy_verified` with no destination, only to check it against the hash.
BackupResult<void> check_original(const std::filesystem::path& media_folder, const std::string& hash,
                                  std::uint64_t size, const std::optional<std::filesystem::path>& copy_to) {
  auto original = media_library::open_original(media_folder / hash);
  if (!original || original.value().size != size) return err(BackupError::original(hash));
  if (copy_to) return write_original(*copy_to / hash, hash, std::move(original).value());
  if (auto checked = std::move(original).value().copy_verified(hash, nullptr); !checked) {
    return err(BackupError::original(hash));
  }
  return ok();
}

// For a bare name such as "restored" the parent is empty, so "." is used.
std::filesystem::path base_folder_of(const std::filesystem::path& destination) {
  std::filesystem::path parent = destination.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// Open or connection failures become Invalid, and a failed batch becomes a database error carrying
// the SQLite message.
BackupResult<void> add_restore_guard(const std::filesystem::path& database) {
  auto store = Store::open(database.string());
  if (!store) return err(BackupError::of(Kind::Invalid));
  auto outcome = store.value()->with_connection(
      [](platform::sqlite::Connection& connection) -> Result<BackupResult<void>, StoreError> {
        auto ran = connection.execute(std::string(kRestoreBatch));
        if (!ran) return ok(BackupResult<void>(err(BackupError::database(ran.error().message))));
        return ok(BackupResult<void>(ok()));
      });
  if (!outcome) return err(BackupError::of(Kind::Invalid));
  return outcome.value();
}

// The order matters. The database is copied while its digest is taken and checked, and the copy,
// not the backup, is inspected while originals are copied in from the backup's media. The guard is
// added only afterwards because it changes the database file, and the file and both folders are
// synced before the marker and publishing.
BackupResult<void> fill_restore_folder(const std::filesystem::path& folder, const std::filesystem::path& temporary,
                                       const Manifest& manifest) {
  const std::filesystem::path media = temporary / std::string(kMediaFolderName);
  if (::mkdir(media.c_str(), kPrivateFolderMode) != 0) return err(BackupError::io_code_of(errno, "create " + media.string()));
  const std::filesystem::path database = temporary / std::string(kDatabaseName);
  auto copied = checksum(folder / std::string(kDatabaseName), database);
  if (!copied) return err(copied.error());
  if (!(copied.value() == manifest.database)) return err(BackupError::of(Kind::Invalid));
  // Passing the backup's media as the source copies each original into `temporary`'s media while
  // verifying it.
  if (auto files = inspect_manifest_files(temporary, manifest, folder / std::string(kMediaFolderName)); !files) {
    return files;
  }
  if (auto guarded = add_restore_guard(database); !guarded) return guarded;
  if (auto synced = sync_file(database); !synced) return err(BackupError::io(synced.error()));
  if (auto synced = sync_directory(media); !synced) return err(BackupError::io(synced.error()));
  if (auto marked = recovered_copy::write_marker(temporary); !marked) return err(BackupError::io_message(marked.error()));
  if (auto synced = sync_directory(temporary); !synced) return err(BackupError::io(synced.error()));
  return ok();
}

}  // namespace

// Arrays are walked element by element and scalars are ignored. In an object, each listed key
// present must hold a valid hash string, and then every member is walked too. For example,
// {"a":[{"posterHash":h}]} adds h, and repeated hashes collapse in the set.
BackupResult<void> collect_hashes(const json::Value& value, HashSet& hashes) {
  if (value.is_array()) {
    for (const json::Value& element : value) {
      if (auto collected = collect_hashes(element, hashes); !collected) return collected;
    }
    return ok();
  }
  if (!value.is_object()) return ok();
  for (std::string_view key : kHashKeys) {
    auto found = value.find(std::string(key));
    if (found == value.end()) continue;
    if (!found->is_string() || !media::valid_hash(found->get_ref<const std::string&>())) {
      return err(BackupError::of(Kind::Invalid));
    }
    hashes.insert(found->get<std::string>());
  }
  for (const auto& [key, member] : value.items()) {
    if (auto collected = collect_hashes(member, hashes); !collected) return collected;
  }
  return ok();
}

// Both the restore guard and the capture-details tables are optional: each is dropped from the
// expected schema when the copy lacks it. Any other difference, including an extra table or
// different SQL, is Invalid.
BackupResult<HashSet> inspect_database(platform::sqlite::Connection& connection) {
  auto expected = expected_schema();
  if (!expected) return err(expected.error());
  auto actual = read_schema(connection.handle());
  if (!actual) return err(actual.error());
  SchemaMap& wanted = expected.value();
  const bool has_capture_details = actual.value().contains(std::string(kCaptureDetailsTable));
  if (!actual.value().contains(std::string(kRestoreGuardTable))) wanted.erase(std::string(kRestoreGuardTable));
  if (!has_capture_details) wanted.erase(std::string(kCaptureDetailsTable));
  if (wanted != actual.value()) return err(BackupError::of(Kind::Invalid));
  if (auto intact = check_integrity(connection.handle()); !intact) return err(intact.error());
  HashSet hashes;
  for (std::string_view query : kJsonColumnQueries) {
    if (auto collected = collect_column(connection.handle(), query, hashes); !collected) return err(collected.error());
  }
  // Capture originals are read only when the table exists, since the schema check allowed it to be
  // absent.
  if (has_capture_details) {
    if (auto collected = collect_capture_originals(connection.handle(), hashes); !collected) {
      return err(collected.error());
    }
  }
  return ok(std::move(hashes));
}

BackupResult<void> inspect_manifest_files(const std::filesystem::path& folder, const Manifest& manifest,
                                          const std::optional<std::filesystem::path>& source) {
  auto connection = open_read_only(folder / std::string(kDatabaseName));
  if (!connection) return err(connection.error());
  auto referenced = inspect_database(connection.value());
  if (!referenced) return err(referenced.error());
  // Compared first by count, then by whether each hash the manifest lists is referenced; either
  // failing is Invalid.
  if (referenced.value().size() != manifest.originals.size()) return err(BackupError::of(Kind::Invalid));
  for (const auto& [hash, size] : manifest.originals) {
    if (!referenced.value().contains(hash)) return err(BackupError::of(Kind::Invalid));
  }
  const std::filesystem::path own_media = folder / std::string(kMediaFolderName);
  // Copied into a vector so the workers can reach entries by index.
  const std::vector<std::pair<std::string, std::uint64_t>> originals(manifest.originals.begin(),
                                                                     manifest.originals.end());
  // At most `kHashingWorkers` run at once, and the error returned is the one for the lowest
  // failing index.
  return for_each_index(originals.size(), kHashingWorkers, [&](std::size_t index) {
    const auto& [hash, size] = originals[index];
    return source ? check_original(*source, hash, size, own_media) : check_original(own_media, hash, size, {});
  });
}

BackupResult<void> verify(const std::filesystem::path& folder) {
  auto manifest = read_manifest(folder);
  if (!manifest) return err(manifest.error());
  // The digest is taken without a copy and checked before the database is opened at all.
  auto database = checksum(folder / std::string(kDatabaseName), std::nullopt);
  if (!database) return err(database.error());
  if (!(database.value() == manifest.value().database)) return err(BackupError::of(Kind::Invalid));
  return inspect_manifest_files(folder, manifest.value(), std::nullopt);
}

BackupResult<void> restore(const std::filesystem::path& folder, const std::filesystem::path& destination) {
  // lstat, so even a dangling symbolic link at the destination counts as existing.
  struct stat existing {};
  if (::lstat(destination.c_str(), &existing) == 0) return err(BackupError::of(Kind::DestinationExists));
  auto manifest = read_manifest(folder);
  if (!manifest) return err(manifest.error());
  const std::filesystem::path base = base_folder_of(destination);
  // What a killed restore left here is of no use to anyone, and no other
  // restore holds it.
  platform::files::remove_abandoned_folders(base, kRestoreFolderPrefix);
  // Created in the destination's parent with the restore prefix, the prefix that
  // `remove_abandoned_folders` clears on a later restore.
  auto temporary = platform::files::WorkFolder::create(base, kRestoreFolderPrefix);
  if (!temporary) return err(BackupError::io(temporary.error()));
  const std::filesystem::path& working = temporary.value().path();
  if (auto filled = fill_restore_folder(folder, working, manifest.value()); !filled) return filled;
  if (auto published = publish(working, destination); !published) return published;
  // Called only after `publish` succeeds, so every earlier return leaves the work folder without
  // it.
  temporary.value().keep();
  // Syncs the parent so the newly published entry is durable.
  if (auto synced = sync_directory(base); !synced) return err(BackupError::io(synced.error()));
  return ok();
}

BackupResult<Summary> details(const std::filesystem::path& folder) {
  auto manifest = read_manifest(folder);
  if (!manifest) return err(manifest.error());
  std::uint64_t total = manifest.value().database.bytes;
  for (const auto& [hash, size] : manifest.value().originals) {
    // The total is the database bytes plus each original's size; wrapping past 64 bits is Invalid.
    // For example, 1000 + 200 + 300 gives 1500.
    if (__builtin_add_overflow(total, size, &total)) return err(BackupError::of(Kind::Invalid));
  }
  return ok(Summary{manifest.value().created_unix, manifest.value().originals.size(), total});
}

}  // namespace mivora::backup
