#include "ui/dialogs/stats_report_view.h"

#include <QImage>
#include <QTextDocument>
#include <QUrl>

namespace kes {

TReportHtmlView::TReportHtmlView(QWidget* parent) : QTextBrowser(parent) {
    // The pages are the program's own: links open nothing, the context menu copies text only.
    setOpenLinks(false);
}

QVariant TReportHtmlView::DataUriImage(const QUrl& url) {
    if (url.scheme() != QLatin1String("data")) return {};
    const QByteArray enc = url.toEncoded();
    const int comma = enc.indexOf(',');
    if (comma < 0 || !enc.left(comma).endsWith(";base64")) return {};
    QImage img;
    if (!img.loadFromData(QByteArray::fromBase64(QByteArray::fromPercentEncoding(enc.mid(comma + 1)))))
        return {};
    return img;
}

QVariant TReportHtmlView::loadResource(int type, const QUrl& name) {
    if (type == QTextDocument::ImageResource) {
        QVariant img = DataUriImage(name);
        if (img.isValid()) return img;
        if (name.scheme() == QLatin1String("data")) return {};
    }
    return QTextBrowser::loadResource(type, name);
}

}  // namespace kes
