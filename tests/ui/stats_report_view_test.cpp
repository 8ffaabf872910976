// The report view shows the pictures the generated pages embed.
#include "ui/dialogs/stats_report_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextDocument>

#include "foundation/project.h"
#include "reports/stats_report.h"
#include "support/qt_test_app.h"

namespace kes {
namespace {

TEST(ReportHtmlView, LoadsEmbeddedImages) {
    test::QtTestApp();
    TProject project;
    project.SetURL("https://example.com/");
    project.Metrics.PagesHTMLPagesDone = 1;
    TStatsReport report;
    report.Project = &project;
    report.AddRow("Broken", 0, 2, 5);
    TReportHtmlView view;
    view.setHtml(QString::fromStdString(report.GenerateHTMLReport(rpmPDF)));
    const QString html = view.toHtml();
    const int at = html.indexOf(QStringLiteral("data:image/png;base64,"));
    ASSERT_GE(at, 0);
    const QString src = html.mid(at, html.indexOf(QLatin1Char('"'), at) - at);
    const QImage img = view.document()->resource(QTextDocument::ImageResource, QUrl(src)).value<QImage>();
    EXPECT_FALSE(img.isNull());
    EXPECT_FALSE(TReportHtmlView::DataUriImage(QUrl(QStringLiteral("data:text/plain,hi"))).isValid());
    EXPECT_FALSE(TReportHtmlView::DataUriImage(QUrl(QStringLiteral("https://example.com/a.png"))).isValid());
}

}  // namespace
}  // namespace kes
