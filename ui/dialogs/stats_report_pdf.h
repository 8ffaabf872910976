#pragma once
// The PDF audit report: a front page, the report's pages and a contacts page, each with the
// header band on top and the "page/total" footer band at the bottom. The layout is fixed (A4 at
// 96 dpi, a 700-pixel column), whatever the screen, and the three bands never overlap: each is
// clipped to its own strip. The file is written through a temporary file and appears only when
// complete; on any failure nothing is left behind and the reason is returned.
#include <QString>
#include <string>

class QTextDocument;

namespace kes {

class TStatsReport;

struct TStatsReportPdfResult {
    bool Ok = false;
    QString Error;  // why it failed, empty on success
    int PageCount = 0;
};

// The report must be filled (Clear, Project, Links, Date, Logo + UpdateLogo, WhiteLabel, the
// rows). AProjectURL is shown on the front page.
// In a paged document (its page size set): a section's caption row (the row after a blank row
// across its whole table) never stays alone at a page's foot; it goes to the next page with the
// row that follows it.
void KeepSectionCaptionsWithNext(QTextDocument& doc);

TStatsReportPdfResult SaveStatsReportPDF(TStatsReport& AReport, const QString& AFileName,
                                         const std::string& AProjectURL);

}  // namespace kes
