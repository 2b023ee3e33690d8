#include "store/storage_checkpoint.h"

#include <optional>
#include <utility>

#include "platform/sqlite.h"
#include "store/storage_schema.h"

namespace mivora::storage {

namespace {

namespace sqlite = platform::sqlite;

// PASSIVE never waits for the store's writer or for readers: it copies what
// it can now, and the next request copies the rest.
constexpr const char* kCheckpointSql = "PRAGMA wal_checkpoint(PASSIVE)";

std::optional<sqlite::Connection> open_for_checkpoints(const std::string& path) {
  auto connection = sqlite::Connection::open(path);
  if (!connection) return std::nullopt;
  // The log is cut back by whichever connection restarts it.
  if (!connection.value().execute("PRAGMA journal_size_limit = " +
                                  std::to_string(kJournalSizeLimitBytes))) {
    return std::nullopt;
  }
  return std::move(connection).value();
}

}  // namespace

Checkpointer::Checkpointer(std::string database_path)
    : database_path_(std::move(database_path)), thread_([this] { run(); }) {}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Checkpointer::request() {
  {
    std::lock_guard lock(mutex_);
    ++requested_;
  }
  changed_.notify_all();
}

void Checkpointer::wait_until_done() {
  std::unique_lock lock(mutex_);
  const std::uint64_t awaited = requested_;
  changed_.wait(lock, [&] { return done_ >= awaited || stopping_; });
}

void Checkpointer::run() {
  std::optional<sqlite::Connection> connection;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || done_ < requested_; });
    if (stopping_) return;
    const std::uint64_t taken = requested_;
    lock.unlock();
    if (!connection) connection = open_for_checkpoints(database_path_);
    // A failed checkpoint loses nothing (see the header); the next save asks again.
    if (connection && !connection->execute(kCheckpointSql)) connection.reset();
    lock.lock();
    done_ = taken;
    changed_.notify_all();
  }
}

}  // namespace mivora::storage
