#pragma once
// The About box. The caller sets the product's home address and runs exec().
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace kes {

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    void SetURL(const QString& url);

    // Opens an http(s) address in the desktop's browser; other schemes are refused. The
    // default opens through QDesktopServices; tests replace it.
    static void SetUrlOpener(void (*opener)(const QString& url));

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void HighlightLink(QLabel* link);
    static void OpenURL(const QString& url);

    QString FURL;
    QLabel* lblProduct;
    QLabel* lblVersion;
    QLabel* lblWeb;
    QLabel* lblEmail;
    QLabel* lblDescription;
    QPushButton* btnClose;
};

}  // namespace kes
