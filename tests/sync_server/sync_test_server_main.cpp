// The test sync server as a program of its own, for end-to-end tests that
// run the real application against it. It serves one library and its
// control endpoints on 127.0.0.1 until it is sent SIGTERM or SIGINT.
// Standard output: the port on the first line, then a pairing code.
//   sync_test_server [--title TEXT]
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "sync_test_server.h"

int main(int argc, char** argv) {
  std::string title = "Test library";
  for (int index = 1; index + 1 < argc; index += 2) {
    if (std::string_view(argv[index]) == "--title") title = argv[index + 1];
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  mivora::testing::SyncServerSettings settings;
  settings.control_endpoints = true;
  mivora::testing::SyncTestServer server(settings);
  std::string library = server.create_library(title);
  std::cout << server.port() << "\n" << server.pairing_code(library) << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}
