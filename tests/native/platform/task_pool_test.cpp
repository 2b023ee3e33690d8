#include "platform/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mivora::platform {
namespace {

// Only bounds how long a broken pool can hang a test; never a synchronisation.
constexpr std::chrono::seconds kFailSafeTimeout{30};

// A latch whose wait gives up after kFailSafeTimeout, so that a pool that
// starves fails the test instead of hanging it.
class Countdown {
 public:
  explicit Countdown(std::size_t count) : remaining_(count) {}

  void count_down() {
    std::lock_guard lock(mutex_);
    if (remaining_ > 0 && --remaining_ == 0) reached_zero_.notify_all();
  }

  bool wait() {
    std::unique_lock lock(mutex_);
    return reached_zero_.wait_for(lock, kFailSafeTimeout, [this] { return remaining_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_zero_;
  std::size_t remaining_;
};

// Collects what the pool reports, for tests of throwing tasks.
class FaultLog {
 public:
  TaskPool::FaultReporter reporter() {
    return [this](std::string fault) {
      std::lock_guard lock(mutex_);
      faults_.push_back(std::move(fault));
    };
  }

  std::vector<std::string> faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> faults_;
};

TEST(TaskPool, BlockedTasksNeverStarveTheNextOne) {
  constexpr std::size_t kBlockedTasks = 64;
  Countdown all_started(kBlockedTasks);
  Countdown release(1);
  Countdown all_finished(kBlockedTasks + 1);
  std::atomic<std::size_t> released_tasks{0};
  TaskPool pool;

  for (std::size_t index = 0; index < kBlockedTasks; ++index) {
    pool.submit([&] {
      all_started.count_down();
      if (release.wait()) ++released_tasks;
      all_finished.count_down();
    });
  }
  // All of them run at once, each holding its thread.
  ASSERT_TRUE(all_started.wait());

  pool.submit([&] {
    release.count_down();
    all_finished.count_down();
  });
  ASSERT_TRUE(all_finished.wait());
  EXPECT_EQ(released_tasks, kBlockedTasks);
}

TEST(TaskPool, OneIdleWorkerIsNotCountedForTwoTasks) {
  // Each round leaves a pool with one worker, usually idle by the time a
  // pair arrives that can only finish together; a pool that handed both
  // tasks to that one worker would leave the pair waiting on each other.
  constexpr int kRounds = 200;
  constexpr std::size_t kPairSize = 2;
  for (int round = 0; round < kRounds; ++round) {
    Countdown warm_up_ran(1);
    Countdown both_running(kPairSize);
    std::atomic<std::size_t> met_partner{0};
    {
      TaskPool pool;
      pool.submit([&] { warm_up_ran.count_down(); });
      ASSERT_TRUE(warm_up_ran.wait());
      for (std::size_t index = 0; index < kPairSize; ++index) {
        pool.submit([&] {
          both_running.count_down();
          if (both_running.wait()) ++met_partner;
        });
      }
    }
    ASSERT_EQ(met_partner, kPairSize) << "round " << round;
  }
}

TEST(TaskPool, BeyondTheWorkerCapTasksWaitTheirTurn) {
  constexpr std::size_t kMaxWorkers = 2;
  constexpr std::size_t kLaterTasks = 6;
  Countdown both_running(kMaxWorkers);
  Countdown all_finished(kMaxWorkers + kLaterTasks);
  std::atomic<std::size_t> running{0};
  std::atomic<std::size_t> peak_running{0};
  auto track = [&] {
    const std::size_t now_running = ++running;
    std::size_t peak = peak_running;
    while (now_running > peak && !peak_running.compare_exchange_weak(peak, now_running)) {
    }
  };
  TaskPool pool({}, TaskPoolLimits{.max_workers = kMaxWorkers});

  for (std::size_t index = 0; index < kMaxWorkers; ++index) {
    pool.submit([&] {
      track();
      both_running.count_down();
      both_running.wait();
      --running;
      all_finished.count_down();
    });
  }
  for (std::size_t index = 0; index < kLaterTasks; ++index) {
    pool.submit([&] {
      track();
      --running;
      all_finished.count_down();
    });
  }
  ASSERT_TRUE(all_finished.wait());
  EXPECT_EQ(peak_running, kMaxWorkers);
}

TEST(TaskPool, ThrowingTaskIsReportedAndItsWorkerKeepsWorking) {
  struct ThrowCase {
    std::string label;
    TaskPool::Task task;
    std::string fault;
  };
  const std::vector<ThrowCase> cases = {
      {"standard exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
      {"anything else", [] { throw 42; }, "task failed with an exception of unknown type"},
  };
  for (const auto& [label, task, fault] : cases) {
    SCOPED_TRACE(label);
    FaultLog log;
    Countdown next_task_ran(1);
    {
      // One worker only: the next task runs only if the thrower's worker survived.
      TaskPool pool(log.reporter(), TaskPoolLimits{.max_workers = 1});
      pool.submit(task);
      pool.submit([&] { next_task_ran.count_down(); });
      EXPECT_TRUE(next_task_ran.wait());
    }
    EXPECT_EQ(log.faults(), std::vector<std::string>{fault});
  }
}

TEST(TaskPool, ThrowingTaskWithoutAReporterIsSwallowed) {
  Countdown next_task_ran(1);
  TaskPool pool({}, TaskPoolLimits{.max_workers = 1});
  pool.submit([] { throw std::logic_error("ignored"); });
  pool.submit([&] { next_task_ran.count_down(); });
  EXPECT_TRUE(next_task_ran.wait());
}

TEST(TaskPool, DestructorWaitsForRunningAndQueuedTasks) {
  Countdown running_task_started(1);
  Countdown gate(1);
  std::atomic<bool> running_task_done{false};
  std::atomic<bool> queued_task_done{false};
  auto pool = std::make_unique<TaskPool>(TaskPool::FaultReporter{},
                                         TaskPoolLimits{.max_workers = 1});
  pool->submit([&] {
    running_task_started.count_down();
    gate.wait();
    running_task_done = true;
  });
  pool->submit([&] { queued_task_done = true; });
  ASSERT_TRUE(running_task_started.wait());

  bool running_done_when_destroyed = false;
  bool queued_done_when_destroyed = false;
  std::thread destroyer([&] {
    pool.reset();
    running_done_when_destroyed = running_task_done;
    queued_done_when_destroyed = queued_task_done;
  });
  gate.count_down();
  destroyer.join();
  EXPECT_TRUE(running_done_when_destroyed);
  EXPECT_TRUE(queued_done_when_destroyed);
}

TEST(TaskPool, TaskCanSubmitMoreWork) {
  Countdown follow_up_ran(1);
  TaskPool pool({}, TaskPoolLimits{.max_workers = 1});
  pool.submit([&] { pool.submit([&] { follow_up_ran.count_down(); }); });
  EXPECT_TRUE(follow_up_ran.wait());
}

TEST(TaskPool, ExpiredWorkersAreReplaced) {
  // With no keep-alive, a worker may exit after every task; with one worker
  // allowed, each task runs only if the exited one no longer counts.
  constexpr int kRounds = 200;
  TaskPool pool({}, TaskPoolLimits{.max_workers = 1, .keep_alive = std::chrono::milliseconds{0}});
  for (int round = 0; round < kRounds; ++round) {
    Countdown ran(1);
    pool.submit([&] { ran.count_down(); });
    ASSERT_TRUE(ran.wait()) << "round " << round;
  }
}

}  // namespace
}  // namespace mivora::platform
