#pragma once
// The CMS checker: fetches each project's start page and names the content-management system
// that built it by the first fixed text signature found in the page (no outside service).
#include <string>
#include <string_view>
#include <vector>

#include "analysis/domain_tools_thread.h"

namespace kes {

// The signature and web lines (cms_signatures.cpp).
extern const std::vector<std::string> kCMSSignatureLines;
extern const std::vector<std::string> kCMSWebLines;

struct TCMSRow {
    std::vector<std::string> Patterns;  // at most 10
    std::string Name;
    std::string WebAddress;  // "https://" + host
};

// The prepared tables: patterns from the signature lines, name and address from the web lines.
std::vector<TCMSRow> PrepareCMS(const std::vector<std::string>& signatureLines,
                                const std::vector<std::string>& webLines);
// The index of the first row with a non-empty pattern found in the page, -1 when none.
int DetectCMS(const std::vector<TCMSRow>& table, std::string_view pageText);

class TCMSThread : public TCheckerThread {
public:
    std::vector<std::string> CMSList = kCMSSignatureLines;
    std::vector<std::string> Patterns = kCMSWebLines;
    // The text shown when no system is recognised (the window passes the translated one).
    std::string UnknownText = "Unknown";
    std::string UserAgent;  // empty: the default crawler agent

protected:
    void Prepare() override;
    void ProcessItem(const std::string& item) override;

private:
    void AddUnknown(const std::string& host);
    std::vector<TCMSRow> table_;
};

}  // namespace kes
