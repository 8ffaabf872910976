/*
 * Checks that TControlStateApplier carries the states worked out by UpdateControlsStates over to
 * real Qt widgets and actions, matched by object name. One window goes through three states in
 * turn, so each Apply starts from what the one before it left.
 */
#include "ui/dialogs/control_states_apply.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

#include "support/qt_test_app.h"

namespace kes {
namespace {

template <typename T>
T* named(QWidget* parent, const char* name) {
    auto* o = new T(parent);
    o->setObjectName(name);
    return o;
}

TEST(ControlStateApplier, SetsWidgetsAndActionsByName) {
    test::QtTestApp();
    QWidget window;
    auto* url = named<QLineEdit>(&window, "fldURL");
    auto* filter = named<QWidget>(&window, "pnlFilter");
    auto* pr = named<QPushButton>(filter, "btnPR");
    auto* start = new QAction("Start", &window);
    start->setObjectName("ActionStart");
    auto* settings = new QAction("Settings", &window);
    settings->setObjectName("ActionSettings");
    auto* other = new QAction("Other", &window);
    other->setObjectName("ActionSomethingElse");
    // A new child widget counts as hidden until its window is shown. Without this call the
    // isHidden check on the filter panel after the first Apply would pass even if the applier did
    // nothing.
    window.show();

    TControlStateApplier applier(&window);
    TMainWindowState s;
    applier.Apply(UpdateControlsStates(s));  // no database
    EXPECT_FALSE(url->isEnabled());
    EXPECT_TRUE(filter->isHidden());
    EXPECT_FALSE(other->isEnabled());
    EXPECT_TRUE(settings->isEnabled());

    s.dbReady = true;
    s.hasProject = true;
    s.projectMode = pmRegular;
    s.projectCount = 1;
    s.activeTab = tabPageRank;
    std::vector<std::string> missing = applier.Apply(UpdateControlsStates(s));
    EXPECT_TRUE(url->isEnabled());
    EXPECT_FALSE(filter->isHidden());
    EXPECT_FALSE(pr->isHidden());
    EXPECT_TRUE(pr->isEnabled());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(other->isEnabled());  // only the state without a database touches unnamed actions
    // Apply returns the names it found no object for: this window has no lsProjects, while fldURL
    // was made above and must not be listed.
    EXPECT_NE(std::find(missing.begin(), missing.end(), "lsProjects"), missing.end());
    EXPECT_EQ(std::find(missing.begin(), missing.end(), "fldURL"), missing.end());

    s.activeTab = tabContent;
    applier.Apply(UpdateControlsStates(s));
    EXPECT_TRUE(pr->isHidden());
}

}  // namespace
}  // namespace kes
