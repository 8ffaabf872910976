#include "ui/main/log_panel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>

#include "reports/error_descriptions.h"
#include "ui/dialogs/stats_report_view.h"
#include "ui/main/main_window.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

// The selected log lines as text: cells separated by tabs, CR LF after every line.
QString SelectedLogText(const QTableView& list) {
    QString text;
    const QAbstractItemModel* m = list.model();
    QList<int> rows;
    for (const QModelIndex& i : list.selectionModel()->selectedRows()) rows << i.row();
    if (rows.isEmpty() && list.currentIndex().isValid()) rows << list.currentIndex().row();
    std::sort(rows.begin(), rows.end());
    for (int r : rows) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
        text += cells.join('\t') + QStringLiteral("\r\n");
    }
    return text;
}

}  // namespace

void InstallLogPanel(TMainFormQuorvinKestrova& w) {
    auto* info = qobject_cast<QTabWidget*>(w.Panel("InfoPanel"));
    if (!info) return;
    auto* browser = new TReportHtmlView(info);
    browser->setObjectName("InfoBrowser");
    browser->setProperty("sheet", "TabErrorInfo");
    browser->setOpenLinks(false);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    info->insertTab(1, browser, LangText("Info"));

    if (auto* log = w.findChild<QTableView*>("LogList")) {
        log->setSelectionMode(QAbstractItemView::ExtendedSelection);
        log->setColumnWidth(0, 92);  // the time beside its level icon
        log->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* copy = new QAction(LangText("Copy"), log);
        copy->setObjectName("ActionLogCopy");
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(copy, &QAction::triggered, log, [log] {
            const QString text = SelectedLogText(*log);
            if (!text.isEmpty()) QApplication::clipboard()->setText(text);
        });
        log->addAction(copy);
    }
}

bool ShowErrorDescription(TMainFormQuorvinKestrova& w, const QString& infoTag) {
    if (infoTag.isEmpty()) return false;
    auto* info = qobject_cast<QTabWidget*>(w.Panel("InfoPanel"));
    auto* browser = w.findChild<TReportHtmlView*>("InfoBrowser");
    if (!info || !browser) return false;
    const std::string html = ErrorDescriptionHTML(infoTag.toStdString());
    if (html.empty()) return false;
    browser->setHtml(ToQt(html));
    info->setCurrentWidget(browser);
    return true;
}

void ClearErrorDescription(TMainFormQuorvinKestrova& w) {
    if (auto* browser = w.findChild<TReportHtmlView*>("InfoBrowser")) browser->clear();
}

}  // namespace kes
