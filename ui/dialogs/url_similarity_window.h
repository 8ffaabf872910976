#pragma once
// For one page of the last uniqueness check: every other checked page with its similarity to
// it, most similar first. Rows can be sorted by any column and copied as text.
#include <QDialog>
#include <functional>

class QLabel;
class QTreeWidget;

namespace kes {

class TUniqResult;
class TUniqResultList;
class TURIItem;

class TfrmURLSimilarity : public QDialog {
    Q_OBJECT
public:
    explicit TfrmURLSimilarity(QWidget* parent = nullptr);
    // The rows of R against the other results of the list.
    void SetResult(const TUniqResultList& list, const TUniqResult& R);
    // The rows in their shown order: cells joined by TAB, each row followed by CR LF.
    QString RowsText() const;
    QTreeWidget* List() const { return lsItems_; }

protected:
    // The source address follows the label's width.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The source address in bold, cut with an ellipsis at the end to the label's width.
    void ShowSourceURL();
    QLabel* lblURL_;
    QTreeWidget* lsItems_;
    QString sourceURL_;
};

// Opens the window for a page (nothing for null); a page without a result gets a message
// instead. show: how the window is shown (exec() when empty).
void ShowURLSimilarity(const TURIItem* page, QWidget* parent, const TUniqResultList& list,
                       const std::function<void(QDialog&)>& show = {});

}  // namespace kes
