// The report's grid fits its columns from the longest texts only: the widths come out as the
// table's own fit makes them, over the same rows, shown or not, scrolled or not.
#include "ui/main/text_fit_table_view.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QString>

#include "support/qt_test_app.h"

namespace kes {
namespace {

// Rows of URLs of many lengths, a narrow long text near the top, a wide one among many longer
// ones in the middle, and the widest text of all near the bottom.
void Fill(QStandardItemModel& m, int rows) {
    m.setColumnCount(3);
    m.setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        m.setItem(r, 0, new QStandardItem(QString::number(r + 1)));
        m.setItem(r, 1,
                  new QStandardItem(QStringLiteral("https://example.com/") +
                                    QString(r * 7919 % 37, QChar(u'a' + r % 26)) + QStringLiteral(".html")));
        m.setItem(r, 2, new QStandardItem(r % 3 ? QStringLiteral("200") : QStringLiteral("301")));
    }
    m.item(10, 1)->setText(QString(70, u'i'));
    m.item(rows / 2 - 100, 1)->setText(QString(60, u'W'));
    m.item(rows - 5, 1)->setText(QString(200, u'M'));
}

TEST(TextFitTableView, ColumnsFitAsTheTablesOwnFitDoes) {
    test::QtTestApp();
    QStandardItemModel model;
    Fill(model, 3000);
    for (const bool shown : {false, true})
        for (const int scrollTo : {0, 1500, 2990}) {
            SCOPED_TRACE(testing::Message() << (shown ? "shown" : "hidden") << ", row " << scrollTo);
            QTableView plain;
            TTextFitTableView fitted;
            for (QTableView* v : {&plain, static_cast<QTableView*>(&fitted)}) {
                v->setModel(&model);
                v->resize(500, 300);
                v->verticalHeader()->setDefaultSectionSize(22);
                if (shown) v->show();
                v->scrollTo(model.index(scrollTo, 0), QAbstractItemView::PositionAtTop);
                v->resizeColumnsToContents();
            }
            for (int c = 0; c < model.columnCount(); ++c)
                EXPECT_EQ(fitted.columnWidth(c), plain.columnWidth(c)) << c;
        }
    // Fewer rows than the precision: all of them are read, the widest last ones too.
    QStandardItemModel few;
    Fill(few, 200);
    QTableView plain;
    TTextFitTableView fitted;
    for (QTableView* v : {&plain, static_cast<QTableView*>(&fitted)}) {
        v->setModel(&few);
        v->horizontalHeader()->setResizeContentsPrecision(-1);
        v->resizeColumnsToContents();
    }
    EXPECT_GT(fitted.columnWidth(1), 150);
    for (int c = 0; c < few.columnCount(); ++c) EXPECT_EQ(fitted.columnWidth(c), plain.columnWidth(c)) << c;
}

}  // namespace
}  // namespace kes
