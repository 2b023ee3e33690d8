// Runs one keyring call in a process of its own, so each keyring test can
// point it at its own session bus (GLib keeps the first bus a process
// connects to). Prints "ok" and the credential, or "error" and the kind.
//   keyring_child store DEVICE CREDENTIAL | lookup DEVICE | remove DEVICE
#include <iostream>
#include <string_view>

#include "platform/keyring.h"

namespace keyring = mivora::platform::keyring;

namespace {

const char* kind_name(keyring::ErrorKind kind) {
  switch (kind) {
    case keyring::ErrorKind::NoService: return "NoService";
    case keyring::ErrorKind::NotFound: return "NotFound";
    case keyring::ErrorKind::Invalid: return "Invalid";
    case keyring::ErrorKind::Failed: return "Failed";
  }
  return "Failed";
}

int report(const keyring::Error& error) {
  std::cout << "error " << kind_name(error.kind) << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string_view action = argv[1];
  if (action == "store" && argc == 4) {
    auto stored = keyring::store(argv[2], argv[3]);
    if (!stored) return report(stored.error());
    std::cout << "ok" << std::endl;
    return 0;
  }
  if (action == "lookup") {
    auto found = keyring::lookup(argv[2]);
    if (!found) return report(found.error());
    std::cout << "ok " << found.value() << std::endl;
    return 0;
  }
  if (action == "remove") {
    keyring::remove(argv[2]);
    std::cout << "ok" << std::endl;
    return 0;
  }
  return 2;
}
