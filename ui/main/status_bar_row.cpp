#include "ui/main/status_bar_row.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "ui/control/main_controller.h"
#include "ui/main/status_progress_panel.h"

namespace kes {

namespace {
constexpr int kPanelGap = 4;  // between two panels, beside each label's own margins
}  // namespace

TStatusBarRow::TStatusBarRow(TMainController& controller, std::function<bool()> progressFormVisible,
                             QWidget* parent)
    : QWidget(parent), c_(controller) {
    // The bar gives the row what is left beside the size grip; the row's texts must not hold the
    // window wider than the screen, they share what they get.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kPanelGap);
    for (int i = 0; i < kStatusTextPanels; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QString("StatusPanel%1").arg(i));
        l->setContentsMargins(4, 0, 4, 0);
        // The times take the room to spare, which sets the counts after them to the right.
        row->addWidget(l, i == 4 ? 1 : 0);
        labels_[static_cast<std::size_t>(i)] = l;
    }
    progress_ = new TStatusProgressPanel(controller, std::move(progressFormVisible), this);
    progress_->setObjectName("StatusPanel8");
    row->addWidget(progress_);
}

void TStatusBarRow::Changed() {
    texts_ = c_.StatusPanels();
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const QString t = QString::fromStdString(texts_[i]);
        if (labels_[i]->text() != t) labels_[i]->setText(t);
    }
    progress_->Changed();
    fit();
}

void TStatusBarRow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fit();
}

void TStatusBarRow::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) fit();
}

void TStatusBarRow::fit() {
    TStatusBarFitInput in;
    in.available = contentsRect().width();
    in.spacing = kPanelGap;
    for (std::size_t i = 0; i < labels_.size(); ++i)
        in.textWidths[i] = texts_[i].empty() ? 0 : labels_[i]->sizeHint().width();
    in.progressShown = !progress_->isHidden();
    in.progressLeast = progress_->LeastWidth();
    in.progressWant = progress_->WantedWidth();
    fit_ = FitStatusBar(in);
    for (std::size_t i = 0; i < labels_.size(); ++i)
        if (labels_[i]->isHidden() == fit_.shown[i]) labels_[i]->setVisible(fit_.shown[i]);
    const int w = fit_.progressWidth;
    if (w > 0 && (progress_->minimumWidth() != w || progress_->maximumWidth() != w))
        progress_->setFixedWidth(w);
    const QString tip = QString::fromStdString(HiddenPanelsTip(texts_, fit_));
    if (toolTip() != tip) setToolTip(tip);
}

}  // namespace kes
