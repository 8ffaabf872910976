// The export dialog on the offscreen platform, and the window's export commands against a
// crawled fixture site: the project workbook (one project and a batch), the CSV of the current
// tab and the sitemap, each read back with openpyxl or xmllint.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "crawler/page_parser.h"
#include "crawler/scraping_hook.h"
#include "foundation/app_settings.h"
#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/config_storage.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/project.h"
#include "foundation/projects_table.h"
#include "model/project_data.h"
#include "reports/custom_report.h"
#include "reports/export_progress.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/qt_test_app.h"
#include "support/quiet_boxes.h"
#include "support/temp_dir.h"
#include "support/tree_rows.h"
#include "support/when_modal.h"
#include "ui/control/export_tab_rows.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/export_form.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_host.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/tree_choice.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

using test::ScriptedBoxes;

using test::Shot;
using test::WaitFor;

std::string RunCommand(const std::string& cmd, int* rc = nullptr) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    if (rc) *rc = status;
    return out;
}

// openpyxl's view of a workbook: per sheet its title and its rows of values.
nlohmann::json ReadWorkbook(const std::filesystem::path& file) {
    const std::string out = RunCommand(
        "/usr/bin/python3 -c \"import json,sys,openpyxl;wb=openpyxl.load_workbook(sys.argv[1]);"
        "print(json.dumps([{'title':ws.title,'rows':[[c for c in r] for r in ws.iter_rows(values_only=True)]}"
        " for ws in wb.worksheets],default=str))\" '" +
        file.string() + "'");
    auto js = nlohmann::json::parse(out, nullptr, false);
    EXPECT_FALSE(js.is_discarded()) << out;
    return js;
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ExportForm, TicksTargetsAndRefusesToCloseWhileExporting) {
    test::QtTestApp();
    test::TempDir dir;
    ScriptedBoxes boxes;
    SetMessageBoxes(&boxes);
    TExportProgressState progress;
    TExportForm form(progress);
    for (int id : {tabAllLinks, tabImages, tabDashboard})
        form.AddTab(QString::fromStdString(ResultTabName(id)), id);
    auto* list = form.findChild<QListWidget*>("lstTabs");
    list->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(form.TabIDs(), (std::vector<int>{tabAllLinks, tabDashboard}));
    form.findChild<QToolButton*>("btnUnCheckAll")->click();
    EXPECT_TRUE(form.TabIDs().empty());
    EXPECT_FALSE(form.findChild<QPushButton*>("btnExport")->isEnabled());
    form.findChild<QToolButton*>("btnCheckAll")->click();
    EXPECT_EQ(form.TabIDs().size(), 3u);

    // A name typed without an extension gets ".xlsx"; the exporter is called with the form.
    TExportForm::SetChoosers(
        [&](QWidget*, const QString&) { return QString::fromStdString(dir.file("out").string()); }, {});
    int calls = 0;
    form.OnExportCallBack = [&](TExportForm& f) {
        ++calls;
        EXPECT_EQ(f.Path.toStdString(), dir.file("out.xlsx").string());
        progress.TabsCount = 3;
        progress.TabsDone = 1;
        progress.RowsCount = 100;
        progress.RowsDone = 40;
    };
    form.show();
    // One size that holds its title and its controls.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_GE(form.width(), TitleBarWidth(form.windowTitle()));
    EXPECT_LE(form.layout()->minimumSize().height(), form.height());
    form.findChild<QPushButton*>("btnExport")->click();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(form.Exporting());
    // The form reads the progress on its timer.
    auto* bar = form.findChild<QProgressBar*>("ProgressBar2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == 40; }, 10000)) << bar->value();
    EXPECT_EQ(form.findChild<QLabel*>("lblProgress")->text().toStdString().substr(0, 8), "Progress");
    Shot(form, "export-form-running");

    // Cancel and closing only ask the exporter to stop.
    form.findChild<QPushButton*>("btnCloseCancel")->click();
    EXPECT_TRUE(progress.Cancelled);
    EXPECT_TRUE(form.isVisible());
    progress.Cancelled = false;
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(progress.Cancelled);
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    form.Completed();
    EXPECT_FALSE(form.isVisible());

    // A refused target exports nothing and keeps the dialog open.
    TExportForm::SetChoosers([](QWidget*, const QString&) { return QString(); }, {});
    form.show();
    form.findChild<QPushButton*>("btnExport")->click();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(form.Exporting());
    TExportForm::SetChoosers({}, {});
    SetMessageBoxes(nullptr);
}

// A site of `pages` pages: the home page links every page, each page links its neighbours.
void ServeSite(test::FixtureServer& srv, int pages) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    home << "<img src=\"/logo.png\" alt=\"logo\"></body></html>";
    srv.route("/", {.body = home.str()});
    srv.route("/logo.png", {.contentType = "image/png", .body = "png"});
    for (int i = 1; i <= pages; ++i) {
        std::ostringstream p;
        p << "<html><head><title>Page " << i << ", \"quoted\"</title></head><body><h1>Page " << i << "</h1>"
          << "<a href=\"/p" << (i % pages) + 1 << ".html\">next</a> <a href=\"/\">home</a></body></html>";
        srv.route("/p" + std::to_string(i) + ".html", {.body = p.str()});
    }
}

class ExportCommandsTest : public test::MainWindowFixture {
protected:
    ExportCommandsTest() : MainWindowFixture(&boxes_) {}
    void BeforeWindowClosed() override {
        TExportForm::SetChoosers({}, {});
        SetSaveFileChooser({});
    }
    // Triggers the workbook export and drives its dialog: every tab, the given target; the
    // dialog is photographed while it runs (when the export lasts long enough) and the call
    // returns once it has closed.
    void ExportWorkbook(TMainFormQuorvinKestrova& w, const char* shot = nullptr) {
        bool ran = false;
        const auto answer = test::WhenModal<TExportForm>([&](TExportForm* form) {
            Shot(*form, "export-form-ready");
            form->findChild<QPushButton*>("btnExport")->click();
            ran = true;
            if (!shot) return;
            auto* t = new QTimer(form);
            t->setInterval(50);
            QObject::connect(t, &QTimer::timeout, form, [form, t, shot] {
                if (form->Exporting() && ExportProgress().TabsDone >= 3 && ExportProgress().RowsDone > 0) {
                    form->UpdateProgress();
                    Shot(*form, shot);
                    t->stop();
                }
            });
            t->start();
        });
        w.Action("ActionExportToExcel")->trigger();
        EXPECT_TRUE(ran);
        ASSERT_TRUE(WaitFor([&] { return Idle(w); }, 120000));
    }
    test::TempDir out_;
    ScriptedBoxes boxes_;
};

TEST_F(ExportCommandsTest, WorkbookCsvSitemapAndBatchOfACrawledSite) {
    test::FixtureServer srv;
    ServeSite(srv, 30);
    auto& w = NewWindow();
    ASSERT_TRUE(w.Controller().DatabaseOpen());
    Crawl(w, srv.siteUrl("/"));
    ASSERT_EQ(ProjectData().PageStore.Count(), 32);
    for (const char* a : {"ActionExportToExcel", "ActionExportToCSV", "ActionGenerateSitemapPages",
                          "ActionGenerateSitemapImages"})
        EXPECT_TRUE(w.Action(a)->isEnabled()) << a;

    // The project workbook: one sheet per tab but Analytics, the pages in the first.
    const auto xlsx = out_.file("site.xlsx");
    TExportForm::SetChoosers([&](QWidget*, const QString&) { return QString::fromStdString(xlsx.string()); },
                             {});
    ExportWorkbook(w);
    auto wb = ReadWorkbook(xlsx);
    ASSERT_EQ(wb.size(), 23u);
    EXPECT_EQ(wb[0]["title"], ResultTabName(tabAllLinks));
    EXPECT_EQ(wb[0]["rows"].size(), 3u + 32u + 2u);
    EXPECT_EQ(wb[11]["rows"].size(), 3u + 1u + 2u);  // images: the logo
    EXPECT_EQ(wb[20]["rows"].size(), 3u + 2u);       // custom filters: no report chosen
    EXPECT_EQ(wb[22]["title"], ResultTabName(tabDashboard));
    // Times are numbers with decimals, not texts.
    int timeCells = 0;
    for (const auto& sheet : wb) {
        const auto& rows = sheet["rows"];
        for (std::size_t h = 0; h + 1 < rows.size(); ++h) {
            if (!rows[h].is_array()) continue;
            for (std::size_t c = 0; c < rows[h].size(); ++c) {
                if (rows[h][c] != "Response time" && rows[h][c] != "Download time" &&
                    rows[h][c] != "Parsing time")
                    continue;
                const auto& cell = rows[h + 1][c];
                EXPECT_TRUE(cell.is_number()) << sheet["title"] << " " << rows[h][c] << " " << cell;
                ++timeCells;
            }
        }
    }
    EXPECT_GE(timeCells, 3);
    const auto& log = w.Controller().LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().Msg.find("completed"), std::string::npos) << log.front().Msg;

    // The CSV of the current tab: BOM, title line, captions, one line per page, credit.
    const auto csv = out_.file("tab.csv");
    SetSaveFileChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(csv.string()); });
    // The commands come back once the control states follow the idle status.
    ASSERT_TRUE(WaitFor([&] { return w.Action("ActionExportToCSV")->isEnabled(); }, 5000));
    w.Action("ActionExportToCSV")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Written(w, csv); }));
    const std::string text = ReadFile(csv);
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF\"Export tab \"\""));
    EXPECT_NE(text.find("\"Page 7, \"\"quoted\"\"\""), std::string::npos);
    std::istringstream lines(text);
    int count = 0;
    for (std::string l; std::getline(lines, l);) ++count;
    EXPECT_EQ(count, 2 + 1 + 32 + 2);

    // The filter panel's button: the current tab as a one-sheet workbook; an empty chain view
    // has nothing to export.
    const auto one = out_.file("one");
    SetSaveFileChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(one.string()); });
    auto* btn = w.findChild<QToolButton*>("btnExportXLS");
    ASSERT_TRUE(WaitFor([&] { return btn->isEnabled(); }, 5000));
    btn->click();
    ASSERT_TRUE(WaitFor([&] { return Written(w, out_.file("one.xlsx")); }));
    auto sheet = ReadWorkbook(out_.file("one.xlsx"));
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0]["rows"].size(), 3u + 32u + 2u);
    // The site has no redirect chains: its chain view turns the button off, and a click that
    // comes before the states follow still finds nothing to export.
    w.ResultTabs().ShowTabWith(tabAllLinks, cmDefault, dmNone, -1, pmRedirChain);
    ASSERT_TRUE(test::ViewSettled(w));
    boxes_.shown.clear();
    emit btn->clicked();
    EXPECT_EQ(boxes_.shown.value(0).toStdString(),
              GetLangMsg("CSV Export") + "|" + GetLangMsg("Nothing to export"));
    w.ResultTabs().ShowTabWith(tabAllLinks, cmDefault);
    ASSERT_TRUE(test::ViewSettled(w));

    // The sitemap: every internal HTML page answering 200, valid XML.
    const auto sitemap = out_.file("map");
    SetSaveFileChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(sitemap.string()); });
    w.Action("ActionGenerateSitemapPages")->trigger();
    const auto written = out_.file("map.xml");
    ASSERT_TRUE(WaitFor([&] { return Written(w, written); }));
    int rc = -1;
    const std::string lint = RunCommand("xmllint --noout --nonet '" + written.string() + "'", &rc);
    EXPECT_EQ(rc, 0) << lint;
    const std::string xml = ReadFile(written);
    std::size_t urls = 0;
    for (std::size_t at = 0; (at = xml.find("<url>", at)) != std::string::npos; ++at) ++urls;
    EXPECT_EQ(urls, 31u);

    // Generated again over it: one question, once the files are written aside, naming in the
    // words the user reads the one file this run replaces (not a numbered file of an older
    // run beside it), in either language. A "No" leaves the file, a "Yes" replaces it.
    std::ofstream(out_.file("sitemap3.xml")) << "an older run";
    std::filesystem::resize_file(written, 10);
    struct Ask {
        const char* lang;
        bool answer;
        std::string text;
    };
    const std::string path = written.string();
    const Ask asks[] = {
        {"ru", false, "Создание карты сайта|Файл " + path + " уже существует. Перезаписать?"},
        {"en", true, "Sitemap generating|The file " + path + " already exists. Overwrite it?"}};
    for (const Ask& a : asks) {
        SetLanguage(a.lang);
        boxes_.shown.clear();
        boxes_.answer = a.answer;
        ASSERT_TRUE(WaitFor([&] { return w.Action("ActionGenerateSitemapPages")->isEnabled(); }, 5000));
        w.Action("ActionGenerateSitemapPages")->trigger();
        ASSERT_TRUE(WaitFor([&] { return Idle(w) && !boxes_.shown.empty(); })) << a.lang;
        ASSERT_EQ(boxes_.shown.size(), 1) << a.lang;
        EXPECT_EQ(boxes_.shown[0].toStdString(), a.text);
        if (!a.answer) {
            EXPECT_EQ(std::filesystem::file_size(written), 10u);
        } else {
            ASSERT_TRUE(WaitFor([&] { return Idle(w) && std::filesystem::file_size(written) > 10u; }));
            EXPECT_NE(ReadFile(written).find("<urlset"), std::string::npos);
        }
        EXPECT_EQ(ReadFile(out_.file("sitemap3.xml")), "an older run");
    }
    SetLanguage("en");
    boxes_.answer = true;

    // A second project, both selected: one workbook each in the chosen folder.
    Crawl(w, srv.siteUrl("/", "sub.site.test"));
    auto* projects = w.findChild<QTreeView*>("lsProjects");
    ASSERT_NE(projects, nullptr);
    ASSERT_TRUE(WaitFor([&] { return w.Controller().Projects().Count() == 2; }, 5000));
    // The panel lists the second project on a later idle pass.
    ASSERT_TRUE(WaitFor(
        [&] {
            projects->expandAll();
            projects->selectAll();
            return w.SelectedProjects().size() == 2u;
        },
        10000));
    const auto folder = out_.file("batch");
    std::filesystem::create_directories(folder);
    TExportForm::SetChoosers({}, [&](QWidget*) { return QString::fromStdString(folder.string()); });
    ExportWorkbook(w);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(e.path().extension(), ".xlsx");
        EXPECT_EQ(ReadWorkbook(e.path()).size(), 23u) << e.path();
        ++files;
    }
    EXPECT_EQ(files, 2);
}

// A custom report shown in its tab is written whole into the workbook's "Custom Filters" sheet,
// though the window works on the export meanwhile; the tab and the Reports tree keep it.
TEST_F(ExportCommandsTest, AShownCustomReportIsWrittenWholeIntoTheWorkbook) {
    test::FixtureServer srv;
    ServeSite(srv, 6);
    auto& w = NewWindow();
    Crawl(w, srv.siteUrl("/"));
    auto* reports = w.findChild<QTreeView*>("lsCustom");
    ASSERT_NE(reports, nullptr);
    const QModelIndex incoming = test::FindRow(reports, "All incoming links");
    ASSERT_TRUE(incoming.isValid());
    ChooseTreeRow(reports, incoming);
    auto* grid = w.findChild<QTableView*>("lsCustomReport");
    ASSERT_TRUE(WaitFor([&] { return grid->model()->rowCount() > 0 && Idle(w); }, 30000));
    const int rows = grid->model()->rowCount();
    ASSERT_EQ(rows, w.Controller().CustomReport().Count());

    // The window works a while (an export, a check) with the report shown: the report stays.
    w.Controller().SetWorkingStatus(wsExporting);
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    w.Controller().SetWorkingStatus(wsIdle);
    EXPECT_EQ(grid->model()->rowCount(), rows);
    ASSERT_TRUE(WaitFor([&] { return w.Action("ActionExportToExcel")->isEnabled(); }, 5000));

    const auto xlsx = out_.file("report.xlsx");
    TExportForm::SetChoosers([&](QWidget*, const QString&) { return QString::fromStdString(xlsx.string()); },
                             {});
    ExportWorkbook(w);
    auto wb = ReadWorkbook(xlsx);
    ASSERT_EQ(wb.size(), 23u);
    EXPECT_EQ(wb[20]["title"], ResultTabName(tabCustomFilters));
    EXPECT_EQ(wb[20]["rows"].size(), 3u + static_cast<std::size_t>(rows) + 2u);
    // The tab still shows the report the tree marks.
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    EXPECT_EQ(grid->model()->rowCount(), rows);
    EXPECT_EQ(reports->currentIndex(), incoming);
}

TEST_F(ExportCommandsTest, MindMapsCustomReportAndCookies) {
    test::FixtureServer srv;
    ServeSite(srv, 6);
    auto& w = NewWindow();
    Crawl(w, srv.siteUrl("/"));
    std::filesystem::path target;
    SetSaveFileChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(target.string()); });
    auto run = [&](const char* action, const char* chosen, const char* written) {
        target = out_.file(chosen);
        auto* a = w.findChild<QAction*>(action);
        EXPECT_NE(a, nullptr) << action;
        if (!a) return std::string();
        // The window's states follow a moment after the last export ended.
        EXPECT_TRUE(WaitFor([&] { return a->isEnabled(); }, 5000)) << action;
        a->trigger();
        const auto file = out_.file(written);
        EXPECT_TRUE(WaitFor([&] { return Written(w, file); })) << action;
        return ReadFile(file);
    };
    // Coggle: a title line, the domain at depth 1, the pages below it.
    const std::string coggle = run("miExportCoggle", "coggle", "coggle.txt");
    EXPECT_TRUE(coggle.starts_with("\xEF\xBB\xBFMindMap for domain\r\n\t")) << coggle;
    EXPECT_NE(coggle.find("\r\n\t\tPage 3"), std::string::npos) << coggle;
    const std::string md = run("miExportXMind", "xmind", "xmind.md");
    EXPECT_NE(md.find("## Page 3"), std::string::npos) << md;
    run("miExportMindManager", "mm", "mm.xlsx");
    auto wb = ReadWorkbook(out_.file("mm.xlsx"));
    ASSERT_EQ(wb.size(), 1u);
    EXPECT_EQ(wb[0]["title"], "MindMap");
    EXPECT_EQ(wb[0]["rows"].size(), 1u + 7u);  // heading and the internal HTML pages

    // The incoming-links report of the whole project: its name line, columns and one row per link.
    w.findChild<QAction*>("ActionExportCustomReport")->setData(static_cast<int>(cstAllIncomingLinks));
    const std::string csv = run("ActionExportCustomReport", "inlinks.csv", "inlinks.csv");
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF\"custom_all_inlinks\"")) << csv.substr(0, 80);
    std::istringstream lines(csv);
    int count = 0;
    for (std::string l; std::getline(lines, l);) ++count;
    EXPECT_GT(count, 2 + 1 + 6 + 2);

    // A project without stored cookies says so in the log.
    target = out_.file("cookies.txt");
    auto* cookies = w.findChild<QAction*>("ActionExportCookies");
    // The window's states follow a moment after the last export ended.
    ASSERT_TRUE(WaitFor([&] { return cookies->isEnabled(); }, 5000));
    cookies->trigger();
    EXPECT_TRUE(WaitFor([&] {
        return Idle(w) && w.Controller().LogLines().front().Msg == GetLangMsg("The project has no cookies");
    }));
    // Nothing failed: a warning, not an error.
    EXPECT_EQ(w.Controller().LogLines().front().Lvl, Lvl_Warning);
    EXPECT_NE(w.Controller().LogLines().front().Title, GetLangMsg("Error"));
    EXPECT_FALSE(std::filesystem::exists(target));

    // Stored cookies are written as they were kept, byte for byte.
    TProject* p = w.Controller().CurrentProject();
    ASSERT_NE(p, nullptr);
    const std::string jar = "# Netscape HTTP Cookie File\n.site.test\tTRUE\t/\tFALSE\t0\tsid\ta b\r\n";
    {
        std::filesystem::create_directories(out_.file("jar"));
        std::ofstream(EnsureCookiesFile(*p, out_.file("jar")), std::ios::binary) << jar;
        SaveProjectCookies(*p, GlobalBase());
    }
    ASSERT_TRUE(WaitFor([&] { return cookies->isEnabled(); }, 5000));
    cookies->trigger();
    EXPECT_TRUE(WaitFor([&] { return Written(w, target); }));
    EXPECT_EQ(ReadFile(target), jar);
    EXPECT_EQ(w.Controller().LogLines().front().Title, GetLangMsg("Export Cookies..."));
}

// A real site for looking at (set KESTROVA_EXPORT_SITE, e.g. http://127.0.0.1:8089/, and
// KESTROVA_SCREENSHOT_DIR): crawl it, export the workbook and a sitemap, photograph the dialog.
TEST_F(ExportCommandsTest, RealSiteForScreenshots) {
    const char* site = std::getenv("KESTROVA_EXPORT_SITE");
    const char* dir = std::getenv("KESTROVA_SCREENSHOT_DIR");
    if (!site || !*site || !dir || !*dir)
        GTEST_SKIP() << "KESTROVA_EXPORT_SITE and KESTROVA_SCREENSHOT_DIR not set";
    auto& w = NewWindow();
    AppConfig().SetThreadCount(8);
    Crawl(w, site, 600000);
    std::fprintf(stderr, "pages: %d\n", ProjectData().PageStore.Count());
    const std::filesystem::path xlsx = std::filesystem::path(dir) / "real-site.xlsx";
    TExportForm::SetChoosers([&](QWidget*, const QString&) { return QString::fromStdString(xlsx.string()); },
                             {});
    ExportWorkbook(w, "export-form-progress");
    QTest::qWait(500);
    Shot(w, "export-finished-window");
    const auto sitemap = std::filesystem::path(dir) / "real-sitemap.xml";
    SetSaveFileChooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(sitemap.string()); });
    w.Action("ActionGenerateSitemapPages")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Written(w, sitemap); }, 60000));
    QTest::qWait(500);
    Shot(w, "sitemap-finished-window");
    EXPECT_FALSE(ReadWorkbook(xlsx).empty());
}

}  // namespace
}  // namespace kes
