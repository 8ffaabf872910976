#include "ui/main/page_details_places.h"

#include <QItemSelectionModel>
#include <QLayout>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "model/page_store.h"
#include "model/uri_item.h"
#include "ui/control/custom_report_cells.h"
#include "ui/control/pages_grid_rows.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/pages_grid.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

// The grid takes most of the height: it is what the user works in.
constexpr int kGridStretch = 7;
constexpr int kFrameStretch = 3;

// The places the frame may sit in, one splitter below each grid that has it; the frame moves to
// the one on the results page shown. A child of the frame: it goes with it.
class TPageDetailsPlaces : public QObject {
public:
    TPageDetailsPlaces(TFramePageInfo& frame, QTabWidget* pages)
        : QObject(&frame), frame_(frame), pages_(pages) {
        setObjectName("PageDetailsPlaces");
        if (pages_) connect(pages_, &QTabWidget::currentChanged, this, [this] { Follow(); });
    }

    void Add(QWidget* grid, std::function<void(TFramePageInfo&)> arrived) {
        QWidget* holder = grid->parentWidget();
        QLayout* layout = holder ? holder->layout() : nullptr;
        auto* splitter = new QSplitter(Qt::Vertical, holder);
        splitter->setObjectName(grid->objectName() + "InfoSplitter");
        splitter->setChildrenCollapsible(true);
        if (layout && layout->indexOf(grid) >= 0)
            delete layout->replaceWidget(grid, splitter);
        else if (layout)
            layout->addWidget(splitter);
        splitter->addWidget(grid);
        splitter->setStretchFactor(0, kGridStretch);
        places_.push_back({splitter, std::move(arrived)});
        // The first place has the frame from the start; another gets it when its page shows.
        if (!frame_.parentWidget() || !qobject_cast<QSplitter*>(frame_.parentWidget()))
            MoveTo(places_.back(), {});
        else
            Follow();
    }

private:
    struct TPlace {
        QPointer<QSplitter> splitter;
        std::function<void(TFramePageInfo&)> arrived;
    };

    void Follow() {
        QWidget* page = pages_ ? pages_->currentWidget() : nullptr;
        if (!page) return;
        for (TPlace& p : places_)
            if (p.splitter && page->isAncestorOf(p.splitter) && frame_.parentWidget() != p.splitter) {
                auto* from = qobject_cast<QSplitter*>(frame_.parentWidget());
                MoveTo(p, from ? from->sizes() : QList<int>{});
                if (p.arrived) p.arrived(frame_);
                return;
            }
    }

    // The frame goes below the place's grid at the heights it had where it was (none: the
    // grid's share of the first layout).
    void MoveTo(TPlace& p, QList<int> sizes) {
        p.splitter->addWidget(&frame_);
        p.splitter->setStretchFactor(1, kFrameStretch);
        if (sizes.size() != 2) sizes = {700, 300};
        p.splitter->setSizes(sizes);
    }

    TFramePageInfo& frame_;
    QTabWidget* pages_;
    std::vector<TPlace> places_;
};

TPageDetailsPlaces* Places(IWindowHost& w) {
    TFramePageInfo* frame = w.Parts().PageDetails;
    return frame ? frame->findChild<TPageDetailsPlaces*>("PageDetailsPlaces", Qt::FindDirectChildrenOnly)
                 : nullptr;
}

// The page the pages grid's focused row stands for: a page of the view or a chain's head, in
// the redirect chains the page at the hop's address. Else the placeholder table's row of the
// store (a grid without the pages grid's model).
std::int32_t FocusedPageID(QAbstractItemView* grid, TFilteredPageList& store) {
    if (auto* g = qobject_cast<TPagesGrid*>(grid)) {
        if (const TURIItem* p = g->FocusedPage()) return p->ID;
        const QModelIndex i = g->currentIndex();
        const TSimpleRedirect* hop = i.isValid() ? g->Model().RedirectAt(i.row()) : nullptr;
        const TURIItem* p = hop ? ProjectPageAt(store, hop->URL) : nullptr;
        return p ? p->ID : -1;
    }
    const QModelIndex i = grid->currentIndex();
    if (!i.isValid()) return -1;
    const TURIItem* p = LoadedPageAtRow(store, i.row());
    return p ? p->ID : -1;
}

// Shows the page the pages grid's focused row stands for. On the Media / HREFLANG tab a page
// newly shown opens at its alternates, the list that tab is about.
void ShowGridPage(IWindowHost& w, TFramePageInfo& frame, std::int32_t id) {
    const bool fresh = id >= 0 && (id != frame.PageID() || !frame.Shown().IsPage());
    frame.ShowPage(id);
    if (!fresh || frame.PageID() != id || w.ResultTabs().ActiveTab() != tabMediaHreflang) return;
    QTabWidget* tabs = frame.Tabs();
    const auto* alternates = frame.findChild<QWidget*>("lsAlternate");
    for (int i = 0; tabs && alternates && i < tabs->count(); ++i)
        if (QWidget* page = tabs->widget(i); page == alternates || page->isAncestorOf(alternates))
            tabs->setCurrentIndex(i);
}

}  // namespace

TFramePageInfo* InstallPageDetails(IWindowHost& w) {
    QAbstractItemView* grid = w.Widgets().lsPages;
    TFilteredPageList& store = w.Controller().Loaded().Pages();
    auto* frame = new TFramePageInfo(&w.Window());
    w.Parts().PageDetails = frame;
    new TPageDetailsPlaces(*frame, w.Widgets().pcResults);
    PlacePageDetailsBelow(
        w, grid, [grid, &store, &w](TFramePageInfo& f) { ShowGridPage(w, f, FocusedPageID(grid, store)); });
    frame->OnExported = [&w](const QString& file, const QString& error) {
        if (error.isEmpty())
            w.Controller().LogMessageLoc(Lvl_Info, LangText("Export").toStdString(), file.toStdString());
        else
            w.ShowMessage(LangText("Export").toStdString(), error.toStdString(), true);
    };
    // The frame shows the grid's focused page or nothing: once a quick filter, a preset, a tab
    // or a deletion has taken the page out of the grid, its tabs and counts go too. Checked
    // after the grid has settled, as it may put the focus back on the same page. Only while the
    // frame is below the pages grid: below another grid it shows what that grid drives.
    auto recheck = [frame, &store, &w](QAbstractItemView* g) {
        QTimer::singleShot(0, frame, [frame, &store, &w, g = QPointer<QAbstractItemView>(g)] {
            if (!g || frame->PageID() < 0 || !PageDetailsBelow(w, g)) return;  // nothing or a group shown
            if (const std::int32_t id = FocusedPageID(g, store); id != frame->PageID())
                ShowGridPage(w, *frame, id);
        });
    };
    // The grid's selection model may be replaced (a new model): the idle pass follows it.
    auto connected = std::make_shared<QPointer<QItemSelectionModel>>();
    auto follow = [frame, grid, connected, recheck, &store, &w] {
        QAbstractItemView* g = grid;
        QItemSelectionModel* sm = g->selectionModel();
        if (!sm || *connected == sm) return;
        *connected = sm;
        QObject::connect(sm, &QItemSelectionModel::currentChanged, frame,
                         [frame, g, recheck, &store, &w](const QModelIndex& cur) {
                             if (!PageDetailsBelow(w, g)) return;
                             if (cur.isValid())
                                 ShowGridPage(w, *frame, FocusedPageID(g, store));
                             else
                                 recheck(g);
                         });
        QAbstractItemModel* m = g->model();
        QObject::connect(m, &QAbstractItemModel::modelReset, frame, [g, recheck] { recheck(g); });
        QObject::connect(m, &QAbstractItemModel::layoutChanged, frame, [g, recheck] { recheck(g); });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, frame, [g, recheck] { recheck(g); });
        recheck(g);
    };
    follow();
    w.AddIdleHook(follow);
    // A click on the shown page's row reads again the lists that could not be read.
    QObject::connect(grid, &QAbstractItemView::clicked, frame, [frame, grid, &store](const QModelIndex& i) {
        if (!i.isValid()) return;
        if (const std::int32_t id = FocusedPageID(grid, store); id >= 0 && id == frame->PageID())
            frame->ShowPage(id);
    });
    w.AddProjectHook([frame] { frame->ShowPage(-1); });
    // Lists read while the pages were changing are read again once they have settled.
    w.Controller().AddSettledListener([frame = QPointer<TFramePageInfo>(frame)] {
        if (frame) frame->PagesSettled();
    });
    return frame;
}

void PlacePageDetailsBelow(IWindowHost& w, QWidget* grid, std::function<void(TFramePageInfo&)> arrived) {
    if (TPageDetailsPlaces* places = Places(w); places && grid) places->Add(grid, std::move(arrived));
}

TFramePageInfo* PageDetailsBelow(IWindowHost& w, const QWidget* grid) {
    TFramePageInfo* frame = w.Parts().PageDetails;
    return frame && grid && frame->parentWidget() && frame->parentWidget() == grid->parentWidget() ? frame
                                                                                                   : nullptr;
}

}  // namespace kes
