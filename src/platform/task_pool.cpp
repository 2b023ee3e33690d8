#include "platform/task_pool.h"

#include <cassert>
#include <exception>
#include <system_error>
#include <utility>

namespace mivora::platform {
namespace {

constexpr const char* kUnknownFaultText = "task failed with an exception of unknown type";

}  // namespace

TaskPool::TaskPool(FaultReporter report_fault, TaskPoolLimits limits)
    : report_fault_(std::move(report_fault)), limits_(limits) {
  assert(limits_.max_workers > 0);
}

TaskPool::~TaskPool() {
  {
    std::unique_lock lock(mutex_);
    shutting_down_ = true;
    task_queued_.notify_all();
    last_worker_exited_.wait(lock, [this] { return live_workers_.empty(); });
  }
  join_exited_workers();
}

void TaskPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (shutting_down_) return;
    queued_tasks_.push_back(std::move(task));
    // Each queued task needs an idle worker of its own, or a new one.
    const bool needs_worker = idle_workers_ < queued_tasks_.size();
    if (needs_worker && live_workers_.size() < limits_.max_workers) {
      start_worker();
    } else {
      task_queued_.notify_one();
    }
  }
  join_exited_workers();
}

// Called with mutex_ held, so the new worker cannot touch its list entry
// before the thread object is stored there. If the system refuses a thread,
// the task stays queued for the next worker that frees up or starts.
void TaskPool::start_worker() {
  const auto self = live_workers_.emplace(live_workers_.end());
  ++idle_workers_;
  try {
    *self = std::thread(&TaskPool::run_worker, this, self);
  } catch (const std::system_error&) {
    --idle_workers_;
    live_workers_.erase(self);
  }
}

void TaskPool::run_worker(Workers::iterator self) {
  std::unique_lock lock(mutex_);
  Task task;
  while (wait_for_task(lock, task)) {
    lock.unlock();
    run_guarded(task);
    // Release what the task holds now, not when the next one replaces it.
    task = nullptr;
    lock.lock();
    ++idle_workers_;
  }
  exited_workers_.splice(exited_workers_.end(), live_workers_, self);
  if (live_workers_.empty()) last_worker_exited_.notify_all();
}

// Called while the worker counts as idle; returns with it no longer counted.
// False when the worker should exit: idle for the keep-alive, or shutting
// down with nothing left in the queue.
bool TaskPool::wait_for_task(std::unique_lock<std::mutex>& lock, Task& task) {
  task_queued_.wait_for(lock, limits_.keep_alive,
                        [this] { return !queued_tasks_.empty() || shutting_down_; });
  --idle_workers_;
  if (queued_tasks_.empty()) return false;
  task = std::move(queued_tasks_.front());
  queued_tasks_.pop_front();
  return true;
}

void TaskPool::run_guarded(Task& task) noexcept {
  std::string fault;
  try {
    task();
    return;
  } catch (const std::exception& error) {
    fault = error.what();
  } catch (...) {
    fault = kUnknownFaultText;
  }
  if (report_fault_) report_fault_(std::move(fault));
}

void TaskPool::join_exited_workers() {
  Workers exited;
  {
    std::lock_guard lock(mutex_);
    exited.swap(exited_workers_);
  }
  for (auto& worker : exited) worker.join();
}

}  // namespace mivora::platform
