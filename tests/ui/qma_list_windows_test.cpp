// The analytics list windows and the wait window, offscreen.
#include "ui/dialogs/qma_list_windows.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "foundation/language.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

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

}  // namespace
}  // namespace kes
