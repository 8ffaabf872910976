#pragma once
// A help link as the program draws its links: the link colour, underlined, a hand over it. The
// underline goes while the mouse is over the link and comes back as soon as it leaves, so the
// link answers the pointer before it is pressed. A left click (or Space/Enter with the focus)
// opens its address in the browser, or says where the page is when no browser opens.
#include <QColor>
#include <QLabel>
#include <string>

namespace kes {

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString& text, QWidget* parent = nullptr, const QColor& color = LinkColour());

    // The program's link colour.
    static QColor LinkColour();

    // The page a click opens. Empty: the link is hidden, as there is nothing to offer.
    void SetAddress(const std::string& url);
    const std::string& Address() const { return address_; }
    // Whether the link is drawn underlined now (not while the mouse is over it).
    bool Underlined() const { return font().underline(); }

signals:
    // A click, before the address opens; links without an address are handled here alone.
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SetUnderlined(bool on);
    void Activate();

    std::string address_;
};

}  // namespace kes
