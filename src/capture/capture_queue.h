// The Quick Capture queue in the workspace database: captures wait there,
// across restarts and a closed workspace window, until the workspace window
// has written them into its document, saved it and acknowledged them. The
// hand-over is two-phase, so a crash between the save and the acknowledgement
// delivers a capture again rather than losing it; the capture id makes the
// redelivery harmless.
//
// Threads: each operation holds the store's connection lock for its whole
// work, so they are serialised with each other and with saves; validation and
// JSON writing happen before the lock is taken.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mivora/result.h>

#include "capture/capture_records.h"
#include "store/storage.h"

namespace mivora::capture_queue {

inline constexpr std::size_t kMaxBodyBytes = 262'144;
inline constexpr int kPendingPage = 200;

// Validates and queues one capture. The body is trimmed of white space; an
// identical resubmission of a queued id succeeds without change, a different
// one is InvalidCapture. Failures: InvalidCapture, Encoding, Unavailable,
// Database (rolled back).
Result<void, StoreError> enqueue(Store& store, std::string_view id, std::string_view body,
                                 const std::optional<CaptureDetails>& details);

// The oldest queued captures, at most kPendingPage. Failures: Unavailable,
// Database, Encoding (a stored details text that cannot be read).
Result<std::vector<PendingCapture>, StoreError> pending(Store& store);

// Removes the listed captures; ids not queued are ignored. All or nothing.
// Failures: Unavailable, Database.
Result<void, StoreError> acknowledge(Store& store, const std::vector<std::string>& ids);

// A capture id: a UUID in its hyphenated 36-character form, either case.
bool valid_capture_id(std::string_view id);

}  // namespace mivora::capture_queue
