#pragma once
// The pages grid's Status column widens to the longest status among the rows on show (a failed
// fetch's account runs long, in Russian most of all), up to half the grid, until the user sizes
// the column: a screen with room shows the account whole.
#include <QObject>

namespace kes {

class TPagesGrid;

class TStatusColumnFit : public QObject {
public:
    // A child of the grid: it goes with the grid, and a fit it posted goes with it.
    explicit TStatusColumnFit(TPagesGrid* grid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Post();
    void Fit();
    int StatusColumn() const;

    TPagesGrid& grid_;
    bool posted_ = false;
    bool fitting_ = false;
    bool userSized_ = false;
};

}  // namespace kes
