// The sync service's seams over the real things: links over the protocol
// client and the device credential in the system keyring.
#pragma once

#include <memory>

#include "sync/sync_api.h"
#include "sync/sync_service.h"

namespace mivora::sync {

// Links over Api, with the given limits and time-outs (the program's own by
// default; tests lower them).
std::shared_ptr<Servers> api_servers(ApiSettings settings = {});

// The keyring of the session; every failure is Keychain, never a fallback.
std::shared_ptr<Credentials> keyring_credentials();

}  // namespace mivora::sync
