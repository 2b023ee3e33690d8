// The updater service: reads the release manifest from the configured
// endpoint, downloads the update file with its signature verified, installs
// it over the running executable.
//
// The manifest is JSON:
//   {"version": "1.2.3",
//    "platforms": {"linux-x86_64": {"url": "https://...",
//                                   "signature": "<Base64 of the signature file>"}}}
// Versions are MAJOR.MINOR.PATCH with decimal numbers; only a strictly newer
// version than the running one is offered. Every address is https.
//
// Installation writes the new executable beside the running one under a
// temporary name, flushes it, makes it executable and renames it over the
// program, then flushes the folder: a crash leaves either the old program or
// the complete new one.
//
// Threads: every operation blocks; run them on the blocking pool. An Updater
// is immutable once created and may be shared. Nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <mivora/json_fwd.h>
#include <mivora/result.h>

#include "updates/update_signature.h"

namespace mivora::updater {

// The manifest is small; the cap keeps a hostile server from filling memory.
inline constexpr std::size_t kMaxManifestBytes = 1'048'576;
inline constexpr std::size_t kMaxUpdateBytes = 512ull * 1024 * 1024;

// The updater entry of the generated configuration.
struct Settings {
  std::string endpoint;
  std::string public_key;
  bool require_signed_version = true;
};

Result<Settings, std::string> settings_from(const json::Value& entry);

// What the running program is and where it lives.
struct Installation {
  std::string version;
  std::filesystem::path executable;
  // Only tests set it: the certificate authority of their loopback server.
  std::string test_trust_pem;
};

struct Release {
  std::string version;
  std::string url;
  std::string signature;  // the text of the signature file
};

struct DownloadedUpdate {
  Release release;
  std::vector<std::uint8_t> bytes;
};

// Whether `candidate` is a strictly newer MAJOR.MINOR.PATCH than `current`;
// an unreadable version is never newer.
bool is_newer(const std::string& candidate, const std::string& current);

// The release for this machine in a manifest's text.
Result<Release, std::string> parse_manifest(std::string_view text);

class Updater {
 public:
  static Result<Updater, std::string> create(const Settings& settings, Installation installation);

  // A strictly newer release, or none. Setting `cancel` (which may be
  // null) abandons the request.
  Result<std::optional<Release>, std::string> check(const std::atomic<bool>* cancel = nullptr) const;
  // The file of `release`, its signature verified.
  Result<DownloadedUpdate, std::string> download(const Release& release,
                                                 const std::atomic<bool>* cancel = nullptr) const;
  Result<void, std::string> verify(const DownloadedUpdate& update) const;
  // Replaces the executable with the update's bytes.
  Result<void, std::string> install(const DownloadedUpdate& update) const;

  const Installation& installation() const { return installation_; }

 private:
  Updater(Settings settings, update_signature::PublicKey key, Installation installation)
      : settings_(std::move(settings)), key_(key), installation_(std::move(installation)) {}

  Result<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, std::size_t cap,
                                                       const std::atomic<bool>* cancel) const;

  Settings settings_;
  update_signature::PublicKey key_;
  Installation installation_;
};

}  // namespace mivora::updater
