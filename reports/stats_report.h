#pragma once
// TStatsReport: the SEO audit report of the current project as self-contained UTF-8 HTML (style
// sheet inlined, pictures as data URIs): a summary with the crawl counts, the score on a gauge,
// the problem counts with a pie, and one table row per statistics line grouped in sections.
// For the PDF it also gives a front page, a contacts page, and a header and footer per page.
//
// The dashboard and the PDF export fill it the same way: Clear, Project, Links, UpdateLogo,
// then AddSection / AddRow over the SEO statistics tree from the top. Every text that comes
// from the user, the site or a translation is escaped where it enters the page.
// Main thread only (one object for the program's run).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reports/stats_report_painter.h"

namespace kes {

class TConfig;
class TProject;

// rpmScreen places the summary blocks as a browser does (floats); rpmPDF holds the same blocks
// in a layout table, for renderers without floats (QTextDocument, paged output). The view forms
// are for an on-screen view without floats whose width varies: everything centred at its natural
// width, the blocks two to a row (rpmView) or one to a row (rpmViewNarrow), the table's caption
// column giving up width first so the count columns keep their headers whole.
enum TReportMode : std::uint8_t { rpmScreen, rpmPDF, rpmView, rpmViewNarrow };

// Row kinds: 0 critical, 1 urgent, 2 to consider, 3 completed; any other counts nowhere.
enum : std::int32_t { rkCritical = 0, rkUrgent = 1, rkConsider = 2, rkCompleted = 3 };

// The contact lines of the PDF pages (the white-label settings).
struct TWhiteLabel {
    std::string Name, Email, Phone, WebSite;
    static TWhiteLabel FromConfig(const TConfig& config);
};

class TStatsReport {
public:
    // Without a painter the report draws with TPlainReportPainter.
    explicit TStatsReport(std::unique_ptr<IReportPainter> painter = nullptr);
    ~TStatsReport();
    TStatsReport(const TStatsReport&) = delete;
    TStatsReport& operator=(const TStatsReport&) = delete;

    void SetPainter(std::unique_ptr<IReportPainter> painter);

    // Sums, counters and rows to zero; the project, date, logo and white label stay.
    void Clear();
    void AddSection(std::string_view name);
    void AddRow(std::string_view name, std::int32_t valIndex, std::int32_t value, std::int32_t weightValue);

    // The score from 0 to 1: every row may cost 5 points, each problem row costs its weight.
    double SuccessRate() const;
    // The score out of 100 truncated toward zero, computed in integers (no floating-point
    // slip turns 70 into 69); -1 when the project has no crawled HTML pages.
    std::int32_t ScorePercent() const;
    std::string ScoreText() const;  // "87/100" or "N/A"

    std::string GenerateHTMLReport(TReportMode mode);
    std::string GenerateHTMLReportFrontPage(std::string_view AURL);
    std::string GenerateHTMLReportLastPage();
    std::string GenerateHTMLReportHeader();
    std::string GenerateHTMLReportFooter(std::int32_t pageValue, std::int32_t maxPage);
    // Re-encodes Logo for the pages (nothing shown when Logo is empty).
    void UpdateLogo();

    const TProject* Project = nullptr;
    std::int32_t Links = 0;
    std::string Date;        // YYYY-MM-DD; the summary shows today when empty
    std::string Logo;        // PNG bytes
    TWhiteLabel WhiteLabel;  // the PDF pages' contact lines

    // What the rows added so far sum to, by row kind 0..3.
    std::int32_t RowsOfKind(int kind) const { return InKind(kind) ? rowsWithError_[kind] : 0; }
    std::int32_t ProblemsOfKind(int kind) const { return InKind(kind) ? errorsCount_[kind] : 0; }
    std::int32_t DataRowCount() const { return totalDataRowCount_; }
    // The PNG of the logo the program ships, for when the user has none.
    std::string DefaultLogoPNG() { return painter_->LogoPNG(); }

private:
    static bool InKind(int k) { return k >= 0 && k <= 3; }
    bool HasHTMLPages() const;
    std::string IconURI(TReportIcon icon);
    std::string PageFrame(const std::string& blocks) const;

    std::unique_ptr<IReportPainter> painter_;
    std::array<std::int32_t, 4> weightsSum_{};
    std::array<std::int32_t, 4> rowsWithError_{};
    std::array<std::int32_t, 4> errorsCount_{};
    std::int64_t totalWeight_ = 0;
    std::int32_t sectionRowCount_ = 0;
    std::int32_t totalDataRowCount_ = 0;
    std::string tableRows_;
    std::string logoCoded_;
    std::array<std::string, 9> icons_;  // data URIs by TReportIcon, made on first use
};

// The program's one report object.
TStatsReport& GlobalStatsReport();

}  // namespace kes
