/*
 * Checks that the microphone status and request calls report restricted or authorized according to
 * the sound server the process is pointed at. PrivateSoundServer starts a pulseaudio daemon whose
 * state lives in a fresh temporary folder, waits for its socket and kills it on destruction.
 * ScopedPulseServer points PULSE_SERVER at an address and restores the old value when it goes out
 * of scope. Each test builds the server first, asserts it has no error, and only then redirects
 * the environment. Destruction runs in reverse, so the variable is restored before the daemon is
 * killed.
 */
#include "platform/microphone.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace mivora::platform::microphone {
namespace {

namespace fs = std::filesystem;

// With 50 ms polls, this allows about 300 checks for the socket before giving up.
constexpr auto kServerStartLimit = std::chrono::seconds(15);
constexpr auto kServerPoll = std::chrono::milliseconds(50);

// Points this process's sound clients at `server` for the life of the object.
class ScopedPulseServer {
 public:
  explicit ScopedPulseServer(const std::string& server) {
    // Only a variable that is set gets saved, so an unset one stays empty and the destructor
    // unsets it again instead of leaving an empty value.
    if (const char* old = std::getenv("PULSE_SERVER")) previous_ = old;
    // The overwrite flag of 1 replaces any value already there; the change applies to the whole
    // process, not just this thread.
    setenv("PULSE_SERVER", server.c_str(), 1);
  }
  ~ScopedPulseServer() {
    if (previous_) {
      setenv("PULSE_SERVER", previous_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }

 private:
  std::optional<std::string> previous_;
};

// A PulseAudio daemon of this test's own, in a private runtime folder, with
// the modules given; stopped through its own pid file.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const std::string& modules) {
    // mkdtemp rewrites the trailing six X characters in place, so afterwards the string's buffer
    // holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "mivora-pulse-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      error_ = "cannot make a runtime folder";
      return;
    }
    // folder_ is set only once the folder exists, so the destructor's empty check skips cleanup
    // when mkdtemp failed.
    folder_ = pattern;
    // `command -v` exits nonzero when no pulseaudio is on the PATH.
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
      error_ = "pulseaudio is required (Debian package: pulseaudio)";
      return;
    }
    // Both XDG_RUNTIME_DIR and HOME point at the private folder, so the daemon's runtime files
    // stay there and do not touch the user's. The native protocol module with anonymous auth opens
    // the socket the tests connect to.
    const std::string command = environment() +
                                " pulseaudio -D -n --exit-idle-time=-1 --disallow-exit"
                                " --load='module-native-protocol-unix auth-anonymous=1 socket=" +
                                socket().string() + "' " + modules + " >/dev/null 2>&1";
    // Because of -D the daemon forks to the background, so success here does not mean the socket
    // exists yet; the loop below waits for it.
    if (std::system(command.c_str()) != 0) {
      error_ = "pulseaudio did not start: " + command;
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kServerStartLimit;
    while (!fs::exists(socket()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(kServerPoll);
    if (!fs::exists(socket())) error_ = "pulseaudio made no socket at " + socket().string();
  }

  ~PrivateSoundServer() {
    if (folder_.empty()) return;
    // --kill runs under the same private environment, so it finds this test's daemon rather than
    // any other.
    std::system((environment() + " pulseaudio --kill >/dev/null 2>&1").c_str());
    // The error_code overload keeps remove_all from throwing inside a destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  const std::string& error() const { return error_; }
  std::string address() const { return "unix:" + socket().string(); }

 private:
  fs::path socket() const { return folder_ / "native"; }
  std::string environment() const {
    return "XDG_RUNTIME_DIR='" + folder_.string() + "' HOME='" + folder_.string() + "'";
  }

  fs::path folder_;
  std::string error_;
};

// Nothing ever creates this socket, so connecting fails and both calls must report no microphone.
TEST(Microphone, RestrictedWithoutASoundServer) {
  const ScopedPulseServer nowhere("unix:" + (fs::temp_directory_path() / "mivora-no-sound-server").string());
  EXPECT_EQ(mivora_microphone_status(), MIVORA_MICROPHONE_RESTRICTED);
  EXPECT_FALSE(mivora_request_microphone());
}

TEST(Microphone, RestrictedWhenTheServerHasNoCaptureSource) {
  // With no extra modules, only the native protocol is loaded, so the server has neither sinks nor
  // sources.
  const PrivateSoundServer server("");
  ASSERT_EQ(server.error(), "");
  const ScopedPulseServer use(server.address());
  EXPECT_EQ(mivora_microphone_status(), MIVORA_MICROPHONE_RESTRICTED);
  EXPECT_FALSE(mivora_request_microphone());
}

TEST(Microphone, AuthorizedWhenTheServerOffersACaptureSource) {
  // A null sink brings its monitor, a source that records what the sink plays.
  const PrivateSoundServer server("--load='module-null-sink sink_name=vsink'");
  ASSERT_EQ(server.error(), "");
  const ScopedPulseServer use(server.address());
  // The null sink's monitor counts as a capture source.
  EXPECT_EQ(mivora_microphone_status(), MIVORA_MICROPHONE_AUTHORIZED);
  EXPECT_TRUE(mivora_request_microphone());
}

}  // namespace
}  // namespace mivora::platform::microphone
