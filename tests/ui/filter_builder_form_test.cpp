/*
 * Drives the filter builder dialog through its own child widgets and reads the outcome back from
 * the form's rules. The fixture hands the form a column list before each of its tests; the tests
 * then find buttons, combos and editors by object name, act on them, and compare the rule fields,
 * the panel count and the state of the OK button. Rules also travel the other way, loaded into the
 * form to see which choices the widgets show. The last test works without the fixture, because it
 * builds its forms under different values of the shared service address.
 */
#include "ui/dialogs/filter_builder_form.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "foundation/config.h"
#include "foundation/url_functions.h"
#include "model/page_field.h"
#include "support/english_ui.h"
#include "support/screenshots.h"

namespace kes {
namespace {

// Member order matters: the language helper is constructed before the form, and the column list,
// whose address the form receives, is destroyed after it.
class FilterBuilderForm : public ::testing::Test {
protected:
    void SetUp() override {
        columns.Add({fidRowNumber, fidURL, fidTitle, fidCode, fidPageRank, fidPRStatus});
        columns.Update();
        form.SetFieldList(&columns);
    }
    QPushButton* button(const char* name) { return form.findChild<QPushButton*>(name); }
    QComboBox* combo(int panel, const char* name) { return form.Panel(panel)->findChild<QComboBox*>(name); }
    // Carries out pending deleteLater() calls at once, since the test body does not return to an
    // event loop that would do it.
    void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    test::EnglishUi english;
    TPageFieldList columns;
    TFormFilterBuilder form;
};

TEST_F(FilterBuilderForm, AddConditionTakesFirstColumnAndFirstComparison) {
    form.SetBuilderMode(bmFields);
    EXPECT_EQ(form.windowTitle(), "Data filtering");
    button("btnAddCondition")->click();
    ASSERT_EQ(form.PanelCount(), 1);
    // The list starts with the row number, which is not offered as a field, so the first usable
    // column is the URL.
    EXPECT_EQ(form.FilterRules()[0].FieldID(), fidURL);
    EXPECT_EQ(combo(0, "cbCondition")->currentText(), "Includes");
    EXPECT_EQ(combo(0, "cbField")->count(), 5);  // all but the row number
    form.Panel(0)->findChild<QLineEdit*>("edValue")->setText("/blog/");
    EXPECT_EQ(form.FilterRules()[0].StringPattern(), "/blog/");
    form.findChild<QRadioButton*>("rbAND")->click();
    EXPECT_EQ(form.FilterRules().CompareMode(), cmpAND);

    // Without the row number the indexes are 0 URL, 1 title, 2 code. The old text editor must be
    // gone from the panel right away, as no flush comes before the lookup.
    combo(0, "cbField")->setCurrentIndex(2);  // Code: integer
    auto* spin = form.Panel(0)->findChild<QSpinBox*>("seValue");
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(form.Panel(0)->findChild<QLineEdit*>("edValue"), nullptr);
    // A spin box clamps to its range, so -5 becomes 0.
    spin->setValue(-5);
    EXPECT_EQ(spin->value(), 0);
    spin->setValue(404);
    EXPECT_EQ(form.FilterRules()[0].IntValue(), 404);
    button("btnAddCondition")->click();
    form.show();
    form.resize(586, 332);
    test::SaveScreenshot(form, "filter_builder");

    // Once the first panel is gone the remaining one moves to index 0, so the same lookup closes
    // both in turn.
    form.Panel(0)->findChild<QToolButton*>("btnClose")->click();
    flush();
    ASSERT_EQ(form.PanelCount(), 1);
    form.Panel(0)->findChild<QToolButton*>("btnClose")->click();
    flush();
    EXPECT_EQ(form.PanelCount(), 0);
    EXPECT_EQ(form.FilterRules().Count(), 0);
}

TEST_F(FilterBuilderForm, BadNumberBlocksOkInsteadOfBecomingZero) {
    TFilterRules rules;
    TFilterRule* r = rules.Add();
    r->SetFieldID(fidPageRank);
    r->SetSingleValue(2.5f);
    form.SetFilterRules(rules);
    auto* ed = form.Panel(0)->findChild<QLineEdit*>("edValue");
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(button("btnOK")->isEnabled());
    // The trailing letter makes this invalid whichever decimal separator the locale uses. The rule
    // keeps its last good value, 2.5, while OK is blocked.
    ed->setText("1,2.3x");
    EXPECT_FALSE(button("btnOK")->isEnabled());
    EXPECT_FLOAT_EQ(form.FilterRules()[0].SingleValue(), 2.5f);
    form.show();
    test::SaveScreenshot(form, "filter_builder_bad_number");
    // Formatted with the default locale, so the typed separator is one that locale accepts.
    ed->setText(QLocale().toString(0.75));
    EXPECT_TRUE(button("btnOK")->isEnabled());
    EXPECT_FLOAT_EQ(form.FilterRules()[0].SingleValue(), 0.75f);
    // Removing the bad condition enables OK again.
    ed->setText("x");
    button("btnClear")->click();
    EXPECT_TRUE(button("btnOK")->isEnabled());
}

TEST_F(FilterBuilderForm, ReopenedRulesShowTheirChoices) {
    TFilterRules rules;
    rules.SetCompareMode(cmpAND);
    TFilterRule* pr = rules.Add();
    pr->SetFieldID(fidPRStatus);
    pr->SetIntValue(2);
    TFilterRule* missing = rules.Add();
    missing->SetFieldID(fidPageRank + 1000);  // a column the list does not show
    missing->SetFilterRuleType(frmString);
    form.SetFilterRules(rules);
    EXPECT_TRUE(form.findChild<QRadioButton*>("rbAND")->isChecked());
    // For this field the stored integer is shown as a choice in the condition combo: 2 reads
    // "Redirect".
    EXPECT_EQ(combo(0, "cbCondition")->currentText(), "Redirect");
    // An unknown column leaves the combo without a selection, yet the rule keeps its field id
    // instead of switching to another column.
    EXPECT_EQ(combo(1, "cbField")->currentIndex(), -1);
    EXPECT_EQ(form.FilterRules()[1].FieldID(), fidPageRank + 1000);
}

TEST_F(FilterBuilderForm, ContentSearchOffersOnlyContentWithSevenComparisons) {
    form.SetFieldList(nullptr);
    form.SetBuilderMode(bmCustomSearch);
    EXPECT_EQ(form.windowTitle(), "Content search");
    button("btnAddCondition")->click();
    ASSERT_EQ(form.PanelCount(), 1);
    EXPECT_EQ(combo(0, "cbField")->count(), 1);
    EXPECT_EQ(combo(0, "cbField")->currentText(), "Content");
    EXPECT_EQ(combo(0, "cbCondition")->count(), 7);
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// "Learn more" opens the article under the service site through the desktop's browser; without a
// site address there is nothing to open and the link is not offered.
TEST(FilterBuilderLearnMore, OpensTheArticleOnlyWithASiteAddress) {
    test::EnglishUi english;
    struct Opened : TURLOpener {
        std::vector<std::string> urls;
        bool OpenURL(const std::string& url) override {
            urls.push_back(url);
            return true;
        }
        bool OpenFile(const std::string&) override { return false; }
    };
    // Shared ownership lets the test read the recorded addresses after handing the opener over.
    auto opened = std::make_shared<Opened>();
    SetURLOpener(opened);
    const std::string saved = AppConfig().Service.SiteURL;
    AppConfig().Service.SiteURL = "https://site.test/";
    {
        TFormFilterBuilder form;
        form.show();
        auto* link = form.findChild<QLabel*>("lblLearnMore");
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->isVisibleTo(&form));
        QTest::mouseClick(link, Qt::LeftButton);
        ASSERT_EQ(opened->urls.size(), 1u);
        EXPECT_EQ(opened->urls[0], "https://site.test/news/version-2-2-custom-search/");
    }
    AppConfig().Service.SiteURL.clear();
    {
        TFormFilterBuilder form;
        // This form is not shown, so isVisible() would be false in any case; isVisibleTo() tells
        // whether the link itself is hidden.
        EXPECT_FALSE(form.findChild<QLabel*>("lblLearnMore")->isVisibleTo(&form));
    }
    AppConfig().Service.SiteURL = saved;
    SetURLOpener(nullptr);
}

}  // namespace
}  // namespace kes
