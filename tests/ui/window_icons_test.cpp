// Each tool, chart and export window shows its own picture from the main image list, and no two
// of them look alike.
#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <functional>
#include <memory>

#include "foundation/config.h"
#include "support/english_ui.h"
#include "ui/dialogs/chart_windows.h"
#include "ui/dialogs/domain_tool_window.h"
#include "ui/dialogs/export_form.h"
#include "ui/dialogs/main_images.h"
#include "ui/dialogs/page_tool_windows.h"
#include "ui/dialogs/site_graph_window.h"
#include "ui/dialogs/url_similarity_window.h"

namespace kes {
namespace {

TEST(WindowIconsTest, EachWindowShowsItsOwnPicture) {
    // These two are declared ahead of the windows and so outlive them; the site graph's maker
    // holds config by reference.
    test::EnglishUi english;
    TConfig config;
    // One row of the table: the name used in failure messages, the index of the expected picture
    // in the main image list, and a maker that is run only when the loop reaches the row.
    struct Case {
        const char* window;
        int image;
        std::function<std::unique_ptr<QDialog>()> make;
    };
    const Case cases[] = {
        {"whois", image::Browser,
         [] {
             // Whois, the CMS checker and subdomains share one window class and differ here only
             // in the spec, so the picture has to follow the spec. The bar charts below likewise
             // differ only in their kind.
             return std::make_unique<TDomainToolWindow>(WhoisToolSpec(), std::vector<std::string>{},
                                                        std::vector<std::string>{});
         }},
        {"CMS checker", image::CMSChecker,
         [] {
             return std::make_unique<TDomainToolWindow>(CMSCheckerToolSpec(), std::vector<std::string>{},
                                                        std::vector<std::string>{});
         }},
        {"subdomains", image::Subdomains,
         [] {
             return std::make_unique<TDomainToolWindow>(SubdomainsToolSpec(), std::vector<std::string>{},
                                                        std::vector<std::string>{});
         }},
        {"server reply", image::ServerReply,
         [] {
             return std::make_unique<TServerReplyWindow>("", "", std::vector<std::string>{},
                                                         std::vector<std::string>{});
         }},
        {"keyword density", image::KeywordDensity,
         [] { return std::make_unique<TKeywordDensityWindow>("", ""); }},
        {"text relevance", image::TextRelevance, [] { return std::make_unique<TTextRelevanceWindow>(); }},
        {"similarity", image::Similar, [] { return std::make_unique<TfrmURLSimilarity>(); }},
        {"site graph", image::SiteGraph,
         [&config] { return std::make_unique<TGraphForm>(nullptr, nullptr, nullptr, config); }},
        {"speed chart", image::SpeedChart, [] { return std::make_unique<TSpeedChartWindow>(); }},
        {"top anchors", image::TopAnchors,
         [] { return std::make_unique<TBarChartWindow>(TBarChartWindow::bcTopAnchors); }},
        {"top external domains", image::TopExtDomains,
         [] { return std::make_unique<TBarChartWindow>(TBarChartWindow::bcTopExtDomains); }},
        {"anchors by length", image::AnchorsByLength,
         [] { return std::make_unique<TBarChartWindow>(TBarChartWindow::bcAnchorsByLength); }},
        {"load time", image::LoadTimeChart, [] { return std::make_unique<TPageSpeedChartWindow>(); }},
        {"relinking", image::RelinkChart, [] { return std::make_unique<TRelinkChartWindow>(); }},
        {"export", image::ExportWorkbook, [] { return std::make_unique<TExportForm>(); }},
    };
    // Pictures of the windows already checked. Each new one is compared with all of them, so every
    // pair is met once: 15 windows make 105 comparisons.
    std::vector<QImage> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // Owned by this pass of the loop, so one window is gone before the next is made.
        auto w = c.make();
        const QIcon icon = w->windowIcon();
        // Without this stop, a missing icon would give a null image, which would equal a null
        // image from the list and pass the next check.
        ASSERT_FALSE(icon.isNull());
        // Turned into an image because QImage compares by content, while QIcon and QPixmap offer
        // no such comparison. Both sides are drawn at the same size, 16, as images of different
        // sizes are never equal.
        const QImage picture = icon.pixmap(16).toImage();
        EXPECT_EQ(picture, MainImage(c.image).pixmap(16).toImage());
        for (const QImage& other : seen) EXPECT_NE(picture, other) << "looks like another window's";
        // Added only after the comparison, or the picture would be found equal to itself.
        seen.push_back(picture);
        // Sharp at a large size too, not a scaled-up small picture.
        EXPECT_TRUE(icon.availableSizes().contains(QSize(48, 48)));
    }
}

}  // namespace
}  // namespace kes
