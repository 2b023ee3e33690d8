/*
 * Checks the shell configuration that build_app_context builds from the embedded assets. It
 * expects one workspace window with fixed size and flags, eleven security directives in a set
 * order, event listening limited to that window, an updater section naming a signed manifest, and
 * a 128-pixel icon. The last test passes the same configuration through adjust_for_recovered_copy
 * and checks what changes. Each test builds its own configuration, so no test sees another's
 * edits.
 */
#include "app_context.h"

#include <gtest/gtest.h>

namespace mivora {
namespace {

// Uses at(0), so an empty window list throws instead of reading past the end; the first test
// asserts exactly one window before relying on it.
const platform::WindowConfig& main_window(const platform::ShellConfig& config) {
  return config.windows.at(0);
}

TEST(AppContext, WorkspaceWindowIsTheOnlyConfiguredWindow) {
  platform::ShellConfig config = build_app_context(embedded_assets());
  ASSERT_EQ(config.windows.size(), 1u);
  const platform::WindowConfig& window = main_window(config);
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Dovanel");
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 820);
  EXPECT_EQ(window.min_width, 570);
  EXPECT_EQ(window.min_height, 460);
  EXPECT_TRUE(window.create_at_start);
  EXPECT_FALSE(window.drag_drop_enabled);
  EXPECT_FALSE(window.incognito);
  EXPECT_EQ(config.package.identifier, "com.pelwick.mivora");
  EXPECT_EQ(config.package.version, "0.1.0");
}

TEST(AppContext, SecurityPolicyHasElevenDirectivesInOrder) {
  platform::ShellConfig config = build_app_context(embedded_assets());
  const std::vector<std::string> expected{
      "default-src 'self'",
      "script-src 'self'",
      "worker-src 'self' blob:",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data: blob:",
      "media-src 'self' blob: mivora-media:",
      "font-src 'self' blob: data:",
      "connect-src 'self' ipc: mivora://localhost",
      "object-src 'none'",
      "base-uri 'none'",
      "frame-src 'none'",
  };
  // Whole vectors are compared, so order is part of what is checked: a swapped, dropped or added
  // directive fails.
  EXPECT_EQ(config.csp_directives, expected);
}

TEST(AppContext, OnlyTheWorkspaceWindowMayListenForEvents) {
  platform::ShellConfig config = build_app_context(embedded_assets());
  const std::set<std::string> main_only{"main"};
  EXPECT_EQ(config.shell_command_windows.at("plugin:event|listen"), main_only);
  EXPECT_EQ(config.shell_command_windows.at("plugin:event|unlisten"), main_only);
  // The size check means these two commands are the only ones restricted to a window.
  EXPECT_EQ(config.shell_command_windows.size(), 2u);
}

TEST(AppContext, UpdaterSectionNamesASignedManifest) {
  platform::ShellConfig config = build_app_context(embedded_assets());
  const json::Value& updater = config.plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  std::string endpoint = updater.at("endpoints").at(0).get<std::string>();
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/updates/latest.json"));
  // Only the key's length is checked, not its content.
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(updater.at("requireSignedVersion"), true);
}

TEST(AppContext, WindowIconIsRawRgbaOf128Pixels) {
  platform::ShellConfig config = build_app_context(embedded_assets());
  EXPECT_EQ(config.default_window_icon.width, 128);
  EXPECT_EQ(config.default_window_icon.height, 128);
  // 65536 is 128 × 128 pixels × 4 bytes, one byte per channel, so the icon is held as raw pixels
  // and not as an encoded image file.
  EXPECT_EQ(config.default_window_icon.rgba.size(), 65536u);
}

TEST(AppContext, RecoveredCopyLosesTheUpdaterAndKeepsNoWebData) {
  platform::ShellConfig config = build_app_context(embedded_assets());
  adjust_for_recovered_copy(config);
  EXPECT_FALSE(config.plugins.contains("updater"));
  const platform::WindowConfig& window = main_window(config);
  EXPECT_EQ(window.title, "Dovanel — Recovered workspace");
  // size() counts bytes: the title has 29 characters, and the dash takes three bytes in UTF-8,
  // which gives 31.
  EXPECT_EQ(window.title.size(), 31u);
  EXPECT_TRUE(window.incognito);
}

}  // namespace
}  // namespace mivora
