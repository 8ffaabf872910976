#pragma once
// The status bar's progress panel: the running job's share done as a bar with its percentage,
// or an endless animation for work without a known end; the controller says which.
#include <QWidget>
#include <functional>

#include "ui/control/status_bar_data.h"

class QTimer;

namespace kes {

class TMainController;

class TStatusProgressPanel : public QWidget {
public:
    // progressFormVisible: the progress window shows the progress itself, the panel then not.
    TStatusProgressPanel(TMainController& controller, std::function<bool()> progressFormVisible,
                         QWidget* parent);
    // The controller's state changed: the animation runs or stops, the panel shows or hides and
    // is repainted. Its width is the status bar row's to set.
    void Changed();
    // The width its text needs, and the width it takes when the bar has room.
    int LeastWidth() const;
    int WantedWidth() const;
    // What the last paint drew (for tests).
    const TProgressPanelPaint& LastPaint() const { return last_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TMainController& c_;
    std::function<bool()> formVisible_;
    QTimer* timer_;
    TProgressPanelPaint last_;
};

}  // namespace kes
