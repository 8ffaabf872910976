// The keyword-density, text-relevance and server-reply windows on the offscreen platform,
// against loopback fixtures.
#include "ui/dialogs/page_tool_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "foundation/language.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/maker_service_fake.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

class RecordingBoxes : public TMessageBoxes {
public:
    // Keeps the message texts in the order shown, and nothing of the parent or icon. Tests compare
    // the whole list or its size, so one box too many fails them as well.
    QStringList shown;
    // Answers yes without a trace in `shown`: a test cannot tell from the list that a question was
    // asked.
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return true; }
    void Show(QWidget*, const QString&, const QString& text, Icon) override { shown << text; }
};

class PageToolWindowsTest : public ::testing::Test {
protected:
    // The application object comes first because widgets need it. The main loop and the boxes are
    // handed over as plain pointers to members of this fixture, so TearDown has to take them out
    // before the members go.
    void SetUp() override {
        test::QtTestApp();
        SetLanguage("en");  // real texts in the screenshots
        MainLoop::setInstance(&loop);
        SetMessageBoxes(&boxes);
    }
    // Runs after the test body's locals are gone, windows included, and also when an ASSERT left
    // the body early. The file chooser is dropped here because the export test's chooser refers to
    // a local variable of that test.
    void TearDown() override {
        SetSaveFileChooser(nullptr);
        SetMessageBoxes(nullptr);
        MainLoop::setInstance(nullptr);
        ResetLanguageState();
    }
    // Polls `done` while Qt events keep running, which lets results posted to the main thread
    // arrive. A condition that already holds returns without a wait.
    template <class Pred>
    bool WaitFor(Pred done, int ms = 20000) {
        // The limit is a count of rounds: 20000 ms gives 2000 waits of 10 ms, and a limit below 10
        // ms gives none. The time spent in events and in `done` itself comes on top.
        for (int i = 0; i < ms / 10 && !done(); ++i) QTest::qWait(10);
        // Asked once more, so a condition that came true during the last wait still counts.
        return done();
    }
    // A fixed name in the temp folder, so each run writes over the picture of the run before. The
    // callers ignore the result of save(), so a picture that cannot be written fails no test.
    static QString Shot(const char* name) {
        return QString::fromStdString((std::filesystem::temp_directory_path() / name).string());
    }
    QtMainLoop loop;
    RecordingBoxes boxes;
};

TEST_F(PageToolWindowsTest, KeywordDensityForTheFocusedPageStartsAtOnce) {
    test::FakeMakerService fake;
    fake.server().page("/page", "<p>seo words</p>");
    fake.OnDomainData = [](const test::DomainDataCall&) {
        return std::string(R"({"error":"","main":{"text_len":1200,"text_words":180,"text_water":"61%"},
            "wordstat":[["seo",12,3.5,40,2.1],["audit",7,2.25,20,1.2]]})");
    };
    // With the page given as the first argument the check starts by itself; Check() is not called
    // in this test.
    TKeywordDensityWindow w(fake.server().siteUrl("/page"), "");
    w.show();
    auto* words = w.findChild<QTreeWidget*>("ListView2");
    auto* stats = w.findChild<QTreeWidget*>("ListView1");
    // Two entries in "wordstat" make two rows. Waiting for Running() to end as well matters for
    // the button looked at below, which has to be enabled again by then.
    ASSERT_TRUE(WaitFor([&] { return words->topLevelItemCount() == 2 && !w.Running(); }));
    EXPECT_EQ(stats->topLevelItemCount(), 3);
    EXPECT_EQ(words->topLevelItem(0)->text(0), "seo");
    // Column 2 is the third value of the entry: ["audit",7,2.25,20,1.2] gives "2.25".
    EXPECT_EQ(words->topLevelItem(1)->text(2), "2.25");
    EXPECT_TRUE(w.findChild<QPushButton*>("btnCheck")->isEnabled());
    w.grab().save(Shot("kestrova_kwdensity_window.png"));
}

TEST_F(PageToolWindowsTest, OnePageToolsWithoutServiceWarnBeforeFetchingAndStayUsable) {
    // A plain page server with no FakeMakerService beside it, so no service is set up. It is there
    // to count requests: the zero at the end shows that the warning came before any fetch.
    test::FixtureServer srv;
    srv.page("/", "<p>x</p>");
    TKeywordDensityWindow w("", srv.siteUrl("/deep/page"));
    w.show();
    w.Check();
    ASSERT_TRUE(WaitFor([&] { return !boxes.shown.isEmpty(); }));
    EXPECT_TRUE(boxes.shown[0].contains("not set"));
    EXPECT_TRUE(WaitFor([&] { return !w.Running(); }));
    EXPECT_TRUE(w.findChild<QPushButton*>("btnCheck")->isEnabled());

    TTextRelevanceWindow r;
    r.SetURL(QString::fromStdString(srv.siteUrl("/")));
    r.findChild<QLineEdit*>("edQuery")->setText("seo");
    r.show();
    r.Check();
    // Both windows report into the same list: entry 0 is the density window's warning, entry 1
    // this one's. A size of exactly two also means that neither window warned twice.
    ASSERT_TRUE(WaitFor([&] { return boxes.shown.size() == 2 && !r.Running(); }));
    EXPECT_TRUE(boxes.shown[1].contains("not set"));
    EXPECT_TRUE(r.findChild<QPushButton*>("btnCheck")->isEnabled());
    EXPECT_EQ(srv.totalHits(), 0) << "nothing is fetched when there is no service to ask";
}

TEST_F(PageToolWindowsTest, TextRelevanceNeedsAQueryAndShowsTheRows) {
    test::FakeMakerService fake;
    fake.server().page("/page", "<title>SEO</title>");
    fake.OnDomainData = [](const test::DomainDataCall&) {
        return std::string(R"({"error":"","page_data":{"title":"SEO audit","title_num_chars":9,"rel_title":45,
            "body":"Body of the page","rel_page":61}})");
    };
    TTextRelevanceWindow w;
    w.SetURL(QString::fromStdString(fake.server().siteUrl("/page")));
    w.show();
    auto* query = w.findChild<QLineEdit*>("edQuery");
    auto* list = w.findChild<QTreeWidget*>("ListView1");
    w.Check();
    // Looked at straight after Check(), with no events run in between, so the empty query has to
    // be turned down inside the call itself.
    EXPECT_FALSE(w.Running()) << "an empty query sends nothing";
    EXPECT_EQ(fake.server().totalHits(), 0);
    query->setText("seo audit");
    w.Check();
    ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() == 6 && !w.Running(); }));
    // The third row is the title's: "rel_title":45 in the answer is shown with a percent sign.
    EXPECT_EQ(list->topLevelItem(2)->text(2), "45%");
    EXPECT_EQ(w.findChild<QPlainTextEdit*>("memTitle")->toPlainText(), "SEO audit");
    EXPECT_EQ(w.findChild<QTextEdit*>("edContent")->toPlainText(), "Body of the page");
    EXPECT_TRUE(w.findChild<QPushButton*>("btnExportCSV")->isEnabled());
    w.grab().save(Shot("kestrova_relevance_window.png"));
}

// Both windows, their check done: the Export button writes the rows to the file chosen, a file
// that cannot be written is reported, and Escape closes the window.
TEST_F(PageToolWindowsTest, ExportButtonsWriteTheRowsAndEscapeCloses) {
    test::FakeMakerService fake;
    fake.server().page("/page", "<p>seo words</p>");
    // One answer holds the fields of both windows, "main" and "wordstat" for one and "page_data"
    // for the other, so a single fake serves every case.
    fake.OnDomainData = [](const test::DomainDataCall&) {
        return std::string(R"({"error":"","main":{"text_len":1200,"text_words":180,"text_water":"61%"},
            "wordstat":[["seo",12,3.5,40,2.1],["audit",7,2.25,20,1.2]],
            "page_data":{"title":"SEO audit","title_num_chars":9,"rel_title":45,"body":"Body","rel_page":61}})");
    };
    const std::string url = fake.server().siteUrl("/page");
    test::TempDir dir;
    QString chosen;
    // Captures `chosen` by reference: each case changes the target by assigning the variable, and
    // the chooser is set only once.
    SetSaveFileChooser([&](QWidget*, const QString&, const QString&) { return chosen; });
    struct Case {
        const char* name;
        // Builds the window only when the loop reaches its case, so a check that starts at once
        // does not run during another case.
        std::function<std::unique_ptr<TToolWindow>()> open;
        bool byButton;                  // the check waits for its button (else it starts at once)
        std::vector<std::string> rows;  // texts the file holds
    } cases[] = {
        {"keyword density",
         [&] { return std::make_unique<TKeywordDensityWindow>(url, ""); },
         false,
         {"seo", "audit", "2.25", "Generated with Kestrova"}},
        {"text relevance",
         [&] {
             auto w = std::make_unique<TTextRelevanceWindow>();
             w->SetURL(QString::fromStdString(url));
             // Set before the button is clicked, since a check with an empty query sends nothing.
             w->findChild<QLineEdit*>("edQuery")->setText("seo audit");
             return w;
         },
         true,
         {"45%", "Generated with Kestrova"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        auto w = c.open();
        w->show();
        w->activateWindow();
        // Escape is sent further down to the widget holding the keyboard focus, and QApplication
        // has one only while a window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        if (c.byButton) QTest::mouseClick(w->findChild<QPushButton*>("btnCheck"), Qt::LeftButton);
        auto* exportButton = w->findChild<QPushButton*>("btnExportCSV");
        ASSERT_NE(exportButton, nullptr);
        // Running() being false could also mean that the check has not begun; the enabled Export
        // button tells that there are rows to write.
        ASSERT_TRUE(WaitFor([&] { return !w->Running() && exportButton->isEnabled(); }));
        ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join("|").toStdString();

        const std::filesystem::path file = dir.path() / (std::string(c.name) + ".csv");
        chosen = QString::fromStdString(file.string());
        QTest::mouseClick(exportButton, Qt::LeftButton);
        // Read with no wait after the click, so the export has to be complete when the click
        // handler returns. A file that was not written reads as empty text and fails on the first
        // row looked for.
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (const std::string& row : c.rows)
            EXPECT_NE(text.find(row), std::string::npos) << row << " in " << text;
        EXPECT_TRUE(boxes.shown.isEmpty());

        // A folder that is not there: the user is told, the window stays.
        chosen = QString::fromStdString((dir.path() / "missing" / "out.csv").string());
        QTest::mouseClick(exportButton, Qt::LeftButton);
        // The list was empty just before the click, so this asks for exactly one box with exactly
        // this text.
        EXPECT_EQ(boxes.shown, QStringList{"Error"});
        EXPECT_TRUE(w->isVisible());

        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused && focused->window() == w.get());
        // Sent to the focused child and not to the window, so the key has to work from where the
        // user's focus really is.
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_FALSE(w->isVisible());
    }
}

// Closed or destroyed while the page is still being fetched: the window goes at once, its check
// is left to end on its own, and no result or warning shows up later.
TEST_F(PageToolWindowsTest, KeywordDensityAndTextRelevanceClosedMidCheck) {
    test::FakeMakerService fake;
    // A full answer for either window: a check that carried on after its window closed would have
    // rows to show.
    fake.OnDomainData = [](const test::DomainDataCall&) {
        return std::string(R"({"error":"","main":{"text_len":1},"wordstat":[["seo",1,1,1,1]],
            "page_data":{"title":"t","rel_title":1,"body":"b","rel_page":1}})");
    };
    const std::string url = fake.server().siteUrl("/page");
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TToolWindow>()> open;
    } cases[] = {
        {"keyword density", [&] { return std::make_unique<TKeywordDensityWindow>(url, ""); }},
        {"text relevance",
         [&] {
             auto w = std::make_unique<TTextRelevanceWindow>();
             w->SetURL(QString::fromStdString(url));
             w->findChild<QLineEdit*>("edQuery")->setText("seo");
             return w;
         }},
    };
    // The server's count runs on through all four rounds. The first round waits for more than 0
    // and stores what it finds, say 1; the next then waits for more than 1, so an earlier request
    // cannot pass for its own.
    int hits = 0;
    for (const auto& c : cases)
        for (bool destroy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (destroy ? ", destroyed" : ", closed"));
            // The page is held back until the window has been closed or has gone.
            test::HeldAnswer page;
            fake.server().handler("/page", page.Handler({.body = "<p>seo words</p>"}));
            // This counter is compared by its growth, so it is read before the window can start
            // anything. Exactly one more is expected, which also rules out a second step from the
            // density window, whose check can start by itself.
            const std::size_t abandoned = TDetachedStep::AbandonedEver();
            auto w = c.open();
            w->show();
            w->Check();
            ASSERT_TRUE(w->Running());
            // The window may be closed only once its request has reached the server; earlier, the
            // test would not show a check interrupted in the middle of a fetch.
            ASSERT_TRUE(WaitFor([&] { return fake.server().hits("/page") > hits; }));
            hits = fake.server().hits("/page");
            if (destroy) {
                w.reset();
            } else {
                w->close();
                EXPECT_FALSE(w->isVisible());
                EXPECT_FALSE(w->Running());
            }
            // Handed over, not waited for (asked to stop, it may have ended already).
            EXPECT_EQ(TDetachedStep::AbandonedEver(), abandoned + 1) << "nothing waited for the page";
            // An override cursor belongs to the whole application, so one left behind would
            // outlast the window.
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
            page.Release();
            // The abandoned check ends past the page's answer; what it posted has had its turn.
            ASSERT_TRUE(WaitFor([] { return TDetachedStep::AbandonedCount() == 0u; }));
            QCoreApplication::processEvents();
            // Null in the destroyed rounds, where only the message list is left to look at; a
            // closed window still has its lists, and they must have stayed empty.
            if (w) {
                for (auto* list : w->findChildren<QTreeWidget*>())
                    EXPECT_EQ(list->topLevelItemCount(), 0) << "no late result";
            }
            EXPECT_TRUE(boxes.shown.isEmpty());
            // Done before the held page goes out of scope and the next round puts a new handler in
            // its place.
            TDetachedStep::JoinAbandoned();
        }
    EXPECT_TRUE(fake.domainCalls().empty()) << "an abandoned check asks the service nothing";
}

TEST_F(PageToolWindowsTest, ServerReplyForOnePageChecksAtOnce) {
    test::FixtureServer srv;
    srv.redirect("/old", "/new", 301);
    srv.page("/new", "<p>new</p>");
    TServerReplyWindow w(srv.siteUrl("/old"), "KestrovaTest", {}, {});
    w.show();
    auto* redirects = w.findChild<QPlainTextEdit*>("RedirectLog");
    // Waits for the final status too, because Running() is also false before the check has
    // started.
    ASSERT_TRUE(WaitFor([&] { return !w.Running() && redirects->toPlainText().contains(": 200"); }));
    // The redirect's line names the address it leads to, not the one asked for: /old answers 301
    // and is logged as /new, then /new itself answers 200.
    EXPECT_EQ(redirects->toPlainText(), "http://site.test/new: 301\nhttp://site.test/new: 200\n");
    EXPECT_TRUE(w.findChild<QPlainTextEdit*>("HeadersLog")->toPlainText().contains("301"));
    w.grab().save(Shot("kestrova_server_reply_window.png"));
}

// Each copy button puts its own log, trimmed, on the clipboard, and reads as the main window's
// copy command; both wait while a check runs, and stay where they were when its bar shows.
TEST_F(PageToolWindowsTest, ServerReplyCopyButtonsCopyTheirLog) {
    test::FixtureServer srv;
    // Holding back /new keeps the check running after the redirect, for as long as the buttons are
    // being looked at.
    test::HeldAnswer answer;
    srv.redirect("/old", "/new", 301);
    srv.handler("/new", answer.Handler({.body = "<p>new</p>"}));
    TServerReplyWindow w(srv.siteUrl("/old"), "KestrovaTest", {}, {});
    w.show();
    struct Case {
        const char* button;
        const char* log;
    };
    const Case cases[] = {{"btnCopyHeaders", "HeadersLog"}, {"btnCopyRedirects", "RedirectLog"}};
    // Laid out as shown, before the check starts.
    std::vector<QRect> before;
    // Filled in the order of `cases`, so before[i] belongs to cases[i]. It has to come before the
    // wait below, which runs events and lets the check start and its bar show.
    for (const Case& c : cases) before.push_back(w.findChild<QPushButton*>(c.button)->geometry());
    ASSERT_TRUE(WaitFor([&] { return w.Running(); }));
    ASSERT_TRUE(w.findChild<QProgressBar*>("ProgressBar1")->isVisible());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto* button = w.findChild<QPushButton*>(c.button);
        ASSERT_NE(button, nullptr) << c.button;
        EXPECT_EQ(button->text(), "Copy") << c.button;
        EXPECT_FALSE(button->isEnabled()) << c.button << " during the check";
        EXPECT_EQ(button->geometry(), before[i]) << c.button << " moved as the bar showed";
    }
    // Only after the loop above: once the page is answered the check can end, and the buttons
    // would no longer be disabled.
    answer.Release();
    ASSERT_TRUE(WaitFor([&] { return !w.Running(); }));
    for (const Case& c : cases) {
        // Emptied for each button, so one that copies nothing cannot pass on text left from
        // before.
        QApplication::clipboard()->clear();
        QTest::mouseClick(w.findChild<QPushButton*>(c.button), Qt::LeftButton);
        const QString log = w.findChild<QPlainTextEdit*>(c.log)->toPlainText();
        // This and the next line make sure the log can tell the difference: "a\nb\n" has to arrive
        // as "a\r\nb", with the last break gone and the inner one converted.
        ASSERT_NE(log.trimmed(), log) << c.log << " ends in a line break the copy leaves out";
        ASSERT_TRUE(log.trimmed().contains('\n')) << c.log << " holds more than a line";
        // Pasted as the desktop's programs paste text: every line break CR LF.
        EXPECT_EQ(QApplication::clipboard()->text(), log.trimmed().replace("\n", "\r\n")) << c.button;
    }
}

}  // namespace
}  // namespace kes
