#include "ui/dialogs/xml_import_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "support/english_ui.h"
#include "support/qt_main_loop_scope.h"
#include "support/screenshots.h"
#include "ui/qt/message_boxes.h"

namespace kes {
namespace {

// Wraps the addresses in a minimal urlset document, one loc entry for each. They go in unescaped,
// so an address with an ampersand or an angle bracket would make the XML invalid. An empty list
// gives a well-formed set without pages.
std::string URLSet(std::initializer_list<const char*> urls) {
    std::string s = R"(<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
    for (const char* u : urls) s += std::string("<url><loc>") + u + "</loc></url>";
    return s + "</urlset>";
}

// Replaces the modal boxes, which would block a test waiting for a click. Questions are answered
// Yes and leave no trace; messages are kept for checking.
class Boxes : public TMessageBoxes {
public:
    // Messages in the order shown, caption and text joined by a bar, as in "Error|Download failed
    // (HTTP status 0)".
    QStringList shown;
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return true; }
    void Show(QWidget*, const QString& caption, const QString& text, Icon) override {
        shown << caption + "|" + text;
    }
};

class XmlImportForm : public ::testing::Test {
protected:
    // Declared first, so it is built before the other members and destroyed after them.
    test::ScopedQtMainLoop loop;  // the workers report through it
    XmlImportForm() {
        // The setter takes a pointer to a member, so the destructor has to take it back before
        // boxes goes.
        SetMessageBoxes(&boxes);
        web["https://s.test/sitemap.xml"] = {
            200,
            "<sitemapindex><sitemap><loc>https://s.test/a.xml</loc></sitemap>"
            "<sitemap><loc>https://s.test/b.xml</loc></sitemap>"
            "<sitemap><loc>https://s.test/c.xml.gz</loc></sitemap></sitemapindex>",
            ""};
        web["https://s.test/a.xml"] = {200, URLSet({"https://s.test/p1", "https://s.test/p2"}), ""};
        web["https://s.test/b.xml"] = {404, "", ""};
        // The code is 200 on purpose: when this row stays unchecked, the reason is its .gz name
        // and not its status.
        web["https://s.test/c.xml.gz"] = {200, "", ""};
        web["https://s.test/pages.xml"] = {
            200, URLSet({"https://s.test/1", "https://s.test/2", "https://s.test/3"}), ""};
        // Cut off in the middle of an element, so the download succeeds and the parsing fails.
        web["https://s.test/broken.xml"] = {200, "<urlset><url><loc>x", ""};
        web["https://s.test/html"] = {200, "<html><body>Not here</body></html>", ""};
    }
    ~XmlImportForm() override { SetMessageBoxes(nullptr); }

    // Builds the factory the form asks for a fetcher. Both lambdas hold the fixture's pointer, so
    // a form must not outlive the fixture; the forms here are local to a test or deleted in it.
    TuFormXMLImport::TFetcherFactory fake() {
        return [this](const std::string& agent) -> TSitemapFetcher {
            userAgent = agent;
            return [this](const std::string& url, bool headersOnly) {
                // Fetches may come from worker threads, so the request log and the lookup share
                // one lock.
                std::lock_guard lock(mutex);
                requests.push_back((headersOnly ? "HEAD " : "GET ") + url);
                auto it = web.find(url);
                // An address not in the map gives a default result, which the form reports as HTTP
                // status 0.
                return it == web.end() ? TFetchResult{} : it->second;
            };
        };
    }
    // Waits up to five seconds while events keep running, then handles those still queued, so the
    // widgets are up to date when a test reads them. A failed ASSERT here leaves this helper but
    // not the calling test.
    void waitIdle(TuFormXMLImport& form) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.IsWorking(); }, 5000));
        QCoreApplication::processEvents();
    }
    QTreeWidget* list(TuFormXMLImport& form) { return form.findChild<QTreeWidget*>("lvSitemaps"); }

    test::EnglishUi english;
    Boxes boxes;
    std::map<std::string, TFetchResult> web;
    std::mutex mutex;
    std::vector<std::string> requests;
    std::string userAgent;
};

TEST_F(XmlImportForm, SitemapIndexShowsCodesAndChecksOnlyGoodOnes) {
    TuFormXMLImport form(nullptr, fake());
    auto* get = form.findChild<QPushButton*>("btnGetXML");
    form.SetURLText("https://s.test");
    EXPECT_FALSE(get->isEnabled());  // no path
    form.SetURLText("https://s.test/sitemap.xml");
    EXPECT_TRUE(get->isEnabled());
    get->click();
    waitIdle(form);
    waitIdle(form);  // the code check follows the download
    EXPECT_EQ(form.Mode(), smmSiteMap);
    QTreeWidget* lv = list(form);
    ASSERT_EQ(lv->topLevelItemCount(), 3);
    EXPECT_EQ(lv->topLevelItem(0)->text(1), "200");
    EXPECT_EQ(lv->topLevelItem(1)->text(1), "404");
    EXPECT_EQ(lv->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(lv->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(lv->topLevelItem(2)->checkState(0), Qt::Unchecked);
    lv->topLevelItem(2)->setCheckState(0, Qt::Checked);  // a .gz sitemap cannot be chosen
    // The form undoes the check itself, so the row is unchecked again as soon as setCheckState
    // returns.
    EXPECT_EQ(lv->topLevelItem(2)->checkState(0), Qt::Unchecked);
    // One row checked out of three: a.xml, since b.xml answered 404 and c.xml.gz cannot be chosen.
    EXPECT_EQ(lv->headerItem()->text(0), "URL: 1 / 3");
    form.resize(520, 355);
    form.show();
    test::SaveScreenshot(form, "xml_import_index");

    // Inverting swaps the first two rows and leaves the .gz one alone. The second Invert below
    // restores the first state, so the import button counts 1 again.
    form.findChild<QAction*>("actInvert")->trigger();
    EXPECT_EQ(lv->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(lv->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(lv->topLevelItem(2)->checkState(0), Qt::Unchecked);
    form.Invert();

    auto* parse = form.findChild<QPushButton*>("btnParse");
    EXPECT_EQ(parse->text(), "Import: 1");
    parse->click();
    waitIdle(form);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.URLS(), (std::vector<std::string>{"https://s.test/p1", "https://s.test/p2"}));
    // Counts GET requests alone; a HEAD request for the same address would not fail this.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET https://s.test/c.xml.gz"), 0);
}

// Pages listed by a plain urlset get dashes in the code column and start checked. The import needs
// no further download, so the result is read right after the click without waiting.
TEST_F(XmlImportForm, URLSetListsPagesCheckedWithDashes) {
    TuFormXMLImport form(nullptr, fake());
    form.SetURLText("https://s.test/pages.xml");
    form.GetXML();
    waitIdle(form);
    EXPECT_EQ(form.Mode(), smmURLList);
    QTreeWidget* lv = list(form);
    ASSERT_EQ(lv->topLevelItemCount(), 3);
    EXPECT_EQ(lv->topLevelItem(2)->text(1), "---");
    auto* parse = form.findChild<QPushButton*>("btnParse");
    EXPECT_EQ(parse->text(), "Import: 3");
    form.show();
    test::SaveScreenshot(form, "xml_import_urls");
    form.Invert();
    EXPECT_FALSE(parse->isEnabled());  // nothing checked, nothing to parse
    form.Invert();
    parse->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.URLS().size(), 3u);
}

// One form goes through four failures in a row, and each must add exactly one message, which is
// why the order of the recorded boxes matters. A malformed document and an HTML page give the same
// text; a failed download and an oversized one have their own.
TEST_F(XmlImportForm, BadBodiesAndFailedDownloadsAreReported) {
    TuFormXMLImport form(nullptr, fake());
    for (const char* url : {"https://s.test/broken.xml", "https://s.test/html"}) {
        form.SetURLText(url);
        form.GetXML();
        waitIdle(form);
        EXPECT_EQ(form.Mode(), smmNA);
    }
    form.SetURLText("https://s.test/missing.xml");
    form.GetXML();
    waitIdle(form);
    // Over the client's cap the body is not kept and the status is 0: the size is the reason.
    TFetchResult big;
    big.TooLarge = true;
    // The map is changed outside the mutex, which works because waitIdle has just seen the worker
    // end.
    web["https://s.test/big.xml"] = big;
    form.SetURLText("https://s.test/big.xml");
    form.GetXML();
    waitIdle(form);
    EXPECT_EQ(form.Mode(), smmNA);
    ASSERT_EQ(boxes.shown.size(), 4);
    EXPECT_EQ(boxes.shown[0], "Error|No sitemap was found at this address");
    EXPECT_EQ(boxes.shown[1], "Error|No sitemap was found at this address");
    EXPECT_EQ(boxes.shown[2], "Error|Download failed (HTTP status 0)");
    EXPECT_EQ(boxes.shown[3], "Error|Sitemap https://s.test/big.xml was not read: it is larger than 50 MB");
}

// A chosen sitemap that gives nothing is named with the reason after the import, for the
// caller's log; the others' URLs are still taken.
TEST_F(XmlImportForm, SitemapsThatGiveNothingAreNamedWithTheReason) {
    TFetchResult big;
    big.TooLarge = true;
    web["https://s.test/big.xml"] = big;
    TuFormXMLImport form(nullptr, fake());
    form.SetMode(smmSiteMap);
    form.SetSiteMaps({"https://s.test/a.xml", "https://s.test/big.xml", "https://s.test/broken.xml"});
    // The list was set directly, so the import starts without GetXML. Of the three sitemaps a.xml
    // gives two URLs and the other two end up in Skipped, in list order.
    form.Parse();
    waitIdle(form);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.URLS(), (std::vector<std::string>{"https://s.test/p1", "https://s.test/p2"}));
    EXPECT_EQ(form.Skipped(),
              (std::vector<std::string>{
                  "Sitemap https://s.test/big.xml was not read: it is larger than 50 MB",
                  "Sitemap https://s.test/broken.xml was not read: it is not a valid sitemap"}));
}

TEST_F(XmlImportForm, PrefilledListChecksCodesOnFirstShowAndCallerOwnsTheDialog) {
    auto* form = new TuFormXMLImport(nullptr, fake());
    QPointer<TuFormXMLImport> alive(form);
    form->SetMode(smmSiteMap);
    form->SetSiteMaps({"https://s.test/a.xml", "https://s.test/b.xml"});
    form->CheckCodes = true;
    // Still blank before the first show: setting CheckCodes does not start the check by itself.
    EXPECT_EQ(list(*form)->topLevelItem(0)->text(1), "");
    form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list(*form)->topLevelItem(1)->text(1) == "404"; }, 5000));
    waitIdle(*form);
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    // A deleteLater call would only queue this event, so it is delivered explicitly; without that
    // the pointer check below could pass for a dialog about to be freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive.isNull());  // closing does not free it: the caller does
    delete form;
}

// The 200 sitemaps at 50 ms apiece take 10 seconds one after another, longer than the 5 second
// wait below, so a worker that ignored the stop request would fail the test.
TEST_F(XmlImportForm, ClosingWhileWorkingWaitsForTheWorkerToStop) {
    std::atomic<int> fetched = 0;
    // The counter is captured by reference. It is declared before the forms, so it outlives their
    // workers.
    auto slow = [&fetched](const std::string&) -> TSitemapFetcher {
        return [&fetched](const std::string&, bool) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++fetched;
            return TFetchResult{200, "", ""};
        };
    };
    TuFormXMLImport form(nullptr, slow);
    form.SetMode(smmSiteMap);
    std::vector<std::string> many;
    for (int i = 0; i < 200; ++i) many.push_back("https://s.test/s" + std::to_string(i) + ".xml");
    form.SetSiteMaps(many);
    form.show();
    form.Parse();
    ASSERT_TRUE(form.IsWorking());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());  // refused while the worker runs, which is told to stop
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(form.URLS().empty());

    // Freed while a worker runs: the destructor stops and joins it.
    auto* other = new TuFormXMLImport(nullptr, slow);
    other->SetMode(smmSiteMap);
    other->SetSiteMaps(many);
    // The first form has already raised the counter; from zero, a value of 2 proves that the
    // second form's worker is running when it is deleted.
    fetched = 0;
    other->Parse();
    // Sitemaps read, so progress reported to the main thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched >= 2; }, 10000));
    delete other;
    QCoreApplication::processEvents();  // nothing it posted runs after
}

}  // namespace
}  // namespace kes
