#include "ui/main/tool_commands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "analysis/maker_service_contract.h"
#include "analysis/version_check.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/disposer.h"
#include "foundation/lang_msg.h"
#include "foundation/url_functions.h"
#include "model/page_store.h"
#include "model/uri_item.h"
#include "platform/main_loop.h"
#include "ui/control/menu_mnemonics.h"
#include "ui/control/working_status.h"
#include "ui/dialogs/domain_tool_window.h"
#include "ui/dialogs/page_tool_windows.h"
#include "ui/dialogs/update_windows.h"
#include "ui/main/pages_grid.h"
#include "ui/main/program_commands.h"
#include "ui/main/service_windows.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/single_instance.h"

namespace kes {

namespace {

std::vector<std::string> AllProjectURLs(IWindowHost& w) {
    std::vector<std::string> urls;
    for (const auto& p : w.Controller().Projects().Items()) urls.push_back(p->URL());
    return urls;
}

// The projects selected in the projects panel, else the current one.
std::vector<std::string> SelectedProjectURLs(IWindowHost& w) {
    std::vector<std::string> urls;
    for (const TProject* p : w.SelectedProjects()) urls.push_back(p->URL());
    if (urls.empty() && w.Controller().CurrentProject())
        urls.push_back(w.Controller().CurrentProject()->URL());
    return urls;
}

// The grid's focused page.
const TURIItem* FocusedPage(IWindowHost& w) {
    return w.Widgets().lsPages->FocusedPage();
}

std::string ProjectUserAgent(IWindowHost& w) {
    return AppConfig().UserAgentForCurl(w.Controller().CurrentProject());
}

// New projects for the subdomains found; the ones already listed are left alone.
void AddSubdomainProjects(IWindowHost& w, const QStringList& urls) {
    if (urls.isEmpty() || !w.Controller().DatabaseOpen()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<std::string> lines;
    for (const QString& u : urls) lines.push_back(u.toStdString());
    w.Controller().ProjectControl().AddFoundSites(lines);
    w.ProjectsChanged();
    QApplication::restoreOverrideCursor();
}

// The updater, which closes the program once the helper that installs the update has started:
// only while the window is idle or loading a project, never under a crawl or an analysis.
void RunUpdaterWhenIdle(IWindowHost& w) {
    if (!UpdaterMayRun(w.Controller().WorkingStatus())) return;
    RunUpdater(&w.Window(), [&w] { w.Window().close(); });
}

// One version check at a time; it lives until its result has been shown.
class TVersionCheck : public QObject {
public:
    explicit TVersionCheck(IWindowHost& w) : QObject(&w.Window()), w_(w) {
        setObjectName("VersionCheck");
        w.WatchWindow(this);
    }
    ~TVersionCheck() override {
        if (thread_) thread_->Cancel();
        DisposeApart(std::move(thread_));
    }
    bool Running() const { return thread_ != nullptr; }

    void Start(bool userAsked) {
        if (thread_) return;
        thread_ = std::make_unique<TVersionCheckThread>(static_cast<int>(w_.Controller().Projects().Count()));
        thread_->ShowFoundDialog = userAsked;
        thread_->OnDone = [this, userAsked](const TVersionCheckResult& r) { Done(r, userAsked); };
        w_.Controller().SetVersionCheckRunning(true);
        thread_->Start();
        w_.StateChanged();
    }

private:
    void Done(const TVersionCheckResult& r, bool userAsked) {
        // The thread has queued this as its last act: it is joined apart from the main thread
        // once this call has returned, so its last network clean-up never holds the window.
        DisposeAfterThisCall(std::move(thread_));
        w_.Controller().SetVersionCheckRunning(false);
        w_.StateChanged();
        if (w_.Controller().ClosePending()) return;
        ShowBanner(r);
        // This runs as a queued call of the main loop: a window or box shown from here would
        // hold that pass, and every call queued behind it (the updater's own progress among
        // them) would wait for a window that waits for them. The answer opens on a fresh turn.
        QTimer::singleShot(0, this, [this, r, userAsked] { Answer(r, userAsked); });
    }

    void Answer(const TVersionCheckResult& r, bool userAsked) {
        if (w_.Controller().ClosePending()) return;
        // A failed check learnt nothing about newer builds, so no "last version" box follows it.
        if (!r.ErrorText.empty()) {
            MessageBoxes().Show(&w_.Window(), LangText("Error"), ToQt(r.ErrorText),
                                TMessageBoxes::Icon::Error);
        } else if (r.NewVersFound) {
            auto* win = new TNewVersionWindow(&w_.Window());
            offer_ = win;
            win->DownloadUpdateInfo();
            OpenServiceWindow(win, [this](int result) {
                if (result != QDialog::Accepted || w_.Controller().ClosePending()) return;
                RunUpdaterWhenIdle(w_);
            });
        } else if (userAsked) {
            if (!r.Configured) {
                // Nothing was asked: say why, under the command's own name.
                const std::string& site = AppConfig().Service.SiteURL;
                const QString why = Trim(site).empty() ? LangText("The update service address is not set.")
                                                       : ToQt(ServiceAddressProblem(site));
                MessageBoxes().Show(&w_.Window(), LangText("Check for updates"), why,
                                    TMessageBoxes::Icon::Information);
                return;
            }
            MessageBoxes().Show(&w_.Window(), LangText("No updates found"),
                                LangText("You are using the last version of program"),
                                TMessageBoxes::Icon::Information);
        }
    }

    // The news banner of the product site, drawn by the tool bar's links in the free space; a
    // click on it opens its page. A check that brings no picture leaves the last one.
    void ShowBanner(const TVersionCheckResult& r) {
        QPixmap picture;
        if (r.Banner.empty() ||
            !picture.loadFromData(reinterpret_cast<const uchar*>(r.Banner.data()),
                                  static_cast<uint>(r.Banner.size()), "PNG") ||
            picture.width() <= 0 || picture.height() <= 0)
            return;
        if (TToolbarLinks* links = w_.Parts().ToolbarLinks)
            links->SetBanner(picture, ToQt(r.BannerTargetURL));
    }

protected:
    // While the new-version window is up it stays in the middle of the main window, however
    // the main window is resized.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &w_.Window() && event->type() == QEvent::Resize && offer_ && offer_->isVisible()) {
            const QRect area = w_.Window().geometry();
            QRect form = offer_->frameGeometry();
            form.moveCenter(area.center());
            offer_->move(form.topLeft());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    IWindowHost& w_;
    std::unique_ptr<TVersionCheckThread> thread_;
    QPointer<QDialog> offer_;  // the new-version window while it is open
};

}  // namespace

void InstallToolCommands(IWindowHost& w) {
    // Domain tools for sites: in the Tools menu; the projects panel's menu shows it too.
    w.OnCommand("mmiWhois", &w.Window(), [&w] {
        TDomainToolWindow win(WhoisToolSpec(), AllProjectURLs(w), SelectedProjectURLs(w), &w.Window());
        ShowServiceWindow(win);
    });
    w.OnCommand("mmiServerReply", &w.Window(), [&w] {
        TServerReplyWindow win("", ProjectUserAgent(w), AllProjectURLs(w), SelectedProjectURLs(w),
                               &w.Window());
        ShowServiceWindow(win);
    });
    w.OnCommand("mmiSubDomainsChecker", &w.Window(), [&w] {
        TDomainToolWindow win(SubdomainsToolSpec(), AllProjectURLs(w), SelectedProjectURLs(w), &w.Window());
        QObject::connect(&win, &TDomainToolWindow::exportProjectsRequested, &w.Window(),
                         [&w](const QStringList& urls) { AddSubdomainProjects(w, urls); });
        ShowServiceWindow(win);
    });
    w.OnCommand("mmiCMS", &w.Window(), [&w] {
        TDomainToolWindow win(CMSCheckerToolSpec(), AllProjectURLs(w), SelectedProjectURLs(w), &w.Window());
        ShowServiceWindow(win);
    });
    w.OnCommand("mmiKeywordDensity", &w.Window(), [&w] {
        const auto selected = SelectedProjectURLs(w);
        TKeywordDensityWindow win("", selected.empty() ? std::string() : selected.front(), &w.Window());
        win.UserAgent = ProjectUserAgent(w);
        ShowServiceWindow(win);
    });
    w.OnCommand("mmiTextRelevance", &w.Window(), [&w] {
        // The first site chosen in the projects panel; with none chosen there is nothing to
        // analyse (the current project alone does not count).
        const auto selected = w.SelectedProjects();
        if (selected.empty()) return;
        TTextRelevanceWindow win(&w.Window());
        win.SetURL(ToQt(selected.front()->URL()));
        ShowServiceWindow(win);
    });

    // Domain tools for the focused page: the page menu shows their menu.
    w.OnCommand("mmiPageServerReply", &w.Window(), [&w] {
        const TURIItem* page = FocusedPage(w);
        if (!page) return;
        TServerReplyWindow win(page->GetURL(), ProjectUserAgent(w), {}, {}, &w.Window());
        ShowServiceWindow(win);
    });
    w.OnCommand("mmiPageKWDensity", &w.Window(), [&w] {
        const TURIItem* page = FocusedPage(w);
        if (!page || !page->IsHTML()) return;
        TKeywordDensityWindow win(page->GetURL(), "", &w.Window());
        win.UserAgent = ProjectUserAgent(w);
        ShowServiceWindow(win);
    });
    w.OnCommand("mmiPageSemantic", &w.Window(), [&w] {
        const TURIItem* page = FocusedPage(w);
        if (!page || !page->IsHTML()) return;
        TTextRelevanceWindow win(&w.Window());
        win.SetURL(ToQt(page->GetURL()));
        ShowServiceWindow(win);
    });

    w.OnCommand("miWebsite", &w.Window(), [&w] {
        OpenAddressOrSayWhere(
            &w.Window(),
            QString::fromStdU32String(MenuCaptionAsTitle(w.Action("miWebsite")->text().toStdU32String())),
            GetProductSiteHttpsURL());
    });
    // News links open in the desktop's browser.
    QTextBrowser* news = w.Widgets().TabNews;
    news->setOpenLinks(false);
    QObject::connect(news, &QTextBrowser::anchorClicked, &w.Window(),
                     [](const QUrl& url) { ShellOpenURL(url.toString().toStdString()); });

    // The memory-mode button's picture follows its state.
    {
        QToolButton* memory = w.Widgets().btnMemoryMode;
        const QIcon off = memory->icon();
        const QIcon on = QIcon::fromTheme("media-flash-memory-stick",
                                          QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
        QObject::connect(memory, &QToolButton::toggled, memory,
                         [memory, off, on](bool down) { memory->setIcon(down ? on : off); });
    }
    // A finished crawl brings the window to the front when the settings ask for it; in a batch
    // of marked projects, only the last one's.
    auto wasCrawling = std::make_shared<bool>(false);
    w.AddStatesHook([&w, wasCrawling] {
        const bool crawling = w.Controller().WorkingStatus() == wsScaning;
        if (*wasCrawling && w.Controller().IsIdle() && AppConfig().BringToFront &&
            w.Controller().Projects().RescanCount() == 0) {
            BringWindowToFront(w.Window());
        }
        if (crawling || w.Controller().IsIdle()) *wasCrawling = crawling;
    });

    // Updates: silent at start-up, answered when asked.
    auto* check = new TVersionCheck(w);
    w.OnCommand("ActionCheckUpdates", check, [check] { check->Start(true); });
    w.OnCommand("ActionRunUpdate", check, [&w] {
        if (!MessageBoxes().AskOkCancel(&w.Window(), LangText("nameUpdates"),
                                        LangText("nameUpdateVersionMsg"), TMessageBoxes::Icon::Question))
            return;
        RunUpdaterWhenIdle(w);
    });
    w.AddStateFacts([check](TMainWindowState& s) { s.updateCheckRunning = check->Running(); });
    QTimer::singleShot(0, check, [check] { check->Start(false); });
}

}  // namespace kes
