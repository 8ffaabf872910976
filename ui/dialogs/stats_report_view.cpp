#include "ui/dialogs/stats_report_view.h"

#include <QImage>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

namespace kes {

namespace {

// A document that knows the pictures' sizes as the view does.
class TDataUriDocument : public QTextDocument {
protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::ImageResource) return TReportHtmlView::DataUriImage(name);
        return {};
    }
};

}  // namespace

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

int TReportHtmlView::LeastWidth(const QString& html) const {
    TDataUriDocument doc;
    doc.setDefaultFont(document()->defaultFont());
    doc.setDefaultTextOption(document()->defaultTextOption());
    doc.setDefaultStyleSheet(document()->defaultStyleSheet());
    doc.setDocumentMargin(document()->documentMargin());
    doc.setHtml(html);
    // Laid out at no width, every table and line takes its least width.
    doc.setTextWidth(1);
    return static_cast<int>(std::ceil(doc.size().width()));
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
