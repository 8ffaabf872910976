#pragma once
// Keeps a list's count column (the last) as wide as its caption only while the names beside it
// show whole; on a narrow panel the caption is cut, down to the numbers, and the names keep the
// room (CountColumnWidth). Fits again when the list is resized, shown or its rows change. A child
// of the view: it goes with it, and so does a fit it posted.
#include <QObject>

class QTreeView;

namespace kes {

class TCountColumnFit : public QObject {
public:
    explicit TCountColumnFit(QTreeView* view);
    void Fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Post();

    QTreeView& view_;
    bool posted_ = false;
};

}  // namespace kes
