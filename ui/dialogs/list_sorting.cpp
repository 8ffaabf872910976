#include "ui/dialogs/list_sorting.h"

#include <QEvent>
#include <QHeaderView>
#include <QTimer>

namespace kes {

namespace {

// The toolkit starts a newly clicked column ascending: the order the rows were in before the
// click is put back on the new column. Only a click counts: a sort the program asks for keeps
// the order it asks.
class TSortDirectionKeeper : public QObject {
public:
    explicit TSortDirectionKeeper(QHeaderView* header) : QObject(header), header_(*header) {
        header->viewport()->installEventFilter(this);
        // The view sorts on the same signal, before or after this sees it: the direction is put
        // back once the click is done, and the view sorts again.
        connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
            if (!clicked_) return;
            clicked_ = false;
            if (section == section_ || section_ < 0 || order == order_) return;
            const Qt::SortOrder kept = order_;
            QTimer::singleShot(0, this, [this, section, order, kept] {
                if (header_.sortIndicatorSection() == section && header_.sortIndicatorOrder() == order)
                    header_.setSortIndicator(section, kept);
            });
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The header turns its mark on the release, after this sees it; a release that sorts
        // nothing leaves no claim for a later sort.
        if (event->type() == QEvent::MouseButtonRelease) {
            clicked_ = true;
            section_ = header_.sortIndicatorSection();
            order_ = header_.sortIndicatorOrder();
            QTimer::singleShot(0, this, [this] { clicked_ = false; });
        }
        return false;
    }

private:
    QHeaderView& header_;
    bool clicked_ = false;
    int section_ = -1;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};

}  // namespace

void KeepSortDirection(QHeaderView* header) {
    if (header) new TSortDirectionKeeper(header);
}

}  // namespace kes
