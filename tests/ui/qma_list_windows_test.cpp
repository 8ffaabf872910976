// The analytics list windows and the wait window, offscreen.
#include "ui/dialogs/qma_list_windows.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "foundation/language.h"
#include "support/qt_test_app.h"
#include "support/real_clicks.h"
#include "support/recording_opener.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// KESTROVA_SCREENSHOTS=<folder> keeps pictures of the windows for a look.
void Screenshot(QWidget& w, const char* name) {
    if (const char* dir = std::getenv("KESTROVA_SCREENSHOTS"))
        w.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

class QmaListWindows : public ::testing::Test {
protected:
    void SetUp() override {
        test::QtTestApp();
        LanguageList().ScanDir(test::LangDir());
        SetLanguage("en");
    }
    void TearDown() override { ResetLanguageState(); }
};

TEST_F(QmaListWindows, ColumnsRowsAndExport) {
    TQmaKeywords kw;
    kw.SetMode(qmaYNDWebmaster);
    EXPECT_EQ(kw.List()->columnCount(), 6);
    EXPECT_TRUE(kw.List()->isColumnHidden(1));  // the query id
    EXPECT_FALSE(kw.ExportButton()->isEnabled());
    kw.SetMode(qmaGGLSearchConsole);
    kw.SetRows({{"green tea", "https://site.test/tea", "12", "300", "0.04", "3"},
                {"tea \"pu-erh\", aged", "https://site.test/puerh", "1", "20", "0.05", "9"}});
    kw.show();
    EXPECT_EQ(kw.RowCount(), 2);
    EXPECT_TRUE(kw.ExportButton()->isEnabled());
    EXPECT_EQ(kw.ExportButton()->text(), "Export to CSV (2 rows)");
    EXPECT_EQ(kw.List()->headerItem()->text(1), "URL");
    EXPECT_EQ(kw.List()->topLevelItem(0)->text(0), "green tea");  // the service's order
    QHeaderView* header = kw.List()->header();
    const auto click = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    };
    click(3);  // impressions, as numbers
    EXPECT_EQ(kw.List()->topLevelItem(0)->text(3), "20");
    click(3);
    EXPECT_EQ(kw.List()->topLevelItem(0)->text(3), "300");
    Screenshot(kw, "qma_keywords");

    test::TempDir dir;
    QString error;
    const auto file = dir.file("kw.csv");
    ASSERT_TRUE(kw.ExportCSV(QString::fromStdString(file.string()), error)) << error.toStdString();
    const std::string csv = ReadFile(file);
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u);  // UTF-8 with a byte-order mark
    EXPECT_NE(csv.find("\"tea \"\"pu-erh\"\", aged\""), std::string::npos);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);

    // A folder that does not exist: an error, no crash.
    EXPECT_FALSE(kw.ExportCSV(QString::fromStdString((dir.file("missing") / "kw.csv").string()), error));
    EXPECT_FALSE(error.isEmpty());

    TQmaURLList urls;
    urls.SetMode(qmaYNDWebmaster);
    urls.SetRows({{"https://site.test/", "2024-05-01", "Home"}});
    EXPECT_EQ(urls.List()->columnCount(), 3);
    EXPECT_EQ(urls.List()->topLevelItem(0)->text(2), "Home");
    urls.SetMode(qmaYNDMetrika);  // Metrika has no URL list
    EXPECT_EQ(urls.RowCount(), 0);
}

TEST_F(QmaListWindows, WaitWindowCallsTheLatestCancelHandler) {
    TQmaWaitLoader w;
    int first = 0, second = 0;
    w.ShowWith([&] { ++first; });
    w.HideLoader();
    w.ShowWith([&] { ++second; });
    Screenshot(w, "qma_wait");
    // A window of one size, with the sign-in address or without it.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    w.HideLoader();
    w.ShowWith([&] { ++second; }, "https://oauth.example/authorize?client_id=1");
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    // Everything in sight at full height, down to Cancel.
    auto* cancel = w.findChild<QPushButton*>("btnCancel");
    auto* address = w.findChild<QLineEdit*>("edAddress");
    QCoreApplication::processEvents();
    EXPECT_GE(address->height(), address->sizeHint().height());
    EXPECT_GE(cancel->height(), cancel->sizeHint().height());
    EXPECT_LE(cancel->geometry().bottom(), w.height());
    w.reject();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(w.isVisible());
    w.reject();  // a second cancel calls nothing
    EXPECT_EQ(second, 1);
}

// The export button of the Webmaster keywords writes what the user sees: the hidden query ID
// is in neither the header nor the rows; a query of two words is quoted, one word is not.
TEST_F(QmaListWindows, WebmasterKeywordsExportLeavesTheHiddenIdOut) {
    test::TempDir dir;
    const auto file = dir.file("export_ywm_keywords_site.test.csv");
    QString proposed;
    SetSaveFileChooser([&](QWidget*, const QString& name, const QString&) {
        proposed = name;
        return QString::fromStdString(file.string());
    });
    TQmaKeywords kw;
    kw.SetMode(qmaYNDWebmaster);
    kw.ExportName = "export_ywm_keywords_site.test";
    kw.SetRows(
        {{"seo audit", "q-id-1", "120", "7", "3.10", "2.00"}, {"tea", "q-id-2", "40", "1", "8.00", "5.00"}});
    kw.show();
    QTest::mouseClick(kw.ExportButton(), Qt::LeftButton);
    SetSaveFileChooser(nullptr);
    EXPECT_TRUE(proposed.startsWith("export_ywm_keywords_site.test")) << proposed.toStdString();
    const std::string csv = ReadFile(file);
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.find("q-id-"), std::string::npos) << csv;
    std::vector<std::string> lines;
    std::istringstream in(csv.substr(3));  // after the byte-order mark
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find('\r')));
    ASSERT_EQ(lines.size(), 3u) << csv;
    const char sep = lines[0][LangText("nameQuery").toUtf8().size()];
    // A field with a blank or the separator is quoted.
    auto field = [sep](std::string f) {
        return f.find_first_of(std::string(" ") + sep) == std::string::npos ? f : "\"" + f + "\"";
    };
    std::string header;
    for (const char* key : {"nameQuery", "nameImpr", "nameClicks", "nameAVGShowPos", "nameAVGClickPos"})
        header += (header.empty() ? "" : std::string(1, sep)) + field(LangText(key).toStdString());
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(lines[1],
              "\"seo audit\"" + std::string(1, sep) + "120" + sep + "7" + sep + "3.10" + sep + "2.00");
    EXPECT_EQ(lines[2].rfind(std::string("tea") + sep + "40" + sep, 0), 0u) << lines[2];
}

// The list windows on their own events: a double click on a URL row opens it in the browser (a
// query row has nothing to open); Esc closes either window.
TEST_F(QmaListWindows, DoubleClickOpensAURLAndEscapeCloses) {
    auto opener = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener);
    TQmaURLList urls;
    urls.SetMode(qmaGGLSearchConsole);
    urls.SetRows(
        {{"https://site.test/a", "3", "40", "0.08", "2"}, {"https://site.test/b", "1", "9", "0.11", "5"}});
    TQmaKeywords kw;
    kw.SetMode(qmaYNDMetrika);
    kw.SetRows({{"green tea", "9", "8", "10.00", "1.50", "30.00"}});
    struct Case {
        TQmaListWindow* window;
        int row;
        std::vector<std::string> opened;
    };
    const Case cases[] = {{&urls, 1, {"https://site.test/b"}}, {&kw, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->objectName().toStdString());
        opener->opened.clear();
        c.window->show();
        QTreeWidget* list = c.window->List();
        const QPoint at = list->visualItemRect(list->topLevelItem(c.row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        test::DoubleClick(list->viewport(), at);
        EXPECT_EQ(opener->opened, c.opened);
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_FALSE(c.window->isVisible());
    }
    SetURLOpener(nullptr);
}

// The wait window speaks the user's language, shows its picture, and its Cancel button ends the
// attempt.
TEST_F(QmaListWindows, WaitWindowInRussianCancelsByItsButton) {
    SetLanguage("ru");
    TQmaWaitLoader w;
    int cancelled = 0;
    w.ShowWith([&] { ++cancelled; });
    Screenshot(w, "qma_wait_ru");
    EXPECT_EQ(w.windowTitle(), LangText("Connecting..."));
    EXPECT_NE(w.windowTitle(), "Connecting...");
    auto* picture = w.findChild<QLabel*>("imgWait");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixmap().size(), QSize(49, 49));
    EXPECT_EQ(w.findChild<QLabel*>("lblWait")->text(), LangText("nameConnecting"));
    QTest::mouseClick(w.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace kes
