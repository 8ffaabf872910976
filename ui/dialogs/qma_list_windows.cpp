/*
 * Fills and shows the web-analytics list windows and the one wait window for a connection in
 * progress. A list window takes its layout from Columns for the current mode: SetMode builds the
 * header from it, AddRow places cells by its indexes and ExportCSV picks the columns to write from
 * it. The mode must therefore be set before rows are added, and the cells must come in the order
 * of Columns. Rows live in the tree widget alone, so the export writes them in the order the user
 * has sorted them. The wait window sits behind a static pointer that is created on demand and
 * cleared when the window dies with its parent or the program quits.
 */
#include "ui/dialogs/qma_list_windows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/csv_export.h"
#include "foundation/lang_msg.h"
#include "foundation/number_format.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "ui/dialogs/address_elide.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/main_images.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {
constexpr QSize kListWindowSize(688, 503);

// Turns a column caption into the text shown: "nameClicks" is looked up as a language key, while
// "URL", "CTR" or "Title" go through unchanged. Both the header and the exported file use it, so
// their captions agree.
QString Caption(const char* c) {
    std::string_view s(c);
    return QString::fromStdString(s.rfind("name", 0) == 0 ? GetLangMsg(s) : std::string(s));
}

// Rows compare numbers as numbers and texts without regard to case.
class TListRow : public QTreeWidgetItem {
public:
    // Both cells must parse completely as numbers to be compared as such: 9 then sorts before 10,
    // which a text comparison would turn round. An empty cell or one with a unit sends the pair to
    // the text comparison. An item outside a tree has no sort column and compares by the first
    // one.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int col = treeWidget() ? treeWidget()->sortColumn() : 0;
        bool a = false, b = false;
        const double x = text(col).toDouble(&a), y = other.text(col).toDouble(&b);
        if (a && b) return x < y;
        return text(col).compare(other.text(col), Qt::CaseInsensitive) < 0;
    }
};
}  // namespace

// Builds what both lists share but leaves the columns out: Columns is pure virtual here, so
// SetMode cannot run until a derived constructor calls it.
TQmaListWindow::TQmaListWindow(QWidget* parent, const char* objectName) : QDialog(parent) {
    setObjectName(objectName);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setFixedSize(kListWindowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    list_ = new QTreeWidget(this);
    ElideAddressesInTheMiddle(list_);
    list_->setObjectName("ListView");
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformRowHeights(true);
    // Rows keep the service's order until a header is clicked. The click has turned the mark by
    // then (a new column ascending, the sorted one round): the rows follow it.
    list_->header()->setSectionsClickable(true);
    UnsortedRows();
    // Sorting happens once per click and is not switched on for the tree, so rows added later go
    // to the end instead of moving into sorted places.
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int col) {
        list_->header()->setSortIndicatorShown(true);
        list_->sortItems(col, list_->header()->sortIndicatorOrder());
    });
    layout->addWidget(list_);
    btnExport_ = new QPushButton(this);
    btnExport_->setObjectName("btnExport");
    btnExport_->setFixedHeight(25);
    layout->addWidget(btnExport_);
    connect(btnExport_, &QPushButton::clicked, this, &TQmaListWindow::ExportClicked);
    UpdateExportButton();
}

// Switches the list to another service. The rows go first, because their cells were laid out for
// the old columns.
void TQmaListWindow::SetMode(TQmaMode mode) {
    mode_ = mode;
    list_->clear();
    const auto cols = Columns(mode);
    list_->setColumnCount(static_cast<int>(cols.size()));
    QStringList headers;
    for (const auto& c : cols) headers << Caption(c.Caption);
    list_->setHeaderLabels(headers);
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
        // The given width, or the caption's when a translation is longer.
        const int captionWidth = list_->header()->fontMetrics().horizontalAdvance(headers[i]) + 24;
        // For example, a caption 40 pixels wide asks for 64, which beats the 50 given to the
        // clicks of the Search Console queries.
        list_->setColumnWidth(i, std::max(cols[i].Width, captionWidth));
        // Set both ways on purpose: index 1 is the hidden ID in the Webmaster queries but the
        // visits in the Metrika ones, so a column hidden by one mode has to come back in the next.
        list_->setColumnHidden(i, cols[i].Width == 0);
        list_->headerItem()->setTextAlignment(
            i, cols[i].Right ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void TQmaListWindow::Clear() {
    list_->clear();
    UpdateExportButton();
}

// Appends one row, pairing cells with columns by index. Cells beyond the last column are dropped
// and missing ones stay empty. The row is a TListRow, without which numbers would sort as text;
// the tree owns it. The export button is not updated here, so a caller adding rows singly to an
// open window has to see to its count.
void TQmaListWindow::AddRow(const std::vector<std::string>& cells) {
    const auto cols = Columns(mode_);
    auto* item = new TListRow;
    for (int i = 0; i < static_cast<int>(cells.size()) && i < static_cast<int>(cols.size()); ++i) {
        item->setText(i, QString::fromStdString(cells[i]));
        if (cols[i].Right) item->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    }
    list_->addTopLevelItem(item);
}

// Replaces the whole content with repainting held back until the last row is in. The sort mark is
// reset too, since it would claim an order the new rows do not have.
void TQmaListWindow::SetRows(const std::vector<std::vector<std::string>>& rows) {
    list_->setUpdatesEnabled(false);
    Clear();
    UnsortedRows();
    for (const auto& r : rows) AddRow(r);
    list_->setUpdatesEnabled(true);
    UpdateExportButton();
}

void TQmaListWindow::UnsortedRows() {
    list_->header()->setSortIndicatorShown(false);
    // Hiding the mark alone would leave the old column remembered, and the next click on it would
    // turn its order round instead of starting ascending.
    list_->header()->setSortIndicator(-1, Qt::AscendingOrder);
}

int TQmaListWindow::RowCount() const {
    return list_->topLevelItemCount();
}

void TQmaListWindow::UpdateExportButton() {
    // The file it writes is CSV, so the caption names CSV, not a workbook.
    const int n = RowCount();
    btnExport_->setEnabled(n > 0);
    btnExport_->setText(QString::fromStdString(GetLangMsg("nameExportCSV") + " (" + FormatCount(n) + " " +
                                               GetLangMsg("nameRows") + ")"));
}

// SetMode and AddRow leave the button as it was, so the count is taken again when the window comes
// up.
void TQmaListWindow::showEvent(QShowEvent* e) {
    UpdateExportButton();
    QDialog::showEvent(e);
}

// Widens the window for a long title and brings it back to the standard width for a short one; the
// height stays fixed.
void TQmaListWindow::changeEvent(QEvent* e) {
    // The caption a request gives (the service and the site) is shown whole.
    if (e->type() == QEvent::WindowTitleChange)
        setFixedWidth(std::max(kListWindowSize.width(), TitleBarWidth(windowTitle())));
    QDialog::changeEvent(e);
}

// Writes captions and rows through the same list of shown columns, so the two cannot drift apart.
// The rows come in their present order, sorted or not. Any standard exception ends the export and
// its text becomes the reason.
bool TQmaListWindow::ExportCSV(const QString& fileName, QString& error) const {
    try {
        TCSVExport csv(fileName.toStdString());
        const auto cols = Columns(mode_);
        // A hidden column (the query ID of the Webmaster list) is the program's, not the user's.
        std::vector<int> shown;
        for (int c = 0; c < static_cast<int>(cols.size()); ++c)
            if (cols[c].Width > 0) shown.push_back(c);
        for (int c : shown) csv.AddCell(Caption(cols[c].Caption).toStdString());
        csv.EndLine();
        for (int r = 0; r < RowCount(); ++r) {
            const QTreeWidgetItem* item = list_->topLevelItem(r);
            for (int c : shown) csv.AddCell(item->text(c).toStdString());
            csv.EndLine();
        }
        // Closed inside the try, so that an exception while finishing the file is reported as a
        // failure and not lost.
        csv.Close();
        return true;
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
        return false;
    }
}

void TQmaListWindow::ExportClicked() {
    const QString file = SaveCSVFileDialog(ExportName, this);
    // No file name means the dialog was cancelled, which is not an error and gives no message.
    if (file.isEmpty()) return;
    QString error;
    if (!ExportCSV(file, error))
        MessageBoxes().Show(this, QString::fromStdString(GetLangMsg("Error")), error,
                            TMessageBoxes::Icon::Error);
}

TQmaKeywords::TQmaKeywords(QWidget* parent) : TQmaListWindow(parent, "TQmaKeywords") {
    setWindowTitle("YWM Keywords");
    // Called here and not in the base constructor, because only now does the virtual Columns reach
    // this class.
    SetMode(qmaYNDWebmaster);
}

// The position in the list is the cell's index in a row, so a column added or moved needs the same
// change where the rows are made. Width 0 hides a column, yet it still takes up an index: a
// Webmaster row must carry the ID as its second cell. An unlisted mode has no columns at all.
std::vector<TQmaListWindow::Column> TQmaKeywords::Columns(TQmaMode mode) const {
    switch (mode) {
        case qmaYNDWebmaster:
            return {{"nameQuery", 170, false},     {"ID", 0, false},
                    {"nameImpr", 90, true},        {"nameClicks", 90, true},
                    {"nameAVGShowPos", 150, true}, {"nameAVGClickPos", 150, true}};
        case qmaYNDMetrika:
            return {{"nameQuery", 170, false},     {"nameVisits", 70, true}, {"nameUsers", 90, true},
                    {"nameBounceRate", 120, true}, {"nameDepth", 80, true},  {"nameAVGVisitDur", 110, true}};
        case qmaGGLSearchConsole:
            return {{"nameQuery", 150, false}, {"URL", 230, false}, {"nameClicks", 50, true},
                    {"nameImpr", 80, true},    {"CTR", 50, true},   {"nameAvgPos", 80, true}};
        default:
            return {};
    }
}

TQmaURLList::TQmaURLList(QWidget* parent) : TQmaListWindow(parent, "TQmaURLList") {
    SetMode(qmaYNDWebmaster);
    // The address is read from cell 0, so the URL has to stay the first column in both modes
    // below.
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [](QTreeWidgetItem* item, int) { ShellOpenURL(item->text(0).toStdString()); });
}

// Metrika has no URL list: it falls to the default, and rows added in that mode would show no
// cells.
std::vector<TQmaListWindow::Column> TQmaURLList::Columns(TQmaMode mode) const {
    switch (mode) {
        case qmaYNDWebmaster:
            return {{"URL", 220, false}, {"nameIndexing", 80, true}, {"Title", 350, false}};
        case qmaGGLSearchConsole:
            return {{"URL", 350, false},
                    {"nameClicks", 70, true},
                    {"nameImpr", 80, true},
                    {"CTR", 70, true},
                    {"namePos", 70, true}};
        default:
            return {};
    }
}

// ---------------------------------------------------------------- wait window

TQmaWaitLoader::TQmaWaitLoader(QWidget* parent) : QDialog(parent) {
    setObjectName("TQmaWaitLoader");
    setWindowTitle(QString::fromStdString(GetLangMsg("Connecting...")));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_QuitOnClose, false);
    // The width is fixed before any height is measured, since the wrapped hint below needs more
    // lines in a narrower window.
    setFixedWidth(std::max(460, TitleBarWidth(windowTitle())));
    auto* outer = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("imgWait");
    picture->setPixmap(ConnectingPicture());
    picture->setFixedSize(49, 49);
    outer->addWidget(picture, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout;
    outer->addLayout(layout, 1);
    auto* label = new QLabel(QString::fromStdString(GetLangMsg("nameConnecting")), this);
    label->setObjectName("lblWait");
    layout->addWidget(label);
    // The sign-in address, for when no browser opens it by itself.
    auto* hint = new QLabel(QString::fromStdString(GetLangMsg("nameOpenAddressYourself")), this);
    hint->setObjectName("lblOpenAddress");
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* address = new QLineEdit(this);
    address->setObjectName("edAddress");
    address->setReadOnly(true);
    layout->addWidget(address);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // marquee
    bar->setTextVisible(false);
    layout->addWidget(bar);
    auto* cancel = new QPushButton(QString::fromStdString(GetLangMsg("Cancel")), this);
    cancel->setObjectName("btnCancel");
    layout->addWidget(cancel, 0, Qt::AlignRight);
    connect(cancel, &QPushButton::clicked, this, &TQmaWaitLoader::reject);
    FitHeight();
}

void TQmaWaitLoader::FitHeight() {
    QLayout* l = layout();
    // A row shown or hidden since the last fit: the picture's column and the rows' column measure
    // again (a nested layout keeps what it measured until told).
    for (QLayout* inner : l->findChildren<QLayout*>()) inner->invalidate();
    l->invalidate();
    // With the wrapped hint in view the height depends on the width and is asked for at the
    // present one; otherwise the plain size hint serves.
    setFixedHeight(l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : l->totalSizeHint().height());
}

// Shows the window without blocking the caller. An empty address hides both the field and its
// hint, and the height is fitted after that, as it would otherwise be measured for the previous
// set of rows. The cursor goes to the start so that a long address shows its beginning.
void TQmaWaitLoader::ShowWith(std::function<void()> onCancel, const std::string& address) {
    onCancel_ = std::move(onCancel);
    auto* field = findChild<QLineEdit*>("edAddress");
    field->setText(QString::fromStdString(address));
    field->setCursorPosition(0);
    field->setVisible(!address.empty());
    findChild<QLabel*>("lblOpenAddress")->setVisible(!address.empty());
    FitHeight();
    show();
    raise();
}

// Ends the wait from the program's side: the handler is dropped, so closing the window this way
// does not count as a cancel.
void TQmaWaitLoader::HideLoader() {
    onCancel_ = nullptr;
    hide();
}

void TQmaWaitLoader::reject() {
    // The handler is moved out and the member cleared before the call. The handler may then show
    // the window again with a new handler, which clearing afterwards would wipe out, and a second
    // reject finds nothing to call twice.
    auto handler = std::move(onCancel_);
    onCancel_ = nullptr;
    hide();
    if (handler) handler();
}

namespace {
// Returns a reference to the pointer itself, so that the function creating the window and the
// lambdas clearing it all write to the same place.
TQmaWaitLoader*& WaitLoader() {
    static TQmaWaitLoader* loader = nullptr;
    return loader;
}
}  // namespace

void ShowQmaWaitLoader(std::function<void()> onCancel, const std::string& address, QWidget* owner) {
    auto*& w = WaitLoader();
    QWidget* over = owner ? owner->window() : nullptr;
    // Moves the existing window over the new owner. The flags are passed along because setParent
    // without them would turn the dialog into a child widget inside the owner. The move hides the
    // window; ShowWith below shows it again.
    if (w && w->parentWidget() != over) w->setParent(over, w->windowFlags());
    if (!w) {
        w = new TQmaWaitLoader(over);
        // A window without a parent has nobody else to delete it, so it goes while the application
        // object still exists.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            delete WaitLoader();
            WaitLoader() = nullptr;
        });
        // The owner deletes the window along with itself. The pointer is cleared then, and the
        // next request creates a new window instead of using a dead one.
        QObject::connect(w, &QObject::destroyed, [] { WaitLoader() = nullptr; });
    }
    w->ShowWith(std::move(onCancel), address);
}

void HideQmaWaitLoader() {
    // Does nothing when no wait window exists.
    if (auto* w = WaitLoader()) w->HideLoader();
}

}  // namespace kes
