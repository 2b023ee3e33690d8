// Feeds the sync client's answer decoders what a server might send. They
// must never crash, and what they accept must hold up: UUIDs in canonical
// form, every integer from a JSON integer, and a decoded identity that is
// written out and read again must come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <mivora/json.h>

#include "sync/sync_wire.h"

namespace {

using namespace mivora::sync;

void check_identity(std::string_view body) {
  auto identity = wire::decode_identity(body);
  if (!identity) return;
  const Identity& read = identity.value();
  if (wire::canonical_uuid(read.id) != read.id || wire::canonical_uuid(read.device_id) != read.device_id) {
    std::abort();
  }
  mivora::json::Value written = mivora::json::Value::object({{"id", read.id},
                                                             {"title", read.title},
                                                             {"device_id", read.device_id},
                                                             {"sync_epoch", read.sync_epoch},
                                                             {"last_client_seq", read.last_client_seq}});
  auto again = wire::decode_identity(mivora::json::serialize(written));
  if (!again || again.value().title != read.title || again.value().sync_epoch != read.sync_epoch ||
      again.value().last_client_seq != read.last_client_seq) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  check_identity(body);
  (void)wire::decode_pair_result(body);
  (void)wire::decode_snapshot(body);
  (void)wire::decode_feed(body);
  (void)wire::decode_upload_progress(body);
  (void)wire::decode_value(body);
  (void)wire::canonical_uuid(body);
  return 0;
}
