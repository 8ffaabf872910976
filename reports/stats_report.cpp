/*
 * Builds the audit report as HTML strings in two phases. Adding sections and rows appends finished
 * markup to tableRows_ and updates the sums by row kind; generating a report then wraps that
 * markup with a summary, a score gauge, a severity strip and a pie drawn from those sums. The
 * score, the gauge and the rows depend on the project's count of crawled HTML pages, so Project
 * has to be set before the first row is added. The front, last, header and footer pages need no
 * rows: they use the white label and the logo text that UpdateLogo encoded.
 */
#include "reports/stats_report.h"

#include <ctime>

#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/number_format.h"
#include "foundation/project.h"
#include "reports/stats_report_text.h"

namespace kes {

namespace {

// Ends the pieces appended through the line helper; a constant that goes through it, such as
// kMeta, therefore carries no line end of its own.
constexpr const char* kCRLF = "\r\n";

// The page's style sheet, inlined in its head.
constexpr const char* kReportStyles = R"(<style type="text/css">
body { font-family: Arial, sans-serif; font-size: 12px; margin-top: 20px; margin-bottom: 20px; padding: 0; background: #ffffff; width: 100%; }
.wrapper { display: block; padding-left: 75px; width: 750px; margin-left: auto; margin-right: auto; }
.sum_tbl_div { float: left; height: 168px; width: 310px; font-size: 12px; margin-top: 8px; margin-left: 0px; display: inline-block; }
.sum_tbl td { height: 18px; }
h2 { font-size: 16px; color: #4e4e4e; }
.sum_chart { display: block; }
#sumtbl { position: relative; clear: both; width: 460px; height: 45px; float: right; margin-right: 90px; }
.tdsum { vertical-align: middle; width: 131px; padding-left: 5px; font-weight: bold; font-size: 12pt; }
.sumerror { border-top: 3px solid #bb4444; background-color: #f8e9e9; color: #B30505; }
.sumwarn { color: #d87c0e; border-top: 3px solid #f78008; background-color: #fff2e5; }
.sumhints { color: #AF890E; border-top: 3px solid #CC9E06; background-color: #FbF9F0; }
.div_chart { position: relative; clear: both; left: 140px; }
.div_legend { position: relative; float: right; top: -220px; left: -90px; display: block; }
.leg_head { font-weight: bold; color: #4e4e4e; padding: 5px; }
.leg_txt { font-weight: bold; color: #FFFFFF; padding: 5px; }
.leg_crit { background-color: #FF0000; }
.leg_urgent { background-color: #FFC000; }
.leg_info { background-color: #538ED5; }
.leg_compl { background-color: #92D050; }
.report_tbl { margin-top: 10px; }
.rth { border-bottom: 1px solid #cfcfcf; }
.cell_section { font-size: 12px; font-weight: bold; color: #3B5382; background-color: #d8d8d8; width: 300px; height: 26px; vertical-align: middle; }
.cell_name { font-size: 12px; width: 300px; height: 26px; }
.cell_error { font-size: 15px; font-weight: bold; color: #B30505; text-align: center; width: 80px; height: 26px; }
.cell_warn { font-size: 15px; font-weight: bold; color: #d87c0e; text-align: center; width: 80px; height: 26px; }
.cell_info { font-size: 15px; font-weight: bold; color: #AF890E; text-align: center; width: 80px; height: 26px; }
.cell_tasks { font-size: 15px; font-weight: bold; width: 80px; text-align: center; height: 26px; }
.cell_nc1 { background-color: #f8f8f7; }
.cell_nc2 { background-color: #eaeae8; }
.cell_ec1 { background-color: #f9f3f2; }
.cell_ec2 { background-color: #efe9e8; }
.cell_wc1 { background-color: #f7eee7; }
.cell_wc2 { background-color: #ede4dd; }
.cell_ic1 { background-color: #f8f5e7; }
.cell_ic2 { background-color: #eeebdd; }
.cell_tc1 { background-color: #f8f8f8; }
.cell_tc2 { background-color: #eeeeee; }
</style>)";

// Shared by the full report, PageFrame, the header and the footer, so a change here reaches every
// kind of page.
constexpr const char* kDoctype = "<!DOCTYPE html>";
constexpr const char* kHtmlOpen = R"(<html xmlns="http://www.w3.org/1999/xhtml" lang="en">)";
constexpr const char* kMeta =
    "<meta charset=\"utf-8\" />\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />";

// A translated text, escaped for the page.
std::string T(std::string_view key) {
    // The escaping comes after the lookup, so a translation holding & or < shows as text. Pass the
    // result on as it is: a second HtmlEscape would turn &amp; into &amp;amp;.
    return HtmlEscape(GetLangMsg(key));
}

// Today's date in the machine's local time zone, not UTC, so it matches the user's calendar. The
// form takes 10 characters and a terminator, which the 16-byte buffer holds.
std::string Today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// One centred line of the front and last pages.
std::string Block(const char* margin, const char* colour, int size, const std::string& text,
                  bool bold = false) {
    // Both margin and text go in unescaped. The margin has to be a complete declaration ending in
    // a semicolon, because further style declarations follow it directly; the text has to be
    // escaped by the caller.
    std::string s = "<div style=\"width:1000px;";
    s += margin;
    s += "vertical-align:middle;text-align:center;clear:both;\"><font color=\"";
    s += colour;
    s += "\" size=\"" + std::to_string(size) + "\">";
    s += bold ? "<b>" + text + "</b>" : text;
    s += "</font></div>";
    return s;
}

}  // namespace

// The fields are filled by position, in the order Name, Email, Phone, WebSite. All are strings, so
// reordering the struct without this line would still compile and put the values under the wrong
// names. The label holds its own copies: later changes to the settings need another call.
TWhiteLabel TWhiteLabel::FromConfig(const TConfig& c) {
    return {c.WLName, c.WLEmail, c.WLPhone, c.WLWebSite};
}

// Going through SetPainter applies the fallback for a null painter, so painter_ is set from
// construction on and the other methods use it without a check.
TStatsReport::TStatsReport(std::unique_ptr<IReportPainter> painter) {
    SetPainter(std::move(painter));
}
TStatsReport::~TStatsReport() = default;

// A null painter selects the plain one instead of leaving none. The cached icon URIs hold pictures
// of the previous painter, so they are dropped and made again on the next use.
void TStatsReport::SetPainter(std::unique_ptr<IReportPainter> painter) {
    painter_ = painter ? std::move(painter) : std::make_unique<TPlainReportPainter>();
    for (std::string& s : icons_) s.clear();
}

// Has to run before the rows are added again, or they would be appended to the old ones and
// counted twice. The icon cache stays, since it depends on the painter and not on the rows.
void TStatsReport::Clear() {
    weightsSum_ = {};
    rowsWithError_ = {};
    errorsCount_ = {};
    totalWeight_ = 0;
    sectionRowCount_ = 0;
    totalDataRowCount_ = 0;
    tableRows_.clear();
}

// Decides whether there is anything to score. It is asked both when a row is added and when the
// score is computed, so rows added before Project is set stay blank even if the project has pages
// later.
bool TStatsReport::HasHTMLPages() const {
    return Project && Project->Metrics.PagesHTMLPagesDone.load() > 0;
}

// The enum value is the index into the nine cached strings, so a new icon needs a larger array. An
// empty string means not made yet; a made entry is never empty, because the prefix is there even
// when the painter returns no bytes. The cache matters as the same few icons repeat over many
// table rows.
std::string TStatsReport::IconURI(TReportIcon icon) {
    std::string& s = icons_[static_cast<std::size_t>(icon)];
    if (s.empty()) s = "data:image/png;base64," + Base64Encode(painter_->IconPNG(icon));
    return s;
}

// Restarts the striping, so the first row under a section heading gets the first shade. The
// heading spans the same five columns as the data rows, after a blank spacer row.
void TStatsReport::AddSection(std::string_view name) {
    sectionRowCount_ = 1;
    std::string& r = tableRows_;
    r += "<tr>\r\n<td colspan=\"5\">&#160;</td>\r\n</tr>\r\n<tr>\r\n<td class=\"cell_section\">";
    r += HtmlEscape(name);
    r += "</td>\r\n<td class=\"cell_error\"></td>\r\n<td class=\"cell_warn\"></td>\r\n"
         "<td class=\"cell_info\"></td>\r\n<td class=\"cell_tasks\"></td>\r\n</tr>\r\n";
}

// Adds one line to the sums and to the table. The kind picks the single column that shows the
// value; the other columns show 0. Kind 3 (completed) enters the sums but shows no count and no
// icon, and a kind outside 0 to 3 adds only its weight and the row itself. For example kind 1 with
// value 12 and weight 3 adds 3 to the urgent weight, 1 to the urgent rows and 12 to the urgent
// problems, and shows 0, 12, 0 with an orange icon.
void TStatsReport::AddRow(std::string_view name, std::int32_t valIndex, std::int32_t value,
                          std::int32_t weight) {
    // With no crawled HTML page the figures would say nothing about the site, so the row is kept
    // by name only: index -1 belongs to no kind, which gives three zeros and no icon.
    if (!HasHTMLPages()) {
        valIndex = -1;
        value = 0;
        weight = 0;
    }
    // Odd rows of a section use the cell classes ending in 1, even rows those ending in 2. The
    // icon below follows the same digit, so its shade goes with the row's background.
    const std::string p = sectionRowCount_ % 2 == 1 ? "1" : "2";
    // Sums the weights of every row, whatever its kind; the score uses it only to tell whether
    // there is anything to rate. The weight that lowers the score comes from weightsSum_.
    totalWeight_ += weight;
    if (InKind(valIndex)) {
        weightsSum_[valIndex] += weight;
        rowsWithError_[valIndex] += 1;
        errorsCount_[valIndex] += value;
    }
    std::string counts[3] = {"0", "0", "0"};
    std::string icon;
    // Narrower than InKind: kind 3 has no count column and no entry in the icon table, so it has
    // to stay out of this block.
    if (valIndex >= 0 && valIndex <= 2) {
        counts[valIndex] = FormatCount(value);
        static constexpr TReportIcon kIcons[3][2] = {{TReportIcon::Red1, TReportIcon::Red2},
                                                     {TReportIcon::Orange1, TReportIcon::Orange2},
                                                     {TReportIcon::Yellow1, TReportIcon::Yellow2}};
        icon = "<img src=\"" + IconURI(kIcons[valIndex][p == "1" ? 0 : 1]) + "\" alt=\"\" />";
    }
    std::string& r = tableRows_;
    r += "<tr>\r\n";
    // The name is escaped here because tableRows_ is later copied into the page as finished
    // markup.
    r += "<td class=\"cell_name cell_nc" + p + "\">" + HtmlEscape(name) + "</td>\r\n";
    r += "<td class=\"cell_error cell_ec" + p + "\">" + counts[0] + "</td>\r\n";
    r += "<td class=\"cell_warn cell_wc" + p + "\">" + counts[1] + "</td>\r\n";
    r += "<td class=\"cell_info cell_ic" + p + "\">" + counts[2] + "</td>\r\n";
    r += "<td class=\"cell_tasks cell_tc" + p + "\">" + icon + "</td>\r\n";
    r += "</tr>\r\n";
    ++sectionRowCount_;
    ++totalDataRowCount_;
}

// Each row can cost up to 5 points, and the weights of kinds 0 to 2 are what was lost. Four rows
// with weights 5 (critical), 1 (consider) and two completed ones give most = 20 and lost = 6, so
// (20 - 6) * 100 / 20 = 70. Completed rows raise most without adding to lost. The result is -1
// without HTML pages, and 0 when there are no rows or their weights sum to nothing, which also
// keeps the division from a zero divisor.
std::int32_t TStatsReport::ScorePercent() const {
    if (!HasHTMLPages()) return -1;
    if (totalWeight_ <= 0 || totalDataRowCount_ <= 0) return 0;
    const std::int64_t most = 5LL * totalDataRowCount_;
    // The first cast widens the whole sum to 64 bits, since the additions run from left to right;
    // 5LL does the same for the product above.
    const std::int64_t lost = static_cast<std::int64_t>(weightsSum_[0]) + weightsSum_[1] + weightsSum_[2];
    // C++ integer division truncates toward zero, as the score does.
    return static_cast<std::int32_t>((most - lost) * 100 / most);
}

// The same formula as ScorePercent, in floating point for the gauge: the four rows in its example
// give 1 - 6 / 20.0 = 0.7. It does not look at the page count, so GenerateHTMLReport checks that
// before calling it.
double TStatsReport::SuccessRate() const {
    if (totalWeight_ <= 0 || totalDataRowCount_ <= 0) return 0;
    const double lost = static_cast<double>(weightsSum_[0]) + weightsSum_[1] + weightsSum_[2];
    return 1 - lost / (5.0 * totalDataRowCount_);
}

// Relies on ScorePercent giving a negative number for a project without HTML pages; a score of 0
// still shows as 0/100.
std::string TStatsReport::ScoreText() const {
    const std::int32_t s = ScorePercent();
    return s < 0 ? "N/A" : std::to_string(s) + "/100";
}

// Has to be called after each change of Logo, because the pages read only logoCoded_. An empty
// coded text is the sign for them to leave the picture out.
void TStatsReport::UpdateLogo() {
    logoCoded_ = Logo.empty() ? std::string() : Base64Encode(Logo);
}

// Builds the blocks (summary, meter, severity, chart, legend) once as separate strings, and only
// then lets the mode decide how they are arranged, so a change to a block reaches every layout.
// The statistics table follows them in each mode. Without a project the result is an empty string.
std::string TStatsReport::GenerateHTMLReport(TReportMode mode) {
    if (!Project) return {};
    // Without HTML pages the needle rests at 0 while the heading says N/A.
    const double rate = HasHTMLPages() ? SuccessRate() : 0;
    const std::string gauge = Base64Encode(painter_->GaugePNG(rate));
    // The slice order is critical, completed, consider, urgent, not the numeric order of the
    // kinds. The painter picks its colours by position, so both sides have to keep this order for
    // the pie to match the legend. The slices count rows, not problems.
    const std::string pie =
        Base64Encode(painter_->PiePNG({rowsWithError_[rkCritical], rowsWithError_[rkCompleted],
                                       rowsWithError_[rkConsider], rowsWithError_[rkUrgent]}));
    const TThreadPoolMetrics& m = Project->Metrics;
    // Both view forms share the styles for a variable width; they differ only in how many blocks
    // stand side by side.
    const bool view = mode == rpmView || mode == rpmViewNarrow;
    auto line = [](std::string& s, const std::string& piece) {
        s += piece;
        s += kCRLF;
    };

    std::string summary;
    line(summary, "<div class=\"sum_tbl_div\">");
    // On a view the figures' own width: stretched, they would drift away from their labels.
    line(summary, std::string("<table class=\"sum_tbl\" cellpadding=\"1\" cellspacing=\"0\" ") +
                      (view ? "" : "style=\"width:100%; text-align:right;\" ") + "border=\"0\">");
    auto row = [&](const std::string& cells) { line(summary, "<tr>" + cells + "</tr>"); };
    // Each figure stays on one line with its unit, however narrow the column.
    auto cell = [](const std::string& text) {
        return "<td style=\"text-align:left; white-space:nowrap\">" + text + "</td>";
    };
    // An empty text gives a blank cell with no colon, for the figures that continue the label
    // above them, such as the page and link counts.
    auto label = [](const std::string& text) {
        return "<td style=\"white-space:nowrap\">" +
               (text.empty() ? std::string("&#160;") : "<strong>" + text + "</strong>:") + "</td>";
    };
    // Figures grouped and words in the number's form, as the rest of the window writes them.
    auto urls = [](std::int64_t n) { return HtmlEscape(FormatCountOf(n, "URLs")); };
    // A date set by the caller is shown as given, so a report can carry a day other than today.
    row(label(T("nameDate")) + cell(HtmlEscape(Date.empty() ? Today() : Date)));
    row(label("URL") + cell(HtmlEscape(Project->SiteKey())));
    row(label(T("nameFound")) + cell(urls(m.PagesTotalPushed.load())));
    // Noindex pages are analysed and kept out of the lists: said here, where the two differ.
    std::string analysed = urls(m.PagesDone.load());
    // The note appears only when some pages were left out. With 12 such pages and no language
    // loaded it reads "(not listed, noindex: 12)" after the analysed count.
    if (const std::int32_t notListed = m.NoIndexNotListed.load(); notListed > 0) {
        std::string note = GetLangMsg("nameNoIndexNotListed");
        // Getting the key itself back means there is no text for it, and then the English wording
        // is used.
        if (note == "nameNoIndexNotListed") note = "(not listed, noindex: %s)";  // no language loaded
        // Only the first %s is replaced, and a translation without one is shown unchanged, without
        // the number. Replacing text instead of calling a printf function keeps other percent
        // signs in a translation harmless.
        if (const auto at = note.find("%s"); at != std::string::npos)
            note.replace(at, 2, FormatCount(notListed));
        analysed += " " + HtmlEscape(note);
    }
    row(label(T("nameAnalyzed")) + cell(analysed));
    row(label({}) + cell(HtmlEscape(FormatCountOf(m.PagesHTMLPagesDone.load(), "Pages"))));
    row(label({}) + cell(HtmlEscape(FormatCountOf(Links, "nameLinks2"))));
    // The problems of the three severities, leaving out completed rows. The cast widens the sum to
    // 64 bits before the first addition.
    const std::int64_t allErrors =
        static_cast<std::int64_t>(errorsCount_[0]) + errorsCount_[1] + errorsCount_[2];
    row(label(T("nameAllErrors")) + cell(FormatCount(allErrors)));
    line(summary, "</table>");
    line(summary, "</div>");

    std::string meter;
    line(meter, "<div class=\"head_chart\">");
    line(meter, "<h2>" + T("nameMeterHead") + " " + ScoreText() + "</h2>");
    line(meter, "</div>");
    line(meter, "<div class=\"sum_chart\">");
    line(meter, "<img src=\"data:image/png;base64," + gauge + "\" alt=\"\" />");
    line(meter, "</div>");

    std::string severity;
    // The style's fixed width and float would push a narrow view sideways.
    line(severity, view ? "<table align=\"center\" cellspacing=\"2\">" : "<table id=\"sumtbl\">");
    line(severity, "<tr>");
    // Shows how many rows have a severity, not how many problems they hold: two urgent rows with
    // 10 and 30 problems show 2 here and 40 in the summary's total.
    auto sumCell = [&](const char* cls, TReportIcon icon, std::int32_t count) {
        line(severity, std::string("<td class=\"") + cls + "\"><img src=\"" + IconURI(icon) +
                           "\" alt=\"\" />&#160;&#160;&#160;&#160;&#160;&#160;&#160;&#160;" +
                           FormatCount(count));
        line(severity, "</td>");
    };
    sumCell("tdsum sumerror", TReportIcon::BigRed, rowsWithError_[rkCritical]);
    sumCell("tdsum sumwarn", TReportIcon::BigOrange, rowsWithError_[rkUrgent]);
    sumCell("tdsum sumhints", TReportIcon::BigYellow, rowsWithError_[rkConsider]);
    line(severity, "</tr>");
    line(severity, "</table>");

    std::string chart;
    line(chart, "<div class=\"div_chart\">");
    line(chart, "<img src=\"data:image/png;base64," + pie + "\" alt=\"\" />");
    line(chart, "</div>");
    std::string legend;
    line(legend, "<div class=\"div_legend\">");
    line(legend, "<table cellpadding=\"1\" cellspacing=\"0\" border=\"0\">");
    line(legend, "<tr><th class=\"leg_head\">" + T("nameChartLegend") + "</th></tr>");
    line(legend, "<tr><td class=\"leg_crit leg_txt\">" + T("ChartCrit") + "</td></tr>");
    line(legend, "<tr><td class=\"leg_urgent leg_txt\">" + T("ChartUrgent") + "</td></tr>");
    line(legend, "<tr><td class=\"leg_info leg_txt\">" + T("ChartConsid") + "</td></tr>");
    line(legend, "<tr><td class=\"leg_compl leg_txt\">" + T("ChartCompl") + "</td></tr>");
    line(legend, "</table>");
    line(legend, "</div>");

    std::string s;
    // Room for the large parts, with 16384 bytes for the fixed markup, so the string seldom has to
    // be moved as it grows. A wrong estimate costs time only.
    s.reserve(tableRows_.size() + gauge.size() + pie.size() + 16384);
    line(s, kDoctype);
    line(s, kHtmlOpen);
    line(s, "<head>");
    line(s, "<title>Kestrova Report</title>");
    line(s, kMeta);
    line(s, kReportStyles);
    line(s, "</head>");
    line(s, "<body>");
    // The wrapper has a fixed width and centring by margins, which a view of varying width can't
    // use. The closing tag near the end depends on the same condition; change both together.
    if (!view) line(s, "<div class=\"wrapper\">");
    if (mode == rpmPDF) {
        // Paged renderers lay out tables well but not floats or offsets: the same blocks in a
        // layout table, so nothing overlaps on a page.
        line(s,
             "<table class=\"layout_tbl\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">");
        s += "<tr><td valign=\"top\">" + summary + "</td><td valign=\"top\" align=\"center\">" + meter +
             "</td></tr>\r\n";
        s += "<tr><td colspan=\"2\">" + severity + "</td></tr>\r\n";
        s += "<tr><td valign=\"middle\" align=\"center\">" + chart + "</td><td valign=\"middle\">" + legend +
             "</td></tr>\r\n";
        line(s, "</table>");
    } else if (view) {
        // Each row of blocks centred at its natural width, its own table so no row widens
        // another; a view too narrow for two blocks side by side gets them one under the other.
        auto centred = [&](const std::string& cells) {
            line(s, "<table align=\"center\" cellpadding=\"6\" cellspacing=\"0\" border=\"0\"><tr>" + cells +
                        "</tr></table>");
        };
        if (mode == rpmView) {
            centred("<td valign=\"top\">" + summary + "</td><td valign=\"top\" align=\"center\">" + meter +
                    "</td>");
            centred("<td>" + severity + "</td>");
            centred("<td valign=\"middle\">" + chart + "</td><td valign=\"middle\">" + legend + "</td>");
        } else {
            // One table per block in reading order; the pointers avoid copying the strings, which
            // hold whole pictures.
            for (const std::string* block : {&summary, &meter, &severity, &chart, &legend})
                centred("<td align=\"center\">" + *block + "</td>");
        }
    } else {
        // The style sheet's floats and offsets place these blocks, so their order here matters:
        // the legend is pulled up beside the chart that comes before it.
        s += summary + meter + severity + chart + legend;
    }
    line(s, std::string("<table cellpadding=\"1\" cellspacing=\"1\" border=\"0\" class=\"report_tbl\"") +
                (view ? " align=\"center\">" : ">"));
    line(s, "<tr>");
    line(s, "<th class=\"rth\">&#160;</th>");
    // The severities are named as the chart's legend names them. On a view the captions give
    // way to the headers, which stay whole.
    const std::string nowrap = view ? " style=\"white-space:nowrap\"" : "";
    // The four headers stand in the order AddRow writes its cells: critical, urgent, consider,
    // then the icon.
    line(s, "<th class=\"rth cell_error cell_ec1\"" + nowrap + ">" + T("ChartCrit") + "</th>");
    line(s, "<th class=\"rth cell_warn cell_wc1\"" + nowrap + ">" + T("ChartUrgent") + "</th>");
    line(s, "<th class=\"rth cell_info cell_ic1\"" + nowrap + ">" + T("ChartConsid") + "</th>");
    line(s, "<th class=\"rth cell_tasks cell_tc1\"" + nowrap + ">" + T("nameTasks") + "</th>");
    line(s, "</tr>");
    // Already escaped and complete from AddSection and AddRow, so it is inserted as it is.
    s += tableRows_;
    line(s, "</table>");
    if (!view) line(s, "</div>");
    line(s, "</body></html>");
    return s;
}

// The frame of the front and last pages. The blocks are inserted as markup, so texts in them have
// to be escaped before they get here. Styles are inline because kReportStyles is not included.
std::string TStatsReport::PageFrame(const std::string& blocks) const {
    return std::string(kDoctype) + kHtmlOpen +
           "<head><meta charset=\"utf-8\" /><title>Kestrova Report</title></head>" +
           "<body bgcolor=\"#FFFFFF\" style=\"font-family:Arial;\">" + blocks + "</body></html>";
}

// The contact lines are written even when their setting is empty, which leaves an empty block and
// keeps the spacing. Date is used as given: unlike the summary, this page does not fall back to
// today.
std::string TStatsReport::GenerateHTMLReportFrontPage(std::string_view AURL) {
    const TWhiteLabel& w = WhiteLabel;
    std::string b;
    b += "<div style=\"width:1000px;height:90px;text-align:center;clear:both;\"><font color=\"#808080\" "
         "size=\"6\"><b>" +
         T("nameSEOAudit") + "</b></font></div>";
    b += Block("margin-top:10px;", "#000080", 5, HtmlEscape(AURL));
    b += Block("margin-top:10px;", "#808080", 3, HtmlEscape(Date));
    b += Block("margin-top:30px;", "#808080", 4, HtmlEscape(w.Name));
    b += Block("margin-top:10px;", "#808080", 4, HtmlEscape(w.Email));
    b += Block("margin-top:10px;", "#808080", 4, HtmlEscape(w.Phone));
    b += Block("margin-top:10px;", "#000080", 4, HtmlEscape(w.WebSite));
    // Tests the encoded text, so a Logo set without UpdateLogo does not show.
    if (!logoCoded_.empty())
        b += "<div align=\"center\" style=\"width:1000px;margin-top:20px;clear:both;\"><img "
             "src=\"data:image/png;base64," +
             logoCoded_ + "\" width=\"400\" alt=\"\" /></div>";
    return PageFrame(b);
}

std::string TStatsReport::GenerateHTMLReportLastPage() {
    const TWhiteLabel& w = WhiteLabel;
    std::string b;
    b += "<div style=\"width:1000px;height:90px;text-align:center;clear:both;\"><font color=\"#808080\" "
         "size=\"6\"><b>" +
         T("nameContacts") + "</b></font></div>";
    b += Block("margin-top:5px;", "#808080", 6, HtmlEscape(w.Name));
    b += Block("margin-top:30px;", "#808080", 6, HtmlEscape(w.Email));
    b += Block("margin-top:30px;", "#808080", 6, HtmlEscape(w.Phone));
    b += Block("margin-top:30px;", "#000080", 6, HtmlEscape(w.WebSite));
    if (!logoCoded_.empty())
        b += "<div align=\"center\" style=\"width:1000px;margin-top:20px;clear:both;\"><img "
             "src=\"data:image/png;base64," +
             logoCoded_ + "\" width=\"400\" alt=\"\" /></div>";
    return PageFrame(b);
}

// Header and footer: the two sides of each band are cells of one table (renderers without
// floats, the PDF's among them, keep them side by side), the rule between band and page an hr.
std::string TStatsReport::GenerateHTMLReportHeader() {
    std::string s =
        std::string(kDoctype) + kHtmlOpen +
        "<head><meta charset=\"utf-8\" /><title>Kestrova Report</title></head>"
        "<body bgcolor=\"#FFFFFF\" style=\"font-family:Arial;font-size:10pt;color:#808080;\"><div "
        "style=\"padding:10px;\">"
        "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr>";
    // The cell is written even without a logo, so the name and email keep their place at the right
    // edge.
    s += "<td width=\"60\" valign=\"middle\">";
    if (!logoCoded_.empty())
        s += "<img height=\"40\" src=\"data:image/png;base64," + logoCoded_ + "\" alt=\"\" />";
    s += "</td>";
    s += "<td align=\"right\" valign=\"middle\"><div><b>" + HtmlEscape(WhiteLabel.Name) +
         "</b></div><div><b>" + HtmlEscape(WhiteLabel.Email) + "</b></div></td>";
    s += "</tr></table><hr style=\"border: 0; border-top: 2px solid #808080;\" /></div></body></html>";
    return s;
}

// Both numbers come from the caller and are printed unchecked: 3 and 12 give "3/12".
std::string TStatsReport::GenerateHTMLReportFooter(std::int32_t pageValue, std::int32_t maxPage) {
    std::string s =
        std::string(kDoctype) + kHtmlOpen +
        "<head><meta charset=\"utf-8\" /><title>Kestrova Report</title></head>"
        "<body bgcolor=\"#FFFFFF\" style=\"font-family:Arial;font-size:10pt;color:#808080;\"><div "
        "style=\"padding:10px;\"><hr style=\"border: 0; border-top: 2px solid #808080;\" />"
        "<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr>";
    s += "<td>" + HtmlEscape(WhiteLabel.Name) + "&#160;&#160;&#160;" + HtmlEscape(WhiteLabel.WebSite) +
         "&#160;&#160;&#160;" + HtmlEscape(WhiteLabel.Phone) + "</td>";
    s += "<td align=\"right\">" + std::to_string(pageValue) + "/" + std::to_string(maxPage) + "</td>";
    s += "</tr></table></div></body></html>";
    return s;
}

// Built on the first call with the plain painter; a caller that wants another one sets it through
// SetPainter. The language makes the construction itself safe between threads, but not the use of
// the object afterwards.
TStatsReport& GlobalStatsReport() {
    static TStatsReport report;
    return report;
}

}  // namespace kes
