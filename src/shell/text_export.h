// Writes text the page has formatted (transcripts, documents as Markdown) to
// a file the user chooses. The text is written exactly as received, through
// a temporary file in the destination's folder that is moved over the chosen
// path in one step, so an existing file keeps its old content until the new
// one is complete.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <mivora/result.h>

namespace mivora::text_export {

// The largest text accepted, in UTF-8 bytes.
inline constexpr std::size_t kMaxExportBytes = 20'971'520;

inline constexpr const char* kTooLargeText = "This text is too large to export.";
inline constexpr const char* kNoFolderText = "Choose a destination folder";

// Asks the user where to save: the chosen path, none when cancelled, or a
// failure text.
using ChooseDestination = std::function<Result<std::optional<std::filesystem::path>, std::string>(
    std::string_view title, std::string_view suggested_name)>;

// The file name offered in the save dialog: each "/", ":" and "\" becomes "-".
std::string suggested_name(std::string_view filename);

// The size check alone, which runs before any dialog is shown.
Result<void, std::string> check_size(std::string_view text);

// Asks for a destination and writes `text` there: true once written, false
// when the user cancelled (nothing is written), else the failure text.
Result<bool, std::string> export_text_file(const ChooseDestination& choose, std::string_view title,
                                           std::string_view filename, std::string_view text);

// Writes `text` to `path` atomically, replacing a file that is there.
Result<void, std::string> write_export(const std::filesystem::path& path, std::string_view text);

}  // namespace mivora::text_export
