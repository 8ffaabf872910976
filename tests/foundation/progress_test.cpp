/*
 * Checks the state behind two progress displays without opening a window. In the two-bar model,
 * setters and steps change pending values, from other threads too, and Tick copies them to what is
 * displayed; the form model shows changes at once and uses Tick to advance its endless mode. Tests
 * that set translations reset the shared language state before and after.
 */
#include "foundation/progress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/language.h"
#include "foundation/text_messages.h"

namespace kes {
namespace {

TEST(Progress2Model, StepIt1ResetsBar2AndTickCopies) {
    TProgress2Model m;
    m.SetMax2(50);
    m.SetProgress2(7);
    m.Tick();
    for (int i = 0; i < 3; ++i) m.StepIt1();
    EXPECT_TRUE(m.Tick());
    EXPECT_EQ(m.Display().Bar1.Position, 3);
    EXPECT_EQ(m.Max2(), 0);
    EXPECT_EQ(m.Display().Bar2.Position, 0);
    EXPECT_EQ(m.Display().Bar2.Max, 50);  // a pending maximum of 0 keeps the old one
    // Tick reports whether there was anything to copy; nothing has changed since the last one.
    EXPECT_FALSE(m.Tick());
}

TEST(Progress2Model, EventModes) {
    TProgress2Model m;
    auto ev = m.Event();
    ev(pbSetMax, 50);
    ev(pbSetStep, 5);
    // Advances by the step set above and not by the value passed, so two calls reach 10.
    ev(pbStep2, 0);
    ev(pbStep2, 0);
    m.Tick();
    EXPECT_EQ(m.Display().Bar2.Max, 50);
    EXPECT_EQ(m.Display().Bar2.Position, 10);
    ev(pbSetMax, 0);
    ev(pbSetProgress, 20);
    m.Tick();
    EXPECT_EQ(m.Display().Bar2.Max, 50);
    EXPECT_EQ(m.Display().Bar2.Position, 20);
    m.SetMin2(30);
    ev(pbSetMax, 25);  // not above the minimum
    m.Tick();
    EXPECT_EQ(m.Display().Bar2.Max, 50);
    m.Clear();
    // Clear also puts the step back from 5 to 1.
    EXPECT_EQ(m.Step2(), 1);
    m.Tick();
    EXPECT_EQ(m.Display().Bar1.Max, 0);
    EXPECT_EQ(m.Display().Bar2.Position, 0);
}

TEST(Progress2Model, CaptionAndValuesFromOtherThreads) {
    ResetLanguageState();
    TextMessages().SetSMsg("Saving", "Сохранение");
    TProgress2Model m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                m.StepIt2();
                m.CaptionSync("Saving");
                m.ClearBar2Sync();
                m.StepIt1();
            }
        });
    for (int i = 0; i < 200; ++i) m.Tick();
    for (auto& t : threads) t.join();
    // Picks up changes made after the last Tick of the loop above.
    m.Tick();
    // 4 threads with 1000 steps each, none lost. Bar 2 is left unchecked because the threads keep
    // clearing it.
    EXPECT_EQ(m.Display().Bar1.Position, 4000);
    EXPECT_EQ(m.Display().Caption, "Сохранение");
    ResetLanguageState();
}

TEST(ProgressFormModel, ModesCaptionAndRounding) {
    ResetLanguageState();
    TextMessages().SetSMsg("Export", "Экспорт");
    TProgressFormModel m;
    m.SetMode(pbExporting);
    EXPECT_TRUE(m.CancelEnabled());
    m.SetMin(0);
    m.SetMax(200);
    m.SetProgress(25);
    EXPECT_EQ(m.WindowCaption(), "Экспорт (12%)");  // 12.5 rounds to even
    m.SetProgress(27);
    EXPECT_EQ(m.WindowCaption(), "Экспорт (14%)");  // 13.5 rounds to even
    m.SetMode(pbUpdating);
    EXPECT_FALSE(m.CancelEnabled());
    EXPECT_EQ(m.WindowCaption(), "UpdatingData");
    m.Clear();
    EXPECT_EQ(m.Bar().Max, 0);
    EXPECT_EQ(m.WindowCaption(), "UpdatingData");  // no range, no percentage
    ResetLanguageState();
}

TEST(ProgressFormModel, EndlessModeCyclesWithoutPercentage) {
    TProgressFormModel m;
    m.SetCancelled(true);
    m.StartInfinity(pbLoading);
    EXPECT_FALSE(m.IsCancelled());
    EXPECT_EQ(m.Bar().Position, 1);
    // From 1, 98 ticks reach 99; the next one wraps to 1, not 0.
    for (int i = 0; i < 98; ++i) m.Tick();
    EXPECT_EQ(m.Bar().Position, 99);
    m.Tick();
    EXPECT_EQ(m.Bar().Position, 1);
    EXPECT_EQ(m.WindowCaption(), "Loading");
    m.StopInfinity();
    EXPECT_FALSE(m.Endless());
    EXPECT_EQ(m.Bar().Position, 0);
    m.Tick();
    EXPECT_EQ(m.Bar().Position, 0);
}

}  // namespace
}  // namespace kes
