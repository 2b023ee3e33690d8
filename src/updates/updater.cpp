/*
 * Turns configuration into an Updater and drives the update steps. create checks the endpoint, the
 * public key and the running version once. check fetches and parses the manifest and keeps a
 * release only if it is strictly newer. download fetches the file, capped at its declared size,
 * and verifies it; install writes it beside the executable and renames it over the program. fetch
 * is the only path to the network, and each call is bounded by a byte cap and a total deadline.
 */
#include "updates/updater.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include <mivora/json.h>

#include "platform/files.h"
#include "platform/http_client.h"

namespace mivora::updater {

namespace {

#if defined(__aarch64__)
// Chosen at compile time; it names the one platforms entry of the manifest that this build
// accepts.
constexpr const char* kPlatformKey = "linux-aarch64";
#else
constexpr const char* kPlatformKey = "linux-x86_64";
#endif
constexpr std::string_view kManifestPathSuffix = "/updates/latest.json";
constexpr mode_t kExecutableMode = 0755;
constexpr long kHttpOk = 200;

using VersionNumbers = std::array<std::uint64_t, 3>;

// Parses exactly MAJOR.MINOR.PATCH: "1.2.3" gives {1, 2, 3}, while "1.2", "1.2.3-rc" and "v1.2.3"
// give none.
std::optional<VersionNumbers> version_numbers(std::string_view text) {
  VersionNumbers numbers{};
  for (std::size_t index = 0; index < numbers.size(); ++index) {
    if (index > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    // Each number must start with a digit, but leading zeros pass, so "01.2.3" reads as {1, 2, 3}.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), numbers[index]);
    // A number too large for 64 bits fails here instead of wrapping.
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  if (!text.empty()) return std::nullopt;
  return numbers;
}

std::optional<std::uint64_t> size_member(const json::Value& object, const char* key) {
  auto found = object.find(key);
  // Only an unsigned JSON number is accepted, so a negative, fractional or quoted size counts as
  // missing.
  if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

const json::Value* text_member(const json::Value& object, const char* key) {
  // The object check lets callers pass any value, such as a platform entry that is not an object.
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  // The pointer refers into `object` and stays valid only while `object` lives.
  return &*found;
}

}  // namespace

Result<Settings, std::string> settings_from(const json::Value& entry) {
  const json::Value* endpoints = entry.is_object() && entry.contains("endpoints") ? &entry["endpoints"] : nullptr;
  const json::Value* key = text_member(entry, "pubkey");
  // Exactly one endpoint is accepted; several, none, or a non-string entry all fail as incomplete.
  if (!endpoints || !endpoints->is_array() || endpoints->size() != 1 || !(*endpoints)[0].is_string() || !key) {
    return err(std::string("the updater settings are incomplete"));
  }
  Settings settings;
  settings.endpoint = (*endpoints)[0].get<std::string>();
  settings.public_key = key->get<std::string>();
  auto required = entry.find("requireSignedVersion");
  // Only an explicit false turns the version requirement off; a missing or non-boolean member
  // keeps it on.
  settings.require_signed_version = required == entry.end() || !required->is_boolean() || required->get<bool>();
  return ok(std::move(settings));
}

std::chrono::milliseconds file_deadline(std::uint64_t bytes, const Deadlines& deadlines) {
  // At least 1, so a zero rate cannot cause a division by zero.
  std::uint64_t rate = std::max<std::uint64_t>(1, deadlines.file_bytes_per_second);
  // Computes bytes * 1000 / rate in two parts. Example: 100000 bytes at 32768 per second gives 3
  // whole seconds (3000 ms), and the remainder 1696 adds 51 ms, so 3051 ms plus the 120000 ms
  // allowance.
  auto transfer = std::chrono::milliseconds(bytes / rate * 1000 + bytes % rate * 1000 / rate);
  return deadlines.file_allowance + transfer;
}

bool is_newer(const std::string& candidate, const std::string& current) {
  auto offered = version_numbers(candidate);
  auto running = version_numbers(current);
  // std::array compares element by element, so 1.10.0 counts as newer than 1.9.9.
  return offered && running && *offered > *running;
}

Result<Release, std::string> parse_manifest(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return err("the release manifest is not JSON: " + parsed.error());
  const json::Value& manifest = parsed.value();
  const json::Value* version = text_member(manifest, "version");
  // A version that is not three numbers is refused here, so every Release carries a parsable
  // version.
  if (!version || !version_numbers(version->get<std::string>())) {
    return err(std::string("the release manifest names no valid version"));
  }
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(kPlatformKey)) {
    return err(std::string("the release manifest has no file for ") + kPlatformKey);
  }
  const json::Value& file = (*platforms)[kPlatformKey];
  const json::Value* url = text_member(file, "url");
  const json::Value* signature = text_member(file, "signature");
  auto size = size_member(file, "size");
  if (!url || !signature || !size) return err(std::string("the release manifest's file entry is incomplete"));
  // The declared size later becomes the body cap in download, so zero, or anything above
  // kMaxUpdateBytes, is refused before any transfer.
  if (*size == 0 || *size > kMaxUpdateBytes) {
    return err("the release manifest declares a file of " + std::to_string(*size) + " bytes");
  }
  // Decoded now, so Release.signature holds the signature file's text, and bad Base64 fails the
  // manifest rather than the download.
  auto signature_file = update_signature::signature_file_from_base64(signature->get<std::string>());
  if (!signature_file) return err(signature_file.error());
  return ok(Release{version->get<std::string>(), url->get<std::string>(), std::move(signature_file).value(), *size});
}

Result<Updater, std::string> Updater::create(const Settings& settings, Installation installation,
                                             Deadlines deadlines) {
  // Both ends of the address are checked, so a plain http endpoint, or one naming another path, is
  // refused.
  if (!settings.endpoint.starts_with("https://") || !settings.endpoint.ends_with(kManifestPathSuffix)) {
    return err(std::string("the update endpoint is not an https address of a release manifest"));
  }
  auto key = update_signature::parse_public_key(settings.public_key);
  if (!key) return err(key.error());
  // A running version that does not parse would make is_newer false for every release, so it is
  // refused at creation.
  if (!version_numbers(installation.version)) {
    return err("the running version " + installation.version + " is not a release version");
  }
  return ok(Updater(settings, key.value(), std::move(installation), deadlines));
}

Result<std::vector<std::uint8_t>, std::string> Updater::fetch(const std::string& url, std::size_t cap,
                                                                std::chrono::milliseconds deadline,
                                                                const std::atomic<bool>* cancel) const {
  platform::http::Request request;
  request.url = url;
  request.max_body_bytes = cap;
  request.total_timeout = deadline;
  request.proxy = platform::http::ProxyMode::System;
  request.test_trust_pem = installation_.test_trust_pem;
  request.cancel = cancel;
  auto response = platform::http::get(request);
  if (!response) return err(response.error().text);
  // Any status other than 200, even another 2xx code, is an error.
  if (response.value().status != kHttpOk) {
    return err("the release server answered " + std::to_string(response.value().status));
  }
  return ok(std::move(response.value().body));
}

Result<std::optional<Release>, std::string> Updater::check(const std::atomic<bool>* cancel) const {
  auto body = fetch(settings_.endpoint, kMaxManifestBytes, deadlines_.manifest, cancel);
  if (!body) return err(body.error());
  auto release = parse_manifest(std::string_view(reinterpret_cast<const char*>(body.value().data()),
                                                 body.value().size()));
  if (!release) return err(release.error());
  // An older or equal release is not an error; the result simply holds no release.
  if (!is_newer(release.value().version, installation_.version)) return ok(std::optional<Release>());
  return ok(std::optional<Release>(std::move(release).value()));
}

Result<DownloadedUpdate, std::string> Updater::download(const Release& release,
                                                       const std::atomic<bool>* cancel) const {
  // The declared size is the body cap, so a file longer than announced fails inside fetch, and the
  // deadline grows with that size through file_deadline.
  auto bytes = fetch(release.url, release.size, file_deadline(release.size, deadlines_), cancel);
  if (!bytes) return err(bytes.error());
  DownloadedUpdate update{release, std::move(bytes).value()};
  // A DownloadedUpdate returned from here has already passed verify.
  if (auto verified = verify(update); !verified) return err(verified.error());
  return ok(std::move(update));
}

Result<void, std::string> Updater::verify(const DownloadedUpdate& update) const {
  // The running version may have changed since the check only by a restart,
  // so a file that is not newer than this program is refused here as well.
  if (!is_newer(update.release.version, installation_.version)) {
    return err("version " + update.release.version + " is not newer than " + installation_.version);
  }
  // With require_signed_version off, the empty version makes update_signature::verify skip the
  // trusted-comment version check; the newer-version check above still applies.
  std::string_view version = settings_.require_signed_version ? update.release.version : std::string_view();
  return update_signature::verify(update.bytes, update.release.signature, key_, version);
}

Result<void, std::string> Updater::install(const DownloadedUpdate& update) const {
  const std::filesystem::path& target = installation_.executable;
  // The temporary file is created in the executable's own folder, so the final rename stays within
  // one filesystem and replaces the program in a single step.
  auto temporary = platform::files::TempFile::create(target.parent_path());
  if (!temporary) return err(temporary.error().message);
  if (auto written = temporary.value().write(update.bytes); !written) return err(written.error().message);
  // The bytes are synced before the rename, so the program's name never points at a file whose
  // bytes are still unwritten.
  if (auto synced = temporary.value().sync(); !synced) return err(synced.error().message);
  if (::chmod(temporary.value().path().c_str(), kExecutableMode) != 0) {
    // errno is read straight after chmod fails, before any other call can overwrite it.
    return err("could not make the new program executable: " + std::system_category().message(errno));
  }
  // Runs last, after the bytes are flushed and the mode is set, so the program is never replaced
  // by a partial or non-executable file.
  if (auto placed = temporary.value().persist_replacing(target); !placed) return err(placed.error().message);
  return ok();
}

}  // namespace mivora::updater
