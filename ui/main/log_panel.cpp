#include "ui/main/log_panel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>

#include "foundation/config.h"
#include "foundation/language.h"
#include "reports/error_descriptions.h"
#include "ui/control/news_page.h"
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

// The news tab's loader, and the info tab's default page again after a language switch.
class TInfoTabs : public QObject {
public:
    TInfoTabs(TMainFormQuorvinKestrova& w, QTextBrowser* news)
        : QObject(&w), w_(w), newsView_(news), news_([this](const std::string& text, bool notice) {
              if (!newsView_) return;
              if (notice)
                  newsView_->setPlainText(ToQt(text));
              else
                  newsView_->setHtml(ToQt(text));
          }) {
        setObjectName("InfoTabs");
        w.installEventFilter(this);
    }
    ~TInfoTabs() override { w_.removeEventFilter(this); }
    // Loads the news when the service address differs from the one last asked (first call too).
    void LoadNews() {
        const std::string site = AppConfig().Service.SiteURL;
        if (loaded_ && site == site_) return;
        loaded_ = true;
        site_ = site;
        news_.Load(AppConfig().Service);
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        // Qt also sends this when it swaps its own translations: only a new language resets
        // the info tab, so a description the user chose stays.
        if (obj == &w_ && e->type() == QEvent::LanguageChange && CurrentLanguage() != language_) {
            language_ = CurrentLanguage();
            ShowInfoPage(w_);
            // The line saying why there is no news is in the user's language too.
            if (NewsPageURL(AppConfig().Service).empty()) {
                loaded_ = false;
                LoadNews();
            }
        }
        return false;
    }

private:
    TMainFormQuorvinKestrova& w_;
    QPointer<QTextBrowser> newsView_;
    TNewsPage news_;
    bool loaded_ = false;
    std::string site_;
    std::string language_ = CurrentLanguage();  // the language the info tab's page is in
};

void InstallLogPanel(TMainFormQuorvinKestrova& w) {
    auto* info = qobject_cast<QTabWidget*>(w.Panel("InfoPanel"));
    if (!info) return;
    auto* browser = new TReportHtmlView(info);
    browser->setObjectName("InfoBrowser");
    browser->setProperty("sheet", "TabErrorInfo");
    browser->setOpenLinks(false);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    info->insertTab(1, browser, LangText("Info"));
    ShowInfoPage(w);
    auto* tabs = new TInfoTabs(w, w.findChild<QTextBrowser*>("TabNews"));
    // Asked once the window is up, and again when the settings change the service address.
    QTimer::singleShot(0, tabs, [tabs] { tabs->LoadNews(); });
    w.AddStatesHook([tabs = QPointer<TInfoTabs>(tabs)] {
        if (tabs) tabs->LoadNews();
    });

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
    ShowInfoPage(w);
}

void ShowInfoPage(TMainFormQuorvinKestrova& w) {
    if (auto* browser = w.findChild<TReportHtmlView*>("InfoBrowser"))
        browser->setHtml(ToQt(DefaultInfoPageHTML()));
}

}  // namespace kes
