/*
 * Builds the suggested names of exported files and the credit line from project and configuration
 * data. Names made from project or tab texts go through SafeFileNamePart, while custom report
 * names come straight from CustomReportFileName.
 */
#include "reports/export_names.h"

#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "foundation/text_decoding.h"
#include "foundation/url_functions.h"
#include "reports/custom_report.h"

namespace kes {

std::string GeneratedWith(const TConfig& config) {
    if (!config.WLName.empty())
        return GetLangMsg("nameRepGenerated") + " \"" + config.WLName + "\" (" + config.WLWebSite + ")";
    return GetLangMsg("nameGenerated") + " Kestrova (" + ExtractHost(GetProductSiteHttpsURL()) + ")";
}

std::string SafeFileNamePart(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, UTF-8 bytes above 127 are negative. Without this cast they would
        // pass the test for c < 32 and turn into "_".
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '/':
            case '\\':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                out += '_';
                break;
            default:
                out += c < 32 || c == 127 ? '_' : ch;
        }
    }
    // Tested after the replacements: an empty text becomes "_" and ".." becomes "_..".
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

std::filesystem::path BatchExportFileName(const std::filesystem::path& folder, const TProject& project,
                                          std::span<const TProject* const> projects) {
    // The file name holds the site (host without "www." and its port), so that must not repeat.
    const std::string& site = project.SiteKey();
    // The count includes the project itself when it is in the span, so 2 means that another one
    // shares the site. Project 7 then gets "_[7]" before the extension.
    int same = 0;
    for (const TProject* p : projects)
        if (p && EqualsIgnoreCaseAscii(p->SiteKey(), site)) ++same;
    std::string name = SafeFileNamePart(project.ExportName());
    if (same >= 2) name += "_[" + std::to_string(project.ID) + "]";
    return folder / (name + ".xlsx");
}

std::string CookiesExportFileName(const TProject& project) {
    return SafeFileNamePart("cookies_" + project.DisplayName() + ".txt");
}

std::string TabExportFileName(const TProject& project, std::string_view tabName) {
    return SafeFileNamePart(project.ExportName() + "_" + std::string(tabName));
}

std::string CustomReportExportName(int mode) {
    // The range is tested before the cast, so a mode outside it never reaches
    // CustomReportFileName.
    return mode >= 1 && mode <= cstSelfLinks ? CustomReportFileName(static_cast<TCustomReportMode>(mode))
                                             : std::string();
}

}  // namespace kes
