#pragma once
// A QTextBrowser for the generated report pages (the dashboard, the issue descriptions): it
// shows the images the pages embed as data: URIs, which a plain QTextBrowser does not load.
// For the dashboard, give it TStatsReport::GenerateHTMLReport(rpmView or rpmViewNarrow): the
// layout-table forms, since QTextBrowser does not place floats.
#include <QTextBrowser>

namespace kes {

class TReportHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TReportHtmlView(QWidget* parent = nullptr);

    // The image of a "data:image/...;base64," URL; a null variant for anything else.
    static QVariant DataUriImage(const QUrl& url);

    // The least width, in pixels, at which html shows in this view without a sideways scroll:
    // laid out with the view's font, wrapping and margin, pictures included.
    int LeastWidth(const QString& html) const;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace kes
