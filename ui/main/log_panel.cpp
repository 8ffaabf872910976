#include "ui/main/log_panel.h"

#include <QAction>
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
#include "ui/main/cell_copy.h"
#include "ui/main/window_host.h"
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

// The news tab's loader, and the info tab's page again after a language switch.
class TInfoTabs : public QObject {
public:
    TInfoTabs(IWindowHost& w, QTextBrowser* news)
        : QObject(&w.Window()), w_(w), newsView_(news), news_([this](const std::string& text, bool notice) {
              if (!newsView_) return;
              if (notice)
                  newsView_->setPlainText(ToQt(text));
              else
                  newsView_->setHtml(ToQt(text));
          }) {
        setObjectName("InfoTabs");
        w.WatchWindow(this);
    }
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
        // Qt also sends this when it swaps its own translations: only a new language writes
        // the info tab again.
        if (obj == &w_.Window() && e->type() == QEvent::LanguageChange && CurrentLanguage() != language_) {
            language_ = CurrentLanguage();
            // The description on show is written again in the new language, in its place.
            TReportHtmlView* browser = w_.Parts().InfoBrowser;
            const std::string tag =
                browser ? browser->property("infoTag").toString().toStdString() : std::string();
            const std::string html = tag.empty() ? std::string() : ErrorDescriptionHTML(tag);
            if (html.empty())
                ShowInfoPage(w_);
            else
                browser->setHtml(ToQt(html));
            // The line saying why there is no news is in the user's language too.
            if (NewsPageURL(AppConfig().Service).empty()) {
                loaded_ = false;
                LoadNews();
            }
        }
        return false;
    }

private:
    IWindowHost& w_;
    QPointer<QTextBrowser> newsView_;
    TNewsPage news_;
    bool loaded_ = false;
    std::string site_;
    std::string language_ = CurrentLanguage();  // the language the info tab's page is in
};

void InstallLogPanel(IWindowHost& w) {
    QTabWidget* info = w.Widgets().InfoPanel;
    auto* browser = new TReportHtmlView(info);
    browser->setObjectName("InfoBrowser");
    browser->setProperty("sheet", "TabErrorInfo");
    browser->setOpenLinks(false);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    // The info tab's page is this part's own, and other parts show their texts in it.
    w.Parts().InfoBrowser = browser;
    info->insertTab(1, browser, LangText("Info"));
    ShowInfoPage(w);
    auto* tabs = new TInfoTabs(w, w.Widgets().TabNews);
    // Asked once the window is up, and again when the settings change the service address.
    QTimer::singleShot(0, tabs, [tabs] { tabs->LoadNews(); });
    w.AddStatesHook([tabs = QPointer<TInfoTabs>(tabs)] {
        if (tabs) tabs->LoadNews();
    });

    {
        QTableView* log = w.Widgets().LogList;
        log->setSelectionMode(QAbstractItemView::ExtendedSelection);
        log->setColumnWidth(0, 92);  // the time beside its level icon
        log->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* copy = new QAction(LangText("Copy"), log);
        copy->setObjectName("ActionLogCopy");
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(copy, &QAction::triggered, log, [log] {
            const QString text = SelectedLogText(*log);
            if (!text.isEmpty()) PutOnClipboard(text);
        });
        log->addAction(copy);
    }
}

bool ShowErrorDescription(IWindowHost& w, const QString& infoTag) {
    if (infoTag.isEmpty()) return false;
    QTabWidget* info = w.Widgets().InfoPanel;
    TReportHtmlView* browser = w.Parts().InfoBrowser;
    if (!browser) return false;
    const std::string html = ErrorDescriptionHTML(infoTag.toStdString());
    if (html.empty()) return false;
    browser->setHtml(ToQt(html));
    browser->setProperty("infoTag", infoTag);
    info->setCurrentWidget(browser);
    return true;
}

void ClearErrorDescription(IWindowHost& w) {
    ShowInfoPage(w);
}

void ShowInfoPage(IWindowHost& w) {
    if (TReportHtmlView* browser = w.Parts().InfoBrowser) {
        browser->setHtml(ToQt(DefaultInfoPageHTML()));
        browser->setProperty("infoTag", QString());
    }
}

}  // namespace kes
