// The custom report grid's popup menu on a crawled site: "Open in Web Archive" is enabled on a
// URL, Source or Destination cell only and opens the URL that cell shows; Copy copies the cell.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "foundation/url_functions.h"
#include "reports/custom_report.h"
#include "support/fixture_server.h"
#include "support/main_window_fixture.h"
#include "support/recording_opener.h"
#include "support/tree_rows.h"
#include "ui/main/cell_copy.h"
#include "ui/main/stats_tree_model.h"
#include "ui/main/tree_choice.h"
#include "ui/qt/lang_qt.h"

namespace kes {
namespace {

using test::WaitFor;

class CustomReportPopupTest : public test::MainWindowFixture {
protected:
    CustomReportPopupTest() : MainWindowFixture(&boxes_) {}
    void AfterWindowClosed() override { SetURLOpener(nullptr); }

    // Opens the menu at a point of the grid and hands it to `read` once it shows, then closes it.
    static void ReadPopup(QTableView* grid, QPoint at, const std::function<void(QMenu*)>& read) {
        bool done = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup || done) return;
            poll.stop();
            read(popup);
            popup->close();
            done = true;
        });
        poll.start();
        emit grid->customContextMenuRequested(at);
        EXPECT_TRUE(WaitFor([&] { return done; })) << "no menu showed";
    }

    test::YesBoxes boxes_;
    std::shared_ptr<test::RecordingOpener> opener_;
    test::FixtureServer srv_;
};

TEST_F(CustomReportPopupTest, TheArchiveOpensTheURLOfAURLSourceOrDestinationCell) {
    srv_.page("/", "<html><body><a href=/a.html>a</a> <a href=/missing.html>gone</a></body></html>");
    srv_.page("/a.html", "<html><body><a href=/>home</a></body></html>");
    srv_.route("/missing.html", {.status = 404, .body = "gone"});
    auto& w = NewWindow();
    // After the window: the program's start sets the desktop's opener.
    opener_ = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener_);
    Crawl(w, srv_.siteUrl("/"));
    auto* reports = w.findChild<TStatsTreeView*>("lsCustom");
    auto* grid = w.findChild<QTableView*>("lsCustomReport");
    ASSERT_NE(grid, nullptr);
    // A right-click asks the grid's own menu.
    EXPECT_EQ(grid->contextMenuPolicy(), Qt::CustomContextMenu);
    const QStringList urlColumns = {LangText("URL"), LangText("Source"), LangText("nameDestination")};

    // Outgoing links: URL, Response code, Destination; a response class: Source, Destination, Response code.
    int urlCells = 0;
    for (const auto& [caption, mode] :
         {std::pair{"All outgoing links", cstAllOutcomingLinks}, std::pair{"4xx", cstClientErrResponce}}) {
        SCOPED_TRACE(caption);
        ChooseTreeRow(reports, test::FindRow(reports, caption));
        ASSERT_TRUE(WaitFor([&] {
            return w.Controller().CustomReport().Mode == mode && grid->model()->rowCount() > 0 && Idle(w);
        }));
        ASSERT_TRUE(AfterIdlePasses(w, 1));
        const QAbstractItemModel* m = grid->model();
        for (int column = 0; column < m->columnCount(); ++column) {
            const QString header = m->headerData(column, Qt::Horizontal).toString();
            const bool url = urlColumns.contains(header);
            for (int row = 0; row < std::min(2, m->rowCount()); ++row) {
                SCOPED_TRACE(header.toStdString() + " row " + std::to_string(row));
                const QModelIndex cell = m->index(row, column);
                grid->scrollTo(cell);
                const QString shown = cell.data().toString();
                opener_->opened.clear();
                QApplication::clipboard()->clear();
                ReadPopup(grid, grid->visualRect(cell).center(), [&](QMenu* menu) {
                    EXPECT_EQ(menu->objectName(), "PopupMenuCustom");
                    auto* archive = menu->findChild<QAction*>("miCustomWebArchive");
                    auto* copy = menu->findChild<QAction*>("miCustomCopy");
                    ASSERT_TRUE(archive && copy);
                    EXPECT_EQ(archive->text().remove('&'), LangText("nameOpenInWebArchive"));
                    EXPECT_EQ(copy->text().remove('&'), LangText("Copy"));
                    EXPECT_EQ(archive->isEnabled(), url);
                    EXPECT_TRUE(copy->isEnabled());
                    archive->trigger();
                    copy->trigger();
                });
                // The archive's page of the very URL the cell shows, whatever the pages grid holds.
                if (url) {
                    ++urlCells;
                    ASSERT_EQ(opener_->opened.size(), 1u);
                    EXPECT_EQ(opener_->opened.front(), WebArchiveURL(shown.toStdString()));
                    EXPECT_TRUE(shown.startsWith("http://")) << shown.toStdString();
                } else {
                    EXPECT_TRUE(opener_->opened.empty());
                }
                EXPECT_EQ(QApplication::clipboard()->text(), CellCopyText(*m, cell));
            }
        }
        // Below the last row there is no cell: nothing to open or copy.
        const QModelIndex last = m->index(m->rowCount() - 1, 1);
        grid->scrollTo(last);
        const QPoint below = grid->visualRect(last).center() + QPoint(0, grid->rowHeight(last.row()));
        if (below.y() < grid->viewport()->height())
            ReadPopup(grid, below, [&](QMenu* menu) {
                EXPECT_FALSE(menu->findChild<QAction*>("miCustomWebArchive")->isEnabled());
                EXPECT_FALSE(menu->findChild<QAction*>("miCustomCopy")->isEnabled());
            });
    }
    // URL and Destination of two rows, then Source and Destination of the one 4xx row.
    EXPECT_EQ(urlCells, 6);
}

}  // namespace
}  // namespace kes
