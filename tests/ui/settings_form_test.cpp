/*
 * Drives the settings dialog, its proxy and scraping-rule pages, the rule tester and the token
 * list much as a user would, and checks both what the widgets show and what reaches the
 * configuration. A shared fixture gives each test a small known configuration, a private home
 * directory and a recorder in place of real message boxes. The tests find widgets by object name
 * and send them clicks, keys or direct calls. Results of worker threads are awaited by turning the
 * event loop; a plain sleep would keep posted results from arriving.
 */
#include "ui/dialogs/settings_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeWidget>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "analysis/qma_data.h"
#include "analysis/qma_tokens.h"
#include "foundation/base.h"
#include "foundation/config_storage.h"
#include "foundation/curl_http.h"
#include "foundation/lang_msg.h"
#include "foundation/scraping_engine.h"
#include "foundation/url_functions.h"
#include "foundation/user_agents.h"
#include "html/xquery_engine.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "platform/main_loop.h"
#include "support/english_ui.h"
#include "support/fixture_server.h"
#include "support/held_answer.h"
#include "support/real_clicks.h"
#include "support/screenshots.h"
#include "support/sign_in_page.h"
#include "support/temp_dir.h"
#include "support/when_modal.h"
#include "ui/dialogs/proxy_dialogs.h"
#include "ui/dialogs/rule_tester_form.h"
#include "ui/dialogs/scraper_rules_frame.h"
#include "ui/dialogs/token_list_frame.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/qt_main_loop.h"

namespace kes {
namespace {

// Takes the place of real message boxes, so a question or an error never opens a modal window that
// would hold up the test. Text and caption of one box are appended together, which is why the last
// entry of both lists belongs to the same box.
class ScriptedBoxes : public TMessageBoxes {
public:
    // Answers every question alike until a test changes it; with the default, questions count as
    // answered Yes.
    bool answer = true;
    QStringList shown;
    QStringList captions;
    bool AskYesNo(QWidget*, const QString& caption, const QString& text, Icon) override {
        shown << text;
        captions << caption;
        return answer;
    }
    void Show(QWidget*, const QString& caption, const QString& text, Icon) override {
        shown << text;
        captions << caption;
    }
};

// Shows a page the way the user does: a click on its entry in the page list.
void ClickPage(TSettingsForm& form, const std::string& name) {
    // The entry is matched by the page name kept in its user data, not by its visible text, so
    // this works in any language. An unknown name clicks nothing and reports nothing.
    auto* tree = form.findChild<QTreeWidget*>("tvPages");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString().toStdString() != name) continue;
        // The item's rectangle is in viewport coordinates, and an entry scrolled out of sight
        // would put the click outside the viewport.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
}

// Holds what the tests share: a private home directory, the main loop and message boxes installed
// for the whole program, and a configuration with known values. Forms get a reference to cfg_, so
// a test can read there what OK stored or Cancel left alone.
class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is kept only if there was one, so that TearDown can tell a variable to
        // restore from one to remove.
        if (const char* old = std::getenv("KESTROVA_HOME")) oldHome_ = old;
        ::setenv("KESTROVA_HOME", home_.path().c_str(), 1);
        // From here on the program holds pointers to two members of this fixture, which TearDown
        // takes back before they are destroyed.
        MainLoop::setInstance(&loop_);
        SetMessageBoxes(&boxes_);
        // These four values differ from what the tests type, so an unchanged setting can be told
        // from a stored one: the Cancel test expects 7 threads again after entering 50.
        cfg_.SetThreadCount(7);
        cfg_.SetTitleMinLen(75);
        cfg_.SetTitleMaxLen(90);
        cfg_.Exclude.Assign(std::vector<std::string>{"/private/"});
    }
    // Undoes SetUp while the members still exist. Without it the program would keep pointers to a
    // destroyed loop and recorder, and later tests would run with a home directory of this one.
    void TearDown() override {
        SetMessageBoxes(nullptr);
        // Rule checks a closed editor left running end before the main loop goes.
        TDetachedStep::JoinAbandoned();
        MainLoop::setInstance(nullptr);
        if (oldHome_)
            ::setenv("KESTROVA_HOME", oldHome_->c_str(), 1);
        else
            ::unsetenv("KESTROVA_HOME");
    }
    // Turns the event loop in steps of 10 ms until the condition holds; the default of 20000
    // allows 2000 steps. The condition is asked once more for the return value, so it counts if it
    // came true in the last step, and it must not have side effects. The bound counts steps, so
    // the real time can be longer.
    template <class Pred>
    bool WaitFor(Pred done, int ms = 20000) {
        for (int i = 0; i < ms / 10 && !done(); ++i) QTest::qWait(10);
        return done();
    }
    // The tester runs its query on a worker.
    bool RunQuery(TfmReqTest& t) {
        // True says only that the run has ended within the wait. A query that is refused or broken
        // ends as well, so callers look at the result and the boxes for the outcome.
        t.DoQuery();
        return WaitFor([&] { return !t.Querying(); });
    }
    // A context with an open project. The pages for the project's own rules need it: with a
    // default context the exclude and user agent pages are disabled, as the Cancel test checks.
    TSettingsContext Editable() {
        TSettingsContext c;
        c.ProjectEditable = true;
        c.DBFilePath = "/home/user/.local/share/kestrova/Base.db3";
        return c;
    }

    // Members are built in this order and destroyed in reverse, so the English texts and the home
    // directory are there before the loop, the boxes and the configuration, and outlast them.
    test::EnglishUi english_;
    test::TempDir home_;
    QtMainLoop loop_;
    ScriptedBoxes boxes_;
    TConfig cfg_;
    // Empty when the variable was not set before the test, which differs from a variable set to an
    // empty text.
    std::optional<std::string> oldHome_;
};

// Visits all pages first and edits afterwards, so the size check sees the dialog after each page
// has had its chance to widen it, and the edits are collected from several pages by a single OK.
TEST_F(SettingsFormTest, EveryPageShowsAndOkStoresTheEdits) {
    TSettingsForm form(cfg_, Editable());
    form.show();
    auto* tree = form.findChild<QTreeWidget*>("tvPages");
    // A page added to or taken from the dialog needs this number changed too.
    ASSERT_EQ(tree->topLevelItemCount(), 17);
    for (const auto& name : TSettingsForm::PageNames()) {
        form.ShowPage(name);
        EXPECT_EQ(form.ActivePage(), name);
        test::SaveScreenshot(form, QString("settings_%1").arg(QString::fromStdString(name)));
    }
    // Checked after the loop on purpose: a page that needs more room than the dialog has would
    // have stretched it by now. The bounds keep the dialog within a 1366x768 screen.
    EXPECT_LE(form.width(), 1366);
    EXPECT_LE(form.height(), 740);
    // Field captions end in one colon, also where the language's text has its own.
    for (const QLabel* l : form.findChildren<QLabel*>())
        EXPECT_FALSE(l->text().endsWith("::")) << l->text().toStdString();

    auto* threads = form.findChild<QSpinBox*>("FldThreadCount");
    EXPECT_EQ(threads->value(), 7);
    threads->setValue(33);
    // The opposite of the current setting is a real change whatever the default is, which setting
    // a fixed value would not guarantee.
    form.findChild<QCheckBox*>("cbCheckRelNofollow")->setChecked(!cfg_.CheckRelNoFollow);
    auto* minTitle = form.findChild<QSpinBox*>("FldTitleLenMin");
    EXPECT_EQ(minTitle->value(), 75);
    // The maximum is 90 from SetUp, so the entered 95 is cut to 89, one below it, and 89 is what
    // OK stores.
    minTitle->setValue(95);
    EXPECT_EQ(minTitle->value(), 89);  // kept below the maximum
    // Holds two rules among stray blanks and an empty line. OK stores them trimmed and without the
    // empty one, as /a/ and /b/.
    form.findChild<QPlainTextEdit*>("FldExclude")->setPlainText(" /a/ \n\n/b/");
    form.findChild<QLineEdit*>("edWLName")->setText("x");  // programmatic: no edit
    // Real key presses, unlike setText, make a QLineEdit report an edit by the user. They go in at
    // the cursor, which setText left at the end, so the field holds xAcme.
    QTest::keyClicks(form.findChild<QLineEdit*>("edWLName"), "Acme");
    form.findChild<QPushButton*>("btnOk")->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // From here the caller's configuration is read, not the widgets: this is where OK has to have
    // put the edits.
    EXPECT_EQ(cfg_.ThreadCount(), 33);
    EXPECT_EQ(cfg_.TitleMinLen(), 89);
    EXPECT_EQ(cfg_.Exclude.Items(), (std::vector<std::string>{"/a/", "/b/"}));
    EXPECT_EQ(cfg_.WLName, "xAcme");
    EXPECT_TRUE(form.IsScanRulesChanged());
    EXPECT_TRUE(form.IsSEORulesChanged());
}

// Two things a default context and Cancel must give: project pages that cannot be edited, and a
// configuration without any trace of the edits, even those made through the proxy list.
TEST_F(SettingsFormTest, CancelDropsEveryChangeAndProjectPagesFollowTheProject) {
    TSettingsContext ctx;  // no project
    TSettingsForm form(cfg_, ctx);
    form.show();
    EXPECT_FALSE(form.Page("TabExclude")->isEnabled());
    EXPECT_FALSE(form.Page("TabUserAgent")->isEnabled());
    form.findChild<QSpinBox*>("FldThreadCount")->setValue(50);
    form.ShowPage("TabProxyServer");
    // One line with a login, one that is no proxy and one plain address. The unreadable line is
    // left out without stopping the others, so three lines give two rows and a count of 2 in the
    // caption.
    form.AddProxyLines({"10.0.0.1:3128:user:pw", "bad line", "10.0.0.2:8080"});
    EXPECT_EQ(form.findChild<QTreeWidget*>("lsProxy")->topLevelItemCount(), 2);
    EXPECT_EQ(form.findChild<QCheckBox*>("cbUseProxy")->text(), "Use proxy (2)");
    form.findChild<QPushButton*>("btnCancel")->click();
    // The two proxies were in the grid but lived only in the dialog's own working copy.
    EXPECT_EQ(cfg_.ThreadCount(), 7);
    EXPECT_EQ(cfg_.ProxyList.Count(), 0);
}

// Follows the user agent from a preset to a text of the user's own: a preset fills both fields and
// locks them, and the last entry unlocks them with the preset's texts as a starting point.
TEST_F(SettingsFormTest, UserAgentPresetFillsAndLocksTheTexts) {
    TSettingsForm form(cfg_, Editable());
    form.show();
    auto* type = form.findChild<QComboBox*>("cbUserAgentType");
    auto* http = form.findChild<QLineEdit*>("FldUserAgent");
    auto* bot = form.findChild<QLineEdit*>("FldBotAgent");
    // Any preset would do, as long as the expected texts below are asked for with the same number.
    type->setCurrentIndex(4);
    EXPECT_EQ(http->text().toStdString(), UserAgentString(4));
    EXPECT_EQ(bot->text().toStdString(), UserAgentRobotsToken(4));
    EXPECT_FALSE(http->isEnabled());
    type->setCurrentIndex(kUserDefinedAgentEntry);
    EXPECT_TRUE(http->isEnabled());
    EXPECT_EQ(http->text().toStdString(), UserAgentString(4));  // the last texts stay
    // The keys are added behind the preset's text, so the stored agent must be that text with /x
    // at its end. This also shows that the field took input again.
    QTest::keyClicks(http, "/x");
    form.ShowPage("TabCustomHeaders");  // the header editor's first row follows the agent
    EXPECT_TRUE(form.TryAccept());
    // The configuration marks a user's own agent with -1, while the box uses an entry index for
    // it; the two numbers must not be mixed up.
    EXPECT_EQ(cfg_.UserAgentType, -1);
    EXPECT_EQ(cfg_.UserAgent(), UserAgentString(4) + "/x");
}

// Goes through three tries at OK: with a broken query, with an empty one and with a good one. Only
// the last may close the dialog and store anything.
TEST_F(SettingsFormTest, AnInvalidScrapingRuleKeepsTheDialogOpenOnItsPage) {
    // The bracket is never closed, so this is no XPath expression. The rule goes into the
    // configuration before the form is built and is therefore there from the start.
    cfg_.ScrapRulesSets.AddRulesSet("Prices").Add(TScrapRule("price", qtXPath, "//span["));
    TSettingsForm form(cfg_, Editable());
    form.show();
    // A valid edit on another page. It must wait along with the bad rule: the thread count is
    // still 7 after the refused OK and 20 after the accepted one.
    form.findChild<QSpinBox*>("FldThreadCount")->setValue(20);
    auto* ok = form.findChild<QPushButton*>("btnOk");
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(form.isVisible());
    // The form was never told to show this page, so OK itself has brought the user to the rule at
    // fault.
    EXPECT_EQ(form.ActivePage(), "TabScrap");
    // The box names the rule in its caption, as the crawl's own check does.
    ASSERT_FALSE(boxes_.shown.isEmpty());
    EXPECT_EQ(boxes_.captions.last(), "Error in the rule \"price\"");
    EXPECT_TRUE(boxes_.shown.last().startsWith(LangText("nameInvalidQuery2")))
        << boxes_.shown.last().toStdString();
    EXPECT_EQ(cfg_.ThreadCount(), 7);
    EXPECT_FALSE(form.ScraperRules()->Row(0)->ShowsValid());
    // An emptied query is named as such.
    auto* query = form.ScraperRules()->Row(0)->findChild<QLineEdit*>("FRuleStrEdit");
    // Select all and delete, as a user would empty the field; the same row and field are then used
    // for the good query.
    QTest::keyClick(query, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(query, Qt::Key_Delete);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(boxes_.shown.last(), LangText("nameQueryEmpty2"));
    EXPECT_EQ(boxes_.captions.last(), "Error in the rule \"price\"");
    // Fixing the query in the row lets OK through.
    QTest::keyClicks(query, "//span[@class='price']");
    // Asserted without a wait, so the mark of a plain XPath query has to follow the typing at once
    // and not come from a worker.
    EXPECT_TRUE(form.ScraperRules()->Row(0)->ShowsValid());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(cfg_.ScrapRulesSets[0][0].Query(), "//span[@class='price']");
    EXPECT_EQ(cfg_.ThreadCount(), 20);
}

// The first check of a newer rule starts Java: the row shows "checking…" and the check runs on
// a worker; its verdict then replaces the mark. Without Java the row says what to install.
TEST_F(SettingsFormTest, NewerRulesAreCheckedOffTheWindowThread) {
    // Ends an engine an earlier test may have left running, so that the checks below really have
    // to start one.
    StopXQueryEngine();
    // A query no check has seen yet (verdicts are remembered for the program's run).
    const std::string nonce = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    TScrapRulesSets sets;
    TScrapRuleSet& set = sets.AddRulesSet("Book");
    // matches() came with XPath 2.0, so this rule needs the newer engine although its type is
    // plain XPath.
    set.Add(TScrapRule("chapter", qtXPath, "//h2[matches(., '^Chapter " + nonce + "')]"));
    // The misspelled keyword is intended: the query must fail with a syntax error and not for a
    // lack of Java.
    set.Add(TScrapRule("broken", qtXQuery, "for $h in //h2 retrun '" + nonce + "'"));
    // Needs no newer engine, so it serves as the control: its row shows a verdict at once, both
    // with Java and without.
    set.Add(TScrapRule("plain", qtXPath, "//h1"));
    TfrmScraperRules frame;
    // Filling the frame is enough to begin the checks of its rules; nothing else in this test asks
    // for them.
    frame.SetScapRulesSets(sets);
    frame.show();
    ASSERT_EQ(frame.RowCount(), 3);
    EXPECT_EQ(frame.Row(0)->MarkText().toStdString(), "checking…");
    EXPECT_EQ(frame.Row(1)->MarkText().toStdString(), "checking…");
    EXPECT_TRUE(frame.Row(2)->ShowsValid());
    // A minute is allowed because the wait includes starting Java. Both rows are watched, since
    // their checks may end in either order.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !frame.Row(0)->Checking() && !frame.Row(1)->Checking(); }, 60000));
    // Gives events still in the queue one turn before the marks are read.
    QTest::qWait(0);
    EXPECT_TRUE(frame.Row(0)->ShowsValid()) << frame.Row(0)->MarkText().toStdString();
    EXPECT_TRUE(frame.Row(0)->MarkText().isEmpty());
    EXPECT_FALSE(frame.Row(1)->ShowsValid());
    // XPST0003 is the standard's code for a syntax error, so its presence shows that the engine
    // read the query and that the row passes on the engine's own reason.
    EXPECT_TRUE(frame.Row(1)->MarkText().contains("XPST0003")) << frame.Row(1)->MarkText().toStdString();

    // A path with no program behind it stands for a computer without Java. The first rule was
    // found valid a moment ago, yet a new frame must now show what to install and must not stay in
    // the checking state.
    SetXQueryRuntime({.Java = "/nonexistent/bin/java"});
    TfrmScraperRules noJava;
    noJava.SetScapRulesSets(sets);
    EXPECT_EQ(noJava.Row(0)->MarkText().toStdString(), "needs Java: default-jre-headless, libsaxonhe-java");
    EXPECT_FALSE(noJava.Row(0)->Checking());
    EXPECT_TRUE(noJava.Row(2)->ShowsValid());
    // The path applies beyond this test's frames, so the default is put back for the tests that
    // run queries later.
    SetXQueryRuntime({});
}

// Works on the frame alone, without the dialog around it, through its public calls. It covers
// naming sets, the link between a rule's type and its extract mode, and deleting down to nothing.
TEST_F(SettingsFormTest, RuleEditorSetsAndRows) {
    TfrmScraperRules frame;
    TScrapRulesSets sets;
    sets.AddRulesSet("Beta");
    sets.AddRulesSet("Gamma");
    frame.SetScapRulesSets(sets);
    // One answer for each NewSet call below, in this order: a new name, blanks only, and a name
    // already in use. A further prompt would find the list empty, which takeFirst does not allow.
    QStringList answers{"Alpha", "  ", "Gamma"};
    frame.PromptText = [&](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return answers.takeFirst();
    };
    frame.NewSet();
    auto* selector = frame.findChild<QComboBox*>("cbTemplate");
    EXPECT_EQ(selector->currentText(), "Alpha");
    // The new set stands ahead of Beta and Gamma, which were there before it, and it has also
    // become the active one.
    EXPECT_EQ(selector->itemText(0), "Alpha");
    EXPECT_EQ(frame.ScapRulesSets().ActiveRuleSetName(), "Alpha");
    frame.NewSet();  // blank: nothing
    frame.NewSet();  // taken
    // Two sets at the start and one accepted name make three; the blank name and the taken one
    // added nothing.
    EXPECT_EQ(frame.ScapRulesSets().Count(), 3);
    EXPECT_TRUE(boxes_.shown.last().contains("already"));

    frame.AddRule();
    ASSERT_EQ(frame.RowCount(), 1);
    TScrapRulePanel* row = frame.Row(0);
    // A rule just added has no query yet and must not pass as valid.
    EXPECT_FALSE(row->ShowsValid());
    auto* type = row->findChild<QComboBox*>("FTypeCombo");
    auto* extract = row->findChild<QComboBox*>("FExtractCombo");
    auto* attr = row->findChild<QLineEdit*>("FAttrEdit");
    // The query type's number is used as the index in the box, so the entries must stand in the
    // order of that enumeration.
    type->setCurrentIndex(qtCssPath);
    extract->setCurrentIndex(2);
    // isVisibleTo is needed since the frame is never shown here: isVisible would be false for all
    // its children.
    EXPECT_TRUE(attr->isVisibleTo(row));
    // A regular expression has a single way to extract, so the list shrinks to one entry, is
    // locked, and the attribute field goes away.
    type->setCurrentIndex(qtRegEx);
    EXPECT_FALSE(extract->isEnabled());
    EXPECT_EQ(extract->count(), 1);
    EXPECT_FALSE(attr->isVisibleTo(row));
    type->setCurrentIndex(qtCssPath);
    EXPECT_TRUE(attr->isVisibleTo(row));
    EXPECT_EQ(extract->currentIndex(), 2);  // the earlier mode is back

    // Deleting the first of three sets selects the new first one; the last leaves nothing.
    selector->setCurrentIndex(0);
    // Deletion works on the chosen set, so Alpha is chosen first; after it Beta takes its place,
    // and the two further calls remove Beta and Gamma.
    frame.SelectSet(0);
    frame.DeleteSet();
    EXPECT_EQ(selector->currentText(), "Beta");
    frame.DeleteSet();
    frame.DeleteSet();
    EXPECT_EQ(selector->count(), 0);
    EXPECT_EQ(frame.RowCount(), 0);
    // Without a set there is nothing a rule could be added to or cleared from.
    EXPECT_FALSE(frame.findChild<QPushButton*>("btnAdd")->isEnabled());
    EXPECT_FALSE(frame.findChild<QPushButton*>("btnClear")->isEnabled());
}

// A rule's query has the width of its row and shows a long query's start; the wheel over a
// rule's type box without the focus leaves the type alone and goes on to the list of rules.
TEST_F(SettingsFormTest, RuleRowsGiveTheQueryRoomAndTheWheelScrollsTheList) {
    TfrmScraperRules frame;
    TScrapRulesSets sets;
    sets.AddRulesSet("Set");
    frame.SetScapRulesSets(sets);
    for (int i = 0; i < 12; ++i) frame.AddRule();
    const QString longQuery =
        "for $a in //div[@class='catalogue']//li[@data-sku] let $p := $a/span return "
        "concat(string($a/@data-sku), ': ', normalize-space($p))";
    auto* query = frame.Row(0)->findChild<QLineEdit*>("FRuleStrEdit");
    QTest::keyClicks(query, longQuery);
    frame.resize(1000, 400);
    frame.show();
    // Widths mean nothing until the window has been laid out, so the test waits for it to be on
    // the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_GT(query->width(), frame.Row(0)->width() * 3 / 4);
    // Shown again (another set chosen and back), the query starts at its start.
    const TScrapRulesSets edited = frame.ScapRulesSets();
    // The argument is a copy, so the frame is not handed its own sets while it replaces them.
    frame.SetScapRulesSets(edited);
    // Looked up again, since the earlier pointer belongs to a row from before the sets were set
    // anew.
    query = frame.Row(0)->findChild<QLineEdit*>("FRuleStrEdit");
    EXPECT_EQ(query->text(), longQuery);
    // Typing had left the cursor at the end of the text, where a long query shows only its tail.
    // Position 0 brings its start into view.
    EXPECT_EQ(query->cursorPosition(), 0);

    // The box passes the wheel on (the application hands a passed-on wheel of the user's to the
    // box's parents, up to the list; one sent here goes no further).
    auto* type = frame.Row(1)->findChild<QComboBox*>("FTypeCombo");
    const int typeBefore = type->currentIndex();
    const QPoint at = type->rect().center();
    // An angle of -120 is one notch of an ordinary wheel towards the user, which in a box with the
    // focus means the next entry down.
    QWheelEvent wheel(at, type->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(type, &wheel);
    EXPECT_EQ(type->currentIndex(), typeBefore);
    // An event left unaccepted is what lets Qt offer it to the parents, so this flag is the real
    // condition for scrolling the list.
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_FALSE(type->hasFocus());
    // With the focus, the wheel is the box's.
    type->setFocus();
    // The window system grants the focus in its own time, so it has to be awaited before the wheel
    // is sent.
    ASSERT_TRUE(WaitFor([&] { return type->hasFocus(); }, 2000));
    // A second event is built because the first already carries the outcome of its delivery.
    QWheelEvent wheel2(at, type->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(type, &wheel2);
    // Relies on the type of a new rule having another entry below it; at the last one a notch down
    // would change nothing.
    EXPECT_NE(type->currentIndex(), typeBefore);
}

// Takes one tester through a failed load, a good load and queries of three types, in one window,
// so that whatever an earlier step left behind would show in a later one.
TEST_F(SettingsFormTest, TesterRunsTheRuleOnAFetchedPage) {
    test::FixtureServer srv;
    // The three equal items are there for the switch that drops repeated values, and the link is
    // the only match for the first rule.
    srv.page("/",
             "<ul><li class='p'>10</li><li class='p'>10</li><li class='p'>10</li><a href='/x'>x</a></ul>");
    srv.route("/gone", {.status = 404, .body = "no"});
    TProjectData model;  // the crawler's page records, as the program has them
    TfmReqTest t;
    t.show();
    TScrapRule rule("links", qtCssPath, "a", "href");
    // Sets the controls from the rule: the type button, and the attribute field, which can be
    // edited because the rule names an attribute.
    t.SetRule(rule);
    EXPECT_TRUE(t.findChild<QRadioButton*>("rbCSSPath")->isChecked());
    EXPECT_TRUE(t.findChild<QLineEdit*>("edAttribute")->isEnabled());
    EXPECT_EQ(t.findChild<QLineEdit*>("edAttribute")->text(), "href");
    EXPECT_TRUE(t.findChild<QRadioButton*>("rgOuterHTML")->isEnabled());

    auto* url = t.findChild<QLineEdit*>("edURL");
    auto* html = t.findChild<QPlainTextEdit*>("edHTML");
    url->setText(QString::fromStdString(srv.siteUrl("/gone")));
    t.LoadFromURL();
    ASSERT_TRUE(WaitFor([&] { return !t.Loading(); }));
    // The message ends in the status of the answer, and the body of the error page is not put into
    // the editor as if it were the page asked for.
    EXPECT_TRUE(boxes_.shown.last().endsWith(": 404")) << boxes_.shown.join("|").toStdString();
    EXPECT_TRUE(html->toPlainText().isEmpty());
    // Enter in the address loads the page and runs nothing yet.
    const auto boxesBefore = boxes_.shown.size();
    url->setText(QString::fromStdString(srv.siteUrl("/")));
    url->setFocus();
    // Return must not reach a default button of the dialog. A query started that way could open a
    // box, so the number of boxes is compared too.
    QTest::keyClick(url, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !t.Loading(); }));
    EXPECT_TRUE(html->toPlainText().contains("class='p'"));
    EXPECT_EQ(boxes_.shown.size(), boxesBefore) << boxes_.shown.join("|").toStdString();

    ASSERT_TRUE(RunQuery(t));
    // The rule asks for the href of the link, so the result is the address and not the link's text
    // x.
    EXPECT_EQ(t.findChild<QPlainTextEdit*>("edResult")->toPlainText(), "/x");
    // With a regular expression the choices for HTML elements no longer apply: the text mode is
    // disabled and the choice moves to rgAnyPart.
    t.findChild<QRadioButton*>("rbRegEx")->setChecked(true);
    EXPECT_FALSE(t.findChild<QRadioButton*>("rgText")->isEnabled());
    EXPECT_TRUE(t.findChild<QRadioButton*>("rgAnyPart")->isChecked());
    // The look-behind and look-ahead demand a bracket on each side without taking it in, so each
    // match is the bare number. The page has 10 three times, and with repeated values dropped one
    // line is left.
    t.findChild<QPlainTextEdit*>("edQuery")->setPlainText("(?<=>)\\d+(?=<)");
    ASSERT_TRUE(RunQuery(t));
    EXPECT_EQ(t.findChild<QPlainTextEdit*>("edResult")->toPlainText(), "10");
    // The same query on the same page now gives all three lines, so the earlier single line came
    // from the switch and not from the match.
    t.findChild<QCheckBox*>("cbChkUnique")->setChecked(false);
    ASSERT_TRUE(RunQuery(t));
    EXPECT_EQ(t.findChild<QPlainTextEdit*>("edResult")->toPlainText(), "10\n10\n10");
    EXPECT_EQ(t.Rule().Query(), "a");  // the copy handed in is unchanged

    // A broken query says why and leaves no earlier result behind.
    t.findChild<QRadioButton*>("rbXPath")->setChecked(true);
    // The type was switched first, so the text is read as XPath, where the open bracket makes it
    // invalid.
    t.findChild<QPlainTextEdit*>("edQuery")->setPlainText("//li[");
    ASSERT_TRUE(RunQuery(t));
    EXPECT_TRUE(t.findChild<QPlainTextEdit*>("edResult")->toPlainText().isEmpty());
    ASSERT_FALSE(boxes_.shown.isEmpty());
    EXPECT_TRUE(boxes_.shown.last().startsWith(LangText("nameInvalidRule") + ":\n"))
        << boxes_.shown.last().toStdString();
    // The heading, the colon and the line break make up the heading's length plus 2. Being longer
    // than that plus 3 means at least two characters of reason follow.
    EXPECT_GT(boxes_.shown.last().size(), LangText("nameInvalidRule").size() + 3);
}

// Runs a harmless query first and then one that would practically never end, and looks at the
// window before, during and after the second.
TEST_F(SettingsFormTest, TesterRunsARunawayQueryWithoutHoldingTheWindow) {
    TfmReqTest t;
    t.show();
    t.findChild<QPlainTextEdit*>("edHTML")->setPlainText("<h1>a</h1><h1>b</h1>");
    t.SetRule(TScrapRule("h", qtXQuery, "//h1 ! string()", ""));
    // This run starts the engine and also leaves a result with a count of 2, which the second run
    // has to clear away.
    ASSERT_TRUE(RunQuery(t));
    auto* result = t.findChild<QPlainTextEdit*>("edResult");
    auto* title = t.findChild<QGroupBox*>("grpResult");
    EXPECT_EQ(result->toPlainText(), "a\nb");
    EXPECT_TRUE(title->title().contains("(2)"));

    // A short limit once the engine is up (its start is no part of a query's time).
    struct TLimitBack {
        // Remembers the limit when it is created and puts it back when the test is left, also when
        // a failed ASSERT returns early.
        std::chrono::milliseconds was = XQueryTimeLimit();
        ~TLimitBack() { SetXQueryTimeLimit(was); }
    } limitBack;
    SetXQueryTimeLimit(std::chrono::milliseconds(300));
    // 100000 times 100000 makes ten thousand million pairs, far beyond what 300 ms allow, so the
    // time limit is what ends this run.
    t.SetRule(
        TScrapRule("h", qtXQuery, "count(for $a in 1 to 100000, $b in 1 to 100000 return $a * $b)", ""));
    // Called directly and not through RunQuery, because the state in the middle of the run is what
    // the next lines look at.
    t.DoQuery();
    EXPECT_TRUE(t.Querying());  // the window answers while it runs
    // The a and b of the first run are gone as soon as the new one starts, so they cannot be taken
    // for its result.
    EXPECT_TRUE(result->toPlainText().isEmpty());
    EXPECT_FALSE(t.findChild<QPushButton*>("btDoQuery")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !t.Querying(); }));
    EXPECT_TRUE(t.findChild<QPushButton*>("btDoQuery")->isEnabled());
    // The field is filled again after the limit has struck; the user is not left with an empty
    // result and no word about it.
    EXPECT_FALSE(result->toPlainText().isEmpty());
    EXPECT_FALSE(title->title().contains("(2)")) << title->title().toStdString();  // no count left behind
}

// A cut result shows the values kept, counted, and the reason beside them, not among them; the
// next run within the bound takes the reason away.
TEST_F(SettingsFormTest, TesterShowsACutResultsReasonBesideItsValues) {
    TfmReqTest t;
    t.show();
    std::string page;
    // The page holds v0 to v1499, which is 500 values more than the tester keeps.
    for (int i = 0; i < 1500; ++i) page += "<li>v" + std::to_string(i) + "</li>";
    t.findChild<QPlainTextEdit*>("edHTML")->setPlainText(QString::fromStdString(page));
    t.SetRule(TScrapRule("r", qtRegEx, "v\\d+"));
    ASSERT_TRUE(RunQuery(t));
    auto* result = t.findChild<QPlainTextEdit*>("edResult");
    auto* cut = t.findChild<QLabel*>("lbResultCut");
    ASSERT_TRUE(cut);
    // One value stands on each line, so the lines can be counted: 1000 remain, and the reason is
    // not one of them.
    EXPECT_EQ(result->toPlainText().split('\n').size(), 1000);
    EXPECT_FALSE(result->toPlainText().contains(cut->text()));
    EXPECT_TRUE(t.findChild<QGroupBox*>("grpResult")->title().contains("(1,000)"));
    EXPECT_TRUE(cut->isVisible());
    EXPECT_EQ(cut->text().toStdString(), ScrapRuleCutReason());

    // Asks for a v, a 1 and three more digits, so only v1000 to v1499 match. These 500 are below
    // the bound, and nothing is cut this time.
    t.findChild<QPlainTextEdit*>("edQuery")->setPlainText("v1\\d\\d\\d");
    ASSERT_TRUE(RunQuery(t));
    EXPECT_EQ(result->toPlainText().split('\n').size(), 500);
    EXPECT_FALSE(cut->isVisible());
}

// With the reason of a cut result shown, the rule's rows keep their height on a 1366x768 screen:
// the dialog as it opens there and made as large as the screen lets it; in English and in
// Russian, whose texts are longer.
TEST_F(SettingsFormTest, TesterKeepsTheRuleRowsReadableBesideACutResultsReason) {
    std::string page;
    for (int i = 0; i < 1500; ++i) page += "<li>v" + std::to_string(i) + "</li>";
    // Each pair of language and size gets a tester of its own, so no layout carries over from the
    // one before; this makes four windows.
    for (const char* language : {"en", "ru"}) {
        SetLanguage(language);  // the fixture has read the language files
        for (const QSize size : {QSize(1100, 700), QSize(1366, 705)}) {
            TfmReqTest t;
            t.resize(size);
            t.show();
            t.findChild<QPlainTextEdit*>("edHTML")->setPlainText(QString::fromStdString(page));
            t.SetRule(TScrapRule("r", qtRegEx, "v\\d+"));
            // The reason must be on the screen before anything is measured, since it is what takes
            // room from the rows.
            ASSERT_TRUE(RunQuery(t));
            auto* cut = t.findChild<QLabel*>("lbResultCut");
            ASSERT_TRUE(cut && cut->isVisible());
            // The count is grouped as the language writes it.
            EXPECT_TRUE(t.findChild<QGroupBox*>("grpResult")
                            ->title()
                            .contains(std::string(language) == "en" ? "(1,000)" : "(1 000)"))
                << language;
            QCoreApplication::processEvents();  // the layouts take the reason in
            // Gathers both group boxes with everything inside them, then the tick and the button
            // that stand outside the boxes.
            std::vector<QWidget*> rows;
            for (const char* name : {"grQueryType", "grpExtract"}) {
                auto* box = t.findChild<QGroupBox*>(name);
                ASSERT_TRUE(box);
                rows.push_back(box);
                for (QWidget* w : box->findChildren<QWidget*>()) rows.push_back(w);
            }
            rows.push_back(t.findChild<QCheckBox*>("cbChkUnique"));
            rows.push_back(t.findChild<QPushButton*>("btDoQuery"));
            for (QWidget* w : rows) {
                // A group box may be pressed down to the least height its content needs, while
                // every control inside has to get its full preferred height.
                const int wanted =
                    w->inherits("QGroupBox") ? w->minimumSizeHint().height() : w->sizeHint().height();
                EXPECT_GE(w->height(), wanted)
                    << language << " " << size.width() << "x" << size.height() << ": "
                    << w->objectName().toStdString() << " " << w->metaObject()->className();
            }
            // The reason is read whole, on its own lines.
            EXPECT_GE(cut->height(), cut->heightForWidth(cut->width()));
            test::SaveScreenshot(t, QString("rule_tester_cut_%1_%2").arg(language).arg(size.width()));
        }
    }
    // The loop ends in Russian and the language is set for the whole program, so English is put
    // back.
    SetLanguage("en");
}

// The window goes while the server is still busy with its page. The answer that then comes must
// neither touch the window nor open a box.
TEST_F(SettingsFormTest, TesterClosedDuringAFetchDropsTheResult) {
    test::FixtureServer srv;
    // The pause leaves time to close the window. The 404 is chosen because a load that fails this
    // way normally opens a message box, which would give a late result away.
    srv.handler("/slow", [](const test::FixtureRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return test::FixtureResponse{.status = 404, .body = "late"};
    });
    const int boxes = static_cast<int>(boxes_.shown.size());
    {
        // The inner block is the window's lifetime: its end destroys the tester in the middle of
        // the fetch.
        TfmReqTest t;
        t.show();
        t.findChild<QLineEdit*>("edURL")->setText(QString::fromStdString(srv.siteUrl("/slow")));
        t.LoadFromURL();
        EXPECT_TRUE(t.Loading());
        // Closing before the request has reached the server would test a fetch that never began.
        ASSERT_TRUE(WaitFor([&] { return srv.hits("/slow") >= 1; }));
    }  // closed while fetching: the fetch has ended with the window, its result dropped
    // A late result would come through the event queue, so the queue gets a turn before the boxes
    // are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<int>(boxes_.shown.size()), boxes);  // no late error box
}

// Has two halves on one form: a check that runs to its end with one good and one dead proxy, then
// a second check that is cut off by closing the dialog.
TEST_F(SettingsFormTest, ProxyCheckMarksTheProxiesAndACloseAbandonsIt) {
    test::FixtureServer probe;
    probe.page("/", "<title>probe word</title>");
    // Passes requests on to the probe server, so going through this proxy leads to the expected
    // page.
    test::ForwardProxyStub good(probe.port());
    TSettingsForm form(cfg_, Editable());
    // The address and the word the check looks for are replaced, which keeps the check on this
    // computer.
    form.ProxyProbeURL = probe.siteUrl("/");
    form.ProxyProbeWord = "probe word";
    form.show();
    form.ShowPage("TabProxyServer");
    // The second entry points at port 1 of this computer, where no proxy is expected to answer, so
    // it serves as the dead one.
    form.AddProxyLines({QString("127.0.0.1:%1").arg(good.port()), "127.0.0.1:1"});
    auto* grid = form.findChild<QTreeWidget*>("lsProxy");
    // The check covers the selected rows, and the button's caption counts them.
    grid->selectAll();
    EXPECT_EQ(form.findChild<QPushButton*>("btnCheckProxy")->text(), LangText("nameCheckProxy") + " (2)");
    form.CheckProxies();
    EXPECT_TRUE(form.IsProxyChecking());
    // OK is locked while results may still change the list it would store.
    EXPECT_FALSE(form.findChild<QPushButton*>("btnOk")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !form.IsProxyChecking(); }));
    // This is the dialog's working list, not the one in cfg_. The reference is used again after
    // the dialog has been closed, which works because the form itself lives until the end of the
    // test.
    const auto& list = form.Session().Config().ProxyList;
    EXPECT_EQ(list[0].CheckState(), pcsOk);
    EXPECT_EQ(list[1].CheckState(), pcsFailed);
    auto* offline = form.findChild<QPushButton*>("btnRemoveOffline");
    EXPECT_EQ(offline->text(), "Remove offline (1)");
    test::SaveScreenshot(form, "settings_proxy_checked");
    // Removes the one failed proxy. With none left the caption loses its number and the button is
    // disabled.
    offline->click();
    EXPECT_EQ(grid->topLevelItemCount(), 1);
    EXPECT_EQ(offline->text(), "Remove offline");
    EXPECT_FALSE(offline->isEnabled());

    // A close during a check closes at once; the abandoned check's result never lands.
    // Had it landed, this answer would mark the proxy failed.
    test::HeldAnswer answer;
    // From now on the page comes only on release and lacks the word looked for, so it would turn
    // the good proxy into a failed one.
    probe.handler("/", answer.Handler({.body = "<title>gone</title>"}));
    grid->selectAll();
    form.CheckProxies();
    // The first check accounts for one hit, so the second hit is the new check, now waiting for
    // its answer.
    ASSERT_TRUE(WaitFor([&] { return probe.hits("/") >= 2; }));  // the slow probe is under way
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.IsProxyChecking());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // Let go only after the checks above, which proves that closing did not wait for the answer.
    answer.Release();
    // The abandoned check ends once the slow probe has answered; what it posted has had its turn.
    ASSERT_TRUE(WaitFor([] { return TDetachedStep::AbandonedCount() == 0u; }));
    // Anything the worker posted before it ended is delivered here, so the state read next is
    // final.
    QCoreApplication::processEvents();
    EXPECT_EQ(list[0].CheckState(), pcsOk) << "the earlier result stays, nothing new lands";
}

// Unlike a mere close, the form's memory is gone here while its worker still waits for an answer.
// The worker therefore must not depend on the form in any way.
TEST_F(SettingsFormTest, AFormDestroyedDuringAProxyCheckLeavesItsWorkerBehind) {
    test::FixtureServer probe;
    // The probe answers only once the form has gone, however long its teardown takes.
    test::HeldAnswer answer;
    probe.handler("/", answer.Handler({.body = "<title>probe word</title>"}));
    test::ForwardProxyStub slow(probe.port());
    // A running total for the whole program, to which other tests may have added, so only the
    // difference counts.
    const std::size_t abandoned = TDetachedStep::AbandonedEver();
    {
        TSettingsForm form(cfg_, Editable());
        form.ProxyProbeURL = probe.siteUrl("/");
        form.ProxyProbeWord = "probe word";
        form.show();
        form.ShowPage("TabProxyServer");
        form.AddProxyLines({QString("127.0.0.1:%1").arg(slow.port())});
        form.findChild<QTreeWidget*>("lsProxy")->selectAll();
        form.CheckProxies();
        // The worker has to be in the middle of its request when the block ends and the form is
        // destroyed.
        ASSERT_TRUE(WaitFor([&] { return probe.hits("/") >= 1; }));
    }
    // Handed over, not waited for (asked to stop, it may have ended already).
    EXPECT_EQ(TDetachedStep::AbandonedEver(), abandoned + 1) << "nothing waited for the probe";
    // The answer is let go only after the destructor has returned, so the form cannot have ended
    // by waiting for it.
    answer.Release();
    // The worker has only its own copy of the list; it ends on its own after the form.
    EXPECT_TRUE(WaitFor([] { return TDetachedStep::AbandonedCount() == 0u; }));
}

// The logo file changes only at OK: a pick or a Remove followed by Cancel leaves the old one.
TEST_F(SettingsFormTest, LogoIsWrittenAtOkAndCancelKeepsTheOldOne) {
    const auto logo = TConfig::CustomLogoPath();
    // A file that does not exist gives a null image of width 0, so an expected 40 also shows that
    // the file is there.
    auto logoWidth = [&] { return QImage(QString::fromStdString(logo.string()), "PNG").width(); };
    // Makes a picture for the pick to return. Its width tells the picks apart: 40 is the one that
    // gets saved, 60 the one that must not.
    auto picture = [&](int width) {
        QImage img(width, 20, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QString jpg =
            QString::fromStdString(home_.file("logo" + std::to_string(width) + ".jpg").string());
        EXPECT_TRUE(img.save(jpg, "JPG"));
        return jpg;
    };
    {
        TSettingsForm form(cfg_, Editable());
        form.show();
        // Takes the place of the file dialog, which would otherwise wait for a user.
        form.PickFile = [&](const QString&, const QString&, const QString&) { return picture(40); };
        auto* remove = form.findChild<QPushButton*>("btnRemoveLogo");
        EXPECT_FALSE(remove->isEnabled());
        form.findChild<QPushButton*>("btnOpen")->click();
        EXPECT_TRUE(remove->isEnabled());
        EXPECT_FALSE(std::filesystem::exists(logo));  // not before OK
        static_cast<QDialog&>(form).reject();         // Cancel
    }
    EXPECT_FALSE(std::filesystem::exists(logo));
    {
        // A click on the picture browses as the button does.
        TSettingsForm form(cfg_, Editable());
        form.show();
        // The picture has to be on the screen for a mouse click to reach it; the button in the
        // other blocks is triggered by click() and needs no visible page.
        ClickPage(form, "TabWhiteLabel");
        form.PickFile = [&](const QString&, const QString&, const QString&) { return picture(40); };
        auto* img = form.findChild<QLabel*>("imgLogo");
        EXPECT_EQ(img->cursor().shape(), Qt::PointingHandCursor);
        const QImage before = img->pixmap().toImage();
        QTest::mouseClick(img, Qt::LeftButton);
        // The preview changes with the pick, before OK; only the file waits.
        EXPECT_NE(img->pixmap().toImage(), before);
        EXPECT_TRUE(form.findChild<QPushButton*>("btnRemoveLogo")->isEnabled());
        ASSERT_TRUE(form.TryAccept());
    }
    // The form is gone by now, so this reads what the accepted OK left on the disk.
    EXPECT_EQ(logoWidth(), 40);
    {
        // A saved logo: a new pick, then Remove, then Cancel: the saved one stays.
        TSettingsForm form(cfg_, Editable());
        form.show();
        auto* remove = form.findChild<QPushButton*>("btnRemoveLogo");
        EXPECT_TRUE(remove->isEnabled());
        form.PickFile = [&](const QString&, const QString&, const QString&) { return picture(60); };
        form.findChild<QPushButton*>("btnOpen")->click();
        remove->click();
        EXPECT_FALSE(remove->isEnabled());
        // Neither the pick of width 60 nor the removal may reach the file, so the width is still
        // 40 afterwards.
        static_cast<QDialog&>(form).reject();  // Cancel
    }
    EXPECT_EQ(logoWidth(), 40);
    {
        TSettingsForm form(cfg_, Editable());
        form.show();
        form.findChild<QPushButton*>("btnRemoveLogo")->click();
        // The same removal as before, this time accepted: only now does the file disappear.
        ASSERT_TRUE(form.TryAccept());
    }
    EXPECT_FALSE(std::filesystem::exists(logo));
}

// Checks the database file picked by the user, then the providers: their hidden addresses, their
// help links, and an address that has to survive a change of provider.
TEST_F(SettingsFormTest, DatabaseFileAndProviderAddress) {
    TSettingsForm form(cfg_, Editable());
    form.show();
    // Holds a single answer, so the file may be asked for only once.
    QStringList picks{QString::fromStdString(home_.file("other.db3").string())};
    form.PickFile = [&](const QString&, const QString&, const QString&) { return picks.takeFirst(); };

    form.findChild<QPushButton*>("sbDBBrowse")->click();
    EXPECT_EQ(form.NewDBFilePath(), home_.file("other.db3").string());
    EXPECT_EQ(form.findChild<QLabel*>("lblDBPathValue")->text().toStdString(), form.NewDBFilePath());

    // An edited provider address survives switching away and back; the address is not shown.
    auto* provider = form.findChild<QComboBox*>("cbXMLServSelector");
    auto* link = form.findChild<QLineEdit*>("FldXMLLink");
    // The steps below switch between entries 0 and 1 and need both.
    ASSERT_GE(provider->count(), 2);
    EXPECT_NE(link->echoMode(), QLineEdit::Normal);
    // The web service's key is kept from view the same way.
    auto* key = form.findChild<QLineEdit*>("edServiceKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->echoMode(), link->echoMode());
    // Each provider's link says where its addresses come from and opens that site.
    struct Opened : TURLOpener {
        // Keeps the opened addresses in order, so the last one belongs to the latest click.
        std::vector<std::string> urls;
        bool OpenURL(const std::string& url) override {
            urls.push_back(url);
            return true;
        }
        bool OpenFile(const std::string&) override { return false; }
    };
    // Shared, so that the test can still read the list after handing the opener over.
    auto opened = std::make_shared<Opened>();
    SetURLOpener(opened);
    auto* help = form.findChild<QLabel*>("lblIndexLink");
    ASSERT_NE(help, nullptr);
    ClickPage(form, "TabYandexXML");
    for (int i = 0; i < provider->count(); ++i) {
        // The link follows the chosen provider, so every entry is chosen and clicked in turn and
        // its site compared.
        provider->setCurrentIndex(i);
        EXPECT_FALSE(help->isHidden()) << i;
        const std::string want =
            provider->currentText().contains("XMLRiver") ? "https://xmlriver.com/" : "https://xmlstock.com/";
        QTest::mouseClick(help, Qt::LeftButton);
        ASSERT_FALSE(opened->urls.empty());
        EXPECT_EQ(opened->urls.back(), want) << provider->currentText().toStdString();
    }
    // Without a browser the link says where its page is.
    struct NoBrowser : TURLOpener {
        bool OpenURL(const std::string&) override { return false; }
        bool OpenFile(const std::string&) override { return false; }
    };
    // This opener refuses everything, as on a desktop without a browser.
    SetURLOpener(std::make_shared<NoBrowser>());
    // Emptied so that the single box expected next can only come from this click. The captions are
    // not cleared, so from here the two lists no longer match by index.
    boxes_.shown.clear();
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_EQ(boxes_.shown.size(), 1);
    EXPECT_TRUE(boxes_.shown[0].contains(help->toolTip())) << boxes_.shown[0].toStdString();
    // Ends the use of the test's opener, which is set for the whole program and not for this form.
    SetURLOpener(nullptr);
    // Entry 1 gets an address, entry 0 is shown and entry 1 again. The typed text has to be kept
    // per provider, or it would be lost or appear under the wrong one.
    provider->setCurrentIndex(1);
    QTest::keyClicks(link, "https://xml.example/?key=secret");
    provider->setCurrentIndex(0);
    provider->setCurrentIndex(1);
    EXPECT_EQ(link->text(), "https://xml.example/?key=secret");
    ASSERT_TRUE(form.TryAccept());
    EXPECT_EQ(cfg_.IndexSettings.CurrentXMLLink(), "https://xml.example/?key=secret");
}

// An empty address is allowed and clears the old one, while a text that is no address is refused
// and changes nothing.
TEST_F(SettingsFormTest, ProviderAddressClearsAndIsCheckedAtOk) {
    cfg_.IndexSettings.Items()[1].XMLLink = "https://xml.example/?key=old";
    // Makes the entry with the old address the current one, so the form opens on it, at index 1.
    ASSERT_TRUE(cfg_.IndexSettings.TrySetCurrentChecker(cfg_.IndexSettings.Items()[1].GetAlias()));
    {
        TSettingsForm form(cfg_, Editable());
        form.show();
        auto* link = form.findChild<QLineEdit*>("FldXMLLink");
        auto* provider = form.findChild<QComboBox*>("cbXMLServSelector");
        ASSERT_EQ(provider->currentIndex(), 1);
        link->setFocus();
        link->selectAll();
        // Delete as the desktop sends it, with its control character as text: the first key
        // press on a hidden address clears the field.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7f)));
        QApplication::sendEvent(link, &press);
        EXPECT_TRUE(link->text().isEmpty());
        // The form is accepted with an empty field, and the old address has to be gone from the
        // configuration.
        ASSERT_TRUE(form.TryAccept());
    }
    EXPECT_TRUE(cfg_.IndexSettings.CurrentXMLLink().empty());

    // Something that is no address is refused at OK with the provider shown.
    TSettingsForm form(cfg_, Editable());
    form.show();
    auto* link = form.findChild<QLineEdit*>("FldXMLLink");
    auto* provider = form.findChild<QComboBox*>("cbXMLServSelector");
    link->setFocus();
    QTest::keyClicks(link, "not a url at all");
    // Switching away hides the bad text. OK has to check the provider that is not shown as well,
    // and go back to it to show the user what is meant.
    provider->setCurrentIndex(0);
    EXPECT_FALSE(form.TryAccept());
    EXPECT_EQ(provider->currentIndex(), 1);
    // The first form opened no box, so this one is the refusal.
    ASSERT_EQ(boxes_.shown.size(), 1);
    EXPECT_TRUE(boxes_.shown[0].contains("http")) << boxes_.shown[0].toStdString();
    EXPECT_TRUE(cfg_.IndexSettings.CurrentXMLLink().empty());
}

// Uses the token frame on a database of its own: what it lists, what it keeps hidden, and that
// renaming and deleting reach the database.
TEST_F(SettingsFormTest, TokenListShowsNamesOnlyAndManagesThem) {
    TBase base;
    OpenOrCreateDatabase(home_.file("t.db3"), base);
    ASSERT_FALSE(AddQmaToken(qmaYNDWebmaster, "tok-secret-1", "", base).empty());
    ASSERT_FALSE(AddQmaToken(qmaYNDWebmaster, "tok-secret-2", "note", base).empty());
    // Belongs to another service and must not turn up in the list, which is why two entries are
    // expected out of three tokens.
    AddQmaToken(qmaYNDMetrika, "other", "", base);
    TAnalyticsServices services;
    TfrmTokenList frame(qmaYNDWebmaster, services, &base);
    frame.show();
    auto* list = frame.findChild<QListWidget*>("lstTokens");
    ASSERT_EQ(list->count(), 2);
    // Both stored tokens contain this word, so an entry that showed its token would be caught.
    for (int i = 0; i < list->count(); ++i) EXPECT_FALSE(list->item(i)->text().contains("secret"));
    EXPECT_FALSE(frame.findChild<QPushButton*>("btnAdd")->isEnabled());  // no client yet
    QTest::keyClicks(frame.findChild<QLineEdit*>("edClientID"), "my-client");
    // The frame writes into the caller's services while the user types, so that object must live
    // as long as the frame.
    EXPECT_EQ(services.Clients[qmaYNDWebmaster].ClientID, "my-client");
    EXPECT_TRUE(frame.findChild<QPushButton*>("btnAdd")->isEnabled());

    frame.ConnectToken();  // nothing selected
    EXPECT_TRUE(boxes_.shown.last().contains("select"));
    // The second row is the second token added, as the value read under its new name confirms.
    list->setCurrentRow(1);
    frame.PromptText = [](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return QString("Main site");
    };
    frame.RenameToken();
    // Only the part behind the service's prefix is the user's to choose; the prefix is put in
    // front of the typed name.
    EXPECT_EQ(frame.TokenName(), "YWM_Token_Main site");
    EXPECT_EQ(GetQmaTokenByName("YWM_Token_Main site", base), "tok-secret-2");
    frame.DeleteToken();
    EXPECT_EQ(list->count(), 1);
    EXPECT_TRUE(GetQmaTokenByName("YWM_Token_Main site", base).empty());
}

// Runs the whole way from the sign-in to a connected service, with the fixture server as the
// service and a thread as the browser.
TEST_F(SettingsFormTest, TokenAddedThroughTheBrowserAndConnected) {
    // The connection state outlives a single test, so it is cleared both before and after.
    ResetQmaState();
    test::FixtureServer srv;
    test::ServeSignInPage(srv);
    srv.route("/token", {200, "application/json", R"({"access_token":"acc-1","expires_in":3600})"});
    srv.route("/management/v1/counters",
              {200, "application/json", R"({"counters":[{"status":"Active","site":"site.test","id":5}]})"});
    TBase base;
    OpenOrCreateDatabase(home_.file("t.db3"), base);
    TAnalyticsServices services;
    services.YandexOAuthURL = srv.url("");
    services.MetrikaAPIURL = srv.url("");
    // Port 0 lets the system choose a free port, so the listener cannot collide with another
    // program.
    services.CallbackPort = 0;
    services.Clients[qmaYNDMetrika].ClientID = "client-1";
    TfrmTokenList frame(qmaYNDMetrika, services, &base);
    std::vector<std::string> logged;
    frame.OnLog = [&](bool, const std::string& line) { logged.push_back(line); };
    // Declared out here because the thread is started inside the callback but joined by the test
    // once the frame is done.
    std::thread browser;
    frame.OpenBrowser = [&](const std::string& url) {
        // The browser signs in at the service and is sent back to the listener.
        browser = std::thread([url] {
            // The first request stands for signing in; the address it is sent back to is then
            // fetched by a second client, which completes the sign-in at the frame's listener.
            TCURLHTTP http(nullptr, cookNone);
            http.HTTPGet(url);
            const std::string back = http.ReceivedHeader("Location");
            TCURLHTTP again(nullptr, cookNone);
            again.HTTPGet(back);
        });
    };
    bool added = false;
    QObject::connect(&frame, &TfrmTokenList::addFinished, [&](bool ok) { added = ok; });
    frame.AddToken();
    // AddToken has returned while the sign-in goes on, so the window is not held up by it.
    EXPECT_TRUE(frame.Busy());
    ASSERT_TRUE(WaitFor([&] { return !frame.Busy(); }));
    // A thread that was never joined would end the program when its object is destroyed.
    browser.join();
    EXPECT_TRUE(added);
    ASSERT_EQ(frame.TokenCount(), 1);
    // A match at position 0 means the name starts with this text; what follows it is left open.
    EXPECT_EQ(frame.TokenName().rfind("YM_Token_1", 0), 0u);
    bool connected = false;
    QObject::connect(&frame, &TfrmTokenList::connectFinished, [&](bool ok) { connected = ok; });
    frame.ConnectToken();
    ASSERT_TRUE(WaitFor([&] { return !frame.Busy(); }));
    EXPECT_TRUE(connected);
    EXPECT_EQ(IsQmaConnected(qmaYNDMetrika), 1);
    // The access token must not appear in any line of the log, from adding to connecting.
    for (const auto& line : logged) EXPECT_EQ(line.find("acc-1"), std::string::npos) << line;
    ResetQmaState();
}

// Enter is OK wherever it does not start a new line (the rule lists and the robots text take
// it there); Esc is Cancel. The scan time takes two typed digits.
TEST_F(SettingsFormTest, EnterAndEscFollowTheFieldWithTheFocus) {
    // One row of the table: where to type, what to type, the key that follows, and what the dialog
    // and the configuration should be afterwards.
    struct Case {
        const char* page;
        const char* field;
        const char* typed;
        int key;
        int result;  // -1: the dialog stays open and the field has a new line
        // Gets the configuration after the dialog has closed, so it sees stored values and not
        // what the field shows.
        std::function<void(const TConfig&)> stored;
    };
    const Case cases[] = {
        {"TabMain", "FldMaxScanTime", "12345", Qt::Key_Return, QDialog::Accepted,
         [](const TConfig& c) { EXPECT_EQ(c.MaxScanTime(), 12); }},
        {"TabMain", "FldThreadCount", "20", Qt::Key_Enter, QDialog::Accepted,
         [](const TConfig& c) { EXPECT_EQ(c.ThreadCount(), 20); }},
        {"TabWhiteLabel", "edWLName", "Acme", Qt::Key_Return, QDialog::Accepted,
         [](const TConfig& c) { EXPECT_EQ(c.WLName, "Acme"); }},
        {"TabSEO", "FldTitleLenMin", "60", Qt::Key_Escape, QDialog::Rejected,
         [](const TConfig& c) { EXPECT_EQ(c.TitleMinLen(), 75); }},
        {"TabExclude", "FldExclude", "/a/", Qt::Key_Return, -1,
         [](const TConfig& c) { EXPECT_EQ(c.Exclude.Items(), std::vector<std::string>{"/private/"}); }},
        {"TabInclude", "FldInclude", "/b/", Qt::Key_Return, -1,
         [](const TConfig& c) { EXPECT_TRUE(c.Include.Items().empty()); }},
        {"TabCustomRobots", "FldCustomRobots", "Disallow: /x", Qt::Key_Return, -1,
         [](const TConfig& c) { EXPECT_TRUE(c.CustomRobots.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Every case edits a copy, so a value accepted in one does not become the starting value
        // of the next.
        TConfig cfg(cfg_);
        TSettingsForm form(cfg, Editable());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ClickPage(form, c.page);
        // The robots text can be edited only once its tick is set, and the check below demands an
        // enabled field.
        if (std::string(c.page) == "TabCustomRobots") {
            auto* use = form.findChild<QCheckBox*>("cbUseCustomRobots");
            // Near the left edge the click meets the box itself; the middle of a wide widget may
            // be empty space that does not respond.
            QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));
        }
        auto* field = form.findChild<QWidget*>(c.field);
        ASSERT_TRUE(field && field->isVisible() && field->isEnabled());
        // Kept to the left, away from the arrows at the right end of a number field.
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, field->height() / 2));
        // A compound field such as a spin box may hand the focus to an inner editor, so the keys
        // go to whichever widget has it.
        QWidget* typing = QApplication::focusWidget();
        ASSERT_TRUE(typing && (typing == field || field->isAncestorOf(typing)));
        // In a text of several lines the new entry goes behind what is there; in the other fields
        // it replaces the old value, which otherwise would stay in front of the typed digits.
        if (c.result == -1)
            QTest::keyClick(typing, Qt::Key_End, Qt::ControlModifier);
        else
            QTest::keyClick(typing, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(typing, c.typed);
        QTest::keyClick(typing, static_cast<Qt::Key>(c.key));
        if (c.result == -1) {
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(
                qobject_cast<QPlainTextEdit*>(field)->toPlainText().endsWith(QString(c.typed) + "\n"));
            // Closes the dialog that Return left open. Its new lines are dropped, so the exclude
            // list is still the one from SetUp.
            QTest::keyClick(typing, Qt::Key_Escape);
            EXPECT_EQ(form.result(), QDialog::Rejected);
        } else {
            EXPECT_EQ(form.result(), c.result);
        }
        EXPECT_FALSE(form.isVisible());
        c.stored(cfg);
    }
}

// The rule editor's buttons by their clicks: the set renamed through its prompt, one rule
// deleted when the question is answered Yes (No keeps it), the rest cleared the same way; OK
// keeps what is left.
TEST_F(SettingsFormTest, RuleEditorRenameDeleteAndClearByTheirButtons) {
    // The set and its rules go in before the form is built, and the reference is not used after
    // that.
    auto& set = cfg_.ScrapRulesSets.AddRulesSet("Prices");
    for (const char* n : {"a", "b", "c"}) set.Add(TScrapRule(n, qtXPath, std::string("//") + n));
    TSettingsForm form(cfg_, Editable());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ClickPage(form, "TabScrap");
    TfrmScraperRules* rules = form.ScraperRules();
    auto* scrap = form.findChild<QCheckBox*>("cbScrap");
    // Reads the rows as they stand at the moment of the call, so it can be used after each step.
    auto names = [&] {
        std::vector<std::string> n;
        for (int i = 0; i < rules->RowCount(); ++i) n.push_back(rules->Row(i)->Rule()->Name());
        return n;
    };
    {
        // The helper is set up before the click, because the click does not return until the
        // prompt it opens has been closed.
        auto answer = test::WhenModal<QInputDialog>([](QInputDialog* d) {
            auto* edit = d->findChild<QLineEdit*>();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, "Costs");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(rules->findChild<QPushButton*>("btnRename"), Qt::LeftButton);
    }
    EXPECT_EQ(rules->findChild<QComboBox*>("cbTemplate")->currentText(), "Costs");

    // One click on a button that asks first, with the answer it gets and the rules that should be
    // left.
    struct Step {
        const char* what;
        // A function and not a pointer, because the rows change between the steps and the button
        // has to be found at the time of the click.
        std::function<QAbstractButton*()> button;
        bool yes;
        std::vector<std::string> left;
    };
    auto deleteB = [&]() -> QAbstractButton* {
        return rules->Row(1)->findChild<QAbstractButton*>("FDelButton");
    };
    auto clear = [&]() -> QAbstractButton* { return rules->findChild<QPushButton*>("btnClear"); };
    // The steps build on each other: a, b and c survive the first, the second takes b, the third
    // changes nothing and the last takes a and c.
    const Step steps[] = {
        {"delete, No", deleteB, false, {"a", "b", "c"}},
        {"delete, Yes", deleteB, true, {"a", "c"}},
        {"clear, No", clear, false, {"a", "c"}},
        {"clear, Yes", clear, true, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        boxes_.answer = s.yes;
        const auto asked = boxes_.shown.size();
        QTest::mouseClick(s.button(), Qt::LeftButton);
        EXPECT_EQ(boxes_.shown.size(), asked + 1);  // asked first
        EXPECT_EQ(names(), s.left);
        // The tick's caption carries the number of rules and has to follow each deletion, down to
        // 0.
        EXPECT_EQ(scrap->text().toStdString(),
                  FormatLangText(GetLangMsg("nameScapRules"), {std::to_string(s.left.size())}));
    }
    EXPECT_FALSE(clear()->isEnabled());
    QTest::mouseClick(form.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_EQ(cfg_.ScrapRulesSets.Count(), 1);
    EXPECT_EQ(cfg_.ScrapRulesSets[0].Name(), "Costs");
    // Clearing removes the rules but not their set, which is stored empty under its new name.
    EXPECT_EQ(cfg_.ScrapRulesSets[0].Count(), 0);
}

// The proxy page by its buttons: Add through the editor, Add List through its memo, Edit by
// the button on the focused row and by a double click (Esc there changes nothing), Remove of
// the selected rows without a question, "Use proxy" by its tick; OK keeps the list.
TEST_F(SettingsFormTest, ProxyPageAddEditAndRemoveByTheirButtons) {
    TSettingsForm form(cfg_, Editable());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ClickPage(form, "TabProxyServer");
    auto* grid = form.findChild<QTreeWidget*>("lsProxy");
    auto click = [&](const char* name) {
        QTest::mouseClick(form.findChild<QPushButton*>(name), Qt::LeftButton);
    };
    // The middle of a row in viewport coordinates, worked out anew for each click because the rows
    // move when some are removed.
    auto row = [&](int r) { return grid->visualItemRect(grid->topLevelItem(r)).center(); };
    auto host = [&](int r) { return grid->topLevelItem(r)->text(1).toStdString(); };
    // Selects the old content first, so that the typed text replaces it; this works for a number
    // field as well.
    auto retype = [](QWidget* w, const QString& text) {
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
    };
    {
        auto editor = test::WhenModal<TProxyEditorDlg>([&](TProxyEditorDlg* d) {
            retype(d->findChild<QLineEdit*>("edHost"), "10.0.0.1");
            retype(d->findChild<QSpinBox*>("spPort"), "8080");
            QTest::mouseClick(d->findChild<QPushButton*>("BtnOk"), Qt::LeftButton);
        });
        click("btnProxyAdd");
    }
    ASSERT_EQ(grid->topLevelItemCount(), 1);
    EXPECT_EQ(host(0), "10.0.0.1 : 8080");
    {
        auto list = test::WhenModal<TAddProxyListForm>([](TAddProxyListForm* d) {
            auto* memo = d->findChild<QPlainTextEdit*>("memList");
            // Two lines in the two accepted forms, one with only host and port and one with a
            // login behind them. They become rows 1 and 2.
            QTest::keyClicks(memo, "a.example:3128");
            QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, "b.example:1080:user:pw");
            QTest::mouseClick(d->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        });
        click("btnProxyAddList");
    }
    ASSERT_EQ(grid->topLevelItemCount(), 3);
    EXPECT_EQ(host(2), "b.example : 1080");
    EXPECT_EQ(grid->topLevelItem(2)->text(2), "user");

    // Edit works on the current row, so the row is clicked before the button.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row(0));
    {
        auto editor = test::WhenModal<TProxyEditorDlg>([&](TProxyEditorDlg* d) {
            retype(d->findChild<QLineEdit*>("edHost"), "10.0.0.2");
            QTest::mouseClick(d->findChild<QPushButton*>("BtnOk"), Qt::LeftButton);
        });
        click("btnEdit");
    }
    EXPECT_EQ(host(0), "10.0.0.2 : 8080");
    {
        // Filled from inside the editor, to show that the double click opened it for the row that
        // was hit.
        QString shown;
        auto editor = test::WhenModal<TProxyEditorDlg>([&](TProxyEditorDlg* d) {
            auto* edit = d->findChild<QLineEdit*>("edHost");
            shown = edit->text();
            retype(edit, "changed.example");
            QTest::keyClick(d, Qt::Key_Escape);
        });
        // As the desktop sends a double click: press, release, double click, release.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row(1));
        test::DoubleClick(grid->viewport(), row(1));
        EXPECT_EQ(shown, "a.example");
    }
    EXPECT_EQ(host(1), "a.example : 3128");

    // A plain click selects row 1 alone, and Ctrl adds row 2, which makes the two that the check
    // button counts.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row(1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, row(2));
    EXPECT_TRUE(form.findChild<QPushButton*>("btnRemove")->isEnabled());
    EXPECT_EQ(form.findChild<QPushButton*>("btnCheckProxy")->text(), LangText("nameCheckProxy") + " (2)");
    const auto asked = boxes_.shown.size();
    click("btnRemove");
    // Unlike deleting a rule, removing proxies opens no question, so the number of boxes stays the
    // same.
    EXPECT_EQ(boxes_.shown.size(), asked);
    ASSERT_EQ(grid->topLevelItemCount(), 1);
    EXPECT_EQ(host(0), "10.0.0.2 : 8080");

    auto* use = form.findChild<QCheckBox*>("cbUseProxy");
    QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));
    EXPECT_TRUE(use->isChecked());
    EXPECT_EQ(use->text(), LangText("nameUseProxy") + " (1)");
    click("btnOk");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(cfg_.UseProxy);
    // Only the edited first proxy is left, with its new host and the port from before the edit.
    ASSERT_EQ(cfg_.ProxyList.Count(), 1);
    EXPECT_EQ(cfg_.ProxyList[0].Host(), "10.0.0.2");
    EXPECT_EQ(cfg_.ProxyList[0].Port(), 8080);
}

// The tester opened from a rule's test button numbers the lines of both editors, its gutter
// growing with the line count, and colours the page's HTML.
TEST_F(SettingsFormTest, TesterEditorsNumberTheLinesAndColourTheHTML) {
    cfg_.ScrapRulesSets.AddRulesSet("Prices").Add(TScrapRule("price", qtXPath, "//div"));
    TSettingsForm form(cfg_, Editable());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ClickPage(form, "TabScrap");
    QString page = "<!-- prices -->\n<div class=\"price\">10 &euro;</div>\n";
    for (int i = 0; i < 120; ++i) page += "<p>line</p>\n";
    // Pasting brings in the whole page at once instead of typing more than a hundred lines.
    QApplication::clipboard()->setText(page);
    // Set at the end of the look into the tester. If the tester never opened, or an ASSERT left
    // the function early, it stays false and the last check fails.
    bool looked = false;
    auto tester = test::WhenModal<TfmReqTest>([&](TfmReqTest* t) {
        auto* html = t->findChild<QPlainTextEdit*>("edHTML");
        auto* gutter = html->findChild<QWidget*>("LineNumbers");
        ASSERT_TRUE(gutter && gutter->isVisible());
        EXPECT_TRUE(t->findChild<QPlainTextEdit*>("edResult")->findChild<QWidget*>("LineNumbers"));
        const int narrow = gutter->width();
        QTest::mouseClick(html->viewport(), Qt::LeftButton);
        QTest::keyClick(html, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(html->toPlainText(), page);
        // Two lines, 120 paragraphs and the empty line after the last break make 123, against a
        // single line before.
        EXPECT_GT(gutter->width(), narrow);  // three digits now
        // The gutter ends where the text begins, so the numbers never cover it.
        EXPECT_LE(gutter->geometry().right(), html->viewport()->geometry().left());
        // The tag, its attribute and value, the comment and the reference each in a format of
        // their own; the text between them in none.
        auto formatAt = [&](int line, int column) -> QTextCharFormat {
            // The colours are laid over the block's layout and are no part of the document's own
            // formats, so they have to be read from there. A range covers its start but not the
            // position at start plus length.
            const QTextBlock block = html->document()->findBlockByNumber(line);
            for (const auto& r : block.layout()->formats())
                if (column >= r.start && column < r.start + r.length) return r.format;
            return {};
        };
        const QTextCharFormat comment = formatAt(0, 3), tag = formatAt(1, 1), attribute = formatAt(1, 6),
                              value = formatAt(1, 12), entity = formatAt(1, 23), text = formatAt(1, 20);
        EXPECT_TRUE(comment.fontItalic());
        const QColor colours[] = {comment.foreground().color(), tag.foreground().color(),
                                  attribute.foreground().color(), value.foreground().color(),
                                  entity.foreground().color()};
        // Compares every pair among the five colours, ten in all, since any two alike would make
        // two parts look the same.
        for (std::size_t i = 0; i < std::size(colours); ++i)
            for (std::size_t j = i + 1; j < std::size(colours); ++j)
                EXPECT_NE(colours[i], colours[j]) << i << " " << j;
        EXPECT_FALSE(text.hasProperty(QTextFormat::ForegroundBrush));
        test::SaveScreenshot(*t, "rule_tester_source");
        looked = true;
        // Closing the tester lets the click that opened it return.
        QTest::keyClick(t, Qt::Key_Escape);
    });
    QTest::mouseClick(form.ScraperRules()->Row(0)->findChild<QAbstractButton*>("FTestButton"),
                      Qt::LeftButton);
    EXPECT_TRUE(looked);
}

// For looking only: the tester on a real page (KESTROVA_LOOK_URL, e.g. a local documentation
// site) and the scraping page with rules, saved as screenshots.
TEST_F(SettingsFormTest, LookAtTheTesterAndTheScrapingPage) {
    const char* look = std::getenv("KESTROVA_LOOK_URL");
    // An ordinary run skips this test: it needs both an address to load and the variable for
    // screenshots.
    if (!look || !*look || !std::getenv("KESTROVA_SCREENSHOTS")) GTEST_SKIP() << "set KESTROVA_LOOK_URL";
    TProjectData model;
    auto& set = cfg_.ScrapRulesSets.AddRulesSet("Docs");
    set.Add(TScrapRule("Heading", qtXPath, "//h1"));
    set.Add(TScrapRule("Links", qtCssPath, "a.reference", "href"));
    set.Add(TScrapRule("Versions", qtRegEx, "\\d+\\.\\d+"));
    // Broken on purpose, so that the picture also shows how a row with an invalid query looks.
    set.Add(TScrapRule("Broken", qtXPath, "//div["));
    TSettingsForm form(cfg_, Editable());
    form.show();
    form.ShowPage("TabScrap");
    test::SaveScreenshot(form, "settings_scraping_rules");
    if (const char* lang = std::getenv("KESTROVA_LOOK_LANG")) {
        SetLanguage(lang);
        // A second form is built after the change of language, so that its texts are made in the
        // new one.
        TSettingsForm translated(cfg_, Editable());
        translated.show();
        for (const auto& name : TSettingsForm::PageNames()) {
            translated.ShowPage(name);
            test::SaveScreenshot(translated,
                                 QString("settings_%1_%2").arg(lang, QString::fromStdString(name)));
        }
        SetLanguage("en");
    }

    TfmReqTest t;
    t.resize(1280, 720);
    t.show();
    // The rule with an attribute, Links, which stands second in the set.
    t.SetRule(set[1]);
    t.findChild<QLineEdit*>("edURL")->setText(QString::fromUtf8(look));
    t.LoadFromURL();
    ASSERT_TRUE(WaitFor([&] { return !t.Loading(); }));
    ASSERT_TRUE(RunQuery(t));
    // The page is not known in advance, so the only demand is that the rule finds something on it.
    EXPECT_FALSE(t.findChild<QPlainTextEdit*>("edResult")->toPlainText().isEmpty());
    test::SaveScreenshot(t, "rule_tester");
}

}  // namespace
}  // namespace kes
