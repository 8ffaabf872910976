// The graph window offscreen: settings dialog (clamping, Cancel), prompts, search, PNG export,
// panning without re-rendering the layers, wheel and keys, and the rebuild on a worker.
#include "ui/dialogs/site_graph_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <memory>
#include <thread>

#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "support/qt_main_loop_scope.h"
#include "support/qt_test_app.h"
#include "support/temp_dir.h"
#include "ui/dialogs/progress_windows.h"
#include "ui/dialogs/site_graph_control.h"
#include "ui/dialogs/site_graph_settings.h"

namespace kes {
namespace {

// A small site: the home page, 6 sections with 5 pages each, a 404 and an external link.
class GraphWindowTest : public ::testing::Test {
protected:
    // As the first member it is constructed before the model and destroyed after it, so it spans
    // the whole life of the data a rebuild works on.
    test::ScopedQtMainLoop loop;  // the rebuild reports through it
    // Runs in a fixed order: the Qt application must exist before a test creates a widget, and
    // lists_ must be set before Build, because Node adds through it.
    void SetUp() override {
        test::QtTestApp();
        model_ = std::make_unique<TProjectData>();
        model_->SetCurrentProjectDomain("example.com", false);
        lists_ = model_.get();
        project_.SetURL("https://www.example.com/");
        Build();
    }
    // The windows are locals of the test bodies, so they are gone by now and nothing still uses
    // the lists they were given pointers to. root_ and the entries of sections_ dangle after this,
    // which is harmless because gtest makes a new fixture for each test.
    void TearDown() override {
        lists_ = nullptr;
        model_.reset();
    }
    // Registers one page twice: as an item in PageStore and as a node in ProjectNodesList, with
    // the same depth on both. The cast to TURIHTML relies on ptHTML being the type asked for.
    TNodeBasic* Node(const std::string& url, int depth, int code = 200) {
        auto p = CreateURIItemByType(ptHTML, url);
        p->Code = static_cast<std::uint16_t>(code);
        static_cast<TURIHTML*>(p.get())->SetMinClickDepth(depth);
        // Taken before p is passed to the store, so that the node can be built on the item
        // whatever Add does with the pointer.
        TURIItem* raw = p.get();
        EXPECT_TRUE(lists_->PageStore.Add(p));
        TNodeBasic* n = lists_->ProjectNodesList.AddNewNode(raw);
        n->SetClickDepth(depth);
        return n;
    }
    // Creates 1 home page + 6 sections + 6 * 5 pages + the 404 + the external link = 39 nodes, a
    // total the tests check. Creation order matters too: a section is followed directly by its own
    // pages, so the index after a section's is that of its page p0. Adding or reordering nodes
    // here changes the expected numbers below.
    void Build() {
        root_ = Node("https://example.com/", 0);
        root_->URIItem()->SetOptionFlag(optInit, true);
        for (int s = 0; s < 6; ++s) {
            auto* sec = Node("https://example.com/s" + std::to_string(s) + "/", 1);
            root_->LinkTo(sec, true, false, false);
            for (int k = 0; k < 5; ++k) {
                auto* p = Node("https://example.com/s" + std::to_string(s) + "/p" + std::to_string(k), 2);
                sec->LinkTo(p, true, false, false);
                // Only the first page of each section links back to the home page. Its second
                // argument is false where the links that go down the tree pass true.
                if (k == 0) sec->LinkTo(root_, false, false, false);
            }
            sections_.push_back(sec);
        }
        // Both extra nodes sit at depth 2, so a graph limited to level 1 leaves them out along
        // with the section pages.
        sections_[0]->LinkTo(Node("https://example.com/gone", 2, 404), true, false, false);
        sections_[1]->LinkTo(Node("https://other.org/", 2), true, false, false);
    }
    // Processing events after show lets the pending show and layout events arrive, so that tests
    // start from a laid-out window. The window works on the fixture's own cfg_, which is why a
    // test can read settings back from there.
    std::unique_ptr<TGraphForm> Open() {
        auto w = std::make_unique<TGraphForm>(&project_, &lists_->ProjectNodesList, &lists_->PageStore, cfg_);
        w->resize(900, 640);
        w->show();
        QCoreApplication::processEvents();
        return w;
    }
    // Turns a node's model position into widget pixels for mouse events. Model coordinates count
    // from the middle of the widget, so half its size and the pan offset are added: X = 12.4 in a
    // widget 900 wide, panned by 80, gives 12 + 450 + 80 = 542. Positions are read at call time,
    // so call it again after anything that moves the graph.
    std::pair<int, int> At(TSiteGraphControl* g, TNodeBasic* n) {
        auto& v = g->View();
        const auto& e = v.Model().Entry(n->IntIndex);
        return {RoundEven(e.X) + g->width() / 2 + v.OffsetX(),
                RoundEven(e.Y) + g->height() / 2 + v.OffsetY()};
    }

    std::unique_ptr<TProjectData> model_;
    // Does not own anything; it points at the object held by model_.
    TProjectData* lists_ = nullptr;
    TProject project_;
    TConfig cfg_;
    TNodeBasic* root_ = nullptr;
    // In creation order, so sections_[2] is the page /s2/.
    std::vector<TNodeBasic*> sections_;
};

TEST_F(GraphWindowTest, SettingsClampOnLoadWriteOnlyChangesAndCancelRestores) {
    // Fresh settings lie outside the dialog's ranges (99 and 0).
    ASSERT_EQ(cfg_.GraphExpandToLevel, 99);
    ASSERT_EQ(cfg_.GraphNodeSpacing, 0);
    TGraphSettings dlg(cfg_);
    std::vector<TGraphSettingsValue> changes;
    // Connected before the dialog is shown, so a notification sent while the values are clamped
    // for display would be caught by the empty check below.
    dlg.OnChange = [&](TGraphSettingsValue v) { changes.push_back(v); };
    dlg.show();
    // The controls show the nearest allowed value, 99 as 50 and 0 as 1, while the configuration
    // keeps the originals.
    EXPECT_EQ(dlg.spinExpandToLevel->value(), 50);
    EXPECT_EQ(dlg.trbNodeSpacing->value(), 1);
    EXPECT_EQ(cfg_.GraphExpandToLevel, 99);  // untouched by opening
    EXPECT_EQ(cfg_.GraphNodeSpacing, 0);
    EXPECT_TRUE(changes.empty());

    dlg.trbLevelSpacing->setValue(8);
    EXPECT_EQ(cfg_.GraphLevelSpacing, 8);
    EXPECT_EQ(cfg_.GraphExpandToLevel, 99);  // only the changed value is written
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], gsvLevelSpacing);
    dlg.spinExpandToLevel->setValue(3);
    dlg.cbMode->setCurrentIndex(1);
    EXPECT_EQ(cfg_.GraphMode, grPageRank);

    // Emptied so that the count below covers only what Cancel itself reports.
    changes.clear();
    dlg.reject();  // Cancel
    // Cancel brings back the values from before the dialog opened, not those it displayed: the
    // level returns to 99, not to the clamped 50.
    EXPECT_EQ(cfg_.GraphLevelSpacing, 0);
    EXPECT_EQ(cfg_.GraphExpandToLevel, 99);
    EXPECT_EQ(cfg_.GraphMode, grClassic);
    EXPECT_EQ(changes.size(), 3u);
    // The edits were made in the order level spacing, expand level, mode. Ending with the expand
    // level means the restore follows neither that order nor its reverse, so code listening to
    // OnChange must not count on edit order.
    EXPECT_EQ(changes.back(), gsvExpandToLevel);
}

TEST_F(GraphWindowTest, PromptsSearchAndExport) {
    auto w = Open();
    TSiteGraphControl* g = w->Graph();
    ASSERT_TRUE(g->View().Model().HasData());
    EXPECT_EQ(g->View().Model().CalculatedNodes(), 39);
    QString answer;
    // Captures answer by reference, so each later assignment decides what the next prompt returns.
    // A returned value stands for OK, an empty optional for Cancel.
    w->PromptText = [&](const QString&, const QString&) -> std::optional<QString> { return answer; };

    answer = "0";  // 0 maps to 0.05, which the scale rejects
    w->ScalePrompt();
    EXPECT_DOUBLE_EQ(g->Scale(), 1);
    answer = "75";
    w->ScalePrompt();
    EXPECT_DOUBLE_EQ(g->Scale(), 6);
    g->ZoomCenter();
    g->SetAngle(340);
    // The entered angle is added to the current one and wrapped: 340 + 30 = 370, which becomes 10.
    answer = "30";
    w->RotatePrompt();
    EXPECT_DOUBLE_EQ(g->Angle(), 10);
    // Added as it stands, this would turn 10 into 9.5 after wrapping; the angle is expected to
    // stay exactly 10.
    answer = "359.5";
    w->RotatePrompt();
    EXPECT_DOUBLE_EQ(g->Angle(), 10);

    // Matches the five pages p0 to p4 of section 3; the first of them becomes the active node.
    answer = "s3/p";
    w->FindNodes();
    EXPECT_EQ(g->View().Mode(), sgmSelected);
    EXPECT_EQ(g->View().Model().Node(g->View().ActiveNode())->URL(), "https://example.com/s3/p0");
    // The found node is brought to the centre.
    const auto& found = g->View().Model().Entry(g->View().ActiveNode());
    // Zero means the offset cancels the node's rounded position: a node at X = -120 needs an
    // offset of 120 to land in the middle of the widget.
    EXPECT_EQ(RoundEven(found.X) + g->View().OffsetX(), 0);
    EXPECT_EQ(RoundEven(found.Y) + g->View().OffsetY(), 0);
    // ... and marked: a ring and its address drawn around and below the centre.
    EXPECT_EQ(g->FoundNode(), g->View().ActiveNode());
    const QImage marked = g->grab().toImage();
    // Counts pixels of exactly the mark's colour in a 120 by 100 area around the centre. The area
    // reaches further down than up because the address is drawn below the ring. Blended edge
    // pixels do not match, so the check asks for a minimum instead of an exact count.
    auto markColour = [&](const QImage& img) {
        int n = 0;
        for (int y = g->height() / 2 - 40; y < g->height() / 2 + 60; ++y)
            for (int x = g->width() / 2 - 60; x < g->width() / 2 + 60; ++x)
                if (img.pixelColor(x, y) == QColor(255, 196, 0)) ++n;
        return n;
    };
    EXPECT_GT(markColour(marked), 20);
    // A text that matches nothing says so and leaves the mark where it was.
    QStringList notices;
    // Replaces the message box, which would otherwise be left waiting for a user.
    w->ShowInfo = [&](const QString& text) { notices << text; };
    answer = "no-such-page";
    w->FindNodes();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], "No node matches \"no-such-page\"");
    EXPECT_EQ(g->FoundNode(), g->View().ActiveNode());
    // Another node chosen: the mark goes.
    g->SelectNode(root_);
    // -1 stands for no marked node.
    EXPECT_EQ(g->FoundNode(), -1);
    EXPECT_EQ(markColour(g->grab().toImage()), 0);

    test::TempDir dir;
    QString chosen;
    // Stands in for the file dialog and returns chosen by reference, so the same hook serves both
    // saves.
    w->ChooseSaveFile = [&](const QString& proposed, const QString&) {
        EXPECT_TRUE(proposed.startsWith("example.com_VisualizationGraph_")) << proposed.toStdString();
        return chosen;
    };
    // An upper-case extension counts as PNG and the name is kept. The .jpg name that follows gets
    // .png appended, so the second file is graph.jpg.png and still holds a PNG.
    chosen = QString::fromStdString(dir.file("graph.PNG").string());
    w->SavePNG();
    chosen = QString::fromStdString(dir.file("graph.jpg").string());
    w->SavePNG();
    QImage a(QString::fromStdString(dir.file("graph.PNG").string()));
    QImage b(QString::fromStdString(dir.file("graph.jpg.png").string()));
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(a.size(), g->size());
    // Four channels of 16 bits make 64.
    EXPECT_EQ(a.depth(), 64);  // 16 bits per channel
}

TEST_F(GraphWindowTest, PanShiftsLayersAndRendersOnRelease) {
    auto w = Open();
    TSiteGraphControl* g = w->Graph();
    g->repaint();
    // Read after a repaint, so that the first rendering of the layers is already in the baseline.
    const int nodes = g->NodesRenders(), links = g->LinksRenders();
    // The drag must begin on empty ground: a press on a node would pick and move that node, as the
    // second half of this test does.
    QTest::mousePress(g, Qt::LeftButton, {}, QPoint(10, g->height() - 10));
    for (int i = 1; i <= 20; ++i) {
        // A move during a drag carries NoButton as the button that changed and LeftButton among
        // those held. The global position is the same in each event, so the pan can only come from
        // the local one.
        QMouseEvent move(QEvent::MouseMove, QPointF(10 + i * 4, g->height() - 10 - i),
                         g->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(g, &move);
        // repaint paints at once, while update could merge several steps into one paint and hide a
        // rendering per step.
        g->repaint();
    }
    EXPECT_EQ(g->NodesRenders(), nodes);
    EXPECT_EQ(g->LinksRenders(), links);
    // 20 steps of 4 pixels.
    EXPECT_EQ(g->View().OffsetX(), 80);
    // Released where the last move ended, at 10 + 80 and 10 + 20 from the edges, so the release
    // adds no movement of its own. Only now is each layer rendered again, once.
    QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(90, g->height() - 30));
    g->repaint();
    EXPECT_EQ(g->NodesRenders(), nodes + 1);
    EXPECT_EQ(g->LinksRenders(), links + 1);

    // A node picked and dragged moves with its subtree.
    auto [x, y] = At(g, sections_[2]);
    // The index after the section's belongs to its page p0, because Build creates it right after
    // the section.
    const float childX = g->View().Model().Entry(sections_[2]->IntIndex + 1).X;
    QTest::mousePress(g, Qt::LeftButton, {}, QPoint(x, y));
    QMouseEvent move(QEvent::MouseMove, QPointF(x + 25, y), g->mapToGlobal(QPointF(0, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(g, &move);
    QTest::mouseRelease(g, Qt::LeftButton, {}, QPoint(x + 25, y));
    // The scale is still 1, so 25 pixels are 25 model units. The tolerance allows for float
    // rounding.
    EXPECT_NEAR(g->View().Model().Entry(sections_[2]->IntIndex + 1).X, childX + 25, 1e-3);

    // Wheel and Ctrl keys zoom.
    g->ZoomCenter();
    // An angle delta of 120 is one notch of an ordinary wheel, and one notch up multiplies the
    // scale by 1.2.
    QWheelEvent wheel(QPointF(5, 5), g->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(g, &wheel);
    EXPECT_DOUBLE_EQ(g->Scale(), 1.2);
    // Zooming out multiplies by 0.8, so it does not undo a step in: 1.2 * 0.8 = 0.96. Only Ctrl+0
    // returns to exactly 1.
    QTest::keyClick(w.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(g->Scale(), 0.96, 1e-9);
    QTest::keyClick(w.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(g->Scale(), 1);
}

TEST_F(GraphWindowTest, ExpandLevelRebuildsOnWorkerAndDropsSelection) {
    auto w = Open();
    TSiteGraphControl* g = w->Graph();
    g->SelectNode(sections_[0]);
    ASSERT_EQ(g->View().Mode(), sgmSelected);
    // Holds the worker inside the hook until the test has looked at the window in its intermediate
    // state. Both variables are atomic because two threads use them.
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    // Called on the worker thread, so it must not touch widgets; it only counts, reports progress
    // and waits.
    w->OnRebuildGraph = [&](const TProgressBarEvent& progress, const std::atomic<bool>&) {
        ++runs;
        if (progress) progress(pbSetMax, 10);
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    w->SettingsForm()->show();
    // The spin box shows 50, clamped from 99, so 1 is a real change and starts the rebuild from
    // within setValue.
    w->SettingsForm()->spinExpandToLevel->setValue(1);
    EXPECT_EQ(cfg_.GraphExpandToLevel, 1);
    ASSERT_TRUE(w->Rebuilding());
    // While the worker runs the window answers and shows no graph.
    EXPECT_FALSE(g->View().Model().HasData());
    EXPECT_EQ(g->View().ActiveNode(), -1);
    // Events and a paint are handled while the worker is still blocked, which shows that the main
    // thread does not wait for it and that painting copes with a model without data.
    QCoreApplication::processEvents();
    g->repaint();
    release = true;
    // qWaitFor keeps the event loop running, which the end of the rebuild needs in order to be
    // reported on the main thread; a plain sleep would never see it finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Rebuilding(); }, 5000));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(g->View().Model().HasData());
    // The selection made before the rebuild does not survive it.
    EXPECT_EQ(g->View().Mode(), sgmAll);
    EXPECT_EQ(g->View().Model().CalculatedNodes(), 7);  // depth 0 and 1 only

    // A spacing change only lays the graph out again.
    w->SettingsForm()->trbNodeSpacing->setValue(9);
    // Node spacing does not change which nodes are shown, so no worker is started and the new link
    // length is in place as soon as setValue returns.
    EXPECT_FALSE(w->Rebuilding());
    EXPECT_EQ(g->View().Model().InitLinkLen(), TSiteGraphModel::InitLinkLenFor(9, 1));
}

TEST_F(GraphWindowTest, ClosingDuringARebuildDropsItsResult) {
    auto w = Open();
    std::atomic<bool> started{false}, release{false};
    w->OnRebuildGraph = [&](const TProgressBarEvent&, const std::atomic<bool>&) {
        started = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    w->SettingsForm()->spinExpandToLevel->setValue(1);
    ASSERT_TRUE(w->Rebuilding());
    // Waits until the worker is really inside the hook; otherwise the window could be destroyed
    // before the rebuild had begun and the case would not be tested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
    // The release has to come from another thread, because the main thread is busy destroying the
    // window while the worker is still held. The delay lets the destruction begin first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release = true;
    });
    w.reset();  // the rebuild ends, its finished call never runs on the gone window
    // Joined before the test ends, since the thread writes to a local variable by reference.
    releaser.join();
    // Whatever the worker posted before the window went is delivered now, to no window.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(release.load());
}

TEST_F(GraphWindowTest, CancelStopsTheRebuildAndClosesTheWindow) {
    // The progress window's Cancel, and Esc in the graph window.
    for (bool escape : {false, true}) {
        // Declared before the window, so they outlive it and the worker's hook that refers to
        // them.
        std::atomic<bool> started{false}, stopped{false}, giveUp{false};
        auto w = Open();
        // A rebuild that cannot be stopped still ends when the test does.
        struct TGiveUp {
            // The guard is declared after the window and therefore destroyed before it. An early
            // return from a failed ASSERT thus sets the flag first, and the worker can leave its
            // loop before the window is torn down.
            std::atomic<bool>& flag;
            ~TGiveUp() { flag = true; }
        } giveUpAtEnd{giveUp};
        w->show();
        w->OnRebuildGraph = [&](const TProgressBarEvent&, const std::atomic<bool>& stop) {
            started = true;
            while (!stop.load() && !giveUp.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Stays false if the loop ended through giveUp, so only a real stop request satisfies
            // the last check.
            stopped = stop.load();
        };
        auto* level = w->SettingsForm()->spinExpandToLevel;
        // Setting the value already shown would signal no change and start no rebuild. cfg_ is
        // shared by both passes, so the second may open with the level the first one chose.
        level->setValue(level->value() == 1 ? 2 : 1);
        ASSERT_TRUE(w->Rebuilding());
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
        auto* progress = w->findChild<TProgressBar2*>();
        ASSERT_NE(progress, nullptr);
        ASSERT_TRUE(progress->isVisible());
        if (escape) {
            // Sent to the graph window, not to the progress window, which has its own button for
            // this.
            QTest::keyClick(w.get(), Qt::Key_Escape);
        } else {
            auto* cancel = progress->findChild<QPushButton*>("btnCancel");
            ASSERT_NE(cancel, nullptr);
            ASSERT_TRUE(cancel->isEnabled());
            cancel->click();
        }
        // Checked without running the event loop: cancelling takes effect for the window at once,
        // even if the worker has not yet noticed the stop flag.
        EXPECT_FALSE(w->Rebuilding()) << escape;
        EXPECT_FALSE(progress->isVisible()) << escape;
        EXPECT_FALSE(w->isVisible()) << escape;
        EXPECT_EQ(w->result(), QDialog::Rejected) << escape;
        // The worker sees the flag at its next check, so this has to be waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.load(); }, 5000)) << escape;
    }
}

TEST_F(GraphWindowTest, HintTextAndGrab) {
    auto w = Open();
    TSiteGraphControl* g = w->Graph();
    const QString hint = g->NodeHintText(root_->IntIndex);
    EXPECT_TRUE(hint.startsWith("URL: https://example.com/\n")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("PageRank: 0.0000"));
    // The 6 sections and their 30 pages make 36; with the 404 and the external link it would be
    // 38.
    EXPECT_TRUE(hint.endsWith(": 36")) << hint.toStdString();  // child pages below the start page
    auto [x, y] = At(g, sections_[1]);
    // Sending the help event directly avoids the hover delay of a real tooltip.
    QHelpEvent help(QEvent::ToolTip, QPoint(x, y), g->mapToGlobal(QPoint(x, y)));
    QCoreApplication::sendEvent(g, &help);
    EXPECT_TRUE(g->View().HintShown());
    const QImage img = w->grab().toImage();
    EXPECT_EQ(img.size(), w->size());
    w->SetLightMode(lmLight);
    EXPECT_EQ(g->palette().color(QPalette::Window), QColor(Qt::white));

    // The legend switch hides the statistics box in the lower left too.
    auto statsPixel = [&] { return g->grab().toImage().pixelColor(8, g->height() - 8); };
    // The sample point is 8 pixels in from the lower left corner, inside the box. With the box
    // hidden the white background of light mode shows there, so the light mode set above is needed
    // for both colours.
    EXPECT_EQ(statsPixel(), QColor(0xF5, 0xF5, 0xF5));
    w->acShowLegend->setChecked(false);
    EXPECT_EQ(statsPixel(), QColor(Qt::white));

    // F11 and Esc: a window of its own size keeps its size; maximised, full screen without the
    // toolbar, then back; Esc again closes.
    auto* bar = w->findChild<QToolBar*>("ToolBar1");
    ASSERT_NE(bar, nullptr);
    // Shortcuts reach only the active window, so the key presses below have to wait for
    // activation.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The window is neither maximised nor full screen here, so F11 is expected to change nothing.
    QTest::keyClick(w.get(), Qt::Key_F11);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(w->isFullScreen());
    w->showMaximized();
    QTest::keyClick(w.get(), Qt::Key_F11);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(w->isFullScreen());
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

// Every toolbar button, clicked: what it changes in the graph, or the prompt or dialog it opens.
TEST_F(GraphWindowTest, ToolbarButtonsDoWhatTheySay) {
    auto w = Open();
    TSiteGraphControl* g = w->Graph();
    QStringList prompts;
    w->PromptText = [&](const QString& caption, const QString& prompt) -> std::optional<QString> {
        prompts << caption + "|" + prompt;
        // Cancelling keeps the prompts from altering scale, angle or selection, so the later cases
        // start from a known state.
        return std::nullopt;  // Cancel
    };
    int saves = 0;
    w->ChooseSaveFile = [&](const QString&, const QString&) {
        ++saves;
        // An empty name is how the file dialog reports Cancel, so nothing is written.
        return QString();
    };
    auto* bar = w->findChild<QToolBar*>("ToolBar1");
    const auto& v = g->View();
    // Builds the expected text from the language table in the same caption|prompt form the hook
    // records, so the test does not depend on the wording.
    auto prompt = [](const char* caption, const char* text) {
        return QString::fromStdString(GetLangMsg(caption)) + "|" + QString::fromStdString(GetLangMsg(text));
    };
    // Pairs an action with a check that is evaluated after the click, not when the table is built.
    struct Case {
        QAction* action;
        std::function<bool()> done;
    };
    // Order matters, as each case starts from what the one before left: the scale goes 1, then
    // 1.2, then 0.96, then back to 1. The prompt checks read the last recorded prompt, which must
    // come from the click just made.
    const Case cases[] = {
        {w->acZoomIn, [&] { return g->Scale() == 1.2; }},
        {w->acZoomOut, [&] { return std::abs(g->Scale() - 0.96) < 1e-9; }},
        {w->acZoomCenter, [&] { return g->Scale() == 1; }},
        {w->acScale,
         [&] { return prompts.last().endsWith("|" + QString::fromStdString(GetLangMsg("nameInputScale"))); }},
        {w->acRotate, [&] { return prompts.last() == prompt("nameRotate", "nameInputAngle"); }},
        {w->acShowText, [&] { return v.ShowText() && w->acShowText->isChecked(); }},
        {w->acShowArrows, [&] { return !v.ShowArrows() && !w->acShowArrows->isChecked(); }},
        {w->acShowExtLinks, [&] { return !v.ShowExtLinks(); }},
        {w->acDayNight, [&] { return w->LightMode() == lmLight; }},
        {w->acShowLegend, [&] { return !v.ShowLegend(); }},
        {w->acFindNode, [&] { return prompts.last() == prompt("nameURLFind", "nameFindNode"); }},
        {w->acSave, [&] { return saves == 1; }},
        {w->acGraphSetings, [&] { return w->SettingsForm()->isVisible(); }},
    };
    for (const Case& c : cases) {
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(c.action));
        ASSERT_NE(button, nullptr) << c.action->objectName().toStdString();
        // A button that does not fit the toolbar is moved to its extension menu and hidden, so
        // this also requires the toolbar to fit at the width set in Open.
        EXPECT_TRUE(button->isVisible()) << c.action->objectName().toStdString();
        // A real click on the button, unlike triggering the action, also covers the button's state
        // and its connection to the action.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(c.done()) << c.action->objectName().toStdString();
    }
    // The two switches the toolbar does not show.
    EXPECT_EQ(bar->widgetForAction(w->acShowFullScreen), nullptr);
    EXPECT_EQ(bar->widgetForAction(w->acShowAllLinks), nullptr);
}

// The graph's pop-up menu, opened by a right click on the graph: each item does what its
// toolbar button does, and the all-links switch is only here.
TEST_F(GraphWindowTest, PopupMenuItemsByRightClick) {
    auto w = Open();
    TSiteGraphControl* g = w->Graph();
    QStringList prompts;
    w->PromptText = [&](const QString& caption, const QString& prompt) -> std::optional<QString> {
        prompts << caption + "|" + prompt;
        return std::nullopt;
    };
    auto prompt = [](const char* caption, const char* text) {
        return QString::fromStdString(GetLangMsg(caption)) + "|" + QString::fromStdString(GetLangMsg(text));
    };
    struct Case {
        std::string caption;
        std::function<bool()> done;
    };
    // The scale case must stay first, because it expects exactly one prompt so far.
    const Case cases[] = {
        {GetLangMsgDots("nameScale"),
         [&] {
             return prompts.size() == 1 &&
                    prompts[0].startsWith(QString::fromStdString(GetLangMsg("nameScale")));
         }},
        {GetLangMsgDots("nameRotate"),
         [&] { return prompts.last() == prompt("nameRotate", "nameInputAngle"); }},
        {GetLangMsgDots("nameFindNode"),
         [&] { return prompts.last() == prompt("nameURLFind", "nameFindNode"); }},
        {GetLangMsg("nameShowAllLinks"), [&] { return g->View().ShowAllLinks(); }},
        {GetLangMsgDots("nameVisualizationOpt"), [&] { return w->SettingsForm()->isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // A corner with no node: the menu, not a selection.
        QTest::mousePress(g, Qt::RightButton, {}, QPoint(4, 4));
        // The press has already returned while the menu is open, so the menu must be shown without
        // blocking; a menu run with exec would hold the test here.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "no menu came up";
        // The button comes up over the menu that opened under it, which chooses nothing; held,
        // it would stay held for every later test of the process.
        QTest::mouseRelease(menu, Qt::RightButton, {}, menu->mapFromGlobal(g->mapToGlobal(QPoint(4, 4))));
        ASSERT_TRUE(menu->isVisible());
        QAction* item = nullptr;
        // Items are found by their visible text, so the captions in the table must include the
        // dots where the menu shows them.
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromStdString(c.caption)) item = a;
        ASSERT_NE(item, nullptr);
        // actionGeometry is in the menu's own coordinates, which is what a click sent to the menu
        // expects. The click closes the menu, so each case opens it afresh.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        EXPECT_FALSE(menu->isVisible());
        EXPECT_TRUE(c.done());
    }
}

}  // namespace
}  // namespace kes
