#pragma once
// The scraping rule editor of the settings dialog: a rule-set selector with new, rename and
// delete, and one row per rule of the active set (name, type, query with its validity mark,
// extraction, attribute, test and delete). The editor works on its own copy of the sets.
#include <QFrame>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/scrap_rules.h"
#include "ui/control/detached_step.h"
#include "ui/control/scrap_rule_edit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kes {

class TScrapRulePanel : public QFrame {
    Q_OBJECT
public:
    TScrapRulePanel(TScrapRule* rule, int position, QWidget* parent = nullptr);
    TScrapRule* Rule() const { return rule_; }
    // Refreshes the row from its rule; with assign the rule's fields are copied in first.
    void UpdateControls(bool assign);
    bool ShowsValid() const { return valid_; }
    // The validity mark's text: empty when valid, else why not, "checking…" or what to install.
    QString MarkText() const;
    bool Checking() const { return check_.Busy(); }

signals:
    void ruleDelete(TScrapRulePanel* row);
    void ruleTest(TScrapRulePanel* row);
    void changed();

private:
    void StartCheck();
    void ShowMark(const TScrapRuleRowState& st);

    TScrapRule* rule_;
    TDetachedStep check_;
    bool valid_ = false;
    bool loading_ = false;
    QLineEdit* nameEdit_;
    QComboBox* typeCombo_;
    QLineEdit* ruleStrEdit_;
    QToolButton* queryValid_;
    QLabel* extractLabel_;
    QComboBox* extractCombo_;
    QLabel* attrLabel_;
    QLineEdit* attrEdit_;
    QToolButton* testButton_;
    QToolButton* delButton_;
};

class TfrmScraperRules : public QFrame {
    Q_OBJECT
public:
    explicit TfrmScraperRules(QWidget* parent = nullptr);

    const TScrapRulesSets& ScapRulesSets() const { return scrapRulesSets_; }
    void SetScapRulesSets(const TScrapRulesSets& sets);
    int RowCount() const { return static_cast<int>(rows_.size()); }
    TScrapRulePanel* Row(int i) const { return rows_.at(static_cast<std::size_t>(i)); }
    // Rules in the active set (0 without one), for the page's caption.
    int ActiveRuleCount();
    // Shows the row of that rule of the active set (after a failed check on OK).
    void ShowRule(const std::string& setName, int index);

    // The buttons' operations.
    void NewSet();
    void RenameSet();
    void DeleteSet();
    void AddRule();
    void ClearRules();
    void SelectSet(int comboIndex);

    // Replaceable for tests: the name prompt (nullopt on Cancel) and the tester window.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt, const QString& text)>
        PromptText;
    std::function<void(const TScrapRule&)> OpenTester;

signals:
    // After every change of the rows or the sets.
    void rulesChanged();

private:
    void BuildRows();
    void RemoveRows();
    void AddRow(TScrapRule* rule);
    void FillSelector();
    void UpdateButtons();
    void DeleteRule(TScrapRulePanel* row);

    TScrapRulesSets scrapRulesSets_;
    std::vector<TScrapRulePanel*> rows_;
    QComboBox* cbTemplate;
    QPushButton* btnTmplAdd;
    QPushButton* btnRename;
    QPushButton* btnTmplDelete;
    QPushButton* btnAdd;
    QPushButton* btnClear;
    QScrollArea* Scroller;
    QWidget* rowsHost_;
    QVBoxLayout* rowsLayout_;
};

}  // namespace kes
