#pragma once
// The PDF audit report: a front page, the report's pages and a contacts page, each with the
// header band on top and the "page/total" footer band at the bottom. The layout is fixed (A4 at
// 96 dpi, a 700-pixel column), whatever the screen, and the three bands never overlap: each is
// clipped to its own strip. The report is laid out once and its pages are cut between lines and
// table rows, so no text is cut in two at a page's edge. The file is written through a temporary
// file and appears only when complete; on any failure nothing is left behind and the reason is
// returned.
#include <QString>
#include <string>
#include <vector>

#include "ui/control/page_breaks.h"

class QTextDocument;

namespace kes {

class TStatsReport;

struct TStatsReportPdfResult {
    bool Ok = false;
    QString Error;  // why it failed, empty on success
    int PageCount = 0;
};

// The pages of a document laid out in one piece (no page height), each at most pageHeight
// high. A page never ends inside a line or a table row, and a section's caption row (the row
// after a blank row across its whole table) always shares its page with the row under it.
std::vector<TPageBand> BodyPageBands(QTextDocument& doc, double pageHeight);

// The report must be filled (Clear, Project, Links, Date, Logo + UpdateLogo, WhiteLabel, the
// rows). projectURL is shown on the front page.
TStatsReportPdfResult SaveStatsReportPDF(TStatsReport& reportValue, const QString& fileName,
                                         const std::string& projectURL);

}  // namespace kes
