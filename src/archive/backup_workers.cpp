#include "archive/backup_workers.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mivora::backup {

namespace {

class FirstFailure {
 public:
  void record(std::size_t index, BackupError error) {
    std::lock_guard lock(mutex_);
    if (!index_ || index < *index_) {
      index_ = index;
      error_ = std::move(error);
    }
    failed_.store(true, std::memory_order_relaxed);
  }
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // Read once every worker has ended.
  BackupResult<void> result() const {
    if (!index_) return ok();
    return err(error_);
  }

 private:
  std::mutex mutex_;
  std::optional<std::size_t> index_;  // guarded by mutex_
  BackupError error_;                 // guarded by mutex_
  std::atomic<bool> failed_ = false;
};

}  // namespace

BackupResult<void> for_each_index(std::size_t count, std::size_t workers, const IndexedTask& task) {
  std::atomic<std::size_t> next = 0;
  FirstFailure failure;
  // An index handed out runs to its end even after another failed, so every
  // index below a failing one has run and the lowest failure is the first.
  auto work = [&] {
    while (!failure.failed()) {
      const std::size_t index = next.fetch_add(1);
      if (index >= count) return;
      if (auto done = task(index); !done) failure.record(index, done.error());
    }
  };
  const std::size_t helpers = std::min(workers, count) > 1 ? std::min(workers, count) - 1 : 0;
  std::vector<std::jthread> threads;
  threads.reserve(helpers);
  for (std::size_t started = 0; started < helpers; ++started) threads.emplace_back(work);
  work();
  threads.clear();
  return failure.result();
}

}  // namespace mivora::backup
