/*
 * Runs PDF text extraction in a separate worker process and streams its pages back through a pipe.
 * spawn forks a child that drops to address-space, CPU and zero-core limits, places the pipe at
 * kOutputFd, and execs the program with kWorkerFlag and the PDF path. In that child, serve writes
 * a ready record, one record per page and an end record. extract reads those bytes in chunks under
 * a deadline, feeds them to a RecordReader and hands each page to the caller. When the pipe
 * closes, the parent waits on a pidfd for the exit and checks the exit status and the end record.
 */
#include "platform/pdf_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/pdf_worker_protocol.h"

namespace mivora::platform::pdf_worker {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunkBytes = 64 * 1024;
// The child moves its pipe and /dev/null up here before it places them, so
// placing one never overwrites the other.
constexpr int kFirstMovedFd = 10;
// Exit statuses of the child: 127 for any setup or exec failure, 2 when kOutputFd is not a pipe,
// and 1 when a write fails. Any nonzero status is reported through describe_exit.
constexpr int kSetupFailedStatus = 127;
constexpr int kNoChannelStatus = 2;
constexpr int kWriteFailedStatus = 1;
// The soft CPU limit sends SIGXCPU; the hard one, a second later, SIGKILL
// for a worker that ignores it.
constexpr rlim_t kCpuGraceSeconds = 1;

// Owns one descriptor and closes it on destruction. A move leaves -1 behind, and move assignment
// swaps, so the previously held descriptor is closed when `other` is destroyed.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Everything the child needs, made before fork: after it, the child may only
// make async-signal-safe calls.
struct ChildPlan {
  std::vector<std::string> arguments;
  // Points into the strings of `arguments`, so `arguments` must not change once these pointers are
  // taken.
  std::vector<char*> argv;
  pid_t parent = 0;
  int output = -1;
  int null = -1;
  rlimit address_space{};
  rlimit cpu{};
};

[[noreturn]] void become_worker(const ChildPlan& plan) {
  sigset_t none;
  sigemptyset(&none);
  // The child inherits the parent's signal mask through fork; clearing it lets the CPU-limit
  // signals and others act on the worker.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Checking getppid after the prctl catches a parent that died before the death signal was armed;
  // the ppid would then differ and the child exits.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != plan.parent) _exit(kSetupFailedStatus);
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_AS, &plan.address_space) != 0 || setrlimit(RLIMIT_CPU, &plan.cpu) != 0 ||
      setrlimit(RLIMIT_CORE, &no_core) != 0) {
    _exit(kSetupFailedStatus);
  }
  // F_DUPFD returns the lowest free descriptor at or above 10 without FD_CLOEXEC. The dup2 calls
  // below then place the copies without overwriting a source they still need.
  const int output = fcntl(plan.output, F_DUPFD, kFirstMovedFd);
  const int null = fcntl(plan.null, F_DUPFD, kFirstMovedFd);
  if (output < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
      dup2(output, kOutputFd) < 0) {
    _exit(kSetupFailedStatus);
  }
  // Closes every descriptor above kOutputFd; the O_CLOEXEC originals from the parent close at
  // exec.
  close_range(kOutputFd + 1, ~0U, 0);
  // execv returns only on failure.
  execv(plan.argv[0], plan.argv.data());
  _exit(kSetupFailedStatus);
}

// `output` is the read end of the pipe; `exited` is a pidfd that becomes readable once the child
// exits.
struct Worker {
  pid_t pid = -1;
  Descriptor output;
  Descriptor exited;
};

// Through syscall: this C library's header declares the wrapper without C
// linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U)); }

std::string system_failure(std::string_view what) {
  // errno is saved first, because building the message could change it.
  const int error = errno;
  return std::string(what) + ": " + strerrordesc_np(error);
}

// The pipe and /dev/null are opened O_CLOEXEC, so no other program the process runs inherits them.
// write_end is closed in the parent when spawn returns, so the parent's reads see end of file once
// the child closes its copy.
Result<Worker, std::string> spawn(const Options& options, const std::string& pdf) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return err(system_failure("no pipe for the PDF text worker"));
  Descriptor read_end(ends[0]);
  Descriptor write_end(ends[1]);
  Descriptor null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.get() < 0) return err(system_failure("no /dev/null for the PDF text worker"));

  ChildPlan plan;
  plan.arguments = {options.program.string(), std::string(kWorkerFlag), pdf};
  for (std::string& argument : plan.arguments) plan.argv.push_back(argument.data());
  plan.argv.push_back(nullptr);
  plan.parent = getpid();
  plan.output = write_end.get();
  plan.null = null.get();
  plan.address_space = {options.address_space_bytes, options.address_space_bytes};
  // The soft limit is cpu_seconds and the hard limit is one second more; for example, 10 gives 10
  // and 11.
  plan.cpu = {options.cpu_seconds, options.cpu_seconds + kCpuGraceSeconds};

  const pid_t pid = fork();
  if (pid < 0) return err(system_failure("the PDF text worker could not be started"));
  if (pid == 0) become_worker(plan);
  Worker worker{pid, std::move(read_end), Descriptor(open_pidfd(pid))};
  // Without a pidfd the exit could not be waited for under a deadline, so the child is killed and
  // reaped at once.
  if (worker.exited.get() < 0) {
    const std::string failure = system_failure("the PDF text worker cannot be watched");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return err(failure);
  }
  return ok(std::move(worker));
}

int reap(pid_t pid) {
  int status = 0;
  // Retries a wait that a signal interrupted.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int kill_and_reap(const Worker& worker) {
  kill(worker.pid, SIGKILL);
  return reap(worker.pid);
}

// Waits until `fd` can be read; false once the deadline passed.
bool readable_before(int fd, Clock::time_point deadline) {
  for (;;) {
    // Rounding up waits at least 1 ms when time remains; for example, 0.4 ms left polls for 1 ms
    // instead of 0. The min below keeps a long deadline within poll's int timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{fd, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::string describe_exit(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "the PDF text worker was ended by signal " + std::to_string(signal) + " (" + sigdescr_np(signal) +
           ")";
  }
  return "the PDF text worker exited with status " + std::to_string(WEXITSTATUS(status));
}

// Crashed once the reader has seen the worker start, and NotStarted before that; the status is
// UNREADABLE either way.
Walk failed(const RecordReader& reader, std::string reason) {
  return Walk{reader.started() ? Outcome::Crashed : Outcome::NotStarted, MIVORA_PDF_UNREADABLE,
              std::move(reason)};
}

std::string silence(std::chrono::milliseconds limit) {
  return "the PDF text worker sent nothing for " + std::to_string(limit.count()) + " ms";
}

// The walk is over and the worker has closed its end of the pipe.
Walk finish(const Worker& worker, const RecordReader& reader, std::int32_t status, Clock::time_point deadline,
            std::chrono::milliseconds limit) {
  // Uses the deadline of the last record. A worker that closes its pipe but does not exit in time
  // is killed and reported as silent.
  if (!readable_before(worker.exited.get(), deadline)) {
    kill_and_reap(worker);
    return failed(reader, silence(limit));
  }
  const int exit = reap(worker.pid);
  if (!WIFEXITED(exit) || WEXITSTATUS(exit) != 0) return failed(reader, describe_exit(exit));
  // A clean exit without an end record still counts as a failure, since the status it would have
  // carried is unknown.
  if (!reader.ended()) return failed(reader, "the PDF text worker ended without its end record");
  return Walk{Outcome::Finished, status, {}};
}

bool write_all(const char* bytes, std::size_t count) {
  while (count > 0) {
    // Runs in the worker and writes to the pipe placed at kOutputFd.
    const ssize_t written = write(kOutputFd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool write_all(const std::string& bytes) { return write_all(bytes.data(), bytes.size()); }

bool send_page(void* context, std::size_t page_index, const std::uint8_t* bytes, std::size_t count) {
  bool& failed_to_send = *static_cast<bool*>(context);
  // A page longer than kMaxPageBytes is cut to that length. The header carries the sent count as
  // 32 bits, and the body follows only when the count is nonzero.
  const std::size_t sent = std::min(count, kMaxPageBytes);
  // Records a failed write, so serve ends with kWriteFailedStatus instead of an end record;
  // returning false also stops mivora_pdf_text.
  failed_to_send = !write_all(page_header(page_index, static_cast<std::uint32_t>(sent))) ||
                   (sent > 0 && !write_all(reinterpret_cast<const char*>(bytes), sent));
  return !failed_to_send;
}

}  // namespace

Walk extract(const Options& options, const std::string& pdf, void* context,
             mivora_pdf_page_callback on_page) {
  auto spawned = spawn(options, pdf);
  if (!spawned) return Walk{Outcome::NotStarted, MIVORA_PDF_UNREADABLE, spawned.error()};
  const Worker& worker = spawned.value();
  RecordReader reader;
  // start_timeout applies until the first complete record arrives. After each record, hang_timeout
  // is applied again from that moment.
  std::chrono::milliseconds limit = options.start_timeout;
  Clock::time_point deadline = Clock::now() + limit;
  std::int32_t status = MIVORA_PDF_UNREADABLE;
  std::string chunk(kReadChunkBytes, '\0');
  for (;;) {
    if (!readable_before(worker.output.get(), deadline)) {
      kill_and_reap(worker);
      return failed(reader, silence(limit));
    }
    const ssize_t count = read(worker.output.get(), chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const std::string failure = system_failure("the PDF text worker's pipe failed");
      kill_and_reap(worker);
      return failed(reader, failure);
    }
    // End of file: the walk is judged by finish with the status of the end record, or UNREADABLE
    // if none arrived.
    if (count == 0) return finish(worker, reader, status, deadline, limit);
    reader.feed(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
    for (;;) {
      // An error means malformed bytes and ends the walk. An empty value means no complete record
      // is buffered yet, so more must be read.
      auto record = reader.next();
      if (!record) {
        kill_and_reap(worker);
        return failed(reader, "the PDF text worker broke its protocol: " + record.error());
      }
      if (!record.value()) break;
      limit = options.hang_timeout;
      deadline = Clock::now() + limit;
      const Record& received = *record.value();
      if (received.kind == Record::Kind::End) status = received.status;
      // Records other than pages and the end record only renew the deadline.
      if (received.kind != Record::Kind::Page) continue;
      const auto* bytes =
          received.text.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(received.text.data());
      // A callback that answers false stops the walk: the worker is killed and the result is
      // Stopped with INCOMPLETE.
      if (!on_page(context, received.page_index, bytes, received.text.size())) {
        kill_and_reap(worker);
        return Walk{Outcome::Stopped, MIVORA_PDF_INCOMPLETE, {}};
      }
    }
  }
}

int serve(const char* pdf) {
  struct stat channel {};
  // Runs only when kOutputFd is a pipe, so starting the worker without the parent's channel exits
  // with kNoChannelStatus.
  if (fstat(kOutputFd, &channel) != 0 || !S_ISFIFO(channel.st_mode)) return kNoChannelStatus;
  if (!write_all(ready_record())) return kWriteFailedStatus;
  bool failed_to_send = false;
  // `failed_to_send` serves as the callback context, so send_page can report write failures back
  // here.
  const std::int32_t status = mivora_pdf_text(pdf, &failed_to_send, send_page);
  if (failed_to_send || !write_all(end_record(status))) return kWriteFailedStatus;
  return 0;
}

}  // namespace mivora::platform::pdf_worker
