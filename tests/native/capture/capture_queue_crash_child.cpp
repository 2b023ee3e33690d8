// Queues captures (and acknowledges every third one) in an endless loop and
// prints each step once it has committed, so that a test can kill the
// process at any moment and then check what the queue holds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <mivora/json.h>

#include "capture/capture_queue.h"

namespace {

std::string capture_id(long long number) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012lld", number);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: capture_queue_crash_child DATABASE FIRST_NUMBER\n");
    return 2;
  }
  auto opened = mivora::Store::open(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().debug_text().c_str());
    return 1;
  }
  mivora::Store& store = *opened.value();
  const auto details = mivora::read_capture_details(
      mivora::json::parse(R"({"destination":{"boardId":"b","name":"Board","point":{"x":1,"y":2}}})").value());
  for (long long number = std::atoll(argv[2]);; ++number) {
    const std::string id = capture_id(number);
    auto queued = mivora::capture_queue::enqueue(store, id, "capture " + std::to_string(number) + std::string(4096, '.'),
                                                 details.value());
    if (!queued) {
      std::fprintf(stderr, "%s\n", queued.error().debug_text().c_str());
      return 1;
    }
    std::printf("q %lld\n", number);
    std::fflush(stdout);
    if (number % 3 != 0) continue;
    auto acknowledged = mivora::capture_queue::acknowledge(store, {id});
    if (!acknowledged) {
      std::fprintf(stderr, "%s\n", acknowledged.error().debug_text().c_str());
      return 1;
    }
    std::printf("a %lld\n", number);
    std::fflush(stdout);
  }
}
