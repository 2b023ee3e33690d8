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
inline constexpr std::string_view kFirstFrameMessage = "mivoraFirstFrame";
// The script message, answered with a reply, that carries JSON calls.
inline constexpr std::string_view kInvokeMessage = "mivoraInvoke";
// JSON calls answered with raw bytes. A script message's reply cannot carry
// bytes, so these keep to the scheme.
inline constexpr std::array<std::string_view, 2> kByteAnswerCommands = {"read_original", "read_pdf_range"};

// Defines `__MIVORA_DESKTOP__` and the `__mivoraBridge` object; `invoke_key`
// is the per-process secret the bridge requires of every call.
std::string bridge_script(std::string_view invoke_key);

// Posts kFirstFrameMessage after DOMContentLoaded and two animation frames.
std::string first_frame_script();

}  // namespace mivora::platform
