// Building a store's material index away from the person who searches:
// right after the workspace loads, on a thread of the store's own, so that
// the first search finds the index ready instead of building it.
//
// The rows go in a few hundred at a time, each step in its own short
// transaction under the store's lock, so saves, captures and loads go on in
// between. The index stays unusable (no revision recorded) until the last
// step, which records the revision only when the store still holds the
// document that was indexed; when a save moved it meanwhile, the build
// catches up with the stored document first. A search that arrives while a
// build runs waits for it instead of building the index a second time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <mivora/json_fwd.h>

namespace mivora {
class Store;
}  // namespace mivora

namespace mivora::search {

// How one build divides its work; the defaults serve the program.
struct BuildSteps {
  // Rows written per step; the store's lock is held for one step at a time.
  std::size_t rows_per_step = 512;
  // Called on the build's thread after each step, no lock held.
  std::function<void()> after_step;
};

// Whether a build runs, shared by the build and the store's searches.
class BuildState {
 public:
  // False when a build already runs.
  bool claim();
  // The build ended, whatever its outcome; wakes the waiting searches.
  void release();
  void wait_until_idle();

  // Called with the store's lock held, right after the index was emptied:
  // the running build, if any, starts over.
  void restart();
  bool take_restart();

  // The store is closing: the build ends after its current step.
  void stop();
  bool stopping() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;
  bool restart_ = false;
  bool stop_ = false;
};

// One whole build for `document`, stored at `revision`, on the calling
// thread. Ends without an index when the stored workspace disappears or a
// step fails: the next search then builds it as it always could.
void build_index(Store& store, BuildState& state, std::int64_t revision,
                 std::shared_ptr<const json::Value> document, const BuildSteps& steps);

}  // namespace mivora::search
