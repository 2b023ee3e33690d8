/*
 * Restores a scanned archive either into the open workspace or as a separate recovered copy, and
 * keeps the scan between the preview step and the user's choice. prepare_import scans the chosen
 * file, gives it a random id and places it in an ImportSlot, which holds at most one pending scan.
 * finish_import takes the scan by id, installs its originals into the workspace media store or
 * builds a new folder beside it, and puts the scan back when it was not consumed. A copy is first
 * built in a temporary folder, synced, then moved to a uniquely named folder under the
 * destination.
 */
#include "archive/archive_import.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <mivora/json.h>

#include "platform/files.h"
#include "archive/recovered_copy.h"
#include "store/storage.h"

namespace mivora::archive {

namespace {

namespace files = platform::files;
using Kind = ArchiveError::Kind;

// Only the user may read what a restored workspace holds.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

constexpr std::size_t kUuidBytes = 16;
constexpr std::size_t kUuidVersionByte = 6;
constexpr std::size_t kUuidVariantByte = 8;
constexpr unsigned char kUuidVersion4 = 0x40;
constexpr unsigned char kUuidVersionMask = 0x0f;
constexpr unsigned char kUuidVariantRfc4122 = 0x80;
constexpr unsigned char kUuidVariantMask = 0x3f;
// Byte positions before which the text form puts a hyphen (8-4-4-4-12 digits).
constexpr std::array<std::size_t, 4> kUuidHyphensBefore = {4, 6, 8, 10};

// A version-4 UUID in its hyphenated lower-case form; none when the system
// has no random bytes to give.
std::optional<std::string> new_uuid() {
  std::array<unsigned char, kUuidBytes> bytes{};
  // RAND_bytes returns 1 only on success; any other result gives no id rather than a weaker one.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  // Sets the top nibble of byte 6 to 4 (version 4) and the top two bits of byte 8 to 10 (RFC 4122
  // variant).
  bytes[kUuidVersionByte] = (bytes[kUuidVersionByte] & kUuidVersionMask) | kUuidVersion4;
  bytes[kUuidVariantByte] = (bytes[kUuidVariantByte] & kUuidVariantMask) | kUuidVariantRfc4122;
  std::string text;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    for (const std::size_t hyphen : kUuidHyphensBefore) {
      if (hyphen == index) text += '-';
    }
    std::array<char, 3> hex{};
    // The three-char buffer holds two hex digits and the terminator, giving 32 digits, with
    // hyphens before bytes 4, 6, 8 and 10.
    std::snprintf(hex.data(), hex.size(), "%02x", bytes[index]);
    text += hex.data();
  }
  return text;
}

std::string io_text(const files::IoError& error) { return ArchiveError::from_io(error).display_text(); }

files::IoError system_error(std::string_view doing) { return files::IoError::system(errno, doing); }

files::IoResult<void> sync_file(const std::filesystem::path& path) {
  auto file = files::File::open_read_nofollow(path);
  if (!file) return err(file.error());
  return file.value().sync();
}

// The braces end the store's lifetime before the database file has its mode changed and is synced.
Result<void, std::string> save_document(const std::filesystem::path& folder, const json::Value& document) {
  const std::filesystem::path database = folder / kCopyDatabaseName;
  {
    auto store = Store::open(database.string());
    if (!store) return err(store.error().display_text());
    auto saved = store.value()->save_document(0, document, SaveKind::Local);
    if (!saved) return err(saved.error().display_text());
  }
  if (::chmod(database.c_str(), kPrivateFileMode) != 0) return err(io_text(system_error("protect the database")));
  if (auto synced = sync_file(database); !synced) return err(io_text(synced.error()));
  return ok();
}

Result<void, std::string> publish_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto moved = files::move_no_replace(from, to);
  if (moved) return ok();
  // Either code means something already sits at the target name; both map to the fixed
  // destination-exists text.
  if (moved.error().code == EEXIST || moved.error().code == ENOTEMPTY) {
    return err(std::string(kDestinationExistsText));
  }
  return err(io_text(moved.error()));
}

// Originals are installed with large ones allowed, since the copy is a local workspace. Each
// folder is synced after its contents are written, and the outer folder is synced after the
// marker.
Result<void, std::string> build_copy(ScannedArchive& scanned, const std::filesystem::path& folder) {
  const std::filesystem::path media_folder = folder / media_library::kFolderName;
  // The folder is created fresh inside the new work folder, so an existing one fails the build.
  if (::mkdir(media_folder.c_str(), kPrivateFolderMode) != 0) {
    return err(io_text(system_error("create folder " + media_folder.string())));
  }
  const MediaStore media(media_folder);
  if (auto installed = install(scanned, media, true); !installed) return err(installed.error().display_text());
  if (auto saved = save_document(folder, scanned.document); !saved) return saved;
  if (auto synced = files::sync_folder(media_folder); !synced) return err(io_text(synced.error()));
  if (auto marked = recovered_copy::write_marker(folder); !marked) return marked;
  if (auto synced = files::sync_folder(folder); !synced) return err(io_text(synced.error()));
  return ok();
}

json::Value preview_of(const std::string& id, const ScannedArchive& scanned) {
  json::Value preview = json::Value::object();
  preview["id"] = id;
  preview["document"] = scanned.document;
  preview["project_root"] = scanned.project_root ? json::Value(*scanned.project_root) : json::Value(nullptr);
  return preview;
}

std::string restored_message(const std::filesystem::path& copy, const Result<void, std::string>& launched) {
  std::string message = "Workspace restored to " + copy.string() + ".";
  if (!launched) message += " Open it from File → Open Recovered Workspace. " + launched.error();
  return message;
}

Result<json::Value, std::string> restore_separately(ScannedArchive& scanned, const FinishServices& services,
                                                    bool& put_back) {
  std::optional<std::filesystem::path> folder = services.choose_folder(kFolderDialogTitle);
  if (!folder) return ok(json::Value(nullptr));
  auto restored = restore_archive_copy(scanned, *folder);
  if (!restored) return err(restored.error());
  put_back = false;
  // A failed launch does not fail the restore; its text is added to the message, and the archive
  // is still consumed.
  return ok(json::Value(restored_message(restored.value(), services.launch_copy(restored.value()))));
}

Result<json::Value, std::string> install_copy(ScannedArchive& scanned, const FinishServices& services,
                                              bool& put_back) {
  // Originals over the shared limit may be installed only when the workspace store is not bound to
  // a sync server.
  auto bound = services.store->is_sync_bound();
  if (!bound) return err(bound.error().display_text());
  if (auto installed = install(scanned, *services.media, !bound.value()); !installed) {
    return err(installed.error().display_text());
  }
  put_back = false;
  return ok(json::Value(""));
}

}  // namespace

ArchiveResult<void> install(ScannedArchive& scanned, const MediaStore& media, bool allow_large) {
  if (!allow_large && scanned.largest_original > kMaxSharedOriginalBytes) {
    return err(ArchiveError::of(Kind::LocalOnlyMedia));
  }
  for (const std::string& hash : scanned.originals) {
    auto entry = checked_entry(scanned.zip, std::string(kBlobPrefix) + hash);
    if (!entry) return err(entry.error());
    auto stored = media.put_reader(entry.value(), entry.value().declared_size(), hash);
    if (!stored) return err(ArchiveError::from_media(stored.error()));
  }
  return ok();
}

Result<std::filesystem::path, std::string> restore_archive_copy(ScannedArchive& scanned,
                                                                const std::filesystem::path& destination) {
  // What a killed restore left here is of no use to anyone, and no other
  // restore holds it.
  files::remove_abandoned_folders(destination, kRestoreTemporaryPrefix);
  // The copy is built under a temporary name, so a failed build leaves no folder carrying the
  // copy's name prefix.
  auto temporary = files::WorkFolder::create(destination, kRestoreTemporaryPrefix);
  if (!temporary) return err(io_text(temporary.error()));
  if (auto built = build_copy(scanned, temporary.value().path()); !built) return err(built.error());
  std::optional<std::string> uuid = new_uuid();
  if (!uuid) return err(io_text(files::IoError::system(EIO, "draw a name for the copy")));
  const std::filesystem::path copy = destination / (std::string(kCopyNamePrefix) + *uuid);
  if (auto published = publish_folder(temporary.value().path(), copy); !published) return err(published.error());
  // keep() comes only after the move succeeded; on every earlier return the work folder is not
  // kept.
  temporary.value().keep();
  // Syncing the destination makes the renamed copy's entry in that folder durable.
  if (auto synced = files::sync_folder(destination); !synced) return err(io_text(synced.error()));
  return ok(copy);
}

void ImportSlot::replace(std::string id, ScannedArchive scanned) {
  // Declared before the lock, so the replaced scan is destroyed only after the mutex is released.
  std::optional<std::pair<std::string, ScannedArchive>> dropped;
  std::lock_guard lock(mutex_);
  dropped = std::exchange(pending_, std::make_pair(std::move(id), std::move(scanned)));
}

std::optional<ScannedArchive> ImportSlot::take(std::string_view id) {
  std::lock_guard lock(mutex_);
  if (!pending_ || pending_->first != id) return std::nullopt;
  ScannedArchive scanned = std::move(pending_->second);
  pending_.reset();
  return scanned;
}

void ImportSlot::put_back(std::string id, ScannedArchive scanned) {
  std::lock_guard lock(mutex_);
  // A newer scan placed by replace in the meantime wins; the returned one is then dropped.
  if (!pending_) pending_.emplace(std::move(id), std::move(scanned));
}

void ImportSlot::cancel(std::string_view id) {
  std::optional<std::pair<std::string, ScannedArchive>> dropped;
  std::lock_guard lock(mutex_);
  // Only the matching pending scan is removed; a stale id leaves the slot as it is.
  if (pending_ && pending_->first == id) dropped = std::exchange(pending_, std::nullopt);
}

std::optional<std::string> ImportSlot::pending_id() const {
  std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  return pending_->first;
}

Result<json::Value, std::string> prepare_import(const ChooseArchiveFile& choose, ImportSlot& slot) {
  auto chosen = choose();
  if (!chosen) return err(chosen.error());
  // No file chosen gives null rather than an error.
  if (!chosen.value()) return ok(json::Value(nullptr));
  // Preparing cannot be cancelled, so the scan gets a flag that is never set.
  const std::atomic<bool> never_cancelled{false};
  auto scanned = scan_with_cancellation(*chosen.value(), true, never_cancelled);
  if (!scanned) return err(scanned.error().display_text());
  std::optional<std::string> id = new_uuid();
  if (!id) return err(io_text(files::IoError::system(EIO, "draw an id for the import")));
  json::Value preview = preview_of(*id, scanned.value());
  slot.replace(std::move(*id), std::move(scanned).value());
  return ok(std::move(preview));
}

Result<json::Value, std::string> finish_import(ImportSlot& slot, std::string_view id, bool isolated,
                                               const FinishServices& services) {
  std::optional<ScannedArchive> scanned = slot.take(id);
  if (!scanned) return err(std::string(kNotPendingText));
  // The helpers clear the flag only once the archive is consumed, so a dismissed folder dialog or
  // any failure leaves the scan pending for another try.
  bool put_back = true;
  Result<json::Value, std::string> result = isolated ? restore_separately(*scanned, services, put_back)
                                                     : install_copy(*scanned, services, put_back);
  if (put_back) slot.put_back(std::string(id), std::move(*scanned));
  return result;
}

}  // namespace mivora::archive
