/*
 * Turns a plain text label into a link that works by mouse and keyboard. A left release inside the
 * label and the Space, Return and Enter keys all end in Activate, which emits clicked and then
 * opens the stored address. Hovering changes nothing but the font's underline, and that font flag
 * is itself the state Underlined reports.
 */
#include "ui/dialogs/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "foundation/app_settings.h"
#include "ui/qt/message_boxes.h"

namespace kes {

// Red sits in the low byte: 0x00FF0000 gives red 0, green 0, blue 255.
QColor TLinkLabel::LinkColour() {
    // Kept as 0x00BBGGRR.
    return QColor(LinkColor & 0xFF, (LinkColor >> 8) & 0xFF, (LinkColor >> 16) & 0xFF);
}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent, const QColor& color) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    // Without tracking, move events would come only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
    SetUnderlined(true);
}

void TLinkLabel::SetAddress(const std::string& url) {
    address_ = url;
    setToolTip(QString::fromStdString(url));
    setVisible(!url.empty());
}

void TLinkLabel::SetUnderlined(bool on) {
    if (font().underline() == on) return;
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
    SetUnderlined(false);
    QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
    SetUnderlined(true);
    QLabel::leaveEvent(event);
}

void TLinkLabel::mouseMoveEvent(QMouseEvent* event) {
    // While a button is held the label goes on receiving moves from outside its rectangle, so the
    // position decides here.
    SetUnderlined(!rect().contains(event->position().toPoint()));
    QLabel::mouseMoveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off the link and released elsewhere opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Activate();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        Activate();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // Reached by Tab: the frame shows which link Space or Enter opens.
    QPainter p(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
}

void TLinkLabel::Activate() {
    emit clicked();
    if (address_.empty()) return;
    // Closing dots are cut from the caption: "Details..." is passed on as "Details".
    QString caption = text();
    while (caption.endsWith('.')) caption.chop(1);
    OpenAddressOrSayWhere(window(), caption, address_);
}

}  // namespace kes
