// Moves the workspace database's write-ahead log back into the database file
// on a thread and connection of its own, so that a save commits without
// waiting for it. The store's connection checkpoints nothing by itself; each
// save that wrote asks for one here.
//
// A checkpoint changes no content: one that fails or never runs loses
// nothing, the log only stays longer until the next one (or until SQLite
// checkpoints as the last connection to the file closes).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace mivora::storage {

class Checkpointer {
 public:
  // `database_path` as the store opened it (a path or a "file:" URI).
  explicit Checkpointer(std::string database_path);
  // Lets a running checkpoint finish, then stops.
  ~Checkpointer();

  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Asks for a checkpoint of everything committed so far; returns at once.
  void request();
  // Returns once every checkpoint asked for before the call has run.
  void wait_until_done();

 private:
  void run();

  const std::string database_path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t requested_ = 0;  // guarded by mutex_
  std::uint64_t done_ = 0;       // guarded by mutex_
  bool stopping_ = false;        // guarded by mutex_
  std::thread thread_;
};

}  // namespace mivora::storage
