// A stand-in for the program in the PDF index's tests, in two modes.
//
//   pdf_index_crash_child --pdf-text-worker PDF
//     A PDF text worker whose parser misbehaves on marked files: a file that
//     holds the line "%test-worker:NAME" gets the misbehaviour NAME after the
//     worker reported ready (see kActs). Every marked run appends the name to
//     the file that MIVORA_TEST_WORKER_LOG names, if set. Unmarked files are
//     read as the program's own worker reads them.
//
//   pdf_index_crash_child index DATABASE MEDIA_FOLDER HASH
//     One indexing pass for HASH, with this executable as the worker, so a
//     test can kill the indexing process in the middle of an extraction.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/pdf_index.h"
#include "platform/pdf_worker.h"
#include "platform/pdf_worker_protocol.h"

namespace {

namespace worker = mivora::platform::pdf_worker;

constexpr std::string_view kMarkerPrefix = "%test-worker:";
constexpr const char* kLogVariable = "MIVORA_TEST_WORKER_LOG";
// The "hold" act writes the worker's pid to this FIFO and then waits to be
// killed; without it, a held file is read normally.
constexpr const char* kHoldFifoVariable = "MIVORA_TEST_WORKER_FIFO";
constexpr std::size_t kHogChunkBytes = 64 * 1024 * 1024;
constexpr std::size_t kHogChunks = 1024;
constexpr std::uint32_t kOversizedPage = 0xFFFFFFFF;
constexpr int kUsageStatus = 2;
constexpr int kEarlyExitStatus = 9;

std::string read_file(const char* path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::string marker_of(const std::string& bytes) {
  const std::size_t at = bytes.find(kMarkerPrefix);
  if (at == std::string::npos) return {};
  const std::size_t start = at + kMarkerPrefix.size();
  return bytes.substr(start, bytes.find('\n', start) - start);
}

void send(const std::string& bytes) {
  if (write(worker::kOutputFd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(1);
}

void send_page(std::uint64_t index, const std::string& text) {
  send(worker::page_header(index, static_cast<std::uint32_t>(text.size())) + text);
}

void log_run(const std::string& marker) {
  const char* log = std::getenv(kLogVariable);
  if (log == nullptr) return;
  std::ofstream(log, std::ios::app) << marker << '\n';
}

[[noreturn]] void wait_forever() {
  for (;;) pause();
}

[[noreturn]] void hold(const char* fifo) {
  const int pipe = open(fifo, O_WRONLY);
  const std::string pid = std::to_string(getpid()) + "\n";
  if (pipe < 0 || write(pipe, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) _exit(1);
  close(pipe);
  wait_forever();
}

// Address space that is reserved and never touched, until the limit refuses
// more; a worker that gets it all ends as if the walk succeeded.
[[noreturn]] void hog() {
  std::vector<std::unique_ptr<char[]>> chunks;
  for (std::size_t chunk = 0; chunk < kHogChunks; ++chunk) {
    chunks.emplace_back(new char[kHogChunkBytes]);
  }
  send(worker::end_record(MIVORA_PDF_COMPLETE));
  _exit(0);
}

[[noreturn]] void spin() {
  volatile std::uint64_t turns = 0;
  for (;;) turns = turns + 1;
}

int act(const std::string& marker) {
  if (marker == "early-exit") _exit(kEarlyExitStatus);
  send(worker::ready_record());
  send_page(0, "a page sent before the parser failed");
  if (marker == "crash") raise(SIGSEGV);
  if (marker == "abort") abort();
  if (marker == "hang") wait_forever();
  if (marker == "spin") spin();
  if (marker == "hog") hog();
  if (marker == "quiet-exit") _exit(0);
  if (marker == "failing-exit") _exit(3);
  if (marker == "out-of-order") send_page(5, "skipped ahead");
  if (marker == "oversized") send(worker::page_header(1, kOversizedPage));
  if (marker == "close-and-hang") {
    close(worker::kOutputFd);
    wait_forever();
  }
  send(worker::end_record(MIVORA_PDF_COMPLETE));
  return 0;
}

int run_worker(const char* pdf) {
  const std::string marker = marker_of(read_file(pdf));
  if (marker.empty()) return worker::serve(pdf);
  log_run(marker);
  if (marker == "hold") {
    const char* fifo = std::getenv(kHoldFifoVariable);
    if (fifo == nullptr) return worker::serve(pdf);
    send(worker::ready_record());
    hold(fifo);
  }
  return act(marker);
}

int run_index(const char* database, const char* media_folder, const char* hash) {
  auto media = mivora::MediaStore::create(media_folder);
  if (!media) {
    std::fprintf(stderr, "%s\n", media.error().debug_text().c_str());
    return 1;
  }
  mivora::pdf_index::SharedState shared;
  mivora::pdf_index::Pass pass;
  pass.wanted = {hash};
  const worker::Options options;
  auto built = mivora::pdf_index::build(database, *media.value(), pass, shared, options);
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && worker::kWorkerFlag == argv[1]) return run_worker(argv[2]);
  if (argc == 5 && std::string_view(argv[1]) == "index") return run_index(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: pdf_index_crash_child --pdf-text-worker PDF | index DATABASE MEDIA HASH\n");
  return kUsageStatus;
}
