// PDF text in a helper process: the program runs its own executable again in
// a hidden worker mode for each PDF, so a PDF that crashes or hangs the
// parser takes down only the worker, and the parent learns that it was the
// parser and not itself that failed.
//
// The worker runs under limits on address space and CPU time, is killed when
// it sends nothing for a while, dies with the thread that started it
// (PR_SET_PDEATHSIG, so a killed or quitting program leaves no worker
// behind), and writes its pages as the records of pdf_worker_protocol.h to
// descriptor kOutputFd.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/pdf_text.h"

namespace mivora::platform::pdf_worker {

// The program's hidden mode: `PROGRAM --pdf-text-worker PDF`.
inline constexpr std::string_view kWorkerFlag = "--pdf-text-worker";
inline constexpr int kOutputFd = 3;

// A worker that sends no record for this long hangs.
inline constexpr std::chrono::milliseconds kHangTimeout{60'000};
// Time for the executable to load and report ready, which a loaded machine
// may stretch; a worker that never gets this far says nothing about the PDF.
inline constexpr std::chrono::milliseconds kStartTimeout{60'000};
// Far above what reading text needs (images are never decoded), so only a
// parser that runs away meets it.
inline constexpr std::uint64_t kAddressSpaceBytes = 4ULL * 1024 * 1024 * 1024;
// A backstop for a parser that keeps sending pages yet never ends, set far
// above the time reading text takes.
inline constexpr std::uint64_t kCpuSeconds = 600;

struct Options {
  // The executable that runs in worker mode; this program's own by default,
  // which stays the running image even when its file is replaced.
  std::filesystem::path program = "/proc/self/exe";
  std::chrono::milliseconds start_timeout = kStartTimeout;
  std::chrono::milliseconds hang_timeout = kHangTimeout;
  std::uint64_t address_space_bytes = kAddressSpaceBytes;
  std::uint64_t cpu_seconds = kCpuSeconds;
};

enum class Outcome {
  // The walk ended by itself: `status` is what it returned.
  Finished,
  // The callback stopped the walk: `status` is MIVORA_PDF_INCOMPLETE.
  Stopped,
  // The parser crashed, hung, ran past a limit or broke the protocol.
  Crashed,
  // No worker got as far as reporting ready: nothing is known of the PDF.
  NotStarted,
};

struct Walk {
  Outcome outcome = Outcome::NotStarted;
  std::int32_t status = MIVORA_PDF_UNREADABLE;
  // What went wrong, for the log; empty when the walk ended or was stopped.
  std::string reason;
};

// Walks the PDF at `pdf` in a worker, with the contract of mivora_pdf_text
// for `on_page`, which runs on the calling thread. Returns once the worker is
// gone and reaped.
Walk extract(const Options& options, const std::string& pdf, void* context, mivora_pdf_page_callback on_page);

// The worker mode's body: walks `pdf` and writes its records to kOutputFd.
// Answers the process's exit status.
int serve(const char* pdf);

}  // namespace mivora::platform::pdf_worker
