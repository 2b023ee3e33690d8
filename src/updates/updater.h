// The updater service: reads the release manifest from the configured
// endpoint, downloads the update file with its signature verified, installs
// it over the running executable.
//
// The manifest is JSON:
//   {"version": "1.2.3",
//    "platforms": {"linux-x86_64": {"url": "https://...",
//                                   "signature": "<Base64 of the signature file>",
//                                   "size": <the file's length in bytes>}}}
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
#include <chrono>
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

// How long the transfers may take in all. A server that trickles a byte now
// and then never trips the stall limit of the HTTP layer, so each transfer
// also has an end: the manifest a fixed one, the update file one that grows
// with the size the manifest declares for it.
struct Deadlines {
  std::chrono::milliseconds manifest{60'000};
  std::chrono::milliseconds file_allowance{120'000};
  // The slowest average the file may arrive at and still finish in time.
  std::uint64_t file_bytes_per_second = 32'768;
};

// The whole time the download of a file of `bytes` may take.
std::chrono::milliseconds file_deadline(std::uint64_t bytes, const Deadlines& deadlines);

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
  std::uint64_t size = 0;  // the declared length of the file, at most kMaxUpdateBytes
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
  static Result<Updater, std::string> create(const Settings& settings, Installation installation,
                                             Deadlines deadlines = {});

  // A strictly newer release, or none. Setting `cancel` (which may be
  // null) abandons the request.
  Result<std::optional<Release>, std::string> check(const std::atomic<bool>* cancel = nullptr) const;
  // The file of `release`, its signature verified; a file longer than its
  // declared size is refused as soon as it says so.
  Result<DownloadedUpdate, std::string> download(const Release& release,
                                                 const std::atomic<bool>* cancel = nullptr) const;
  Result<void, std::string> verify(const DownloadedUpdate& update) const;
  // Replaces the executable with the update's bytes.
  Result<void, std::string> install(const DownloadedUpdate& update) const;

  const Installation& installation() const { return installation_; }

 private:
  Updater(Settings settings, update_signature::PublicKey key, Installation installation, Deadlines deadlines)
      : settings_(std::move(settings)), key_(key), installation_(std::move(installation)),
        deadlines_(deadlines) {}

  Result<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, std::size_t cap,
                                                       std::chrono::milliseconds deadline,
                                                       const std::atomic<bool>* cancel) const;

  Settings settings_;
  update_signature::PublicKey key_;
  Installation installation_;
  Deadlines deadlines_;
};

}  // namespace mivora::updater
