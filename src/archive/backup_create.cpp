/*
 * Creates, rotates and records workspace backups. run_with_interval prepares the destination and
 * holds an exclusive lock file, then run_locked decides whether a backup is due and calls create.
 * create fills a hidden temporary folder: a SQLite backup-API copy of the database, checked and
 * flushed; each referenced original, cloned from the live media or the previous backup where the
 * file system allows, else written; and a manifest. It then flushes and verifies the folder and
 * publishes it by rename. rotate keeps the newest backups per day, ISO week and month and removes
 * the others. The status file records each attempt and its error.
 */
#include "archive/backup_create.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "archive/backup_verify.h"
#include "archive/backup_workers.h"

namespace mivora::backup {

namespace files = platform::files;
using files::IoError;
using files::IoResult;
using Kind = BackupError::Kind;

namespace {

constexpr std::string_view kNotADirectory = "The backup destination must be a directory.";
constexpr std::string_view kAnythingToBackUpSql =
    "SELECT EXISTS (SELECT 1 FROM workspace) OR EXISTS (SELECT 1 FROM quick_capture)\n"
    "            OR EXISTS (SELECT 1 FROM sync_binding)";
constexpr std::string_view kRotationFailedPrefix = "Backup saved. Rotation failed: ";
constexpr std::size_t kDaysKept = 7;
constexpr std::size_t kWeeksKept = 4;
constexpr std::size_t kMonthsKept = 6;
constexpr std::size_t kIdLength = 32;

// A descriptor closed when it ends; the lock taken on it goes with it.
class Descriptor {
 public:
  // Takes ownership of a descriptor; a negative one means none and is never closed.
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  // Closing the descriptor also releases a flock taken on it, so the backup lock lasts exactly as
  // long as this object.
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

BackupResult<void> make_private_folder(const std::filesystem::path& folder) {
  // An existing path is accepted, whatever its type; prepare_destination checks afterwards that it
  // is a directory.
  if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST) return ok();
  return err(BackupError::io_code_of(errno, "create " + folder.string()));
}

// Creates each prefix of `folder` in turn with the private mode. Components that already exist are
// left as they are, and the root is skipped because mkdir on it would fail.
BackupResult<void> make_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& component : folder) {
    partial /= component;
    if (partial == partial.root_path()) continue;
    if (auto made = make_private_folder(partial); !made) return made;
  }
  return ok();
}

// stat follows links, so a link to a folder counts as a folder here.
bool is_folder_following_links(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_regular_following_links(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

BackupResult<std::uint64_t> unix_seconds(const Clock& clock) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock().time_since_epoch()).count();
  // A clock before the epoch cannot name a backup folder, so it fails as Invalid.
  if (seconds < 0) return err(BackupError::of(Kind::Invalid));
  return ok(static_cast<std::uint64_t>(seconds));
}

bool single_component(std::string_view name) {
  // Rejects ".", ".." and anything with a slash, so destination / name always stays directly
  // inside the destination.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The last successful folder is used as a clone source only when its name has the backup prefix,
// is a single component, and still has a readable manifest.
std::optional<std::filesystem::path> previous_backup(const std::filesystem::path& destination, const Status& status) {
  if (!status.last_success) return std::nullopt;
  const std::string& folder = status.last_success->folder;
  if (folder.size() < kFolderPrefix.size() || !folder.starts_with(kFolderPrefix) || !single_component(folder)) {
    return std::nullopt;
  }
  if (!read_manifest(destination / folder)) return std::nullopt;
  return destination / folder;
}

// Not due only while the last success is no newer than now, less than `interval` old, and its
// manifest file still exists. For example, with created 1000 and interval 3600, now 4000 gives
// 3000 < 3600, so not due; now 4600 makes it due. A clock that moved back, or a deleted backup,
// also makes it due.
bool not_due(const std::filesystem::path& destination, const Status& status, std::uint64_t now,
             std::uint64_t interval) {
  if (!status.last_success) return false;
  const Snapshot& last = *status.last_success;
  return last.created_unix <= now && now - last.created_unix < interval &&
         is_regular_following_links(destination / last.folder / std::string(kManifestName));
}

// --- creation ---

BackupResult<void> copy_database(const std::filesystem::path& live, const std::filesystem::path& copy) {
  // create_new fails when the copy already exists, so a stale file is never overwritten.
  auto source = open_read_only(live);
  if (!source) return err(source.error());
  // Made private before SQLite opens it, which would create it readable by all.
  if (auto created = files::File::create_new(copy, kPrivateFileMode); !created) {
    return err(BackupError::io(created.error()));
  }
  auto target = platform::sqlite::Connection::open(std::filesystem::absolute(copy).string());
  if (!target) return err(BackupError::database(target.error().message));
  if (auto timed = target.value().set_busy_timeout_ms(kBusyTimeoutMs); !timed) {
    return err(BackupError::database(timed.error().message));
  }
  // Copies the live database page by page through SQLite's backup API into the new file.
  sqlite3_backup* backup = sqlite3_backup_init(target.value().handle(), "main", source.value().handle(), "main");
  if (!backup) return err(BackupError::database(sqlite3_errmsg(target.value().handle())));
  // With -1 every page is copied in one step, so any result but DONE means the copy did not
  // finish. OK, BUSY and LOCKED are reported as Busy, and the rest as database errors.
  const int stepped = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (stepped == SQLITE_OK || stepped == SQLITE_BUSY || stepped == SQLITE_LOCKED) {
    return err(BackupError::of(Kind::Busy));
  }
  if (stepped != SQLITE_DONE) return err(BackupError::database(sqlite3_errstr(stepped)));
  return ok();
}

BackupResult<HashSet> check_copy(const std::filesystem::path& copy) {
  auto connection = platform::sqlite::Connection::open(std::filesystem::absolute(copy).string());
  if (!connection) return err(BackupError::database(connection.error().message));
  if (auto timed = connection.value().set_busy_timeout_ms(kBusyTimeoutMs); !timed) {
    return err(BackupError::database(timed.error().message));
  }
  // DELETE journal mode keeps the copy a single file, and trusted_schema OFF keeps schema-defined
  // functions from running while it is inspected.
  if (auto set = connection.value().execute("PRAGMA journal_mode=DELETE; PRAGMA trusted_schema=OFF;"); !set) {
    return err(BackupError::database(set.error().message));
  }
  if (auto allowed = backup::allow_json_valid(connection.value().handle()); !allowed) return err(allowed.error());
  // inspect_database returns the hashes of the originals the copy references; they become the list
  // of originals to copy.
  auto referenced = inspect_database(connection.value());
  if (!referenced) return err(referenced.error());
  auto statement = platform::sqlite::Statement::prepare(connection.value(), kAnythingToBackUpSql);
  if (!statement) return err(BackupError::database(statement.error().message));
  auto row = statement.value().step();
  if (!row) return err(BackupError::database(row.error().message));
  // A workspace with no rows in workspace, quick_capture or sync_binding is Empty. run_locked
  // treats that as nothing to do in the if-due mode.
  if (!row.value() || statement.value().column_int64(0) == 0) return err(BackupError::of(Kind::Empty));
  return referenced;
}

// Whether clones are still worth trying, from the live media folder and from
// the previous backup: a file system that cannot clone one original cannot
// clone the next, and each refused attempt costs a file created and removed.
// Shared by the threads that copy originals.
struct CloneSources {
  // Starts true and is only ever set false, so one refusal stops clone attempts from that source
  // for every thread in this run.
  std::atomic<bool> live = true;
  std::atomic<bool> previous = true;
};

// True when the clone at `target` passed its check; a failed clone is removed.
BackupResult<bool> reuse_previous(const std::filesystem::path& previous_media, const std::filesystem::path& live,
                                  const std::filesystem::path& target, const std::string& hash,
                                  std::uint64_t live_size, const Cloner& cloner, CloneSources& clones) {
  auto earlier = media_library::open_original(previous_media / hash);
  // An earlier copy whose size differs from the live original is not a candidate, and no clone is
  // tried.
  if (!earlier || earlier.value().size != live_size) return ok(false);
  auto cloned = cloner(previous_media / hash, target);
  if (!cloned) return err(BackupError::io(cloned.error()));
  if (!cloned.value()) {
    // The cloner refused, so later originals skip the previous backup as a clone source.
    clones.previous = false;
    return ok(false);
  }
  auto clone = media_library::open_original(target);
  const bool clone_good = clone && std::move(clone).value().copy_verified(hash, nullptr);
  // A clone whose bytes do not hash to `hash` is removed and the caller falls back to writing the
  // file. A failed removal is an error, because the name would block that write.
  if (!clone_good) {
    std::error_code removal;
    std::filesystem::remove(target, removal);
    if (removal) return err(BackupError::io_code_of(removal.value(), "remove " + target.string()));
    return ok(false);
  }
  // The backup now holds the earlier copy's bytes, so the live original is hashed too; a live file
  // that no longer matches its hash fails as that original.
  auto again = media_library::open_original(live);
  if (!again || !std::move(again).value().copy_verified(hash, nullptr)) return err(BackupError::original(hash));
  return ok(true);
}

// Starts writing `path` to the disk without waiting, so the flush before
// publishing finds little left to write.
void start_writeback(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // Errors are ignored because this only starts the write; flush_originals does the flush that
  // counts.
  if (file.get() >= 0) (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

BackupResult<void> copy_original(const std::filesystem::path& live_media, const std::filesystem::path& target_media,
                                 const std::optional<std::filesystem::path>& previous, const std::string& hash,
                                 std::uint64_t& size, const Cloner& cloner, CloneSources& clones) {
  // Tries three ways in turn: a clone of the live file, a clone from the previous backup, and
  // finally a plain write. Each way is tried only while its source is still in use.
  const std::filesystem::path live = live_media / hash;
  const std::filesystem::path target = target_media / hash;
  auto original = media_library::open_original(live);
  if (!original) return err(BackupError::original(hash));
  // `size` is the caller's own slot in the sizes vector, so parallel calls never write the same
  // element.
  size = original.value().size;
  if (clones.live) {
    auto cloned = cloner(live, target);
    if (!cloned) return err(BackupError::io(cloned.error()));
    if (cloned.value()) return ok();
    clones.live = false;
  }
  if (previous && clones.previous) {
    auto reused =
        reuse_previous(*previous / std::string(kMediaFolderName), live, target, hash, size, cloner, clones);
    if (!reused) return err(reused.error());
    if (reused.value()) return ok();
  }
  if (auto written = write_original_unflushed(target, hash, std::move(original).value()); !written) return written;
  start_writeback(target);
  return ok();
}

// Every original is flushed before the folder is published. The flushes run
// once all are written, several at once, so the file system commits its
// journal for many files together, and the writeback started as each was
// written has had the copying's time to progress.
BackupResult<void> flush_originals(const std::filesystem::path& media, const std::vector<std::string>& hashes) {
  // Each index is flushed by one of kFlushingWorkers workers; the first failure is returned.
  return for_each_index(hashes.size(), kFlushingWorkers, [&](std::size_t index) -> BackupResult<void> {
    if (auto synced = sync_file(media / hashes[index]); !synced) return err(BackupError::io(synced.error()));
    return ok();
  });
}

BackupResult<void> write_manifest(const std::filesystem::path& folder, const Manifest& manifest) {
  auto file = files::File::create_new(folder / std::string(kManifestName), kPrivateFileMode);
  if (!file) return err(BackupError::io(file.error()));
  const std::string text = manifest_text(manifest);
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // create_new fails if a manifest already exists. The file is synced before returning, so the
  // manifest is on disk before the folder is flushed and published.
  if (auto written = file.value().write(bytes); !written) return err(BackupError::json(written.error().message));
  if (auto synced = file.value().sync(); !synced) return err(BackupError::io(synced.error()));
  return ok();
}

BackupResult<std::vector<std::uint64_t>> copy_originals(const std::filesystem::path& app_data,
                                                        const std::filesystem::path& media,
                                                        const std::vector<std::string>& hashes,
                                                        const std::optional<std::filesystem::path>& previous,
                                                        const CreateOptions& options) {
  const std::filesystem::path live_media = app_data / std::string(kMediaFolderName);
  // One slot per hash, filled by index from the worker threads, so `sizes[i]` is the size of
  // `hashes[i]`.
  std::vector<std::uint64_t> sizes(hashes.size());
  CloneSources clones;
  auto copied = for_each_index(hashes.size(), kHashingWorkers, [&](std::size_t index) {
    return copy_original(live_media, media, previous, hashes[index], sizes[index], options.cloner, clones);
  });
  if (!copied) return err(copied.error());
  return ok(std::move(sizes));
}

// Everything but the flushes of the originals, which run beside the verification.
BackupResult<Manifest> fill_backup_folder(const std::filesystem::path& app_data, const std::filesystem::path& temporary,
                                          std::uint64_t created_unix, const std::vector<std::string>& hashes,
                                          const std::optional<std::filesystem::path>& previous,
                                          const CreateOptions& options) {
  const std::filesystem::path media = temporary / std::string(kMediaFolderName);
  // mkdir rather than a recursive create: the media folder must be new inside the fresh temporary
  // folder.
  if (::mkdir(media.c_str(), kPrivateFolderMode) != 0) {
    return err(BackupError::io_code_of(errno, "create " + media.string()));
  }
  auto sizes = copy_originals(app_data, media, hashes, previous, options);
  if (!sizes) return err(sizes.error());
  Manifest manifest;
  manifest.created_unix = created_unix;
  // The manifest maps each hash to its size, pairing the two vectors by index.
  for (std::size_t index = 0; index < hashes.size(); ++index) {
    manifest.originals.emplace(hashes[index], sizes.value()[index]);
  }
  // The database copy was synced before this runs, so the checksum covers its final bytes.
  auto database = checksum(temporary / std::string(kDatabaseName), std::nullopt);
  if (!database) return err(database.error());
  manifest.database = database.value();
  if (auto written = write_manifest(temporary, manifest); !written) return err(written.error());
  return ok(std::move(manifest));
}

BackupResult<std::vector<std::string>> copy_database_checked(const std::filesystem::path& app_data,
                                                             const std::filesystem::path& temporary) {
  const std::filesystem::path copy = temporary / std::string(kDatabaseName);
  if (auto copied = copy_database(app_data / std::string(kDatabaseName), copy); !copied) return err(copied.error());
  auto referenced = check_copy(copy);
  if (!referenced) return err(referenced.error());
  if (auto synced = sync_file(copy); !synced) return err(BackupError::io(synced.error()));
  // The referenced set becomes a vector so workers can pick hashes by index.
  return ok(std::vector<std::string>(referenced.value().begin(), referenced.value().end()));
}

BackupResult<Manifest> write_backup_folder(const std::filesystem::path& app_data,
                                           const std::filesystem::path& temporary, std::uint64_t created_unix,
                                           const std::optional<std::filesystem::path>& previous,
                                           const CreateOptions& options) {
  // The database is copied and checked first, because its references decide which originals are
  // copied.
  auto hashes = copy_database_checked(app_data, temporary);
  if (!hashes) return err(hashes.error());
  auto manifest = fill_backup_folder(app_data, temporary, created_unix, hashes.value(), previous, options);
  if (!manifest) return err(manifest.error());
  const std::filesystem::path media = temporary / std::string(kMediaFolderName);
  // The flushes wait on the disk and the verification on hashing, so they
  // run side by side; both end before anything is published.
  BackupResult<void> flushed = ok();
  BackupResult<void> verified = ok();
  {
    // The jthread joins at the end of this block, so both results are set before they are read
    // below.
    std::jthread flusher([&] { flushed = flush_originals(media, hashes.value()); });
    verified = verify(temporary);
  }
  if (!flushed) return err(flushed.error());
  if (!verified) return err(verified.error());
  // The media folder and then the temporary folder are synced so their new entries are durable
  // before the rename publishes them.
  if (auto synced = sync_directory(media); !synced) return err(BackupError::io(synced.error()));
  if (auto synced = sync_directory(temporary); !synced) return err(BackupError::io(synced.error()));
  return manifest;
}

// --- rotation ---

struct Candidate {
  std::chrono::sys_seconds created;
  bool keep = false;
  std::filesystem::path path;
};

std::optional<std::int64_t> parse_time_part(std::string_view text) {
  // One leading '+' is allowed, which from_chars would reject; a second sign, or any '-', is
  // refused. Trailing characters fail too, so "12x" is not a time.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool plain_uuid(std::string_view text) {
  // The id part is exactly 32 hexadecimal digits, with no dashes.
  if (text.size() != kIdLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Dates the calendar library represents, with a margin around its year range.
bool representable(std::int64_t seconds) {
  // 32,000 years of 366 days, about 1.01e12 seconds, on either side of the epoch.
  constexpr std::int64_t kLimit = 32'000LL * 366 * 86'400;
  return seconds > -kLimit && seconds < kLimit;
}

BackupResult<std::optional<Candidate>> candidate_of(const std::filesystem::path& destination, const dirent& entry,
                                                    std::string_view keep) {
  // Only names of the form prefix + seconds + "-" + 32 hex digits are candidates. For example,
  // prefix + "123-" + 32 hex digits parses to 123 seconds. Anything else is ignored, not removed.
  std::string_view name(entry.d_name);
  if (!name.starts_with(kFolderPrefix)) return ok(std::optional<Candidate>());
  std::string_view rest = name.substr(kFolderPrefix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || !plain_uuid(rest.substr(dash + 1))) return ok(std::optional<Candidate>());
  const std::filesystem::path path = destination / std::string(name);
  unsigned char type = entry.d_type;
  // Some file systems do not report types in listings. lstat does not follow links, so a link to a
  // folder is counted as a file and never removed.
  if (type == DT_UNKNOWN) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return err(BackupError::io_code_of(errno, "read type of " + path.string()));
    type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
  }
  if (type != DT_DIR) return ok(std::optional<Candidate>());
  auto seconds = parse_time_part(rest.substr(0, dash));
  if (!seconds || !representable(*seconds)) return ok(std::optional<Candidate>());
  auto manifest = read_manifest(path);
  // The manifest's creation time must equal the time in the name. A folder without a readable
  // manifest, or with a mismatch, is left alone.
  if (!manifest || manifest.value().created_unix != static_cast<std::uint64_t>(*seconds) || *seconds < 0) {
    return ok(std::optional<Candidate>());
  }
  // `keep` marks the folder just created, so rotation never removes it.
  return ok(std::optional<Candidate>(Candidate{std::chrono::sys_seconds(std::chrono::seconds(*seconds)), name == keep, path}));
}

BackupResult<std::vector<Candidate>> list_candidates(const std::filesystem::path& destination, std::string_view keep) {
  DIR* listing = ::opendir(destination.c_str());
  if (!listing) return err(BackupError::io_code_of(errno, "list " + destination.string()));
  std::vector<Candidate> candidates;
  while (true) {
    // errno is cleared before each readdir, because a null return means either the end of the
    // listing or a failure, and only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      const int error = errno;
      ::closedir(listing);
      if (error != 0) return err(BackupError::io_code_of(error, "list " + destination.string()));
      return ok(std::move(candidates));
    }
    auto candidate = candidate_of(destination, *entry, keep);
    if (!candidate) {
      ::closedir(listing);
      return err(candidate.error());
    }
    if (candidate.value()) candidates.push_back(std::move(*candidate.value()));
  }
}

bool newer_first(const Candidate& a, const Candidate& b) {
  // Sorts newest first. Among equal times the kept folder comes first, then the greater path
  // first, so the order is total and does not depend on the listing order.
  if (a.created != b.created) return a.created > b.created;
  if (a.keep != b.keep) return a.keep;
  return std::lexicographical_compare(b.path.begin(), b.path.end(), a.path.begin(), a.path.end());
}

struct Calendar {
  std::tuple<int, unsigned, unsigned> day;
  std::tuple<int, unsigned> week;
  std::tuple<int, unsigned> month;
};

Calendar calendar_of(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  // ISO weeks belong to the year of their Thursday.
  const unsigned iso_weekday = weekday(day).iso_encoding();
  // Moves to the Thursday of the same ISO week, where Monday is 1 and Sunday is 7. A Sunday moves
  // back 3 days and a Monday forward 3.
  const sys_days thursday = day + days(4 - static_cast<int>(iso_weekday));
  const year iso_year = year_month_day(thursday).year();
  // Counts whole weeks from January 1 of the Thursday's year. A Thursday on January 1 gives week
  // 1, and one on January 8 gives 7 / 7 + 1 == 2.
  const auto week = static_cast<unsigned>((thursday - sys_days(iso_year / January / 1)).count() / 7 + 1);
  return {{static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())},
          {static_cast<int>(iso_year), week},
          {static_cast<int>(date.year()), static_cast<unsigned>(date.month())}};
}

template <typename Key>
bool keeps(std::set<Key>& kept, std::size_t limit, const Key& key) {
  // Claims a bucket only for a key not yet seen while fewer than `limit` are held. With candidates
  // newest first, each of the newest `limit` days, weeks or months keeps just its newest backup.
  if (kept.size() >= limit || kept.contains(key)) return false;
  kept.insert(key);
  return true;
}

}  // namespace

IoResult<bool> clone_original(const std::filesystem::path& source, const std::filesystem::path& target) {
  // The target needs a parent and a filename, so the open below never resolves to a folder.
  if (!target.has_parent_path() || !target.has_filename()) {
    return err(IoError::system(EINVAL, "clone to " + target.string()));
  }
  Descriptor from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (from.get() < 0) return err(IoError::system(errno, "open " + source.string()));
  // O_EXCL means an existing target is never overwritten; it is reported as "not cloned", not as
  // an error.
  Descriptor to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (to.get() < 0) {
    if (errno == EEXIST) return ok(false);
    return err(IoError::system(errno, "create " + target.string()));
  }
  // If the file system cannot share the source's extents, the empty target is unlinked and the
  // caller falls back to another way.
  if (::ioctl(to.get(), FICLONE, from.get()) != 0) {
    ::unlink(target.c_str());
    return ok(false);
  }
  if (::fsync(to.get()) != 0) return err(IoError::system(errno, "flush " + target.string()));
  return ok(true);
}

BackupResult<Snapshot> create(const std::filesystem::path& app_data, const std::filesystem::path& destination,
                              std::uint64_t created_unix, const std::optional<std::filesystem::path>& previous,
                              const CreateOptions& options) {
  auto temporary = make_temporary_folder(destination, kTemporaryFolderPrefix);
  if (!temporary) return err(temporary.error());
  // The guard removes the temporary folder on every failed return until it is released.
  FolderGuard cleanup(temporary.value());
  auto manifest = write_backup_folder(app_data, temporary.value(), created_unix, previous, options);
  if (!manifest) return err(manifest.error());
  // The name carries the creation time and a random id, which is the form candidate_of accepts in
  // rotation.
  const std::string name = std::string(kFolderPrefix) + std::to_string(created_unix) + "-" + uuid_hex();
  if (auto published = publish(temporary.value(), destination / name); !published) return err(published.error());
  // Released only after a successful publish, so a failure removes the temporary folder and
  // nothing published is ever removed here.
  cleanup.release();
  // Syncing the destination makes the rename itself durable.
  if (auto synced = sync_directory(destination); !synced) return err(BackupError::io(synced.error()));
  return ok(Snapshot{created_unix, name, manifest.value().originals.size()});
}

namespace {

// A published folder is never partial, not even while it is deleted: it
// first leaves the published names by one rename, so a process killed
// half-way through the deletion leaves a hidden leftover, not a broken backup.
BackupResult<void> remove_published(const std::filesystem::path& folder) {
  const std::filesystem::path hidden = folder.parent_path() / ("." + folder.filename().string() + "-removed");
  std::error_code removal;
  // A hidden leftover from an earlier run that was interrupted is cleared first, so the rename
  // below can take its name.
  std::filesystem::remove_all(hidden, removal);
  if (removal) return err(BackupError::io_code_of(removal.value(), "remove " + hidden.string()));
  std::filesystem::rename(folder, hidden, removal);
  if (removal) return err(BackupError::io_code_of(removal.value(), "remove " + folder.string()));
  std::filesystem::remove_all(hidden, removal);
  if (removal) return err(BackupError::io_code_of(removal.value(), "remove " + hidden.string()));
  return ok();
}

}  // namespace

BackupResult<void> rotate(const std::filesystem::path& destination, std::string_view keep) {
  auto listed = list_candidates(destination, keep);
  if (!listed) return err(listed.error());
  std::vector<Candidate>& candidates = listed.value();
  std::sort(candidates.begin(), candidates.end(), newer_first);
  std::set<std::tuple<int, unsigned, unsigned>> days;
  std::set<std::tuple<int, unsigned>> weeks;
  std::set<std::tuple<int, unsigned>> months;
  for (const Candidate& candidate : candidates) {
    const Calendar calendar = calendar_of(candidate.created);
    const bool by_day = keeps(days, kDaysKept, calendar.day);
    const bool by_week = keeps(weeks, kWeeksKept, calendar.week);
    const bool by_month = keeps(months, kMonthsKept, calendar.month);
    // A candidate that claims any day, week or month bucket is kept. For example, of two backups
    // on the same day the older one claims no bucket, since its day, week and month are already
    // taken, so it is removed.
    if (candidate.keep || by_day || by_week || by_month) continue;
    if (auto removed = remove_published(candidate.path); !removed) return removed;
  }
  // The destination is synced once after all removals, so the renames that dropped folders are
  // durable.
  if (auto synced = sync_directory(destination); !synced) return err(BackupError::io(synced.error()));
  return ok();
}

BackupResult<void> BackupService::prepare_destination() const {
  // An external destination is created only inside a parent that already exists; otherwise the
  // destination counts as unavailable, and no missing parent folders are made.
  if (external_ && !is_folder_following_links(destination_.parent_path())) {
    return err(BackupError::of(Kind::DestinationUnavailable));
  }
  auto made = external_ ? make_private_folder(destination_) : make_private_folders(destination_);
  if (!made) return made;
  struct stat status {};
  // lstat does not follow links, so a destination that is a link, even to a folder, fails as not a
  // directory.
  if (::lstat(destination_.c_str(), &status) != 0) {
    return err(BackupError::io_code_of(errno, "read metadata of " + destination_.string()));
  }
  if (!S_ISDIR(status.st_mode)) return err(BackupError::io_message(std::string(kNotADirectory)));
  return ok();
}

BackupResult<std::optional<Snapshot>> BackupService::run_with_interval(bool only_if_due,
                                                                       std::uint64_t interval_seconds) const {
  if (auto prepared = prepare_destination(); !prepared) return err(prepared.error());
  const std::filesystem::path lock_path = destination_ / std::string(kLockName);
  Descriptor lock(::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (lock.get() < 0) return err(BackupError::io_code_of(errno, "open " + lock_path.string()));
  // A non-blocking exclusive flock: a second run on the same destination fails at once as Busy.
  // `lock` holds the lock until run_locked returns.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return err(BackupError::of(Kind::Busy));
    return err(BackupError::io_code_of(errno, "lock " + lock_path.string()));
  }
  return run_locked(only_if_due, interval_seconds);
}

BackupResult<std::optional<Snapshot>> BackupService::run_locked(bool only_if_due,
                                                                std::uint64_t interval_seconds) const {
  auto read = status();
  if (!read) return err(read.error());
  Status status = std::move(read).value();
  auto now = unix_seconds(clock_);
  if (!now) return err(now.error());
  // In the if-due mode, a backup that is not due returns no snapshot and writes no status.
  if (only_if_due && not_due(destination_, status, now.value(), interval_seconds)) return ok(std::optional<Snapshot>());
  // The attempt time is recorded in the status only when a status is written below.
  status.last_attempt = now.value();
  auto created = create(app_data_, destination_, now.value(), previous_backup(destination_, status), options_);
  if (!created) {
    // An empty workspace in the if-due mode is not a failure, and the status file is left
    // untouched.
    if (only_if_due && created.error().kind == Kind::Empty) return ok(std::optional<Snapshot>());
    status.error = created.error().display_text();
    if (auto written = write_status(destination_, status); !written) return err(written.error());
    return err(created.error());
  }
  // The new folder is passed as `keep`, so rotation can never remove it.
  auto rotated = rotate(destination_, created.value().folder);
  status.last_success = created.value();
  // A failed rotation does not fail the run. The backup stands, and the status records the error
  // after the "Backup saved" prefix.
  status.error = rotated ? std::nullopt : std::optional<std::string>(std::string(kRotationFailedPrefix) + rotated.error().display_text());
  if (auto written = write_status(destination_, status); !written) return err(written.error());
  return ok(std::optional<Snapshot>(created.value()));
}

}  // namespace mivora::backup
