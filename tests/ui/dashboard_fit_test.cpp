// The dashboard on the smallest screen the window is made for, in English and in Russian: the
// report fits its view without a sideways scroll, and no text of its tables is broken inside a
// word. Then the same at the laptop and desktop sizes.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <string>
#include <vector>

#include "foundation/language.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/test_paths.h"
#include "ui/control/window_types.h"
#include "ui/main/grid_link.h"
#include "ui/main/main_window.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

using test::WaitFor;

// A site with pages of each kind of issue, so every severity column holds counts.
void ServeSite(test::FixtureServer& srv) {
    std::string home = "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= 8; ++i) home += "<a href=\"/p" + std::to_string(i) + ".html\">page</a> ";
    home += "<a href=\"/missing.html\">broken</a></body></html>";
    srv.route("/", {.body = home});
    for (int i = 1; i <= 8; ++i)
        srv.route("/p" + std::to_string(i) + ".html",
                  {.body = "<html><head>" + (i % 3 ? "<title>Page " + std::to_string(i) + "</title>" : "") +
                           "</head><body><a href=\"/\">home</a></body></html>"});
    srv.route("/missing.html", {.status = 404, .body = "gone"});
}

// The laid-out place of the first block whose text starts with start.
QRectF BlockPlace(QTextDocument& doc, const QString& start) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.text().startsWith(start)) return doc.documentLayout()->blockBoundingRect(b);
    return {};
}

// Each line of a laid-out block that starts where the text allows no line break (inside a
// word, not after a space or a hyphen), as "text|rest".
std::vector<std::string> BrokenWords(const QTextBlock& block) {
    std::vector<std::string> broken;
    const QString text = block.text();
    const QTextLayout* layout = block.layout();
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (int i = 1; layout && i < layout->lineCount(); ++i) {
        const int at = layout->lineAt(i).textStart();
        breaks.setPosition(at);
        if (!breaks.isAtBoundary()) broken.push_back((text.left(at) + "|" + text.mid(at)).toStdString());
    }
    return broken;
}

class DashboardFit : public test::MainWindowFixture {
protected:
    DashboardFit() : MainWindowFixture(&boxes_) {}
    void SetUpMore() override { was_ = CurrentLanguage(); }
    void AfterWindowClosed() override {
        ResetLanguageState();
        SetSavedLanguage("");
        if (!was_.empty()) SetLanguage(was_);
    }
    void Language(TMainFormQuorvinKestrova& w, const char* lang) {
        LanguageList().Clear();
        LanguageList().ScanDir(test::LangDir());
        SetLanguage(lang);
        ApplyTranslate(w);
    }
    // The dashboard shown, laid out at the window's size.
    QTextBrowser* ShowDashboard(TMainFormQuorvinKestrova& w, const QSize& size) {
        w.resize(size);
        ShowResultTab(w, tabDashboard);
        auto* view = w.findChild<QTextBrowser*>("HTMLViewer");
        EXPECT_TRUE(WaitFor([&] { return !view->toPlainText().isEmpty() && view->isVisible(); }, 5000));
        // The panels follow the window's size on an idle pass.
        EXPECT_TRUE(AfterIdlePasses(w, 2));
        view->document()->size();  // lays the document out
        return view;
    }

    test::YesBoxes boxes_;
    std::string was_;
};

TEST_F(DashboardFit, FitsEachScreenInEachLanguage) {
    test::FixtureServer srv;
    ServeSite(srv);
    auto& w = NewWindow();
    Language(w, "en");
    Crawl(w, srv.url("/"));
    for (const char* lang : {"en", "ru"}) {
        Language(w, lang);
        for (const QSize size : {QSize(1024, 768), QSize(1366, 768), QSize(1920, 1080)}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(size.width()));
            QTextBrowser* view = ShowDashboard(w, size);
            test::Shot(w, QString("dashboard-%1-%2").arg(lang).arg(size.width()));
            // Nothing to the right of the view's edge.
            EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0)
                << "document " << view->document()->size().width() << " in " << view->viewport()->width();
            // The score's gauge beside the summary where there is room, else under it.
            const QRectF date = BlockPlace(*view->document(), LangText("nameDate"));
            const QRectF score = BlockPlace(*view->document(), LangText("nameMeterHead"));
            EXPECT_FALSE(date.isNull() || score.isNull());
            EXPECT_EQ(score.top() < date.bottom(), size.width() > 1024);
            // The table's headers whole, and no caption of the table broken inside a word.
            QTextTable* table = nullptr;
            for (QTextBlock b = view->document()->begin(); b.isValid() && !table; b = b.next())
                if (QTextTable* t = QTextCursor(b).currentTable(); t && t->rows() > 10) table = t;
            ASSERT_NE(table, nullptr);
            int headers = 0;
            for (int r = 0; r < table->rows(); ++r)
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    for (QTextBlock b = cell.firstCursorPosition().block();
                         b.isValid() && b.position() <= cell.lastCursorPosition().position(); b = b.next()) {
                        EXPECT_EQ(BrokenWords(b), std::vector<std::string>{});
                        if (r != 0 || b.text().trimmed().isEmpty()) continue;
                        ++headers;
                        const QFontMetricsF fm(b.begin().fragment().charFormat().font());
                        EXPECT_LE(fm.horizontalAdvance(b.text()),
                                  view->document()->documentLayout()->blockBoundingRect(b).width())
                            << b.text().toStdString();
                    }
                }
            EXPECT_EQ(headers, 4);
        }
    }
}

}  // namespace
}  // namespace kes
