// Every help link of the dialogs answers the pointer: drawn underlined in its colour, it loses
// the underline while the mouse is over it and gets it back once the mouse is elsewhere in its
// window; a click, or Space with the focus, opens its page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "support/english_ui.h"
#include "support/recording_opener.h"
#include "ui/control/product_links.h"
#include "ui/dialogs/chart_windows.h"
#include "ui/dialogs/filter_builder_form.h"
#include "ui/dialogs/link_label.h"
#include "ui/dialogs/settings_form.h"

namespace kes {
namespace {

// Shows a settings page the way the user does: a click on its entry in the page list.
void ClickPage(TSettingsForm& form, const char* name) {
    auto* tree = form.findChild<QTreeWidget*>("tvPages");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString() != name) continue;
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
}

void ClickTab(QTabWidget* tabs, int index) {
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

TEST(HelpLinks, HoverTakesTheUnderlineAwayAndAClickOpensThePage) {
    test::EnglishUi english;
    auto opener = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener);
    const std::string savedSite = AppConfig().Service.SiteURL;
    AppConfig().Service.SiteURL = "https://site.test/";

    TConfig cfg;
    TSettingsContext context;
    context.ProjectEditable = true;
    TSettingsForm settings(cfg, context);
    settings.resize(900, 620);
    TFormFilterBuilder builder;
    TRelinkChartWindow relink;
    QWidget* const windows[] = {&settings, &builder, &relink};
    auto* tabs = settings.findChild<QTabWidget*>("pcAnalyticSystems");
    auto* provider = settings.findChild<QComboBox*>("cbXMLServSelector");
    const QColor link = TLinkLabel::LinkColour();

    struct Case {
        QWidget* window;
        std::function<void()> bringUp;
        const char* name;
        int tab;  // the analytics tabs each have one of the same name; -1 elsewhere
        std::string address;
        QColor colour;
    };
    const Case cases[] = {
        {&settings, [&] { ClickPage(settings, "TabPageSpeed"); }, "lblPagesLearnMore", -1,
         "https://site.test/articles/pagespeed/", link},
        {&settings, [&] { ClickPage(settings, "TabScrap"); }, "lblScrappingMore", -1,
         "https://site.test/articles/buscr/", link},
        {&settings, [&] { ClickPage(settings, "TabYandexXML"); }, "lblIndexLink", -1,
         provider->currentText().contains("XMLRiver") ? "https://xmlriver.com/" : "https://xmlstock.com/",
         link},
        {&settings,
         [&] {
             ClickPage(settings, "TabQma");
             ClickTab(tabs, 0);
         },
         "qmaLM", 0, "https://site.test/news/version-3-3-analytics/", link},
        {&settings, [&] { ClickTab(tabs, 1); }, "qmaLM", 1, "https://site.test/news/version-3-3-analytics/",
         link},
        {&settings, [&] { ClickTab(tabs, 2); }, "qmaLM", 2, "https://site.test/news/version-3-3-analytics/",
         link},
        {&builder, [] {}, "lblLearnMore", -1, "https://site.test/news/version-2-2-custom-search/", link},
        {&relink, [] {}, "lblLink", -1, GetProductSiteHttpsURL() + "/documentation/#links_graph",
         QColor(52, 102, 153)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.tab));
        // One window on the screen at a time: the pointer is over the one under test.
        for (QWidget* w : windows)
            if (w != c.window) w->hide();
        c.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        c.bringUp();
        QWidget* holder = c.tab < 0 ? c.window : tabs->widget(c.tab);
        auto* label = holder->findChild<TLinkLabel*>(c.name);
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->isVisible());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour);
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(label->Underlined());
        QTest::mouseMove(label, label->rect().center());
        EXPECT_FALSE(label->Underlined());
        // Elsewhere in the window (its corner farthest from the link): underlined again.
        const QPoint at = label->mapTo(c.window, label->rect().center());
        const int w = c.window->width() - 4, h = c.window->height() - 4;
        QPoint away(4, 4);
        for (const QPoint corner : {QPoint(w, 4), QPoint(4, h), QPoint(w, h)})
            if ((corner - at).manhattanLength() > (away - at).manhattanLength()) away = corner;
        QTest::mouseMove(c.window, away);
        EXPECT_TRUE(label->Underlined());
        const auto before = opener->opened.size();
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        ASSERT_EQ(opener->opened.size(), before + 1);
        EXPECT_EQ(opener->opened.back(), c.address);
        // From the keyboard: reached by Tab, opened by Space.
        label->setFocus(Qt::TabFocusReason);
        QTest::keyClick(label, Qt::Key_Space);
        ASSERT_EQ(opener->opened.size(), before + 2);
        EXPECT_EQ(opener->opened.back(), c.address);
    }

    // Without a site address the product's pages are not offered.
    AppConfig().Service.SiteURL.clear();
    TFormFilterBuilder offline;
    EXPECT_TRUE(offline.findChild<TLinkLabel*>("lblLearnMore")->isHidden());
    AppConfig().Service.SiteURL = savedSite;
    SetURLOpener(nullptr);
}

}  // namespace
}  // namespace kes
