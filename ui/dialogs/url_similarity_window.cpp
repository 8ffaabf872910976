/*
 * Lists the other pages of a uniqueness check with their similarity to one chosen page.
 * ShowURLSimilarity() answers with a message when the page has nothing to compare; otherwise it
 * fills the window through SetResult() and shows it. Number and similarity cells carry their raw
 * value beside the text, and sorting uses that value. The full source address stays in sourceURL_
 * for the link and the tooltip, while the label shows a copy cut to its width.
 */
#include "ui/dialogs/url_similarity_window.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "analysis/uniq_check.h"
#include "foundation/number_format.h"
#include "foundation/url_functions.h"
#include "model/uri_item.h"
#include "ui/dialogs/address_elide.h"
#include "ui/dialogs/clipboard_text.h"
#include "ui/dialogs/list_sorting.h"
#include "ui/dialogs/main_images.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// A row that sorts its number and similarity columns by the values in Qt::UserRole. Compared as
// text, "10" would come before "9".
class TSimilItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        // An item that is not in a tree has no sort column, so it falls back to the similarity.
        const int c = treeWidget() ? treeWidget()->sortColumn() : 2;
        if (c == 1) return text(1).compare(other.text(1), Qt::CaseInsensitive) < 0;
        return data(c, Qt::UserRole).toDouble() < other.data(c, Qt::UserRole).toDouble();
    }
};

}  // namespace

TfrmURLSimilarity::TfrmURLSimilarity(QWidget* parent) : QDialog(parent) {
    setObjectName("TfrmURLSimilarity");
    setWindowTitle(LangText("nameSimilarCaption"));
    setWindowIcon(MainImage(image::Similar));
    resize(820, 520);
    auto* l = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* caption = new QLabel(LangText("Source URL") + ":", this);
    top->addWidget(caption);
    lblURL_ = new QLabel(this);
    lblURL_->setObjectName("lblURL");
    lblURL_->setTextFormat(Qt::RichText);
    lblURL_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // Any address fits: the label takes the room the row leaves and cuts the text to it.
    lblURL_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Lets eventFilter() see the label's resizes and cut the address anew.
    lblURL_->installEventFilter(this);
    // The link in the label is just "#"; the address to open comes from sourceURL_, which is not
    // shortened.
    connect(lblURL_, &QLabel::linkActivated, this, [this] { ShellOpenURL(sourceURL_.toStdString()); });
    top->addWidget(lblURL_, 1);
    auto* copy = new QPushButton(LangText("Copy URL"), this);
    copy->setObjectName("btnCopy");
    // Copies all rows of the list, selected or not, in their current order.
    connect(copy, &QPushButton::clicked, this, [this] { PutOnClipboard(RowsText()); });
    top->addWidget(copy);
    l->addLayout(top);
    lsItems_ = new QTreeWidget(this);
    ElideAddressesInTheMiddle(lsItems_);
    lsItems_->setObjectName("lsItems");
    lsItems_->setColumnCount(3);
    lsItems_->setHeaderLabels({QString::fromUtf8("№"), "URL", LangText("nameSimilarityHeader")});
    lsItems_->setRootIsDecorated(false);
    lsItems_->setAlternatingRowColors(true);
    lsItems_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lsItems_->header()->resizeSection(0, 60);
    lsItems_->header()->resizeSection(1, 626);
    // The address column takes the width the other two leave, so the last one must not stretch as
    // well.
    lsItems_->header()->setStretchLastSection(false);
    lsItems_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lsItems_->header()->resizeSection(2, 106);
    lsItems_->setSortingEnabled(true);
    FlipSortOnEveryClick(lsItems_->header());
    connect(lsItems_, &QTreeWidget::itemDoubleClicked, this,
            [](QTreeWidgetItem* item) { ShellOpenURL(item->text(1).toStdString()); });
    l->addWidget(lsItems_);
}

void TfrmURLSimilarity::SetResult(const TUniqResultList& list, const TUniqResult& R) {
    // A result without a page leaves the source address empty.
    sourceURL_ = ToQt(R.Page ? R.Page->GetURL() : std::string());
    ShowSourceURL();
    lblURL_->setToolTip(sourceURL_);
    // With sorting on, the tree could move a row while its cells are still being set, and sort
    // again for each change.
    lsItems_->setSortingEnabled(false);
    lsItems_->clear();
    for (const TURLSimilRec& rec : list.SimilarityRows(R)) {
        // Rows without a positive number are left out, as are those whose number leads to no
        // result or to a result without a page.
        if (rec.Num <= 0) continue;
        const TUniqResult* other = list.FindByNum(rec.Num);
        if (!other || !other->Page) continue;
        auto* item = new TSimilItem(lsItems_);
        item->setText(0, QString::number(rec.Num));
        item->setData(0, Qt::UserRole, rec.Num);
        item->setText(1, ToQt(other->Page->GetURL()));
        item->setText(2, ToQt(FormatFixed(rec.Similarity, 2, CurrentNumberFormat())));
        // The exact value is kept for sorting: 12.344 and 12.341 both show two decimals, 12.34,
        // but still sort apart.
        item->setData(2, Qt::UserRole, rec.Similarity);
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    lsItems_->setSortingEnabled(true);
    // Brings back the order with the highest similarity first for each new result, whatever column
    // was sorted before.
    lsItems_->sortByColumn(2, Qt::DescendingOrder);
}

bool TfrmURLSimilarity::eventFilter(QObject* watched, QEvent* event) {
    // The label's width does not depend on its text, because its horizontal size policy is
    // Ignored; setting a new text here therefore does not widen it. The event is still passed on.
    if (watched == lblURL_ && event->type() == QEvent::Resize) ShowSourceURL();
    return QDialog::eventFilter(watched, event);
}

void TfrmURLSimilarity::ShowSourceURL() {
    // The text is measured in bold because it is shown in bold; the normal font is usually
    // narrower, and the cut text would overflow.
    QFont bold = lblURL_->font();
    bold.setBold(true);
    const QString shown = QFontMetrics(bold).elidedText(sourceURL_, Qt::ElideRight,
                                                        std::max(0, lblURL_->contentsRect().width()));
    // Escaped after the cut: the other way round, an entity such as &amp; would be measured as
    // five characters and could be cut in half.
    lblURL_->setText(QString("<a href=\"#\"><b>%1</b></a>").arg(shown.toHtmlEscaped()));
}

QString TfrmURLSimilarity::RowsText() const {
    QString text;
    for (int i = 0; i < lsItems_->topLevelItemCount(); ++i) {
        // Sorting reorders the top-level items themselves, so going by index gives the order on
        // screen.
        const QTreeWidgetItem* item = lsItems_->topLevelItem(i);
        text += item->text(0) + '\t' + item->text(1) + '\t' + item->text(2) + "\r\n";
    }
    return text;
}

void ShowURLSimilarity(const TURIItem* page, QWidget* parent, const TUniqResultList& list,
                       const std::function<void(QDialog&)>& show) {
    if (!page) return;
    const TUniqResult* r = list.FindData(page);
    if (!r || r->HashTable.Empty()) {
        // A text too short for one shingle has no similarity to list.
        MessageBoxes().Show(parent, LangText("Message"),
                            LangText(r ? "nameSimilarTooShort" : "nameSimilarRescan"),
                            TMessageBoxes::Icon::Information);
        return;
    }
    // The window lives on the stack, so a show function must not return while the window is still
    // in use.
    TfrmURLSimilarity w(parent);
    w.SetResult(list, *r);
    if (show)
        show(w);
    else
        w.exec();
}

}  // namespace kes
