/*
 * Checks whether a PulseAudio-compatible sound server is reachable and offers at least one capture
 * source, within kMicrophoneQueryTimeoutMs. query_sources builds a private main loop and context,
 * connects without autospawning a server, and runs the loop until the context is ready or has
 * failed. It then requests the source list and runs the loop until count_source sees the end of
 * it. Both waits share one deadline. The C entry points map Authorized to AUTHORIZED and every
 * other outcome to RESTRICTED.
 */
#include "platform/microphone.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <chrono>
#include <memory>

namespace mivora::platform::microphone {
namespace {

constexpr char kClientName[] = "Mivora";

using Clock = std::chrono::steady_clock;

struct MainloopFreer {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
// Disconnects before dropping the reference, so the server connection ends when the owning
// unique_ptr goes out of scope.
struct ContextCloser {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
// Cancels a listing that is still running before unref, so count_source is not called later with a
// SourceCount that no longer exists. `listing` is declared after `count`, so it is destroyed
// first.
struct OperationReleaser {
  void operator()(pa_operation* operation) const {
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
};

struct SourceCount {
  bool done = false;
  bool failed = false;
  int sources = 0;
};

// A negative end_of_list marks a failed listing and a positive one the normal end; each non-null
// entry before that adds one source, monitors included.
void count_source(pa_context*, const pa_source_info* source, int end_of_list, void* userdata) {
  auto* count = static_cast<SourceCount*>(userdata);
  if (end_of_list != 0) {
    count->failed = end_of_list < 0;
    count->done = true;
    return;
  }
  if (source != nullptr) ++count->sources;
}

// Runs the loop until `finished` holds; false when the deadline passes or
// the loop fails first.
template <class Finished>
bool run_until(pa_mainloop* loop, Clock::time_point deadline, Finished finished) {
  while (!finished()) {
    // The time left becomes the poll timeout, so a silent server still wakes the loop by the
    // deadline; for example, 1.2 s left gives 1,200,000 µs.
    const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) return false;
    if (pa_mainloop_prepare(loop, static_cast<int>(remaining.count())) < 0) return false;
    if (pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) return false;
  }
  return true;
}

bool connected(pa_context* context) { return pa_context_get_state(context) == PA_CONTEXT_READY; }

// True on READY and also on any failed or terminated state, so the wait ends on either result;
// connected() then tells them apart.
bool settled(pa_context* context) {
  const pa_context_state_t state = pa_context_get_state(context);
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

// What a run of the loop that did not finish means: the deadline passed, so
// the server did not answer, or the connection failed, so there is none.
Availability unfinished(Clock::time_point deadline) {
  // With a 2,000 ms deadline, a loop that fails after 300 ms gives NoSource, and one still waiting
  // at 2,000 ms gives NoAnswer.
  return Clock::now() >= deadline ? Availability::NoAnswer : Availability::NoSource;
}

Availability query_sources() {
  // One deadline covers both the connection and the listing, so the whole query takes at most
  // about 2,000 ms.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kMicrophoneQueryTimeoutMs);
  const std::unique_ptr<pa_mainloop, MainloopFreer> loop(pa_mainloop_new());
  if (!loop) return Availability::NoSource;
  const std::unique_ptr<pa_context, ContextCloser> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), kClientName));
  if (!context) return Availability::NoSource;
  // Never start a sound server just to ask whether one is there.
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return Availability::NoSource;
  }
  if (!run_until(loop.get(), deadline, [&] { return settled(context.get()); })) return unfinished(deadline);
  if (!connected(context.get())) return Availability::NoSource;
  SourceCount count;
  const std::unique_ptr<pa_operation, OperationReleaser> listing(
      pa_context_get_source_info_list(context.get(), count_source, &count));
  if (!listing) return Availability::NoSource;
  if (!run_until(loop.get(), deadline, [&] { return count.done; })) return unfinished(deadline);
  // A listing that failed and a server with zero sources are treated alike: there is nothing to
  // record from.
  if (count.failed || count.sources == 0) return Availability::NoSource;
  return Availability::Authorized;
}

}  // namespace

// Any exception from the query becomes NoSource, so the C functions below never throw.
Availability capture_availability() {
  try {
    return query_sources();
  } catch (...) {
    return Availability::NoSource;
  }
}

}  // namespace mivora::platform::microphone

// NoAnswer and NoSource both give RESTRICTED; NOT_DETERMINED and DENIED are never returned here.
std::intptr_t mivora_microphone_status(void) {
  return mivora::platform::microphone::capture_availability() == mivora::platform::microphone::Availability::Authorized
             ? MIVORA_MICROPHONE_AUTHORIZED
             : MIVORA_MICROPHONE_RESTRICTED;
}

// Repeats the same server query; there is no prompt to show.
bool mivora_request_microphone(void) { return mivora_microphone_status() == MIVORA_MICROPHONE_AUTHORIZED; }
