// Reads a request body from a GInputStream without holding up the main loop:
// each chunk is an asynchronous read whose completion the main loop delivers
// between its other work, so calls that arrive meanwhile are answered at once.
// A body longer than its limit is refused as soon as that is known: from a
// declared length before any byte is read, otherwise after limit + 1 bytes,
// so at most that much is ever held in memory.
//
// Main thread only (the thread that runs the default main context).
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <mivora/result.h>

namespace mivora::platform {

enum class BodyFailure { TooLarge, Unreadable };

using BodyBytes = std::vector<unsigned char>;
using BodyBytesReady = std::function<void(Result<BodyBytes, BodyFailure>)>;

// Reads `stream` (null reads as an empty body) to its end. `done` runs exactly
// once on the main loop, possibly before this returns when the declared
// length alone refuses the body. The stream is referenced for as long as the
// read lasts.
void read_body_async(GInputStream* stream, std::size_t max_bytes,
                     std::optional<std::uint64_t> declared_length, BodyBytesReady done);

}  // namespace mivora::platform
