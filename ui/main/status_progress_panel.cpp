/*
 * Draws the controller's progress as a frame, a fill and centred text. Changed() starts or stops
 * the animation timer and shows or hides the widget; each tick advances the controller's marquee
 * and asks for a repaint. Painting asks the controller afresh for what to draw.
 */
#include "ui/main/status_progress_panel.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "ui/control/main_controller.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {
const QColor kProgressColour(28, 225, 51);
}  // namespace

TStatusProgressPanel::TStatusProgressPanel(TMainController& controller,
                                           std::function<bool()> progressFormVisible, QWidget* parent)
    : QWidget(parent),
      c_(controller),
      formVisible_(std::move(progressFormVisible)),
      timer_(new QTimer(this)) {
    timer_->setInterval(70);
    connect(timer_, &QTimer::timeout, this, [this] {
        c_.ProgressMarqueeStep();
        update();
    });
}

int TStatusProgressPanel::LeastWidth() const {
    // The percentage, and the cancel hint in the current language while it is shown.
    const QString sample = c_.ProgressEscHint() ? "100% (Esc - " + LangText("Cancel") + ")" : QString("100%");
    return fontMetrics().horizontalAdvance(sample) + 16;
}

int TStatusProgressPanel::WantedWidth() const {
    return std::max(110, LeastWidth());
}

void TStatusProgressPanel::Changed() {
    const bool marquee = c_.ProgressMarquee();
    // Calling start() on a running QTimer begins its interval again, so frequent calls here could
    // keep putting off the next step.
    if (marquee != timer_->isActive()) marquee ? timer_->start() : timer_->stop();
    setVisible(marquee || c_.WorkingStatus() != wsIdle);
    update();
}

void TStatusProgressPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(0, 2, -1, -3);
    // An empty callback counts as a hidden form, since calling it would throw.
    last_ = c_.ProgressPanel(r.width(), formVisible_ && formVisible_());
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r);
    if (last_.kind == TProgressPanelPaint::Nothing) return;
    const QRect inner = r.adjusted(1, 1, 0, 0);
    QRect fill(inner.left() + last_.fillLeft, inner.top(), last_.fillWidth, inner.height());
    // The controller was given r.width(), one more than the inside: in a 110-pixel panel a fill of
    // 109 is cut to 108, sparing the right border.
    p.fillRect(fill.intersected(inner), kProgressColour);
    if (!last_.text.empty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(inner, Qt::AlignCenter, QString::fromStdString(last_.text));
    }
}

}  // namespace kes
