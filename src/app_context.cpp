/*
 * Builds the shell configuration the app starts with: package identity, one workspace window,
 * content security policy directives, the updater plugin's settings when the build enables it,
 * which windows may call the event commands, a drawn window icon and the embedded asset table.
 * build_app_context assembles all of it from the file-local helpers. adjust_for_recovered_copy
 * then edits a configuration that has already been built, so it must run after build_app_context.
 */
#include "app_context.h"

#include <cmath>

#include "platform/page_scripts.h"

namespace mivora {

namespace {

constexpr std::string_view kVersion = "0.1.0";
constexpr std::string_view kPackageName = "mivora-desktop";
constexpr int kMainWidth = 1200;
constexpr int kMainHeight = 820;
constexpr int kMainMinWidth = 570;
constexpr int kMainMinHeight = 460;
constexpr int kIconSidePixels = 128;

// The single window created at startup. Its label is the one adjust_for_recovered_copy and the
// event-command table look for; incognito starts off and only the recovered-copy adjustment turns
// it on.
platform::WindowConfig workspace_window() {
  platform::WindowConfig window;
  window.label = std::string(kMainWindowLabel);
  window.url = "index.html";
  window.title = std::string(kDisplayName);
  window.width = kMainWidth;
  window.height = kMainHeight;
  window.min_width = kMainMinWidth;
  window.min_height = kMainMinHeight;
  window.create_at_start = true;
  window.drag_drop_enabled = false;
  window.background_throttling = false;
  window.incognito = false;
  return window;
}

// One string per directive; only connect-src is built at run time, adding the shell's app origin
// to 'self' and ipc:.
std::vector<std::string> security_policy() {
  return {
      "default-src 'self'",
      "script-src 'self'",
      "worker-src 'self' blob:",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data: blob:",
      "media-src 'self' blob: mivora-media:",
      "font-src 'self' blob: data:",
      "connect-src 'self' ipc: " + std::string(platform::kAppOrigin),
      "object-src 'none'",
      "base-uri 'none'",
      "frame-src 'none'",
  };
}

#if MIVORA_UPDATER_ENABLED
// Compiled only when the build enables the updater: one endpoint and the public key, both from
// build settings, and signed versions required.
json::Value updater_settings() {
  return json::Value{{"endpoints", json::Value::array({MIVORA_UPDATE_ENDPOINT})},
                     {"pubkey", MIVORA_UPDATER_PUBKEY},
                     {"requireSignedVersion", true}};
}
#endif

// The mark on a rounded square, drawn once: a tile in the brand ink with two
// offset discs, antialiased at the edges.
platform::WindowIcon window_icon() {
  constexpr double kCornerRadius = 28.0;
  constexpr std::array<std::uint8_t, 3> kInk{0x1f, 0x2a, 0x44};
  constexpr std::array<std::uint8_t, 3> kPaper{0xf4, 0xee, 0xe1};
  struct Disc { double x, y, radius; };
  constexpr Disc kDiscs[] = {{52.0, 64.0, 26.0}, {78.0, 64.0, 26.0}};
  platform::WindowIcon icon{kIconSidePixels, kIconSidePixels, {}};
  // Four bytes per pixel, RGBA, filled row by row from the top-left.
  icon.rgba.reserve(kIconSidePixels * kIconSidePixels * 4);
  const double side = kIconSidePixels;
  for (int row = 0; row < kIconSidePixels; ++row) {
    for (int column = 0; column < kIconSidePixels; ++column) {
      double x = column + 0.5, y = row + 0.5;
      // dx and dy are how far the pixel centre lies past the inset corner lines, and zero along
      // the straight edges, so only the corners curve. Pixel (0,0): dx = dy = 27.5, hypot ≈ 38.9,
      // tile = 28 − 38.9 + 0.5 < 0, clamped to 0, so transparent; any interior pixel gives 28.5,
      // clamped to 1.
      double dx = std::max({kCornerRadius - x, x - (side - kCornerRadius), 0.0});
      double dy = std::max({kCornerRadius - y, y - (side - kCornerRadius), 0.0});
      double tile = std::clamp(kCornerRadius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
      double mark = 0.0;
      for (const Disc& disc : kDiscs) {
        // Coverage of the pixel by this disc, with a one-pixel ramp at the rim; taking the maximum
        // keeps the overlap of the two discs from counting twice.
        double edge = disc.radius - std::hypot(x - disc.x, y - disc.y) + 0.5;
        mark = std::max(mark, std::clamp(edge, 0.0, 1.0));
      }
      // Colour blends ink toward paper by disc coverage, while alpha comes from the tile alone.
      for (int channel = 0; channel < 3; ++channel) {
        icon.rgba.push_back(static_cast<std::uint8_t>(
            std::lround(kInk[channel] * (1.0 - mark) + kPaper[channel] * mark)));
      }
      icon.rgba.push_back(static_cast<std::uint8_t>(std::lround(tile * 255.0)));
    }
  }
  return icon;
}

}  // namespace

platform::ShellConfig build_app_context(const EmbeddedAssets& assets) {
  platform::ShellConfig config;
  config.package = {std::string(kDisplayName), std::string(kVersion), std::string(kIdentifier),
                    std::string(kPackageName)};
  config.windows = {workspace_window()};
  config.csp_directives = security_policy();
#if MIVORA_UPDATER_ENABLED
  config.plugins.emplace(std::string(kUpdaterPlugin), updater_settings());
#endif
  // The event listen and unlisten commands are granted to the main window only; no other label
  // appears here.
  config.shell_command_windows = {
      {"plugin:event|listen", {std::string(kMainWindowLabel)}},
      {"plugin:event|unlisten", {std::string(kMainWindowLabel)}},
  };
  config.default_window_icon = window_icon();
  // The asset table is built from the embedded assets and shared read-only.
  config.assets = std::make_shared<const platform::AssetTable>(assets);
  return config;
}

void adjust_for_recovered_copy(platform::ShellConfig& config) {
  // Erasing an absent key does nothing, so this also holds for builds without the updater.
  config.plugins.erase(std::string(kUpdaterPlugin));
  for (platform::WindowConfig& window : config.windows) {
    // Only the first window with the main label is changed; the loop stops there.
    if (window.label != kMainWindowLabel) continue;
    window.title = std::string(kRecoveredWindowTitle);
    window.incognito = true;
    break;
  }
}

}  // namespace mivora
