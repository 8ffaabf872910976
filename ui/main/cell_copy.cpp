#include "ui/main/cell_copy.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace kes {

namespace {

bool HasOwnCopy(const QWidget& view) {
    const QKeySequence copy(QKeySequence::Copy);
    for (const QAction* a : view.actions())
        if (a->isEnabled() && a->shortcuts().contains(copy)) return true;
    return false;
}

// Sees every key press first: a Ctrl+C meant for an item view's own copy (the view's
// keyPressEvent) takes the cell's copy text instead.
class TCellCopyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
            return false;
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        // An editor open in the view gets its own keys: they never reach the view.
        if (!view || !view->model() || HasOwnCopy(*view)) return false;
        const QModelIndex current = view->currentIndex();
        if (current.isValid()) PutOnClipboard(CellCopyText(*view->model(), current));
        event->accept();
        return true;
    }
};

}  // namespace

QString CellCopyText(const QAbstractItemModel& model, const QModelIndex& index) {
    const QVariant copy = model.data(index, kCopyTextRole);
    return copy.isValid() ? copy.toString() : model.data(index).toString();
}

void InstallCellCopy() {
    static QPointer<TCellCopyFilter> filter;
    if (filter || !qApp) return;
    filter = new TCellCopyFilter(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace kes
