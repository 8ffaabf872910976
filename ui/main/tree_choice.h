#pragma once
// A row of a tree is "chosen" when it becomes current (mouse or keyboard) and when the user
// clicks the row that is already current, so choosing it again repeats its action.
#include <QEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTreeView>
#include <functional>

namespace kes {

class TRowChoice : public QObject {
public:
    TRowChoice(QTreeView* view, QObject* context, std::function<void(const QModelIndex&)> chosen)
        : QObject(context), view_(view), chosen_(std::move(chosen)) {
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) { chosen_(current); });
        connect(view, &QTreeView::clicked, this, [this](const QModelIndex& index) {
            if (pressedOnCurrent_ && index == view_->currentIndex()) chosen_(index);
            pressedOnCurrent_ = false;
        });
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Seen before the view moves its current row.
        if (event->type() == QEvent::MouseButtonPress) {
            const QModelIndex at = view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            pressedOnCurrent_ = at.isValid() && at.row() == view_->currentIndex().row() &&
                                at.parent() == view_->currentIndex().parent();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeView* view_;
    std::function<void(const QModelIndex&)> chosen_;
    bool pressedOnCurrent_ = false;
};

inline void ConnectRowChoice(QTreeView* view, QObject* context,
                             std::function<void(const QModelIndex&)> chosen) {
    new TRowChoice(view, context, std::move(chosen));
}

}  // namespace kes
