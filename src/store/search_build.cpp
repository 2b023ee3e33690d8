/*
 * Brings the search index to a stored revision in the background, in steps small enough that
 * saves, loads and captures can run between them. build_index plans an update from what the rows
 * reflect to the target document and cuts it up with in_steps. write_step writes each piece in its
 * own transaction, and finish records the revision only if the store still holds it. If a save
 * moved the store on, the build plans again from the document just written to the newly stored
 * one. If reset_search asked for a restart, it empties the rows and starts over. BuildState's
 * mutex guards the running, restart and stop flags shared with Store::search and reset_search.
 */
#include "store/search_build.h"

#include <optional>
#include <utility>
#include <vector>

#include <mivora/json.h>

#include "store/search.h"
#include "store/storage.h"

namespace mivora::search {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

constexpr std::string_view kStoredRevisionSql = "SELECT revision FROM workspace WHERE id=1";

// What a step found under the store's lock.
enum class Step { Written, Restart, Failed };
// What the last step found.
enum class Finish { Recorded, Moved, Restart, Failed };

// The update cut into steps of at most `rows` removals or insertions, in
// the update's own order.
std::vector<IndexUpdate> in_steps(IndexUpdate update, std::size_t rows) {
  // Removals come before insertions, each cut into runs of `rows`. With 5 removals, 7 insertions
  // and rows 3, the steps are 3 and 2 removals, then 3, 3 and 1 insertions. An empty update gives
  // no steps.
  std::vector<IndexUpdate> steps;
  for (std::size_t first = 0; first < update.removed.size(); first += rows) {
    IndexUpdate& step = steps.emplace_back();
    const auto from = update.removed.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = first + rows < update.removed.size() ? from + static_cast<std::ptrdiff_t>(rows)
                                                         : update.removed.end();
    step.removed.assign(std::make_move_iterator(from), std::make_move_iterator(to));
  }
  for (std::size_t first = 0; first < update.added.size(); first += rows) {
    IndexUpdate& step = steps.emplace_back();
    const auto from = update.added.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = first + rows < update.added.size() ? from + static_cast<std::ptrdiff_t>(rows)
                                                       : update.added.end();
    step.added.assign(std::make_move_iterator(from), std::make_move_iterator(to));
  }
  return steps;
}

Result<std::optional<std::int64_t>, platform::sqlite::Error> stored_revision(
    const Connection& connection) {
  auto select = Statement::prepare(connection, kStoredRevisionSql);
  if (!select) return err(select.error());
  auto row = select.value().step();
  if (!row) return err(row.error());
  if (!row.value()) return ok(std::optional<std::int64_t>());
  return ok(std::optional<std::int64_t>(select.value().column_int64(0)));
}

// True when the index already reflects `revision` and the store holds it,
// so there is nothing to build.
bool already_built(Store& store, std::int64_t revision) {
  // A failed check counts as not built, so the build goes ahead.
  auto built = store.with_connection([&](Connection& connection) -> Result<bool, StoreError> {
    auto stored = stored_revision(connection);
    if (!stored) return err(StoreError::database(stored.error()));
    auto indexed = indexed_revision(connection);
    if (!indexed) return err(StoreError::database(indexed.error()));
    return ok(stored.value() == revision && indexed.value() == revision);
  });
  return built && built.value();
}

Step write_step(Store& store, BuildState& state, const IndexUpdate& rows, bool empty_first) {
  auto written = store.in_transaction(
      Transaction::Deferred, [&](Connection& connection) -> Result<Step, StoreError> {
        // Checked inside the transaction, so a reset that comes before this step makes the step
        // write nothing.
        if (state.take_restart()) return ok(Step::Restart);
        // Only the first step of a pass from scratch empties the index, in the same transaction as
        // its rows.
        if (empty_first) {
          if (auto emptied = empty_index(connection); !emptied) {
            return err(StoreError::database(emptied.error()));
          }
        }
        if (auto applied = apply_rows(connection, rows); !applied) {
          return err(StoreError::database(applied.error()));
        }
        return ok(Step::Written);
      });
  // Any error becomes Failed, which ends the build.
  return written ? written.value() : Step::Failed;
}

Finish finish(Store& store, BuildState& state, std::int64_t revision) {
  auto finished = store.in_transaction(
      Transaction::Deferred, [&](Connection& connection) -> Result<Finish, StoreError> {
        if (state.take_restart()) return ok(Finish::Restart);
        auto stored = stored_revision(connection);
        if (!stored) return err(StoreError::database(stored.error()));
        // A save moved the stored revision on while the steps ran; recording now would mark rows
        // that lag behind it.
        if (stored.value() != revision) return ok(Finish::Moved);
        if (auto recorded = record_revision(connection, revision); !recorded) {
          return err(StoreError::database(recorded.error()));
        }
        return ok(Finish::Recorded);
      });
  return finished ? finished.value() : Finish::Failed;
}

// The document the index is being brought to, and the one its rows reflect
// so far (none: the index is to be emptied first).
struct Target {
  std::int64_t revision = 0;
  std::shared_ptr<const json::Value> document;
};

std::optional<Target> stored_target(Store& store) {
  auto loaded = store.load();
  // None when loading fails or nothing is stored, which ends the build loop.
  if (!loaded || !loaded.value()) return std::nullopt;
  return Target{loaded.value()->revision,
                std::make_shared<const json::Value>(std::move(loaded.value()->document))};
}

}  // namespace

bool BuildState::claim() {
  std::lock_guard lock(mutex_);
  // A build is refused while another runs or after stop; a claimed build starts with no restart
  // request left over from before.
  if (running_ || stop_) return false;
  running_ = true;
  restart_ = false;
  return true;
}

void BuildState::release() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  // Waiters are woken after the lock is released.
  idle_.notify_all();
}

void BuildState::wait_until_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

void BuildState::restart() {
  std::lock_guard lock(mutex_);
  // Only a running build can be restarted; with none running, the flag stays clear.
  restart_ = running_;
}

bool BuildState::take_restart() {
  std::lock_guard lock(mutex_);
  // Reads and clears the flag in one locked step, so each request restarts one pass.
  return std::exchange(restart_, false);
}

void BuildState::stop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
}

bool BuildState::stopping() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void build_index(Store& store, BuildState& state, std::int64_t revision,
                 std::shared_ptr<const json::Value> document, const BuildSteps& steps) {
  // Does nothing when both the index and the store are already at `revision`.
  if (already_built(store, revision)) return;
  std::optional<Target> target = Target{revision, std::move(document)};
  std::shared_ptr<const json::Value> indexed;  // what the rows reflect; none: empty them
  while (target && !state.stopping()) {
    // Planning reads only the documents, so it runs without the lock.
    std::vector<IndexUpdate> pending =
        in_steps(planned_update(indexed.get(), *target->document), steps.rows_per_step);
    // A pass with no rows behind it empties the index in its first step.
    bool empty_first = indexed == nullptr;
    // An empty plan still gets one step, so the emptying and the restart check still happen.
    if (pending.empty()) pending.emplace_back();
    bool restarted = false;
    for (const IndexUpdate& rows : pending) {
      if (state.stopping()) return;
      // Saves, loads and captures go before the next step.
      store.wait_for_waiting_operations();
      const Step step = write_step(store, state, rows, empty_first);
      // The revision stays unrecorded, so the index stays stale and the next search rebuilds it.
      if (step == Step::Failed) return;
      restarted = step == Step::Restart;
      if (restarted) break;
      empty_first = false;
      if (steps.after_step) steps.after_step();
    }
    if (!restarted) {
      const Finish finished = finish(store, state, target->revision);
      // Recorded ends the build and Failed gives up; Moved and Restart go round again with a new
      // target.
      if (finished == Finish::Recorded || finished == Finish::Failed) return;
      restarted = finished == Finish::Restart;
    }
    // The index was emptied, or a save moved the stored document on: bring
    // the rows to what the store holds now.
    indexed = restarted ? nullptr : target->document;
    target = stored_target(store);
  }
}

}  // namespace mivora::search
