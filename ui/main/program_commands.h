#pragma once
// Project and program commands of the main window: adding several sites, the language, About,
// documentation and forum, and the tool bar's banner and social-network link.
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "ui/control/product_links.h"

namespace kes {

class IWindowHost;

void InstallProgramCommands(IWindowHost& w);

// The tool bar's right part: the news banner (once the version check delivers one) centred in
// the free space, and the text link to the product's social-network page at the right end.
class TToolbarLinks : public QWidget {
    Q_OBJECT
public:
    explicit TToolbarLinks(QWidget* parent = nullptr);
    void SetBanner(const QPixmap& banner, const QString& targetURL);
    const TToolbarLinksLayout& Layout() const { return layout_; }
    QString LinkText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QFont LinkFont() const;
    // The banner as drawn: scaled down to the bar's height when taller, so it shows whole.
    const QPixmap& ShownBanner();
    void Relayout();

    QPixmap banner_;
    QPixmap shownBanner_;
    QString bannerURL_;
    TToolbarLinksLayout layout_;
};

}  // namespace kes
