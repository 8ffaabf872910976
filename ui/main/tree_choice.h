#pragma once
// A row of a tree is "chosen" only by the user: a click on it (again on the current row repeats
// its action), or Enter or Space on the current row. A row that becomes current by itself (the
// view taking the focus back after a menu or a dialog, a language switch) chooses nothing, so
// the grid keeps what the user picked.
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPointer>
#include <QTreeView>
#include <functional>

namespace kes {

class TRowChoice : public QObject {
public:
    TRowChoice(QTreeView* view, QObject* context, std::function<void(const QModelIndex&)> chosen)
        : QObject(view), view_(view), context_(context), chosen_(std::move(chosen)) {
        setObjectName("RowChoice");
        connect(view, &QTreeView::clicked, this, [this](const QModelIndex& index) { Choose(index); });
        view->installEventFilter(this);
    }

    // Selects the row with the cell current, and runs the row's choice (a click in code). The
    // cell clicked stays current, so Ctrl+C copies what was clicked (a count, not the caption).
    void Choose(const QModelIndex& index) {
        if (!index.isValid() || !context_) return;
        if (view_->currentIndex() != index)
            view_->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            view_->selectionModel()->select(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        chosen_(index.siblingAtColumn(0));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(event);
            const bool choose =
                k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Space;
            if (choose && k->modifiers() == Qt::NoModifier && view_->currentIndex().isValid()) {
                Choose(view_->currentIndex());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeView* view_;
    QPointer<QObject> context_;  // what the choice acts on; gone first when the window closes
    std::function<void(const QModelIndex&)> chosen_;
};

inline TRowChoice* ConnectRowChoice(QTreeView* view, QObject* context,
                                    std::function<void(const QModelIndex&)> chosen) {
    return new TRowChoice(view, context, std::move(chosen));
}

// Chooses a row of a tree wired with ConnectRowChoice as a click would.
inline void ChooseTreeRow(QTreeView* view, const QModelIndex& index) {
    for (QObject* o : view->children())
        if (auto* choice = dynamic_cast<TRowChoice*>(o)) {
            choice->Choose(index);
            return;
        }
}

}  // namespace kes
