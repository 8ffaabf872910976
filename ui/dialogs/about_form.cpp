/*
 * Builds a box of fixed size from hand-placed labels and paints its white ground and two separator
 * lines itself. The constructor installs the dialog as event filter on the product name, web and
 * e-mail labels, so their mouse events pass through eventFilter, which restyles the links and
 * sends a click on to OpenURL. The address comes from SetURL, and the web line has no text until
 * that is called. The opener is one pointer for the whole program, not one for each box.
 */
#include "ui/dialogs/about_form.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <cmath>

#include "foundation/app_settings.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

const QColor kBrandColor(52, 102, 153);
void (*g_opener)(const QString&) = nullptr;

// Starts from the label's own font and palette, so only the weight and the text colour change.
void StyleLink(QLabel* label, bool highlighted) {
    QFont f = label->font();
    f.setBold(highlighted);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, highlighted ? kBrandColor : QColor(Qt::black));
    label->setPalette(p);
}

// A separator line from x 150 to width - 150, fading out towards the edges.
void DrawSeparator(QPainter& p, int width, int y) {
    p.setPen(Qt::black);
    p.drawLine(150, y, width - 150, y);
    // i runs from 1 to 125, so at width 322 the black part spans x 150 to 172 and the dots reach
    // out to 25 and 297. Grey grows from 2 at i = 1 to 254 at i = 124; i = 125 rounds to 256,
    // which the cap brings back to 255, the white of the ground.
    for (int i = 1; 150 - i >= 25; ++i) {
        const int grey = std::min(255, static_cast<int>(std::lround(i * 2.05)));
        p.setPen(QColor(grey, grey, grey));
        p.drawPoint(150 - i, y);
        p.drawPoint(width - 150 + i, y);
    }
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutForm");
    setWindowTitle(LangText("About"));
    setFixedSize(322, 357);
    setMouseTracking(true);

    lblProduct = new QLabel("Kestrova", this);
    lblProduct->setObjectName("lblProduct");
    QFont big("Liberation Sans", 16);
    big.setBold(true);
    lblProduct->setFont(big);
    lblProduct->setStyleSheet("color: rgb(52,102,153);");
    lblProduct->setCursor(Qt::PointingHandCursor);
    lblProduct->setAlignment(Qt::AlignCenter);
    lblProduct->setGeometry(0, 30, width(), 40);

    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    // The version in the settings goes first; the program's own version data is read only when
    // that is empty.
    const std::string version = AppSettings.ExeData.FileVersion.empty() ? GetEXEVersionData().FileVersion
                                                                        : AppSettings.ExeData.FileVersion;
    lblVersion->setText(LangText("Version") + ": " + ToQt(version) + " (64 bit)");
    QFont bold = font();
    bold.setBold(true);
    lblVersion->setFont(bold);
    lblVersion->setStyleSheet("color: rgb(52,102,153);");
    lblVersion->setAlignment(Qt::AlignCenter);
    lblVersion->setGeometry(0, 74, width(), 22);

    lblDescription = new QLabel(LangText("nameAboutText"), this);
    lblDescription->setObjectName("lblDescription");
    lblDescription->setAlignment(Qt::AlignCenter);
    lblDescription->setWordWrap(true);
    lblDescription->setGeometry(24, 122, width() - 48, 132);

    lblWeb = new QLabel(this);
    lblWeb->setObjectName("lblWeb");
    lblWeb->setCursor(Qt::PointingHandCursor);
    lblWeb->setGeometry(40, 276, width() - 80, 20);
    lblEmail = new QLabel(LangText("E-mail") + ": " + LangText("Send Message..."), this);
    lblEmail->setObjectName("lblEmail");
    lblEmail->setCursor(Qt::PointingHandCursor);
    lblEmail->setGeometry(40, 296, width() - 80, 20);
    for (QLabel* l : {lblProduct, lblWeb, lblEmail}) {
        // Without tracking, a label gets move events only while a mouse button is held.
        l->setMouseTracking(true);
        l->installEventFilter(this);
    }
    StyleLink(lblWeb, false);
    StyleLink(lblEmail, false);

    btnClose = new QPushButton(LangText("nameClose"), this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    // The caption is translated, so the button is sized to it first and then placed from the right
    // and bottom edges.
    btnClose->adjustSize();
    btnClose->move(width() - btnClose->width() - 12, height() - btnClose->height() - 10);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::SetURL(const QString& url) {
    // Kept as given: the e-mail link appends "/contacts/" to it, so the address should come
    // without a final slash.
    FURL = url;
    lblWeb->setText("Web: " + url);
}

void TAboutForm::SetUrlOpener(void (*opener)(const QString& url)) {
    g_opener = opener;
}

void TAboutForm::OpenURL(const QString& url) {
    const QUrl u(url);
    if (u.scheme() != "http" && u.scheme() != "https") return;
    if (g_opener)
        g_opener(url);
    else
        QDesktopServices::openUrl(u);
}

void TAboutForm::HighlightLink(QLabel* link) {
    // A null link matches neither label, so both go back to plain.
    StyleLink(lblWeb, link == lblWeb);
    StyleLink(lblEmail, link == lblEmail);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* e) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label && e->type() == QEvent::MouseMove && label != lblProduct) HighlightLink(label);
    if (label && e->type() == QEvent::MouseButtonRelease) {
        HighlightLink(nullptr);
        if (label == lblProduct || label == lblWeb)
            OpenURL(FURL);
        else if (label == lblEmail)
            OpenURL(FURL + "/contacts/");
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TAboutForm::mouseMoveEvent(QMouseEvent* e) {
    HighlightLink(nullptr);
    QDialog::mouseMoveEvent(e);
}

void TAboutForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The ground comes first, as it would cover the separators. They lie in the gaps between the
    // labels: y 110 between version (ends at 96) and description (starts at 122), y 266 between
    // description and web line.
    p.fillRect(rect(), Qt::white);
    DrawSeparator(p, width(), 110);
    DrawSeparator(p, width(), 266);
}

}  // namespace kes
