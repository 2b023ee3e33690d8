// Scripts the shell injects into its own pages before their scripts run.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mivora::platform {

// The origin every page and the bridge live on.
inline constexpr std::string_view kAppOrigin = "mivora://localhost";
inline constexpr std::string_view kAppScheme = "mivora";
inline constexpr std::string_view kBridgePathPrefix = "/__bridge/";
inline constexpr std::string_view kInvokeKeyHeader = "mivora-invoke-key";
inline constexpr std::string_view kAnswerKindHeader = "Mivora-Answer";
inline constexpr std::string_view kSettledWindowMessage = "mivoraWindowSettled";
// Frames in a row without a change after which a window counts as drawn.
inline constexpr int kSettledQuietFrames = 30;
// The application frame, on the workspace or the overview: the opening
// screen before it does not count as the window drawn.
inline constexpr std::string_view kMainFrameSelector = ".app-shell";
// The script message, answered with a reply, that carries JSON calls.
inline constexpr std::string_view kInvokeMessage = "mivoraInvoke";
// JSON calls answered with raw bytes. A script message's reply cannot carry
// bytes, so these keep to the scheme.
inline constexpr std::array<std::string_view, 2> kByteAnswerCommands = {"read_original", "read_pdf_range"};

// Defines `__MIVORA_DESKTOP__` and the `__mivoraBridge` object; `invoke_key`
// is the per-process secret the bridge requires of every call.
std::string bridge_script(std::string_view invoke_key);

// Posts kSettledWindowMessage, with the milliseconds since the window last
// changed, once something matching `drawn_selector` (a CSS selector without
// double quotes) is drawn and the window stayed unchanged for
// kSettledQuietFrames frames.
std::string settled_window_script(std::string_view drawn_selector);

}  // namespace mivora::platform
