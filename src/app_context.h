// The generated application context: the identity, the workspace window, the
// content security policy, the updater settings, the shell's permission
// tables, the asset table and the window icon, all fixed at build time.
#pragma once

#include <string_view>

#include "embedded_assets.h"
#include "platform/shell_config.h"

namespace mivora {

inline constexpr std::string_view kDisplayName = "Dovanel";
inline constexpr std::string_view kIdentifier = "com.pelwick.mivora";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kQuickCaptureWindowLabel = "quick-capture";
inline constexpr std::string_view kUpdaterPlugin = "updater";
inline constexpr std::string_view kRecoveredWindowTitle = "Dovanel — Recovered workspace";

platform::ShellConfig build_app_context(const EmbeddedAssets& assets);

// A recovered workspace copy has no updater, and its window says what it is
// and keeps no web data after the process ends.
void adjust_for_recovered_copy(platform::ShellConfig& config);

}  // namespace mivora
