// The device credential of a sync binding in the system keyring (Secret
// Service through libsecret), one item per device id. There is no other
// store: when no keyring service answers, every call fails and nothing is
// written anywhere else.
//
// Threads: every call blocks on D-Bus; call from a pool thread. The secret is
// never logged nor put in an error text. Nothing here throws.
#pragma once

#include <string>
#include <string_view>

#include <mivora/result.h>

namespace mivora::platform::keyring {

// The item's "service" attribute; its "account" attribute is the device id.
inline constexpr std::string_view kService = "com.pelwick.mivora.sync";

enum class ErrorKind {
  NoService,  // no keyring service answers on the session bus, or it is locked
  NotFound,   // no item for that device id
  Invalid,    // the stored secret is not UTF-8 text
  Failed,     // the service refused the call
};

struct Error {
  ErrorKind kind;
  std::string text;
};

// Stores or replaces the credential of `device_id`.
Result<void, Error> store(std::string_view device_id, std::string_view credential);
// The credential stored for `device_id`, unchanged.
Result<std::string, Error> lookup(std::string_view device_id);
// Removes the item when there is one; what happens is not reported.
void remove(std::string_view device_id);

}  // namespace mivora::platform::keyring
