// Commands of the main window reached as a user reaches them, through the menu bar, the tab row,
// the panels' handles and the tool bar: the panel sizes kept when the settings or the language
// are accepted, the update offer and the update command, the news banner, the text-relevance
// tool with no site chosen, the mind-map items, the page reports of the Export menu and the
// dashboard of a list of URLs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/version_check.h"
#include "foundation/app_settings.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/project.h"
#include "platform/conf_store.h"
#include "reports/custom_report.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/language_scope.h"
#include "support/main_window_fixture.h"
#include "support/maker_service_fake.h"
#include "support/menu_clicks.h"
#include "support/quiet_boxes.h"
#include "support/recording_opener.h"
#include "support/shown_windows.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/when_modal.h"
#include "ui/control/export_tab_rows.h"
#include "ui/control/panel_sizes.h"
#include "ui/control/result_tabs.h"
#include "ui/control/small_dialogs.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/language_select_form.h"
#include "ui/dialogs/settings_form.h"
#include "ui/main/main_window.h"
#include "ui/main/program_commands.h"
#include "ui/main/service_windows.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

using test::ShownDialog;
using test::ShownWindows;

using test::ScriptedBoxes;

using test::ChooseFromMenuBar;
using test::WaitFor;

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// Drags the handle in front of panel `index` of a splitter to `to` (splitter coordinates).
void DragHandle(QSplitter* splitter, int index, QPoint to) {
    QSplitterHandle* handle = splitter->handle(index);
    const QPoint at = handle->mapFrom(splitter, to);
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, at);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at);
}

void ClickTab(QTabBar* bar, int id) {
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabData(i).toInt() == id)
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
}

std::string PNGOf(const QColor& colour, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The language dialog, once it opens: Russian picked with the arrow keys, then OK.
std::unique_ptr<QTimer> ChooseRussianWhenTheLanguageDialogOpens() {
    return test::WhenModal<TFormLanguageSelect>([](TFormLanguageSelect* f) {
        auto* box = f->findChild<QComboBox*>("cbLanguage");
        const int russian = LanguageEntryForValue(LanguageList(), "ru");
        box->setFocus();
        for (int i = 0; i < box->count() && box->currentIndex() < russian; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QTest::mouseClick(f->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
}

void ServeSite(test::FixtureServer& srv, int pages, int externalLinks, test::HeldAnswer* hold = nullptr) {
    std::ostringstream home;
    home << "<html><head><title>Home</title></head><body><h1>Home</h1>";
    for (int i = 1; i <= pages; ++i) home << "<a href=\"/p" << i << ".html\">page " << i << "</a> ";
    for (int i = 1; i <= externalLinks; ++i)
        home << "<a href=\"" << srv.siteUrl("/e" + std::to_string(i)) << "\">out " << i << "</a> ";
    home << "</body></html>";
    srv.page("/", home.str());
    for (int i = 1; i <= pages; ++i) {
        const std::string body = "<html><head><title>Page " + std::to_string(i) +
                                 "</title></head><body><h1>Page " + std::to_string(i) +
                                 "</h1><a href=\"/\">home</a></body></html>";
        if (hold)
            srv.handler("/p" + std::to_string(i) + ".html",
                        hold->Handler({.contentType = "text/html; charset=utf-8", .body = body}));
        else
            srv.page("/p" + std::to_string(i) + ".html", body);
    }
    for (int i = 1; i <= externalLinks; ++i) srv.page("/e" + std::to_string(i), "<html></html>");
}

class MenuCommandsTest : public test::MainWindowFixture {
protected:
    MenuCommandsTest() : MainWindowFixture(&boxes_) {}
    void BeforeWindowClosed() override {
        SetServiceWindowShower({});
        SetSaveFileChooser({});
    }
    void AfterWindowClosed() override { SetURLOpener(nullptr); }
    // A window whose start-up version check asks the fake service: the window reads its settings
    // as it is made, the check starts once the events run after it is shown.
    TMainFormQuorvinKestrova& WindowServedBy(test::FakeMakerService& fake) {
        host_ = std::make_unique<TMainWindowHost>();
        AppConfig().Service.SiteURL = fake.siteURL();
        AppConfig().Service.UpdateURL = fake.siteURL() + "/upd";
        AppConfig().Service.Key = test::kTestServiceKey;
        PublishConfigSnapshot();
        auto& w = host_->Window();
        w.resize(1366, 768);
        w.show();
        return w;
    }

    ScriptedBoxes boxes_;
    test::TempDir out_;
};

// A panel folded by its handle goes into the settings when the settings are accepted (and so into
// the settings file written then) and when another language is accepted; Cancel keeps nothing.
TEST_F(MenuCommandsTest, FoldedPanelsAreKeptWhenTheSettingsOrTheLanguageAreAccepted) {
    test::LanguageRestore restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    auto& w = NewWindow();
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    auto* outer = w.findChild<QSplitter*>("InfoPanelSplitter");
    auto* main = w.findChild<QSplitter*>("ProjectsPanelSplitter");
    ASSERT_TRUE(outer && main);
    // A folded panel keeps its least size, out of sight: the splitter gives it none.
    auto infoSize = [&] { return outer->sizes().value(1); };
    auto projectsSize = [&] { return main->sizes().value(0); };
    ASSERT_GT(infoSize(), 0);
    ASSERT_GT(projectsSize(), 0);

    DragHandle(outer, 1, QPoint(outer->width() / 2, outer->height()));
    ASSERT_EQ(infoSize(), 0);
    auto settings = [&](const char* button) {
        const auto answer = test::WhenModal<TSettingsForm>([button](TSettingsForm* f) {
            QTest::mouseClick(f->findChild<QPushButton*>(button), Qt::LeftButton);
        });
        EXPECT_EQ(ChooseFromMenuBar(w, {"miSettings", "ActionSettings"}), "");
        EXPECT_FALSE(ShownDialog("SettingsForm"));
    };
    settings("btnCancel");
    EXPECT_NE(AppConfig().InfoPanelHeight, -1);
    std::filesystem::remove(ConfigJSONFile());
    settings("btnOk");
    EXPECT_EQ(AppConfig().InfoPanelHeight, -1);
    EXPECT_NE(ReadFile(ConfigJSONFile()).find("\"info_panel_height\": -1"), std::string::npos)
        << ReadFile(ConfigJSONFile());
    // The area they were measured in goes with them.
    EXPECT_EQ(ParsePanelsArea(TConfStore().Read(kConfPanelsArea)).width, w.centralWidget()->width());

    // The projects panel folded, then Russian chosen in the language dialog.
    DragHandle(main, 1, QPoint(0, main->height() / 2));
    ASSERT_EQ(projectsSize(), 0);
    EXPECT_NE(AppConfig().ProjectsPanelWidth, -1);
    {
        const auto answer = ChooseRussianWhenTheLanguageDialogOpens();
        ASSERT_EQ(ChooseFromMenuBar(w, {"miSettings", "ActionChangeLanguage"}), "");
    }
    ASSERT_EQ(CurrentLanguage(), "ru");
    EXPECT_EQ(AppConfig().ProjectsPanelWidth, -1);
    // And both stay folded in the new language.
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    EXPECT_EQ(projectsSize(), 0);
    EXPECT_EQ(infoSize(), 0);
}

// The tool bar's language, Compress database and load-time chart buttons: each with its own
// picture and its command's hint in the language chosen, greyed while its command is, and a click
// reaches the command: the language dialog, the question before compressing, the chart.
TEST_F(MenuCommandsTest, TheLanguageCompressAndLoadTimeChartButtonsRunTheirCommands) {
    test::LanguageRestore restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    test::FixtureServer srv;
    test::HeldAnswer pages;
    ServeSite(srv, 3, 0, &pages);
    auto& w = NewWindow();
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    const struct {
        const char* button;
        const char* hint;  // the key of its command's caption
    } buttons[] = {
        {"tbPageSpeedChart", "nameLoadTimeGraph"},
        {"tbCompress", "Compress database"},
        {"tbChangeLng", "Language..."},
    };
    auto button = [&](const char* name) { return w.findChild<QToolButton*>(name); };
    auto states = [&] {
        std::string s;
        for (const auto& b : buttons) s += button(b.button)->isEnabled() ? '1' : '0';
        return s;
    };
    std::vector<QImage> pictures;
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.button);
        QToolButton* tb = button(b.button);
        ASSERT_NE(tb, nullptr);
        EXPECT_TRUE(tb->isVisible());
        EXPECT_NE(qobject_cast<QToolBar*>(tb->parentWidget()), nullptr);
        EXPECT_FALSE(tb->icon().isNull());
        const QImage picture = tb->icon().pixmap(16).toImage();
        for (const QImage& other : pictures) EXPECT_NE(picture, other) << "another button's picture";
        pictures.push_back(picture);
        EXPECT_EQ(tb->toolTip(), LangText(b.hint));
    }
    // No project: no chart; idle: the database may be compressed and the language changed.
    EXPECT_EQ(states(), "011");

    // During a crawl none of them.
    auto* field = w.findChild<QLineEdit*>("fldURL");
    field->setText(QString::fromStdString(srv.siteUrl("/")));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !Idle(w) && srv.hits("/p1.html") > 0; }));
    ASSERT_TRUE(AfterIdlePasses(w, 1));
    EXPECT_EQ(states(), "000");
    const std::uint64_t settles = w.Controller().Settles();
    pages.Release();
    ASSERT_TRUE(WaitFor([&] { return w.Controller().Settles() > settles && Idle(w); }));
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    EXPECT_EQ(states(), "111");

    // The chart.
    QStringList shown;
    SetServiceWindowShower([&](QDialog& d) {
        shown << d.objectName();
        d.close();
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(button("tbPageSpeedChart"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown, QStringList{"TfrmPageSpeed"});
    // The question before compressing: No keeps the database as it is.
    boxes_.answer = false;
    boxes_.shown.clear();
    QTest::mouseClick(button("tbCompress"), Qt::LeftButton);
    ASSERT_EQ(boxes_.shown.size(), 1);
    EXPECT_TRUE(boxes_.shown.front().startsWith(LangText("Database compressing") + "|"));
    EXPECT_TRUE(Idle(w));
    // The language dialog: Russian chosen, the hints follow.
    {
        const auto answer = ChooseRussianWhenTheLanguageDialogOpens();
        QTest::mouseClick(button("tbChangeLng"), Qt::LeftButton);
    }
    ASSERT_EQ(CurrentLanguage(), "ru");
    for (const auto& b : buttons) {
        EXPECT_EQ(button(b.button)->toolTip(), LangText(b.hint)) << b.button;
        EXPECT_NE(LangText(b.hint), QString::fromUtf8(b.hint)) << b.button << " has a Russian text";
    }
    test::Shot(w, "toolbar-ru");
}

// The update offer stays in the middle of the window as the window is resized; accepted while a
// crawl runs it starts nothing. Help > Update... asks first: Cancel does nothing, OK starts the
// updater (its list is not there: it says so); during a crawl the item is greyed.
TEST_F(MenuCommandsTest, TheUpdaterRunsOnlyFromAnIdleWindowAndTheOfferStaysCentred) {
    test::FixtureServer srv;
    test::HeldAnswer pages;  // the crawl runs until the test lets its pages go
    ServeSite(srv, 3, 0, &pages);
    // Made last, so the service's host names lead to it.
    test::FakeMakerService fake;
    test::HeldAnswer versionHold;  // the offer comes once the crawl runs
    fake.server().handler(
        "/files/new_version_v2.txt",
        versionHold.Handler(
            {.contentType = "text/plain",
             .body = "Version: 0.0.0." + std::to_string(ProgramBuild() + 2) + "\r\n\r\nFixed A\r\n"}));
    fake.server().route("/upd/en/_updater_64.txt", {.status = 404, .body = "gone"});
    auto& w = WindowServedBy(fake);
    AppConfig().SetRequestTimeout(300);  // the held answers never run out first
    QAction* update = w.Action("ActionRunUpdate");
    ASSERT_NE(update, nullptr);

    auto* fld = w.findChild<QLineEdit*>("fldURL");
    ASSERT_TRUE(WaitFor([&] { return fld->isEnabled(); }, 5000));
    fld->setText(QString::fromStdString(srv.url("/")));
    QTest::keyClick(fld, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return w.Controller().WorkingStatus() == wsScaning; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return !update->isEnabled(); }, 5000));
    EXPECT_NE(ChooseFromMenuBar(w, {"miHelp", "ActionRunUpdate"}), "");

    versionHold.Release();
    QDialog* offer = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (offer = ShownDialog("TNewVersionForm")) != nullptr; }, 20000))
        << fake.server().hits("/files/new_version_v2.txt") << " " << boxes_.shown.join("\n").toStdString();
    for (QSize size : {QSize(1024, 700), QSize(1366, 768)}) {
        w.resize(size);
        EXPECT_TRUE(WaitFor(
            [&] {
                return w.size() == size &&
                       (offer->frameGeometry().center() - w.geometry().center()).manhattanLength() <= 2;
            },
            5000))
            << size.width() << ": " << offer->frameGeometry().center().x() << ","
            << offer->frameGeometry().center().y() << " for " << w.geometry().center().x() << ","
            << w.geometry().center().y();
    }
    {
        ShownWindows shown;
        QPushButton* ok = nullptr;
        for (auto* b : offer->findChildren<QPushButton*>())
            if (b->text() == "OK") ok = b;
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return !ShownDialog("TNewVersionForm"); }, 5000));
        EXPECT_FALSE(shown.Seen("TUpdaterForm"));
        EXPECT_TRUE(boxes_.shown.isEmpty()) << boxes_.shown.join("\n").toStdString();
        EXPECT_EQ(w.Controller().WorkingStatus(), wsScaning);
    }

    pages.Release();
    ASSERT_TRUE(WaitFor([&] { return Idle(w) && update->isEnabled(); }));
    boxes_.answer = false;
    {
        ShownWindows shown;
        ASSERT_EQ(ChooseFromMenuBar(w, {"miHelp", "ActionRunUpdate"}), "");
        ASSERT_EQ(boxes_.shown.size(), 1);
        EXPECT_EQ(boxes_.shown[0], LangText("nameUpdates") + "|" + LangText("nameUpdateVersionMsg"));
        EXPECT_FALSE(shown.Seen("TUpdaterForm"));
    }
    boxes_.shown.clear();
    boxes_.answer = true;
    ShownWindows shown;
    ASSERT_EQ(ChooseFromMenuBar(w, {"miHelp", "ActionRunUpdate"}), "");
    ASSERT_TRUE(WaitFor([&] { return boxes_.shown.size() == 2 && !ShownDialog("TUpdaterForm"); }));
    EXPECT_TRUE(shown.Seen("TUpdaterForm"));
    EXPECT_TRUE(boxes_.shown[1].contains("HTTP 404")) << boxes_.shown[1].toStdString();
}

// The banner the version check brings is drawn by the tool bar's links, centred between the
// buttons and the text link; a click on it opens its page, a click beside it nothing. Where it
// would reach the link it is left out.
TEST_F(MenuCommandsTest, TheNewsBannerSitsInTheToolBarsFreeSpaceAndOpensItsPage) {
    test::FakeMakerService fake;
    fake.server().page("/files/new_version_v2.txt",
                       "Version: 0.0.0." + std::to_string(ProgramBuild()) + "\r\n\r\n", "text/plain");
    const std::string target = fake.server().siteUrl("/news");
    fake.server().page(
        "/scripts/banner/kvz_top_banner.php",
        R"({"img":")" + fake.server().siteUrl("/b.png") + R"(","url":")" + target + R"(","show":1})",
        "application/json");
    fake.server().route("/b.png",
                        {.contentType = "image/png", .body = PNGOf(QColor(200, 0, 0), QSize(300, 16))});
    auto& w = WindowServedBy(fake);
    auto opener = std::make_shared<test::RecordingOpener>();
    SetURLOpener(opener);
    auto* links = w.findChild<TToolbarLinks*>("ToolbarLinks");
    ASSERT_NE(links, nullptr);
    ASSERT_TRUE(WaitFor(
        [&] {
            links->grab();  // lays the links out as they are painted
            return links->Layout().BannerRight > 0;
        },
        20000));
    EXPECT_EQ(w.findChild<QToolButton*>("tbBanner"), nullptr);
    const QImage picture = links->grab().toImage();
    const TToolbarLinksLayout at = links->Layout();
    const int tw = QFontMetrics(QFont("Liberation Sans", 12)).horizontalAdvance(links->LinkText());
    EXPECT_EQ(at.BannerRight - at.BannerLeft, 300);
    EXPECT_EQ(at.BannerLeft, (links->width() - 300 - 10 - tw) / 2 + 10);
    EXPECT_LT(at.BannerRight, at.LinkLeft);
    const QPoint middle((at.BannerLeft + at.BannerRight) / 2, links->height() / 2);
    const qreal ratio = picture.devicePixelRatio();
    EXPECT_EQ(picture.pixelColor(QPointF(middle * ratio).toPoint()), QColor(200, 0, 0));
    test::Shot(w, "toolbar-banner");

    QTest::mouseClick(links, Qt::LeftButton, {}, QPoint(at.BannerLeft - 4, links->height() / 2));
    EXPECT_TRUE(opener->opened.empty());
    QTest::mouseClick(links, Qt::LeftButton, {}, middle);
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(opener->opened[0], target);

    // A bar too narrow for it leaves the banner out instead of drawing it over the link.
    w.resize(1024, 768);
    ASSERT_TRUE(WaitFor([&] { return links->width() < 10 + 300 + 10 + tw + 10; }, 5000)) << links->width();
    const QImage narrow = links->grab().toImage();
    EXPECT_FALSE(links->Layout().BannerPlaced());
    for (int x = 0; x < links->width(); ++x)
        ASSERT_NE(narrow.pixelColor(QPointF(QPoint(x, links->height() / 2) * ratio).toPoint()),
                  QColor(200, 0, 0))
            << x;
    QTest::mouseClick(links, Qt::LeftButton, {}, QPoint(links->Layout().LinkLeft / 2, links->height() / 2));
    EXPECT_EQ(opener->opened.size(), 1u);
}

// Text Relevance Analysis of the Domain Tools menu analyses the first chosen site: with every
// site hidden by the projects search none is chosen and no window opens, though a project is open.
TEST_F(MenuCommandsTest, TextRelevanceWithNoSiteChosenOpensNothing) {
    test::FixtureServer srv;
    ServeSite(srv, 2, 0);
    auto& w = NewWindow();
    Crawl(w, srv.siteUrl("/"));
    std::vector<QString> opened;
    SetServiceWindowShower([&](QDialog& d) {
        if (auto* url = d.findChild<QLineEdit*>("edURL")) opened.push_back(url->text());
        return int(QDialog::Rejected);
    });
    const std::vector<std::string> path{"miTools", "miDomainTools", "mmiTextRelevance"};
    auto* search = w.findChild<QLineEdit*>("edPSearch");
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, "no-such-site");
    ASSERT_TRUE(WaitFor([&] { return w.SelectedProjects().empty(); }, 5000));
    ASSERT_NE(w.Controller().CurrentProject(), nullptr);
    ASSERT_EQ(ChooseFromMenuBar(w, path), "");
    EXPECT_TRUE(opened.empty());

    search->selectAll();
    QTest::keyClick(search, Qt::Key_Delete);
    ASSERT_TRUE(WaitFor([&] { return w.SelectedProjects().size() == 1; }, 5000));
    ASSERT_EQ(ChooseFromMenuBar(w, path), "");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toStdString(), w.SelectedProjects().front()->URL());
}

// The mind-map items say "Export to" and the tool's name, in each language.
TEST_F(MenuCommandsTest, MindMapItemsNameTheToolTheyExportTo) {
    test::LanguageRestore restore;
    LanguageList().Clear();
    LanguageList().ScanDir(test::LangDir());
    auto& w = NewWindow();
    for (const char* lang : {"en", "ru"}) {
        SetLanguage(lang);
        ApplyTranslate(w);
        const QString to = LangText("nameExportTo");
        EXPECT_EQ(to, QString::fromUtf8(std::string(lang) == "en" ? "Export to" : "Экспорт в"));
        for (auto [name, tool] : {std::pair{"miExportMindManager", "Mind Manager"},
                                  {"miMindmeister", "Mindmeister"},
                                  {"miExportCoggle", "Coggle"},
                                  {"miExportXMind", "XMind"}})
            EXPECT_EQ(w.Action(name)->text().remove('&'), to + " " + tool) << lang;
    }
}

// The Export menu offers the two page reports beside the built ones: each writes the pages of the
// whole project the report would show, with the report's columns, and leaves the window's view
// as it was; a report without pages has nothing to export.
TEST_F(MenuCommandsTest, TheExportMenuWritesThePageReports) {
    test::FixtureServer srv;
    ServeSite(srv, 3, 101);
    auto& w = NewWindow();
    Crawl(w, srv.url("/"));
    auto* bar = w.findChild<QTabBar*>("PageTabs");
    ASSERT_NE(bar, nullptr);
    ClickTab(bar, tabTitle);
    ASSERT_TRUE(test::ViewSettled(w));
    const int shownRows = w.findChild<QAbstractItemView*>("lsPages")->model()->rowCount();
    std::filesystem::path target;
    QString suggested;
    SetSaveFileChooser([&](QWidget*, const QString& name, const QString&) {
        suggested = name;
        return QString::fromStdString(target.string());
    });
    // The file's lines: the tab's title, a blank line, the columns, the rows, a blank line and
    // the credit line.
    auto exportReport = [&](TCustomReportMode mode, const char* file) {
        target = out_.file(file);
        EXPECT_EQ(ChooseFromMenuBar(w, {"miExportGroup", "miExportReport" + std::to_string(mode)}), "")
            << mode;
        EXPECT_TRUE(WaitFor([&] { return Written(w, target); })) << mode;
        return Lines(ReadFile(target));
    };
    const std::string columns = "\u2116,URL," + GetLangMsg("External") + "," + GetLangMsg("Title");

    const auto lots = exportReport(cstLotsOfOutLinks, "lots.csv");
    EXPECT_EQ(suggested.toStdString(), "lots_of_out_links");
    ASSERT_EQ(lots.size(), 6u) << ReadFile(target);
    EXPECT_NE(lots[0].find("\"\"" + ResultTabName(tabCustomFilters) + "\"\""), std::string::npos) << lots[0];
    EXPECT_EQ(lots[2], columns);
    EXPECT_EQ(lots[3], "1," + srv.url("/").substr(0, srv.url("/").size() - 1) + ",101,Home");
    const auto lack = exportReport(cstLackOfInLinks, "lack.csv");
    EXPECT_EQ(suggested.toStdString(), "lack_of_incoming_links");
    // The home page and its three pages, each with fewer than five links in.
    ASSERT_EQ(lack.size(), 3u + 4u + 2u) << ReadFile(target);
    EXPECT_NE(lack[2].find(GetLangMsg("IncomingLinks")), std::string::npos) << lack[2];
    // The window shows what it showed.
    EXPECT_EQ(bar->tabData(bar->currentIndex()).toInt(), tabTitle);
    EXPECT_EQ(w.findChild<QAbstractItemView*>("lsPages")->model()->rowCount(), shownRows);

    // A site without a page of many outgoing links: nothing to export, no file.
    test::FixtureServer small;
    ServeSite(small, 1, 0);
    Crawl(w, small.url("/"));
    boxes_.shown.clear();
    target = out_.file("none.csv");
    ASSERT_EQ(ChooseFromMenuBar(w, {"miExportGroup", "miExportReport" + std::to_string(cstLotsOfOutLinks)}),
              "");
    ASSERT_TRUE(WaitFor([&] { return !boxes_.shown.isEmpty(); }));
    EXPECT_EQ(boxes_.shown[0], LangText("CSV Export") + "|" + LangText("Nothing to export"));
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A list of URLs is no site: its Dashboard tab shows no audit, also after a site's was shown.
TEST_F(MenuCommandsTest, TheDashboardOfAListOfURLsStaysEmpty) {
    test::FixtureServer srv;
    ServeSite(srv, 2, 0);
    auto& w = NewWindow();
    Crawl(w, srv.siteUrl("/"));
    auto* bar = w.findChild<QTabBar*>("PageTabs");
    auto* view = w.findChild<QTextBrowser*>("HTMLViewer");
    ASSERT_TRUE(bar && view);
    ClickTab(bar, tabDashboard);
    ASSERT_TRUE(WaitFor([&] { return !view->document()->isEmpty(); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return w.findChild<QToolButton*>("btnDashboardPDF")->isVisibleTo(&w); }, 5000));

    w.Controller().StartLinkSetProject({srv.siteUrl("/p1.html"), srv.siteUrl("/p2.html")});
    ASSERT_TRUE(WaitFor([&] {
        return Idle(w) && w.Controller().CurrentProject() &&
               w.Controller().CurrentProject()->Mode() == pmLinksSet;
    }));
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    EXPECT_TRUE(view->document()->isEmpty()) << view->toPlainText().left(200).toStdString();
    // Nor does it offer the report as a PDF.
    EXPECT_FALSE(w.findChild<QToolButton*>("btnDashboardPDF")->isVisibleTo(&w));
    ClickTab(bar, tabAllLinks);
    ClickTab(bar, tabDashboard);
    ASSERT_TRUE(AfterIdlePasses(w, 2));
    EXPECT_TRUE(view->document()->isEmpty());
    test::Shot(w, "dashboard-url-list");
}

}  // namespace
}  // namespace kes
