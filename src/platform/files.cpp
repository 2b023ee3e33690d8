#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace mivora::platform::files {

namespace {

constexpr std::string_view kTemporaryTemplate = ".tmpXXXXXX";
constexpr std::string_view kTemporaryPrefix = ".tmp";
constexpr std::string_view kRandomSuffixTemplate = "XXXXXX";
// A sweep can take a new name between its creation and its lock only by
// removing it, which takes a rare coincidence; a few fresh names suffice.
constexpr int kTemporaryCreateAttempts = 8;
constexpr std::uint64_t kWritebackStartBytes = 8 * 1'048'576;
// A new file takes its bytes in writes of at most this many. A larger write
// has the kernel back it with larger page-cache pages, which on a machine
// whose memory is fragmented it must first gather by compacting; measured
// on 512 MiB, copying in 1 MiB writes cost several times the CPU of 64 KiB
// ones, and `cp`, which the kernel copies in 64 KiB pieces, paid the latter.
constexpr std::size_t kTemporaryWriteBytes = 65'536;

thread_local FailureHook tFailureHook;

// The errno a test asked this step to fail with, or 0.
int injected_failure(Step step) { return tFailureHook ? tFailureHook(step) : 0; }

// Runs `call` unless a test made `step` fail, retrying on interruption; the
// call's result, -1 with errno set on failure.
template <typename Call>
auto run_step(Step step, Call call) -> decltype(call()) {
  if (int code = injected_failure(step); code != 0) {
    errno = code;
    return -1;
  }
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

IoError last_error(std::string_view doing) { return IoError::system(errno, doing); }

int lock_file(int descriptor, int operation) {
  int locked;
  do {
    locked = ::flock(descriptor, operation);
  } while (locked == -1 && errno == EINTR);
  return locked;
}

// Whether `path` still names the open file `descriptor`.
bool names_file(const std::filesystem::path& path, int descriptor) {
  struct stat named {};
  struct stat held {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(descriptor, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// The names mkostemp and mkdtemp give: `prefix` and six letters or digits.
bool has_random_suffix(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomSuffixTemplate.size() || !name.starts_with(prefix)) return false;
  for (char letter : name.substr(prefix.size())) {
    const bool alphanumeric = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z') ||
                              (letter >= '0' && letter <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

// Whether the file holds nothing yet or begins with `signature`.
bool empty_or_begins_with(int descriptor, std::string_view signature) {
  if (signature.empty()) return true;
  std::string leading(signature.size(), '\0');
  ssize_t count;
  do {
    count = ::pread(descriptor, leading.data(), leading.size(), 0);
  } while (count == -1 && errno == EINTR);
  return count == 0 || (count == static_cast<ssize_t>(signature.size()) && leading == signature);
}

// Removes a temporary file once its lock shows that no writer holds it. The
// lock is held until the name is gone, so a writer that created the name a
// moment ago finds it gone once it gets the lock, and takes another.
void remove_if_abandoned(const std::filesystem::path& path, std::string_view signature) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor == -1) return;
  struct stat held {};
  const bool regular = ::fstat(descriptor, &held) == 0 && S_ISREG(held.st_mode);
  if (regular && lock_file(descriptor, LOCK_EX | LOCK_NB) == 0 && names_file(path, descriptor) &&
      empty_or_begins_with(descriptor, signature)) {
    ::unlink(path.c_str());
  }
  ::close(descriptor);
}

// The same for a working folder, removed with its content.
void remove_folder_if_abandoned(const std::filesystem::path& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor == -1) return;
  if (lock_file(descriptor, LOCK_EX | LOCK_NB) == 0 && names_file(path, descriptor)) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ::close(descriptor);
}

}  // namespace

IoError IoError::system(int code, std::string_view doing) {
  return {Kind::System, code, std::string(doing) + ": " + std::strerror(code)};
}

IoError IoError::invalid_data(std::string message) {
  return {Kind::InvalidData, 0, std::move(message)};
}

IoError IoError::unexpected_end(std::string message) {
  return {Kind::UnexpectedEnd, 0, std::move(message)};
}

ScopedFailureHook::ScopedFailureHook(FailureHook hook) : previous_(std::move(tFailureHook)) {
  tFailureHook = std::move(hook);
}

ScopedFailureHook::~ScopedFailureHook() { tFailureHook = std::move(previous_); }

IoResult<std::size_t> read_up_to(Reader& reader, std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto count = reader.read(buffer.subspan(filled));
    if (!count) return err(count.error());
    if (count.value() == 0) break;
    filled += count.value();
  }
  return ok(filled);
}

IoResult<void> read_exact(Reader& reader, std::span<std::uint8_t> buffer) {
  auto filled = read_up_to(reader, buffer);
  if (!filled) return err(filled.error());
  if (filled.value() < buffer.size()) return err(IoError::unexpected_end("failed to fill whole buffer"));
  return ok();
}

IoResult<File> File::open_read_nofollow(const std::filesystem::path& path) {
  int descriptor = run_step(Step::Open, [&] {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (descriptor == -1) return err(last_error("open " + path.string()));
  return ok(File(descriptor));
}

IoResult<File> File::create_new(const std::filesystem::path& path, mode_t mode) {
  int descriptor = run_step(Step::Create, [&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  });
  if (descriptor == -1) return err(last_error("create " + path.string()));
  return ok(File(descriptor));
}

IoResult<File> File::open_read_write(const std::filesystem::path& path) {
  int descriptor = run_step(Step::Open, [&] {
    return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (descriptor == -1) return err(last_error("open " + path.string()));
  return ok(File(descriptor));
}

File::File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (descriptor_ != -1) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

File::~File() {
  if (descriptor_ != -1) ::close(descriptor_);
}

IoResult<struct stat> File::metadata() const {
  struct stat status {};
  if (run_step(Step::Metadata, [&] { return ::fstat(descriptor_, &status); }) == -1) {
    return err(last_error("read file metadata"));
  }
  return ok(status);
}

IoResult<std::size_t> File::read(std::span<std::uint8_t> buffer) {
  ssize_t count = run_step(Step::Read, [&] { return ::read(descriptor_, buffer.data(), buffer.size()); });
  if (count == -1) return err(last_error("read"));
  return ok(static_cast<std::size_t>(count));
}

IoResult<std::size_t> File::read_at(std::span<std::uint8_t> buffer, std::uint64_t offset) const {
  ssize_t count = run_step(Step::Read, [&] {
    return ::pread(descriptor_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  });
  if (count == -1) return err(last_error("read"));
  return ok(static_cast<std::size_t>(count));
}

IoResult<void> File::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t count = run_step(Step::Write, [&] { return ::write(descriptor_, bytes.data(), bytes.size()); });
    if (count == -1) return err(last_error("write"));
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return ok();
}

IoResult<void> File::seek(std::uint64_t offset) {
  off_t position = run_step(Step::Seek, [&] {
    return ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET);
  });
  if (position == -1) return err(last_error("seek"));
  return ok();
}

IoResult<void> File::set_length(std::uint64_t length) {
  if (run_step(Step::Write, [&] { return ::ftruncate(descriptor_, static_cast<off_t>(length)); }) == -1) {
    return err(last_error("set file length"));
  }
  return ok();
}

IoResult<void> File::sync() {
  if (run_step(Step::SyncFile, [&] { return ::fsync(descriptor_); }) == -1) {
    return err(last_error("flush file"));
  }
  return ok();
}

// The lock is taken before the file is written; a sweep that got to the
// new name first has removed it, and another name is tried. A file system
// without locks leaves the file unlocked: the sweep cannot lock it either,
// so it stays.
IoResult<TempFile> TempFile::create(const std::filesystem::path& folder) {
  const std::string name_template = (folder / kTemporaryTemplate).string();
  for (int attempt = 0; attempt < kTemporaryCreateAttempts; ++attempt) {
    std::vector<char> writable(name_template.begin(), name_template.end());
    writable.push_back('\0');
    int descriptor = run_step(Step::Create, [&] { return ::mkostemp(writable.data(), O_CLOEXEC); });
    if (descriptor == -1) return err(last_error("create a temporary file in " + folder.string()));
    File file(descriptor);
    std::filesystem::path path(writable.data());
    (void)lock_file(descriptor, LOCK_EX);
    if (names_file(path, descriptor)) return ok(TempFile(folder, std::move(path), std::move(file)));
  }
  return err(IoError::system(EEXIST, "create a temporary file in " + folder.string()));
}

TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      temporary_(std::exchange(other.temporary_, false)),
      written_bytes_(other.written_bytes_),
      writeback_started_bytes_(other.writeback_started_bytes_) {}

TempFile::~TempFile() { remove_temporary(); }

IoResult<void> TempFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::span<const std::uint8_t> piece = bytes.first(std::min(bytes.size(), kTemporaryWriteBytes));
    if (auto written = file_.write(piece); !written) return written;
    written_bytes_ += piece.size();
    bytes = bytes.subspan(piece.size());
  }
  start_writeback();
  return ok();
}

IoResult<std::size_t> TempFile::append_from(File& source, std::size_t most) {
  ssize_t count = run_step(Step::Write, [&] {
    return ::copy_file_range(source.descriptor_, nullptr, file_.descriptor_, nullptr, most, 0);
  });
  if (count == -1) return err(last_error("copy"));
  written_bytes_ += static_cast<std::uint64_t>(count);
  start_writeback();
  return ok(static_cast<std::size_t>(count));
}

// Starting writeback is advice: whatever it cannot do, the flush before
// persisting does and reports.
void TempFile::start_writeback() {
  if (written_bytes_ - writeback_started_bytes_ < kWritebackStartBytes) return;
  ::sync_file_range(file_.descriptor_, static_cast<off_t>(writeback_started_bytes_),
                    static_cast<off_t>(written_bytes_ - writeback_started_bytes_), SYNC_FILE_RANGE_WRITE);
  writeback_started_bytes_ = written_bytes_;
}

// Best effort: a name that cannot be removed is a leftover, not a failure of
// the write that already reported its own.
void TempFile::remove_temporary() {
  if (!temporary_) return;
  temporary_ = false;
  ::unlink(path_.c_str());
}

IoResult<Placement> TempFile::persist_new(std::string_view name) {
  std::filesystem::path target = folder_ / std::string(name);
  int moved = run_step(Step::Rename, [&] {
    return ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  });
  if (moved == -1) {
    if (errno == EEXIST) return ok(Placement::NameTaken);
    return err(last_error("move into place as " + target.string()));
  }
  temporary_ = false;
  if (auto synced = sync_folder(folder_); !synced) return err(synced.error());
  return ok(Placement::Moved);
}

IoResult<void> TempFile::persist_replacing(const std::filesystem::path& target) {
  int moved = run_step(Step::Rename, [&] { return ::rename(path_.c_str(), target.c_str()); });
  if (moved == -1) return err(last_error("move into place as " + target.string()));
  temporary_ = false;
  return sync_folder(folder_);
}

void remove_abandoned_temporaries(const std::filesystem::path& folder, std::string_view signature) {
  std::error_code error;
  for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
       entries.increment(error)) {
    if (has_random_suffix(entries->path().filename().native(), kTemporaryPrefix)) {
      remove_if_abandoned(entries->path(), signature);
    }
  }
}

// The lock is taken before the folder is filled; a sweep that got to the new
// name first has removed it, and another name is tried. A file system
// without locks leaves the folder unlocked: the sweep cannot lock it either,
// so it stays.
IoResult<WorkFolder> WorkFolder::create(const std::filesystem::path& parent, std::string_view prefix) {
  const std::string name_template = (parent / (std::string(prefix) + std::string(kRandomSuffixTemplate))).string();
  for (int attempt = 0; attempt < kTemporaryCreateAttempts; ++attempt) {
    std::vector<char> writable(name_template.begin(), name_template.end());
    writable.push_back('\0');
    if (!::mkdtemp(writable.data())) return err(last_error("create a folder in " + parent.string()));
    std::filesystem::path path(writable.data());
    int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor == -1) {
      if (errno == ENOENT) continue;
      return err(last_error("open folder " + path.string()));
    }
    (void)lock_file(descriptor, LOCK_EX);
    if (names_file(path, descriptor)) return ok(WorkFolder(std::move(path), descriptor));
    ::close(descriptor);
  }
  return err(IoError::system(EEXIST, "create a folder in " + parent.string()));
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)) {
  other.path_.clear();
}

// Removed before the lock is let go, so no sweep meets a half-removed folder
// as abandoned while this process still removes it.
WorkFolder::~WorkFolder() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  if (descriptor_ != -1) ::close(descriptor_);
}

void remove_abandoned_folders(const std::filesystem::path& parent, std::string_view prefix) {
  std::error_code error;
  for (std::filesystem::directory_iterator entries(parent, error), end; !error && entries != end;
       entries.increment(error)) {
    if (has_random_suffix(entries->path().filename().native(), prefix)) remove_folder_if_abandoned(entries->path());
  }
}

IoResult<void> sync_folder(const std::filesystem::path& folder) {
  int descriptor = run_step(Step::OpenFolder, [&] {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (descriptor == -1) return err(last_error("open folder " + folder.string()));
  int synced = run_step(Step::SyncFolder, [&] { return ::fsync(descriptor); });
  int sync_error = errno;
  ::close(descriptor);
  if (synced == -1) return err(IoError::system(sync_error, "flush folder " + folder.string()));
  return ok();
}

IoResult<void> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok();
  return err(last_error("move into place as " + to.string()));
}

}  // namespace mivora::platform::files
