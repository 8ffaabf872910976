/*
 * Recognises the system behind a site by searching its start page for fixed texts. Prepare builds
 * the table before the first item; ProcessItem then fetches a page, asks DetectCMS for a row index
 * and hands over the host with that row's name and address, or with the unknown text twice.
 */
#include "analysis/cms_checker.h"

#include "foundation/config.h"
#include "foundation/url_functions.h"

namespace kes {

// The two lists are joined by position, not by name, and the longer one sets the row count. A name
// in a signature line is ignored.
std::vector<TCMSRow> PrepareCMS(const std::vector<std::string>& signatureLines,
                                const std::vector<std::string>& webLines) {
    std::vector<TCMSRow> table(std::max(signatureLines.size(), webLines.size()));
    for (std::size_t a = 0; a < signatureLines.size(); ++a) {
        const std::string& line = signatureLines[a];
        std::size_t caret = line.rfind('^');
        std::string_view rest =
            caret == std::string::npos ? std::string_view(line) : std::string_view(line).substr(caret + 1);
        // Each pattern ends with "*"; the list ends at the first empty piece.
        while (table[a].Patterns.size() < 10) {
            std::size_t star = rest.find('*');
            // Text after the last star is dropped, since a pattern counts only when a star closes
            // it.
            if (star == std::string_view::npos || star == 0) break;
            table[a].Patterns.emplace_back(rest.substr(0, star));
            rest.remove_prefix(star + 1);
        }
    }
    for (std::size_t i = 0; i < webLines.size(); ++i) {
        const std::string& line = webLines[i];
        std::size_t caret = line.rfind('^');
        // Without a caret the row keeps an empty name and address, though its patterns still
        // match.
        if (caret == std::string::npos) continue;
        table[i].Name = line.substr(0, caret);
        table[i].WebAddress = "https://" + line.substr(caret + 1);
    }
    return table;
}

int DetectCMS(const std::vector<TCMSRow>& table, std::string_view pageText) {
    for (std::size_t r = 0; r < table.size(); ++r)
        for (const auto& p : table[r].Patterns)
            if (!p.empty() && pageText.find(p) != std::string_view::npos) return static_cast<int>(r);
    return -1;
}

void TCMSThread::Prepare() {
    // Despite its name, the member Patterns carries the web lines; the signatures come from
    // CMSList.
    table_ = PrepareCMS(CMSList, Patterns);
}

void TCMSThread::AddUnknown(const std::string& host) {
    HandOverRow({host, UnknownText, UnknownText});
}

void TCMSThread::ProcessItem(const std::string& item) {
    const std::string host = ExtractHost(item);
    std::string page;
    try {
        const std::string agent = UserAgent.empty() ? Config().UserAgentForCurl(nullptr) : UserAgent;
        page = HTTPGetFollowRedirects(EncodeURLForRequest(item), true, agent);
    } catch (...) {
        // Raised only before any request: proxies are on and none can be used.
        HandOverRow({host, "error"});
        return;
    }
    // An empty page matches nothing, so it is reported as unknown.
    const int r = DetectCMS(table_, page);
    if (r < 0) {
        AddUnknown(host);
        return;
    }
    HandOverRow({host, table_[r].Name, table_[r].WebAddress});
}

}  // namespace kes
