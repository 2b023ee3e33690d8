// Process entry of the test build: the shipped program, pointed by its
// environment at what an end-to-end test brings instead of the public
// servers and the real speech model.
//
//   MIVORA_TEST_RELEASE_MANIFEST   https address of a release manifest
//   MIVORA_TEST_RELEASE_KEY        the public key its files are signed with
//   MIVORA_TEST_RELEASE_AUTHORITY  PEM file of the authority of its certificate
//   MIVORA_STAND_IN_SPEECH_MODEL   "<bytes> <sha256>" of a model made by the test
//   MIVORA_AUTOMATION_WEB_HOSTS    "host=port,..." served on loopback
//   MIVORA_CLOSE_ANSWER_MS         a shorter wait for a page that does not
//                                  answer a close request
//
// The release server is taken only when all three of its variables are set.
// Built a second time with MIVORA_TEST_BUILD_VERSION, it is the next release
// that the update test installs.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <mivora/json.h>

#include "app_context.h"
#include "program.h"
#include "test_build/stand_in_speech_model.h"
#include "test_build/web_fetch_stand_in.h"

namespace {

using mivora::platform::ShellConfig;

struct ReleaseServer {
  std::string manifest_url;
  std::string public_key;
  std::string authority_pem;
};

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<ReleaseServer> release_server() {
  auto manifest = variable("MIVORA_TEST_RELEASE_MANIFEST");
  auto key = variable("MIVORA_TEST_RELEASE_KEY");
  auto authority = variable("MIVORA_TEST_RELEASE_AUTHORITY");
  if (!manifest || !key || !authority) return std::nullopt;
  std::ifstream file(*authority, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(file)), {});
  if (pem.empty()) return std::nullopt;
  return ReleaseServer{*manifest, *key, pem};
}

void point_updater_at(ShellConfig& context, const ReleaseServer& server) {
  context.plugins[std::string(mivora::kUpdaterPlugin)] =
      mivora::json::Value{{"endpoints", mivora::json::Value::array({server.manifest_url})},
                          {"pubkey", server.public_key},
                          {"requireSignedVersion", true}};
}

std::chrono::milliseconds close_answer_bound() {
  auto text = variable("MIVORA_CLOSE_ANSWER_MS");
  if (!text) return mivora::platform::kCloseAnswerBound;
  char* end = nullptr;
  long milliseconds = std::strtol(text->c_str(), &end, 10);
  if (*end != '\0' || milliseconds <= 0) return mivora::platform::kCloseAnswerBound;
  return std::min(std::chrono::milliseconds(milliseconds), mivora::platform::kCloseAnswerBound);
}

mivora::ProgramVariant variant_from_environment() {
  mivora::ProgramVariant variant;
  std::optional<ReleaseServer> release = release_server();
  if (release) variant.update_trust_pem = release->authority_pem;
  variant.adjust_context = [release](ShellConfig& context) {
#ifdef MIVORA_TEST_BUILD_VERSION
    context.package.version = MIVORA_TEST_BUILD_VERSION;
#endif
    if (release) point_updater_at(context, *release);
  };
  if (auto model = variable(mivora::asr::kStandInSpeechModelVariable)) {
    if (auto identity = mivora::asr::parse_stand_in_identity(*model)) variant.speech_model = *identity;
  }
  if (auto hosts = variable(mivora::web_fetch::kStandInHostsVariable)) {
    if (auto fetcher = mivora::web_fetch::stand_in_fetcher(*hosts)) {
      variant.web_fetcher = std::make_shared<mivora::web_fetch::Fetcher>(std::move(*fetcher));
    }
  }
  variant.close_answer_bound = close_answer_bound();
  return variant;
}

}  // namespace

int main(int argc, char** argv) { return mivora::run_program(argc, argv, variant_from_environment()); }
