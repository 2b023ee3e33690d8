// The records of a Quick Capture: where it goes on a board, the original file
// it carries and that file's web origin. They are read from bridge arguments
// and from the queue's stored JSON with the same rules, and written as
// compact JSON with keys in a fixed order and absent fields left out, so the
// same record always gives the same text (the queue compares texts to spot a
// resubmission).
//
// Pure values and functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

namespace mivora {

struct CapturePoint {
  double x = 0;
  double y = 0;
};

struct CaptureTarget {
  std::string board_id;
  std::string name;
  CapturePoint point;
  std::optional<std::string> section_id;
  std::optional<std::uint64_t> section_index;

  // Ids of safe characters that are no object-prototype name, a visible name
  // and a point inside the board.
  bool valid() const;
};

struct CaptureOrigin {
  std::optional<std::string> image_url;
  std::optional<std::string> page_url;
  std::optional<std::string> attribution;
};

struct CaptureOriginal {
  std::string hash;
  std::string mime;
  std::string filename;
  std::optional<CaptureOrigin> origin;

  // A media hash, a plain file name, and an origin only on images.
  bool valid() const;
};

struct CaptureDetails {
  std::optional<CaptureTarget> destination;
  std::optional<CaptureOriginal> original;
};

struct PendingCapture {
  std::string id;
  std::string body;
  std::optional<CaptureDetails> details;
};

// Reading: an object with the record's keys, or an array of exactly its
// fields in order; unknown, repeated and missing keys are refused, and a
// null optional field is absent. Failures name the record as "struct Name".
Result<CaptureTarget, std::string> read_capture_target(const json::Value& value);
Result<CaptureDetails, std::string> read_capture_details(const json::Value& value);

json::Value to_json(const CaptureTarget& target);
json::Value to_json(const PendingCapture& pending);
// The compact JSON text of the details, keys in the records' order; fails
// only on text that is not UTF-8.
Result<std::string, std::string> details_text(const CaptureDetails& details);

}  // namespace mivora
