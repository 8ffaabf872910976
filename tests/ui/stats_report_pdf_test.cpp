// The PDF audit report, checked with poppler's tools: page count, "page/total" footers on every
// page, the texts of the report, and no file at all when it cannot be written.
#include "ui/dialogs/stats_report_pdf.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/project.h"
#include "reports/stats_report.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

std::string Shell(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    return out;
}

class StatsReportPdfTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtTestApp();
        project_.SetURL("https://example.com/");
        project_.Metrics.PagesHTMLPagesDone = 100;
        report_.Project = &project_;
        report_.Date = "2026-12-13";
        report_.WhiteLabel = {"Acme <SEO> & Co", "mail@acme.test", "+1 555 0100", "acme.test"};
        report_.Logo = report_.DefaultLogoPNG();
        report_.UpdateLogo();
        for (int s = 0; s < 7; ++s) {
            report_.AddSection("Section " + std::to_string(s));
            for (int i = 0; i < 15; ++i)
                report_.AddRow("Issue " + std::to_string(s) + "-" + std::to_string(i), i % 4, i, 3);
        }
    }
    TProject project_;
    TStatsReport report_;
    test::TempDir dir_;
};

TEST_F(StatsReportPdfTest, PagesFootersAndTexts) {
    const QString file = QString::fromStdString(dir_.file("report.pdf").string());
    TStatsReportPdfResult r = SaveStatsReportPDF(report_, file, "https://example.com/");
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    ASSERT_GE(r.PageCount, 4);  // front, at least two report pages, contacts
    const std::string path = file.toStdString();
    const std::string info = Shell("pdfinfo '" + path + "'");
    const std::size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(at + 6)), r.PageCount) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    for (int page = 1; page <= r.PageCount; ++page) {
        const std::string text = Shell("pdftotext -f " + std::to_string(page) + " -l " +
                                       std::to_string(page) + " -layout '" + path + "' -");
        SCOPED_TRACE(page);
        EXPECT_NE(text.find(std::to_string(page) + "/" + std::to_string(r.PageCount)), std::string::npos)
            << text;
        EXPECT_NE(text.find("Acme <SEO> & Co"), std::string::npos);  // the header's contact line
    }
    const std::string all = Shell("pdftotext '" + path + "' -");
    // The row icons are stored once each, not once per row (most of the 105 rows have one).
    const std::string objects =
        Shell("pdfimages -list '" + path + "' | awk 'NR > 2 { print $11 }' | sort -u | wc -l");
    EXPECT_LT(std::stoi(objects), 20) << objects;
    EXPECT_NE(all.find("Issue 6-14"), std::string::npos);
    EXPECT_NE(all.find("https://example.com/"), std::string::npos);
    EXPECT_NE(all.find("acme.test"), std::string::npos);
}

TEST_F(StatsReportPdfTest, FailureLeavesNoFile) {
    const QString file = QString::fromStdString((dir_.path() / "missing" / "report.pdf").string());
    TStatsReportPdfResult r = SaveStatsReportPDF(report_, file, "https://example.com/");
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QDir(QString::fromStdString(dir_.path().string())).entryList(QDir::Files).isEmpty());
}

// The words of each page of a PDF, as pdftotext reads them (it reads text a page clips, too).
std::vector<std::set<std::string>> PageWords(const std::string& path) {
    std::vector<std::set<std::string>> pages(1);
    std::istringstream in(Shell("pdftotext '" + path + "' -"));
    std::string word;
    for (char ch; in.get(ch);) {
        const bool breaks = ch == '\f' || std::isspace(static_cast<unsigned char>(ch));
        if (breaks && !word.empty()) pages.back().insert(std::exchange(word, {}));
        if (ch == '\f') pages.emplace_back();
        if (!breaks) word += ch;
    }
    if (!word.empty()) pages.back().insert(word);
    return pages;
}

// However many rows come before it, a section caption shares its page with the section's first
// row, and no line is cut in two by a page's edge: read back with pdftotext, every caption and
// row is on exactly one page.
TEST(StatsReportPdfLayout, SectionCaptionsNeverStandAloneAtAPageFoot) {
    test::QtTestApp();
    test::TempDir dir;
    TProject project;
    project.SetURL("https://example.com/");
    std::string faults;
    for (int lead = 0; lead < 24; ++lead) {
        TStatsReport report;
        report.Project = &project;
        report.Date = "2026-12-13";
        report.AddSection("Lead");
        for (int i = 0; i < 20 + lead; ++i) report.AddRow("LeadRow" + std::to_string(i), 0, i, 1);
        std::vector<std::string> labels;
        for (int s = 0; s < 4; ++s) {
            labels.push_back("Caption" + std::to_string(s));
            report.AddSection(labels.back());
            for (int i = 0; i < 12; ++i) {
                labels.push_back("Row" + std::to_string(s) + "x" + std::to_string(i));
                report.AddRow(labels.back(), i % 4, i, 3);
            }
        }
        const std::string path = dir.file("r" + std::to_string(lead) + ".pdf").string();
        const TStatsReportPdfResult r = SaveStatsReportPDF(report, QString::fromStdString(path), "");
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        const std::vector<std::set<std::string>> pages = PageWords(path);
        const std::string at = "lead " + std::to_string(lead) + ": ";
        for (const std::string& label : labels) {
            const auto on = std::count_if(pages.begin(), pages.end(),
                                          [&](const std::set<std::string>& p) { return p.contains(label); });
            if (on != 1) faults += at + label + " on " + std::to_string(on) + " pages; ";
        }
        for (int s = 0; s < 4; ++s) {
            const std::string caption = "Caption" + std::to_string(s),
                              first = "Row" + std::to_string(s) + "x0";
            for (std::size_t page = 0; page < pages.size(); ++page)
                if (pages[page].contains(caption) && !pages[page].contains(first))
                    faults += at + caption + " alone on page " + std::to_string(page + 1) + "; ";
        }
    }
    EXPECT_TRUE(faults.empty()) << faults;
}

}  // namespace
}  // namespace kes
