// Files the program keeps: every durable write goes through here, so that a
// crash or a failing disk leaves either the old state or the complete new
// file, never half of one.
//
// A new file is written under a hidden temporary name (".tmp" and six random
// characters) in its target folder, flushed to stable storage, moved into
// place in one atomic step, and then its folder is flushed so the new name
// survives a crash too. `persist_new` never replaces an existing entry (no
// fallback to a plain rename exists: a file system without RENAME_NOREPLACE
// fails the write); `persist_replacing` does, for copies the user asked to
// overwrite.
//
// Tests make any step fail through a failure hook (ScopedFailureHook), which
// is consulted on the calling thread before each system call listed in Step.
//
// Threads: a File or TempFile belongs to one thread at a time; the functions
// are safe to call from any number of threads at once. Nothing here throws.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <mivora/result.h>

namespace mivora::platform::files {

struct IoError {
  enum class Kind {
    System,         // the system refused a call; `code` holds its errno
    InvalidData,    // more bytes arrived than were declared
    UnexpectedEnd,  // the data ended before the declared length
  };

  Kind kind = Kind::System;
  int code = 0;
  // What was being done, then the system's text for `code`.
  std::string message;

  static IoError system(int code, std::string_view doing);
  static IoError invalid_data(std::string message);
  static IoError unexpected_end(std::string message);
};

template <typename T>
using IoResult = Result<T, IoError>;

// The system calls a test can make fail, in the order a durable write meets
// the writing ones.
enum class Step {
  Open,
  Metadata,
  Read,
  Seek,
  Create,
  Write,
  SyncFile,
  Rename,
  OpenFolder,
  SyncFolder,
};

// Returns 0 to let the step run, or the errno the step then fails with.
using FailureHook = std::function<int(Step)>;

// Installs `hook` for the calling thread until the guard ends; guards nest.
class ScopedFailureHook {
 public:
  explicit ScopedFailureHook(FailureHook hook);
  ~ScopedFailureHook();
  ScopedFailureHook(const ScopedFailureHook&) = delete;
  ScopedFailureHook& operator=(const ScopedFailureHook&) = delete;

 private:
  FailureHook previous_;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Up to buffer.size() bytes; 0 only at the end.
  virtual IoResult<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // All of `bytes` or a failure.
  virtual IoResult<void> write(std::span<const std::uint8_t> bytes) = 0;
};

// Reads until `buffer` is full or the reader ends; the count read.
IoResult<std::size_t> read_up_to(Reader& reader, std::span<std::uint8_t> buffer);
// Fills `buffer`; an earlier end is an UnexpectedEnd error.
IoResult<void> read_exact(Reader& reader, std::span<std::uint8_t> buffer);

// An open file descriptor, closed when the File ends.
class File final : public Reader, public Writer {
 public:
  // Read-only; refuses a symbolic link as the last component and does not
  // wait on a named pipe (which opens at once and is no regular file).
  static IoResult<File> open_read_nofollow(const std::filesystem::path& path);
  // Write-only, created with `mode` (before the process mask); any existing
  // entry of that name, a symbolic link too, is refused.
  static IoResult<File> create_new(const std::filesystem::path& path, mode_t mode);
  // Reading and writing an existing file, never through a symbolic link and
  // never creating one; like open_read_nofollow, it does not wait on a pipe.
  static IoResult<File> open_read_write(const std::filesystem::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  IoResult<struct stat> metadata() const;
  IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override;
  // Up to buffer.size() bytes from `offset`; 0 only at the end. It leaves the
  // position alone, so one other thread may read this way while the owner
  // writes.
  IoResult<std::size_t> read_at(std::span<std::uint8_t> buffer, std::uint64_t offset) const;
  IoResult<void> write(std::span<const std::uint8_t> bytes) override;
  IoResult<void> seek(std::uint64_t offset);
  // Cuts the file to `length` bytes, or extends it with zeros (Step::Write).
  IoResult<void> set_length(std::uint64_t length);
  IoResult<void> sync();

 private:
  friend class TempFile;
  explicit File(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
};

enum class Placement { Moved, NameTaken };

// A file being written under a temporary name. Ending it before it was moved
// into place removes the temporary name, so a failed write leaves nothing.
// While it lives it holds an exclusive lock on its file, which tells
// remove_abandoned_temporaries that a writer is still at work on it.
class TempFile final : public Writer {
 public:
  static IoResult<TempFile> create(const std::filesystem::path& folder);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) = delete;
  ~TempFile() override;
  TempFile(const TempFile&) = delete;

  File& file() { return file_; }
  const std::filesystem::path& path() const { return path_; }

  // Appends `bytes`. Every few MiB the kernel is asked to start writing the
  // new bytes back, so the flush before persisting finds little left to do
  // and a large file's writeback overlaps the work that produces it.
  IoResult<void> write(std::span<const std::uint8_t> bytes) override;
  // Appends up to `most` bytes from `source`'s position, which moves on,
  // copied by the kernel without passing through this process; the count
  // copied, 0 at the source's end. A pair of files the kernel cannot copy
  // between fails with EXDEV, EINVAL, EOPNOTSUPP or ENOSYS, having copied
  // nothing (Step::Write).
  IoResult<std::size_t> append_from(File& source, std::size_t most);
  // Flushes the content to stable storage; the caller does this before persisting.
  IoResult<void> sync() { return file_.sync(); }

  // Moves the file to `name` in its folder unless an entry of that name
  // exists (NameTaken, and the file stays temporary), then flushes the
  // folder. A failure of that flush leaves the file in place under `name`.
  IoResult<Placement> persist_new(std::string_view name);
  // Moves the file over `target`, which must be in the same folder,
  // replacing what is there, then flushes the folder.
  IoResult<void> persist_replacing(const std::filesystem::path& target);

 private:
  TempFile(std::filesystem::path folder, std::filesystem::path path, File file)
      : folder_(std::move(folder)), path_(std::move(path)), file_(std::move(file)) {}
  void remove_temporary();
  void start_writeback();

  std::filesystem::path folder_;
  std::filesystem::path path_;
  File file_;
  bool temporary_ = true;
  std::uint64_t written_bytes_ = 0;
  std::uint64_t writeback_started_bytes_ = 0;
};

// Flushes a folder's entries (new and renamed names) to stable storage.
IoResult<void> sync_folder(const std::filesystem::path& folder);

// Moves a finished folder (or file) to `to` in one rename that never replaces
// what is there: an existing destination fails with code EEXIST or ENOTEMPTY.
IoResult<void> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the temporary files in `folder` that no living TempFile holds:
// those a killed or crashed process left behind. A temporary of a write in
// progress, in this process or another, keeps its lock and is left alone.
// With a `signature`, only files that are empty or begin with it go: in a
// folder the user chose, other programs' files may carry such names too.
// Best effort: an entry that cannot be looked at or removed stays.
void remove_abandoned_temporaries(const std::filesystem::path& folder, std::string_view signature = {});

// A hidden working folder, `prefix` and six random letters or digits, made
// 0700 for an operation that publishes it under another name once it is
// complete. While it lives it holds an exclusive lock on itself, which tells
// remove_abandoned_folders that its owner is still at work. Ending it before
// it was kept removes it with everything in it, so a failed operation leaves
// nothing.
class WorkFolder final {
 public:
  static IoResult<WorkFolder> create(const std::filesystem::path& parent, std::string_view prefix);

  WorkFolder(WorkFolder&& other) noexcept;
  WorkFolder& operator=(WorkFolder&& other) = delete;
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder was published under another name; it is no longer removed.
  void keep() { path_.clear(); }

 private:
  WorkFolder(std::filesystem::path path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}

  std::filesystem::path path_;
  int descriptor_ = -1;
};

// Removes the folders in `parent` named `prefix` and six letters or digits
// that no living WorkFolder holds: what killed operations left behind. A
// symbolic link or a file of such a name stays. Best effort.
void remove_abandoned_folders(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace mivora::platform::files
