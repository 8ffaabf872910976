/*
 * Shows how a project's pages stand in three web analytics services, one tab for each, and runs
 * the checks and list requests against them. Reload turns pages into items, Refilter picks and
 * sorts those the model shows, and the delegate paints their status cells. RunCheck hands a
 * snapshot of the rows to a checker whose threads report back through calls_, while RunList
 * fetches keywords or URLs through list_ and opens a window with them. Both work from the active
 * tab, the stored period and the shared QmaCancelled flag, which Stop raises and a new run lowers.
 * The model holds plain pointers into items_, so it must be reset whenever the items go.
 */
#include "ui/dialogs/qma_frame.h"

#include <QAbstractTableModel>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/qma_lists.h"
#include "foundation/lang_msg.h"
#include "foundation/url_functions.h"
#include "model/text_lower.h"
#include "model/uri_item.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/qma_list_windows.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {
// A key that starts with "name" is looked up in the language file, and other text is shown as it
// stands: "nameStart" is translated, "URL" would stay "URL".
QString Header(const char* h) {
    std::string_view s(h);
    return QString::fromStdString(s.rfind("name", 0) == 0 ? GetLangMsg(s) : std::string(s));
}
// A text of the language file (box captions and messages, whatever their key looks like).
QString Text(const char* key) {
    return QString::fromStdString(GetLangMsg(key));
}

// The status of a row in the service's status column; no value in other columns.
constexpr int kStatusRole = Qt::UserRole + 1;

// Counts calendar days with no time zone involved, so ToQDate(ToDays(d)) gives the same valid date
// back.
std::chrono::sys_days ToDays(const QDate& d) {
    using namespace std::chrono;
    return sys_days{year{d.year()} / month{static_cast<unsigned>(d.month())} /
                    day{static_cast<unsigned>(d.day())}};
}
QDate ToQDate(std::chrono::sys_days d) {
    const std::chrono::year_month_day ymd{d};
    return QDate(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                 static_cast<int>(static_cast<unsigned>(ymd.day())));
}
}  // namespace

// The rows of the tab: the items that pass the quick filter, in the chosen order.
class TQmaItemsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Decides the set of columns, so it changes only together with the rows, inside Reset.
    TQmaMode mode = qmaYNDWebmaster;
    // Words for the status cells; Translate replaces them with those of the current language.
    std::string yes = "Yes", no = "No";
    // Borrowed pointers to the frame's items. The model never frees them, and they must be dropped
    // before the items are destroyed.
    std::vector<TQmaItem*> rows;

    int rowCount(const QModelIndex& p = {}) const override {
        // A table is flat: a valid parent is a cell, and cells have no children.
        return p.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& p = {}) const override {
        return p.isValid() ? 0 : static_cast<int>(QmaColumns(mode).size());
    }
    QVariant data(const QModelIndex& i, int role) const override {
        // Indexes are checked against the current rows and columns before use, since both change
        // with the tab and the filter.
        if (!i.isValid() || i.row() >= static_cast<int>(rows.size())) return {};
        const auto cols = QmaColumns(mode);
        if (i.column() >= static_cast<int>(cols.size())) return {};
        const TQmaItem& item = *rows[static_cast<std::size_t>(i.row())];
        switch (role) {
            case Qt::DisplayRole:
                return QString::fromStdString(QmaCellText(item, i.row(), mode, i.column(), yes, no));
            case Qt::TextAlignmentRole:
                if (cols[i.column()].Kind == TQmaCellKind::Status) return int(Qt::AlignCenter);
                return int((cols[i.column()].Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            case kStatusRole:
                // The delegate tells a status cell by this role being valid, so other columns must
                // answer with an empty variant.
                if (cols[i.column()].Kind == TQmaCellKind::Status) return int(item.Status(mode));
                return {};
            case Qt::BackgroundRole:
                // Shades one row in three by its place on screen, not by its item: zero-based rows
                // 2, 5, 8 and so on, whatever the sorting.
                if ((i.row() + 1) % 3 == 0) return QColor(0xF7, 0xF7, 0xFB);
                return {};
            default:
                return {};
        }
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
        const auto cols = QmaColumns(mode);
        return s < static_cast<int>(cols.size()) ? Header(cols[s].Header) : QVariant();
    }
    void sort(int column, Qt::SortOrder order) override {
        const auto cols = QmaColumns(mode);
        // Columns without a sort of their own leave the rows untouched; so does -1, which stands
        // for no sort mark.
        if (column < 0 || column >= static_cast<int>(cols.size()) || cols[column].Sort == TQmaSort::None)
            return;
        emit layoutAboutToBeChanged();
        // The sort is stable, so rows that compare equal keep the order they had. Descending order
        // tests c > 0 instead of negating the ascending result, because equal rows must give false
        // both ways for the comparison to stay valid.
        std::stable_sort(rows.begin(), rows.end(), [&](const TQmaItem* a, const TQmaItem* b) {
            const int c = QmaCompare(*a, *b, mode, column);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        emit layoutChanged();
    }
    // Mode and rows are swapped inside one model reset, so the view never asks for the new tab's
    // columns over the old tab's rows. Passing an empty list is how the frame detaches the view
    // from its items.
    void Reset(TQmaMode m, std::vector<TQmaItem*> r) {
        beginResetModel();
        mode = m;
        rows = std::move(r);
        endResetModel();
    }
    // The row leaves the view; its item stays and comes back with the next refilter.
    void RemoveRow(int row) {
        // A view without a current row passes -1, which is ignored here.
        if (row < 0 || row >= rowCount()) return;
        beginRemoveRows({}, row, row);
        rows.erase(rows.begin() + row);
        endRemoveRows();
    }
    void RowsChanged() {
        // Repaints the whole table, as a result may touch several columns of a row. An empty table
        // has no first or last cell to name, hence the test.
        if (!rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
};

// The status column: "yes" in white on a coloured box, "no" and "N/A" in gray on a plain
// rounded box, each inside the cell less one pixel.
class TQmaStatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Rows a little taller than the text, so the box holds its word.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Four more pixels of height make up for the margins that paint takes off the cell.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 4);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant status = index.data(kStatusRole);
        // Cells outside the status column carry no status and get the ordinary painting.
        if (!status.isValid()) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();  // the row's background and selection, without the text
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        // The half pixel puts the one-pixel outline exactly on the pixel grid: in a cell from 0 to
        // 20 the box runs from 1.5 to 18.5, and its left line fills the pixel between 1 and 2.
        const QRectF box = QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5);
        // Only the indexed status gets the green box; the other statuses share the gray one and
        // differ by their text.
        const bool yes = status.toInt() == qmaiIndexed;
        // The view paints its cells with one painter, so pen, brush, font and antialiasing are put
        // back at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(yes ? QPen(Qt::NoPen) : QPen(Qt::black, 1));
        p->setBrush(yes ? QColor(0x70, 0xAD, 0x47) : QColor(0xEB, 0xEB, 0xEB));
        p->drawRoundedRect(box, 3, 3);
        // The desktops' "gray text": readable on the light box.
        p->setPen(yes ? QColor(Qt::white) : QColor(0x6D, 0x6D, 0x6D));
        p->setFont(o.font);
        const QRect inner = box.toRect().adjusted(2, 0, -2, 0);
        p->drawText(inner, Qt::AlignCenter | Qt::TextDontClip,
                    o.fontMetrics.elidedText(text, Qt::ElideRight, inner.width()));
        p->restore();
    }
};

TfrmQma::TfrmQma(TQmaFrameHost host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    setObjectName("frmQma");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* left = new QVBoxLayout;
    tabs_ = new QTabBar(this);
    tabs_->setObjectName("tabsMain");
    for (int m = 0; m < 3; ++m) tabs_->addTab(Header(QmaTabCaptionKey(static_cast<TQmaMode>(m))));
    left->addWidget(tabs_);
    tree_ = new QTreeView(this);
    tree_->setObjectName("treeQma");
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A click on a header then calls the model's sort and also moves the sort mark, which
    // SortMarkChanged watches.
    tree_->setSortingEnabled(true);
    // No mark until a column that sorts is clicked ("№" keeps the list's order).
    tree_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    tree_->installEventFilter(this);
    tree_->setItemDelegate(new TQmaStatusDelegate(tree_));
    model_ = new TQmaItemsModel(this);
    tree_->setModel(model_);
    connect(tree_->header(), &QHeaderView::sortIndicatorChanged, this, &TfrmQma::SortMarkChanged);
    left->addWidget(tree_);
    outer->addLayout(left, 1);

    auto* right = new QWidget(this);
    right->setObjectName("pnlRight");
    right->setFixedWidth(235);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(4, 0, 0, 0);
    auto button = [&](const char* name) {
        auto* b = new QPushButton(right);
        b->setObjectName(name);
        rl->addWidget(b);
        return b;
    };
    btnRun_ = button("btnRun");
    btnStop_ = button("btnStop");
    btnGetKW_ = button("btnGetKW");
    btnGetAllURLs_ = button("btnGetAllURLs");
    progress_ = new QProgressBar(right);
    progress_->setObjectName("ProgressBar");
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(8);
    rl->addWidget(progress_);
    grpDates_ = new QGroupBox(right);
    grpDates_->setObjectName("grpDates");
    auto* gl = new QGridLayout(grpDates_);
    auto* lblPeriod = new QLabel(grpDates_);
    lblPeriod->setObjectName("lblPeriod");
    cbPeriod_ = new QComboBox(grpDates_);
    cbPeriod_->setObjectName("cbPeriod");
    auto* lblFromTo = new QLabel(grpDates_);
    lblFromTo->setObjectName("lblFromTo");
    dtFrom_ = new QDateEdit(grpDates_);
    dtFrom_->setObjectName("dtFrom");
    dtTo_ = new QDateEdit(grpDates_);
    dtTo_->setObjectName("dtTo");
    for (auto* d : {dtFrom_, dtTo_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setEnabled(false);
    }
    gl->addWidget(lblPeriod, 0, 0, 1, 2);
    gl->addWidget(cbPeriod_, 1, 0, 1, 2);
    gl->addWidget(lblFromTo, 2, 0, 1, 2);
    gl->addWidget(dtFrom_, 3, 0);
    gl->addWidget(dtTo_, 3, 1);
    rl->addWidget(grpDates_);

    // UpdateChart addresses these slices by position: the first is the indexed share, the second
    // the rest. Both must exist before it first runs, and the 20 and 80 only hold their places
    // until then.
    pie_ = new QPieSeries;
    pie_->append("", 20);
    pie_->append("", 80);
    for (auto* s : pie_->slices()) {
        s->setColor(QColor(0xD3, 0xD3, 0xD3));
        s->setBorderColor(Qt::white);
    }
    auto* chart = new QChart;
    chart->addSeries(pie_);
    chart->legend()->hide();  // the label below holds the legend, in full
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(0, 0, 0, 0));
    QFont tf = chart->titleFont();
    tf.setBold(true);
    chart->setTitleFont(tf);
    chartView_ = new QChartView(chart, right);
    chartView_->setObjectName("Chart");
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setMinimumHeight(230);
    rl->addWidget(chartView_);
    legend_ = new QLabel(right);
    legend_->setObjectName("lblLegend");
    legend_->setAlignment(Qt::AlignHCenter);
    rl->addWidget(legend_);
    rl->addStretch(1);
    outer->addWidget(right);

    connect(tabs_, &QTabBar::currentChanged, this, &TfrmQma::TabChanged);
    // Remembers the widths of the whole tab whenever a column is resized, so they come back when
    // the tab is opened again. The flag keeps out the resizes that TabChanged makes itself.
    connect(tree_->header(), &QHeaderView::sectionResized, this, [this](int, int, int) {
        if (applyingWidths_) return;
        auto& w = columnWidths_[std::min<int>(ActiveTab(), 2)];
        w.clear();
        for (int c = 0; c < model_->columnCount(); ++c) w.push_back(tree_->columnWidth(c));
    });
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) ShellOpenURL(model_->rows[static_cast<std::size_t>(i.row())]->URL());
    });
    // This signal comes only from a choice by the user, so filling or selecting in the box from
    // code does not run these steps.
    connect(cbPeriod_, &QComboBox::activated, this, [this] {
        ApplyPeriodCode();
        ReadPeriod();
    });
    connect(dtFrom_, &QDateEdit::dateChanged, this, [this] { ReadPeriod(); });
    connect(dtTo_, &QDateEdit::dateChanged, this, [this] { ReadPeriod(); });
    connect(btnRun_, &QPushButton::clicked, this, &TfrmQma::RunCheck);
    connect(btnStop_, &QPushButton::clicked, this, &TfrmQma::Stop);
    connect(btnGetKW_, &QPushButton::clicked, this, &TfrmQma::GetKeywords);
    connect(btnGetAllURLs_, &QPushButton::clicked, this, &TfrmQma::GetAllURLs);
    // The host's idle state and project address, and the check's counts, are polled: once a second
    // the chart and the buttons catch up with them.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        UpdateChart();
        UpdateButtons();
    });
    timer->start(1000);

    // The order matters: Translate selects the period held in dates_, so dates_ is set up first.
    // TabChanged is called by hand because the first tab became current while the tabs were added,
    // before the signal was connected.
    dates_.Init();
    Translate();
    TabChanged(0);
}

TfrmQma::~TfrmQma() {
    // Raised first, so that the running check and list requests can end early; otherwise the two
    // waits below could last as long as the work itself.
    QmaCancelled = true;
    checker_.reset();                // joins
    list_.Join();                    // the list requests watch QmaCancelled
    model_->Reset(ActiveTab(), {});  // the view outlives the items while the base class tears down
}

void TfrmQma::Translate() {
    model_->yes = GetLangMsg("nameYes");
    model_->no = GetLangMsg("nameNo");
    btnRun_->setText(Header("nameStart"));
    btnStop_->setText(Header("nameStop"));
    btnGetKW_->setText(Header("nameGetKW"));
    btnGetAllURLs_->setText(Header("nameGetAllURL"));
    for (int i = 0; i < 3; ++i) tabs_->setTabText(i, Header(QmaTabCaptionKey(static_cast<TQmaMode>(i))));
    grpDates_->setTitle(Header("nameSettings"));
    findChild<QLabel*>("lblPeriod")->setText(Header("namePeriod"));
    findChild<QLabel*>("lblFromTo")->setText(Header("nameFromTo"));
    // Range names are translated text, so the box is refilled and the selection restored from the
    // stored code, not from the old position.
    cbPeriod_->clear();
    for (const auto& r : kQmaDateRanges) AddDateRangeItem(cbPeriod_, r.Code);
    SelectDateRange(cbPeriod_, dates_.RangeCode);
    UpdateChart();
}

int TfrmQma::ItemsCount() const {
    return model_->rowCount();
}

// With no current tab the index is -1, and the first service is answered, so callers always get a
// usable mode.
TQmaMode TfrmQma::ActiveTab() const {
    const int i = tabs_->currentIndex();
    return i >= 0 && i < 3 ? static_cast<TQmaMode>(i) : qmaYNDWebmaster;
}

std::string TfrmQma::ActiveTabName() const {
    return tabs_->tabText(tabs_->currentIndex()).toStdString();
}

// Replaces the items, which leaves the model's pointers stale until Refilter hands it new ones;
// nothing may use the model in between.
void TfrmQma::Reload(const std::vector<const TURIHTML*>& pages) {
    items_.Clear();
    for (const TURIHTML* p : pages) items_.AddItem(p);
    Refilter();
}

// Rebuilds the rows from items_ in list order, then applies the sort again. Rows taken out with
// the Delete key return here, since only the model forgot them.
void TfrmQma::Refilter() {
    std::vector<TQmaItem*> rows;
    for (std::size_t i = 0; i < items_.Count(); ++i)
        if (QmaFilterMatches(items_[i], ActiveTab(), filterLower_)) rows.push_back(&items_[i]);
    model_->Reset(ActiveTab(), std::move(rows));
    // The mark says how the rows stand: sorted again as it says, or gone with a column that
    // does not sort on this tab.
    if (QmaColumnSorts(ActiveTab(), sortColumn_)) {
        model_->sort(sortColumn_, sortOrder_);
    } else {
        sortColumn_ = -1;
        // The mark is cleared quietly, so that the header does not start another round of sorting
        // and SortMarkChanged.
        const QSignalBlocker quiet(tree_->header());
        tree_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    UpdateButtons();
}

// The model has ignored the click if the column does not sort, so the mark must be put back to
// match the order the rows really have.
void TfrmQma::SortMarkChanged(int column, Qt::SortOrder order) {
    if (QmaColumnSorts(ActiveTab(), column)) {
        sortColumn_ = column;
        sortOrder_ = order;
        return;
    }
    // "№" and the counts that keep the list's order take no mark: the one before stays.
    const QSignalBlocker quiet(tree_->header());
    tree_->header()->setSortIndicator(sortColumn_, sortOrder_);
}

// Gives the items that pass the filter in list order: neither the sorting on screen nor rows
// removed with Delete are reflected.
std::vector<const TQmaItem*> TfrmQma::ShownItems() const {
    std::vector<const TQmaItem*> rows;
    for (std::size_t i = 0; i < items_.Count(); ++i)
        if (QmaFilterMatches(items_[i], ActiveTab(), filterLower_)) rows.push_back(&items_[i]);
    return rows;
}

void TfrmQma::SetQuickFilter(const std::string& text) {
    // Lowered once here, not for each item. The table changes only at the next Refilter.
    filterLower_ = Utf8Lower(text);
}

void TfrmQma::Clear() {
    Stop();
    model_->Reset(ActiveTab(), {});
    items_.Clear();
    for (int m = 0; m < kQmaServiceCount; ++m) SetQmaCheckStats(static_cast<TQmaMode>(m), {});
    UpdateChart();
}

void TfrmQma::Stop() {
    // Only asks the work to stop. The status and the progress bar are put right later, when the
    // checker or the list request reports its end.
    QmaCancelled = true;
    UpdateButtons();
}

void TfrmQma::UpdateButtons() {
    // A host that supplies no IsIdle function counts as idle, so then only the frame's own work
    // blocks the buttons.
    const bool idle = !Running() && (!host_.IsIdle || host_.IsIdle());
    const bool project = host_.ProjectURL && !host_.ProjectURL().empty();
    const TQmaButtons b = QmaButtonsFor(ActiveTab(), idle, project, QmaCancelled);
    btnRun_->setEnabled(b.Run);
    btnStop_->setEnabled(b.Stop);
    btnGetKW_->setEnabled(b.GetKeywords);
    btnGetAllURLs_->setEnabled(b.GetURLs);
    btnGetAllURLs_->setVisible(b.GetURLsVisible);
    // The tab is locked during a run because code that finishes the work, such as CheckerFinished,
    // takes the service from the active tab.
    tabs_->setEnabled(idle);
}

void TfrmQma::TabChanged(int index) {
    const TQmaMode mode = static_cast<TQmaMode>(std::clamp(index, 0, 2));
    SetActiveQmaMode(mode);
    // Resetting the model and setting widths both resize columns. Without the flag the first
    // resize would overwrite this tab's saved widths with those on screen, and the loop below
    // would read them back through the saved reference.
    applyingWidths_ = true;
    Refilter();
    const auto cols = QmaColumns(mode);
    // Empty until the user resizes a column on this tab; a column without a saved width takes its
    // default.
    const auto& saved = columnWidths_[mode];
    for (int c = 0; c < static_cast<int>(cols.size()); ++c)
        tree_->setColumnWidth(c, c < static_cast<int>(saved.size()) ? saved[c] : cols[c].Width);
    applyingWidths_ = false;
    const bool hasPeriod = mode != qmaYNDWebmaster;
    // The first tab has no period. The other two each keep their own, loaded here before
    // ApplyPeriodCode fills the date boxes from it.
    if (hasPeriod) {
        dates_ = mode == qmaYNDMetrika ? QmaMetrikaDates() : QmaGSCDates();
        SelectDateRange(cbPeriod_, dates_.RangeCode);
        ApplyPeriodCode();
    }
    grpDates_->setVisible(hasPeriod);
    UpdateChart();
    UpdateButtons();
}

void TfrmQma::ApplyPeriodCode() {
    const int code = GetSelectedDateRange(cbPeriod_);
    // Code 22 is the range with dates typed by the user; under the other codes the boxes only
    // display what SetRange worked out.
    const bool custom = code == 22;
    dtFrom_->setEnabled(custom);
    dtTo_->setEnabled(custom);
    dates_.SetRange(static_cast<std::uint8_t>(code));
    // With signals on and code 22 chosen, setting the first date would run ReadPeriod, which would
    // replace DateTo with the old date still in the second box before that box is filled.
    const QSignalBlocker a(dtFrom_), b(dtTo_);
    dtFrom_->setDate(ToQDate(dates_.DateFrom));
    // DateTo can carry a time of day, which is rounded down to its date for display.
    dtTo_->setDate(ToQDate(std::chrono::floor<std::chrono::days>(dates_.DateTo)));
    StorePeriod();
}

void TfrmQma::ReadPeriod() {
    // For the ready-made ranges dates_ already holds the result of SetRange, and reading the boxes
    // back would lose the time of day in DateTo.
    if (GetSelectedDateRange(cbPeriod_) != 22) return;
    dates_.DateFrom = ToDays(dtFrom_->date());
    dates_.DateTo = TDates::Moment{ToDays(dtTo_->date())};
    StorePeriod();
}

// Writes the period to the shared settings of the active service, where RequestContext picks it
// up. The first tab stores nothing.
void TfrmQma::StorePeriod() {
    if (ActiveTab() == qmaYNDMetrika) SetQmaMetrikaDates(dates_);
    if (ActiveTab() == qmaGGLSearchConsole) SetQmaGSCDates(dates_);
}

void TfrmQma::UpdateChart() {
    // The previous chart goes in along with the tab's current counts, so chart_ has to be kept
    // between calls.
    chart_ = QmaChartFor(ActiveTab(), GetQmaCheckStats(ActiveTab()), chart_);
    auto slices = pie_->slices();
    slices[0]->setValue(chart_.PieIndexed());
    slices[1]->setValue(chart_.PieNotIndexed());
    const QColor gray(0xD3, 0xD3, 0xD3);
    slices[0]->setColor(chart_.Enabled ? QColor(0x70, 0xAD, 0x47) : gray);
    slices[1]->setColor(chart_.Enabled ? QColor(Qt::red) : gray);
    // The plain disc has no seam.
    for (QPieSlice* s : slices) s->setBorderColor(chart_.Enabled ? QColor(Qt::white) : gray);
    auto mark = [](const QColor& c, const std::string& text) {
        // The label shows rich text, so the caption is escaped. Both values go into one arg call,
        // so a percent sign with a digit inside the caption is not taken for a place to fill.
        return QString("<span style='color:%1'>&#9632;</span> %2")
            .arg(c.name(), QString::fromStdString(text).toHtmlEscaped());
    };
    legend_->setText(mark(slices[0]->color(), chart_.LegendIndexed) + "<br>" +
                     mark(slices[1]->color(), chart_.LegendNotIndexed));
    chartView_->chart()->setTitle(Header(chart_.TitleKey.c_str()));
}

void TfrmQma::LogInfo(const std::string& t) {
    if (OnLogMessage) OnLogMessage(Lvl_Info, ActiveTabName(), t);
}
void TfrmQma::LogError(const std::string& t) {
    if (OnLogMessage) OnLogMessage(Lvl_Error, ActiveTabName(), t);
}

// Returns true only for state 1. Without a project address it fails silently; state 0 is reported
// as an error and other states as a warning, both in the log and in a box. After true, callers may
// call host_.ProjectURL without testing it.
bool TfrmQma::CheckConnected() {
    if (!host_.ProjectURL || host_.ProjectURL().empty()) return false;
    const auto state = IsQmaConnected(ActiveTab());
    if (state == 1) return true;
    const std::string text =
        state == 0 ? QmaNotConnectedText(ActiveTabName()) : QmaConnectErrorText(ActiveTabName());
    LogError(text);
    MessageBoxes().Show(this, Text(state == 0 ? "Error" : "nameWarning"), QString::fromStdString(text),
                        state == 0 ? TMessageBoxes::Icon::Error : TMessageBoxes::Icon::Warning);
    return false;
}

TQmaRequestContext TfrmQma::RequestContext() const {
    TQmaRequestContext ctx;
    ctx.Mode = ActiveTab();
    ctx.Token = GetQmaToken(ctx.Mode);
    // The site is not filled in here: RunCheck adds it once found, and RunList passes it
    // separately.
    ctx.Dates = ctx.Mode == qmaGGLSearchConsole ? QmaGSCDates() : QmaMetrikaDates();
    if (host_.Services) ctx.Services = host_.Services();
    return ctx;
}

void TfrmQma::RunCheck() {
    // The buttons are refreshed on a timer and may lag behind the host, so the condition is tested
    // again at the click.
    if (Running() || (host_.IsIdle && !host_.IsIdle())) return;
    StorePeriod();
    if (!CheckConnected()) return;
    const TQmaMode mode = ActiveTab();
    const std::string projectURL = host_.ProjectURL();
    LogInfo("Searching for " + QmaSiteKey(mode, projectURL));
    const TQmaFoundSite found = QmaFindProjectSite(mode, projectURL, GetQmaHosts(mode), ActiveTabName());
    if (!found.Found) {
        LogError(found.LogLine);
        MessageBoxes().Show(this, Text("Error"), QString::fromStdString(found.LogLine),
                            TMessageBoxes::Icon::Error);
        return;
    }
    LogInfo(found.LogLine);
    SetQmaFoundHostID(found.Site.ID);
    if (mode == qmaGGLSearchConsole) SetQmaGoogleSite(found.Site.Host);

    TQmaRequestContext ctx = RequestContext();
    ctx.SiteID = found.Site.ID;
    ctx.GoogleSite = found.Site.Host;
    SetQmaCheckStats(mode, {});
    // Old results are cleared for the hidden items too, so that a later change of filter does not
    // bring back values from an earlier check.
    for (std::size_t i = 0; i < items_.Count(); ++i) items_[i].ClearData(mode);
    // Results name a row by its position in this copy. The user may sort the table during the
    // check, which reorders the model's rows but not these.
    checkRows_ = model_->rows;
    std::vector<TQmaCheckRow> rows;
    rows.reserve(checkRows_.size());
    for (const TQmaItem* it : checkRows_) rows.push_back({it->URL(), it->IsHomePage()});
    // May still be raised from an earlier Stop, and must be lowered before the checker starts.
    QmaCancelled = false;
    checker_ = std::make_unique<TQmaChecker>(ctx, std::move(rows));
    checker_->LogTitle = ActiveTabName();
    // The checker's threads report through calls_: batched, in order, on the main thread.
    checker_->OnLogMessage = [this](TMessageLvl lvl, const std::string& title, const std::string& text) {
        calls_.Post([this, lvl, title, text] {
            if (OnLogMessage) OnLogMessage(lvl, title, text);
        });
    };
    checker_->OnRowResult = [this, mode](const TQmaRowResult& r) {
        // Read on the reporting thread, so the value belongs to this result even if it is handled
        // later. A progress of 0.374 shows as 37.
        const double progress = checker_->Progress();
        calls_.Post([this, mode, r, progress] {
            if (r.Row < checkRows_.size()) ApplyQmaRowResult(*checkRows_[r.Row], mode, r);
            model_->RowsChanged();
            progress_->setValue(static_cast<int>(std::nearbyint(progress * 100)));
        });
    };
    // Goes through the same queue as the results, so those already posted are applied first. It
    // also moves the destruction of the checker, which waits for its threads, off those threads.
    checker_->OnDone = [this] { calls_.Post([this] { CheckerFinished(); }); };
    if (host_.SetStatus) host_.SetStatus(wsCheckingAnalytics);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    UpdateButtons();
    checker_->Start();
}

void TfrmQma::CheckerFinished() {
    if (!checker_) return;
    // The final counts are taken before the checker that holds them is destroyed.
    SetQmaCheckStats(ActiveTab(), checker_->Stats());
    checker_.reset();
    checkRows_.clear();
    progress_->setValue(0);
    model_->RowsChanged();
    if (host_.SetStatus) host_.SetStatus(wsIdle);
    UpdateChart();
    UpdateButtons();
}

bool TfrmQma::eventFilter(QObject* watched, QEvent* event) {
    // The checker writes into the rows it was given: none leaves the view while it runs.
    if (watched == tree_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && !checker_) {
        // The key is consumed even when no row is current; RemoveRow then does nothing.
        model_->RemoveRow(tree_->currentIndex().row());
        UpdateButtons();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmQma::GetKeywords() {
    RunList(true);
}
void TfrmQma::GetAllURLs() {
    // The second service has no list of URLs, and RunList would send its request to Search
    // Console.
    if (ActiveTab() != qmaYNDMetrika) RunList(false);
}

void TfrmQma::RunList(bool keywords) {
    if (Running() || (host_.IsIdle && !host_.IsIdle())) return;
    StorePeriod();
    if (!CheckConnected()) return;
    const TQmaMode mode = ActiveTab();
    const std::string projectURL = host_.ProjectURL();
    const TQmaFoundSite found = QmaFindProjectSite(mode, projectURL, GetQmaHosts(mode), ActiveTabName());
    if (!found.Found) {
        LogError(found.LogLine);
        MessageBoxes().Show(this, Text("Error"), QString::fromStdString(found.LogLine),
                            TMessageBoxes::Icon::Error);
        return;
    }
    LogInfo(found.LogLine);
    QmaCancelled = false;
    if (host_.SetStatus) host_.SetStatus(wsLoadingAnalytics);
    progress_->setRange(0, 0);  // marquee
    UpdateButtons();
    TQmaRequestContext ctx = RequestContext();
    const std::string name = ActiveTabName();
    const std::string domain = ExtractHost(projectURL);
    // Shared by the two functions below: the first writes the result, the second reads it once the
    // first has ended.
    auto r = std::make_shared<TQmaListResult>();
    // The request works on copies taken now, so it reads neither the widgets nor the frame's
    // fields while it runs.
    list_.Run(
        [r, ctx, site = found.Site, keywords, mode] {
            if (keywords)
                *r = mode == qmaYNDWebmaster ? GetYWMKeywords(ctx, site)
                     : mode == qmaYNDMetrika ? GetYMKeywords(ctx, site)
                                             : GetGSCKeywords(ctx, site);
            else
                *r = mode == qmaYNDWebmaster ? GetYWMURLS(ctx, site) : GetGSCURLS(ctx, site);
        },
        [this, r, keywords, mode, name, domain](const std::string& thrown) {
            // The bar and the status are restored before the outcome is looked at, because several
            // of the branches below return early.
            progress_->setRange(0, 100);
            progress_->setValue(0);
            if (host_.SetStatus) host_.SetStatus(wsIdle);
            UpdateButtons();
            // Tested before the error check, so a run stopped by the user is logged as cancelled
            // and not as failed.
            if (r->Cancelled) {
                LogInfo("Check cancelled");
                return;
            }
            if (!r->Ok || !thrown.empty()) {
                LogError(thrown.empty() ? r->Error : thrown);
                return;
            }
            std::unique_ptr<TQmaListWindow> w;
            if (keywords)
                w = std::make_unique<TQmaKeywords>(this);
            else
                w = std::make_unique<TQmaURLList>(this);
            w->SetMode(mode);
            w->setWindowTitle(QString::fromStdString(
                name + " - " + (keywords ? GetLangMsg("nameKW") : std::string("URLs"))));
            w->ExportName = QString::fromStdString("export_" + QmaListShortName(mode) +
                                                   (keywords ? "_keywords_" : "_urls_") + domain);
            w->SetRows(r->Rows);
            // Search Console answers a site without pages in the period with no rows at all.
            if (!keywords && mode == qmaGGLSearchConsole && r->NoRows)
                MessageBoxes().Show(this, Text("Message"), Text("Keywords not found"),
                                    TMessageBoxes::Icon::Information);
            else if (r->Rows.empty())
                LogInfo(keywords ? "Keywords not found" : "URLs not found");
            // The window is destroyed when this function returns, so ShowList must be done with it
            // by then. It opens even when there are no rows.
            if (host_.ShowList)
                host_.ShowList(*w);
            else
                w->exec();
        });
}

}  // namespace kes
