#pragma once
// Names and fixed texts of the exports started from the main window, apart from any window:
// suggested file names, the batch export's file names, and the credit line at the end of
// every exported file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kes {

class TConfig;
class TProject;

// The credit line: with a white-label name "<nameRepGenerated> "<name>" (<web site>)",
// otherwise "<nameGenerated> Kestrova (<host of the product site>)".
std::string GeneratedWith(const TConfig& config);

// A text made safe as one file name: path separators, controls and the characters other
// systems forbid become "_"; never empty, never "." or "..".
std::string SafeFileNamePart(std::string_view text);

// The batch export's file for a project: folder + ExportName, then "_[ID]" when two or more
// of the projects share its site (SiteKey), then ".xlsx".
std::filesystem::path BatchExportFileName(const std::filesystem::path& folder, const TProject& project,
                                          std::span<const TProject* const> projects);

// "cookies_" + the project's display name + ".txt".
std::string CookiesExportFileName(const TProject& project);

// ExportName + "_" + the tab's name, the suggestion of the tab exports.
std::string TabExportFileName(const TProject& project, std::string_view tabName);

// The export names of the custom reports, modes 1 to 14 ("all_images" ... "self_links");
// empty for other modes.
std::string CustomReportExportName(int mode);

}  // namespace kes
