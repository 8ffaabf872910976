#pragma once
// The status bar's row of panels: the eight texts and the progress panel, laid out so that no
// text is cut. Each text panel is as wide as its text; FitStatusBar says which of them show and
// how wide the progress panel is, and the texts left out go to the row's tooltip.
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "ui/control/status_bar_fit.h"

class QLabel;

namespace kes {

class TMainController;
class TStatusProgressPanel;

class TStatusBarRow : public QWidget {
public:
    // progressFormVisible: the progress window shows the progress itself, the panel then not.
    TStatusBarRow(TMainController& controller, std::function<bool()> progressFormVisible, QWidget* parent);
    // The controller's panels changed: texts, progress panel and fit follow.
    void Changed();
    const TStatusBarFit& Fit() const { return fit_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void fit();

    TMainController& c_;
    std::array<QLabel*, kStatusTextPanels> labels_{};
    TStatusProgressPanel* progress_ = nullptr;
    std::array<std::string, kStatusPanelCount> texts_;
    TStatusBarFit fit_;
};

}  // namespace kes
