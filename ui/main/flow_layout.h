#pragma once
// A layout that puts its items in a row and wraps to a further row when the row is full, so a
// bar of many buttons never makes its window wider. A stretch (addStretch) takes the free room
// of its row, so the items after it sit at the row's right end.
#include <QLayout>
#include <QList>

namespace kes {

class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget* parent = nullptr, int hSpacing = 4, int vSpacing = 2);
    ~TFlowLayout() override;

    void addStretch();
    void addSpacing(int width);
    void insertWidget(int index, QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int doLayout(const QRect& rect, bool testOnly) const;

    QList<QLayoutItem*> items_;
    int hSpacing_;
    int vSpacing_;
};

}  // namespace kes
