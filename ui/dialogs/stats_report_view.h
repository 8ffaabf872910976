#pragma once
// A QTextBrowser for the generated report pages (the dashboard, the issue descriptions): it
// shows the images the pages embed as data: URIs, which a plain QTextBrowser does not load.
// For the dashboard, give it TStatsReport::GenerateHTMLReport(rpmPDF): the layout-table form,
// since QTextBrowser does not place floats.
#include <QTextBrowser>

namespace kes {

class TReportHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TReportHtmlView(QWidget* parent = nullptr);

    // The image of a "data:image/...;base64," URL; a null variant for anything else.
    static QVariant DataUriImage(const QUrl& url);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace kes
