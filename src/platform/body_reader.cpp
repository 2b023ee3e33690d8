#include "platform/body_reader.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace mivora::platform {

namespace {

// Large enough that a 64 MiB body takes few trips through the main loop,
// small enough that each trip is short.
constexpr std::size_t kReadChunkBytes = 256 * 1024;
// What is reserved up front when the body's length is not declared.
constexpr std::size_t kUndeclaredReserveBytes = 64 * 1024;

struct ReadJob {
  ReadJob(GInputStream* source, std::size_t limit, BodyBytesReady ready)
      : stream(G_INPUT_STREAM(g_object_ref(source))), max_bytes(limit), done(std::move(ready)) {}
  ReadJob(const ReadJob&) = delete;
  ReadJob& operator=(const ReadJob&) = delete;
  ~ReadJob() { g_object_unref(stream); }

  GInputStream* stream;
  std::size_t max_bytes;
  BodyBytesReady done;
  BodyBytes bytes;
  std::size_t received = 0;
};

void read_next_chunk(std::unique_ptr<ReadJob> job);

void chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadJob> job(static_cast<ReadJob*>(data));
  gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (read < 0) {
    job->done(err(BodyFailure::Unreadable));
    return;
  }
  job->received += static_cast<std::size_t>(read);
  job->bytes.resize(job->received);
  if (job->received > job->max_bytes) {
    job->done(err(BodyFailure::TooLarge));
    return;
  }
  if (read == 0) {
    job->done(ok(std::move(job->bytes)));
    return;
  }
  read_next_chunk(std::move(job));
}

// Asks for at most one byte past the limit, which is enough to know the body
// is too long without reading the rest of it.
void read_next_chunk(std::unique_ptr<ReadJob> job) {
  std::size_t wanted = std::min(kReadChunkBytes, job->max_bytes + 1 - job->received);
  job->bytes.resize(job->received + wanted);
  unsigned char* into = job->bytes.data() + job->received;
  GInputStream* stream = job->stream;
  g_input_stream_read_async(stream, into, wanted, G_PRIORITY_DEFAULT, nullptr, chunk_read,
                            job.release());
}

}  // namespace

void read_body_async(GInputStream* stream, std::size_t max_bytes,
                     std::optional<std::uint64_t> declared_length, BodyBytesReady done) {
  if (declared_length && *declared_length > max_bytes) {
    done(err(BodyFailure::TooLarge));
    return;
  }
  if (!stream) {
    done(ok(BodyBytes{}));
    return;
  }
  auto job = std::make_unique<ReadJob>(stream, max_bytes, std::move(done));
  std::size_t expected = declared_length ? static_cast<std::size_t>(*declared_length) : kUndeclaredReserveBytes;
  job->bytes.reserve(std::min(expected, max_bytes) + 1);
  read_next_chunk(std::move(job));
}

}  // namespace mivora::platform
