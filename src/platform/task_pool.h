// TaskPool: the threads that run blocking work for the native program, such
// as commands that wait minutes on a native dialog or on the disk.
//
// Contract:
//   - Never starves: a task submitted while no worker is idle gets a new
//     worker at once, up to TaskPoolLimits::max_workers; only beyond that
//     cap (or if the system refuses a new thread) do tasks wait in a queue,
//     taken in submission order as workers free up.
//   - A worker idle for TaskPoolLimits::keep_alive exits, so an idle pool
//     holds no threads.
//   - A task that throws does not end its worker or the process: the pool
//     catches the exception and, if a fault reporter was given, passes it the
//     exception's text (what() of a std::exception, a fixed text otherwise).
//     The reporter runs on the worker thread and must not throw.
//   - submit() may be called from any thread, including from inside a task,
//     until the destructor starts; after that only running tasks may call it.
//   - The destructor lets every accepted task run to completion, queued ones
//     included, then joins all workers. A task submitted once destruction has
//     begun is dropped without running: its function object is destroyed
//     inside submit(). The destructor must not run on one of the pool's own
//     workers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace mivora::platform {

inline constexpr std::size_t kTaskPoolMaxWorkers = 256;
inline constexpr std::chrono::milliseconds kTaskPoolKeepAliveMs{10'000};

struct TaskPoolLimits {
  std::size_t max_workers = kTaskPoolMaxWorkers;  // at least 1
  std::chrono::milliseconds keep_alive = kTaskPoolKeepAliveMs;
};

class TaskPool {
 public:
  using Task = std::function<void()>;
  using FaultReporter = std::function<void(std::string)>;

  explicit TaskPool(FaultReporter report_fault = {}, TaskPoolLimits limits = {});
  ~TaskPool();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(Task task);

 private:
  using Workers = std::list<std::thread>;

  void start_worker();
  void run_worker(Workers::iterator self);
  bool wait_for_task(std::unique_lock<std::mutex>& lock, Task& task);
  void run_guarded(Task& task) noexcept;
  void join_exited_workers();

  const FaultReporter report_fault_;
  const TaskPoolLimits limits_;

  std::mutex mutex_;
  std::condition_variable task_queued_;
  std::condition_variable last_worker_exited_;
  std::deque<Task> queued_tasks_;
  Workers live_workers_;
  Workers exited_workers_;  // finished, waiting to be joined
  std::size_t idle_workers_ = 0;  // not running a task, starting ones included
  bool shutting_down_ = false;
};

}  // namespace mivora::platform
