#pragma once
// The filter builder: conditions on page columns joined by AND or OR. The caller sets the
// mode, the columns and the rules, runs exec() and on Accepted copies FilterRules() into its
// own rules. OK stays disabled while a number field holds text that is no number.
#include <QDialog>
#include <QFrame>
#include <vector>

#include "model/filter_rules.h"
#include "ui/control/filter_builder.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace kes {

class TFormFilterBuilder;
class TLinkLabel;

// One condition: column, comparison and, where the comparison needs one, a value.
class TFilterPanel : public QFrame {
    Q_OBJECT
public:
    TFilterPanel(TFormFilterBuilder* builder, TFilterRule* rule, QWidget* parent);

    TFilterRule* FilterRule() const { return filterRule_; }
    // False while the number field holds text that is no number.
    bool ValueValid() const { return valueValid_; }

signals:
    void closeClicked(TFilterPanel* panel);
    void validityChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void FillFields();
    void FieldChosen(int index);
    void BuildCondition();

    TFormFilterBuilder* Builder;
    TFilterRule* filterRule_;
    std::vector<TFilterFieldEntry> fields_;
    TFilterConditions conditions_;
    QComboBox* cbField;
    QComboBox* cbCondition;
    QLineEdit* edValue = nullptr;
    QSpinBox* seValue = nullptr;
    QToolButton* btnClose;
    bool valueValid_ = true;
};

class TFormFilterBuilder : public QDialog {
    Q_OBJECT
public:
    explicit TFormFilterBuilder(QWidget* parent = nullptr);

    TBuilderMode BuilderMode() const { return mode_; }
    void SetBuilderMode(TBuilderMode mode);
    // Not owned; must outlive the dialog.
    void SetFieldList(const TPageFieldList* list) { FieldList = list; }
    const TPageFieldList* GetFieldList() const { return FieldList; }
    void SetAddIndexingField(bool value) { AddIndexingField = value; }
    bool GetAddIndexingField() const { return AddIndexingField; }
    // Copies the rules and rebuilds the conditions.
    void SetFilterRules(const TFilterRules& rules);
    const TFilterRules& FilterRules() const { return filterRules_; }
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    TFilterPanel* Panel(int i) const { return panels_.at(static_cast<std::size_t>(i)); }

private:
    QWidget* BuildTopBar();
    QScrollArea* BuildPanelsArea();
    QWidget* BuildButtons();
    void ConnectControls();
    void AddCondition();
    void ClearConditions();
    void RemovePanel(TFilterPanel* panel);
    void RebuildPanels();
    void UpdateOkButton();

    TFilterRules filterRules_;
    TBuilderMode mode_ = bmFields;
    const TPageFieldList* FieldList = nullptr;
    bool AddIndexingField = false;
    std::vector<TFilterPanel*> panels_;
    QPushButton* btnAddCondition;
    QRadioButton* rbAND;
    QRadioButton* rbOR;
    TLinkLabel* lblLearnMore;
    QPushButton* btnClear;
    QScrollArea* ScrollBox;
    QWidget* panelsHost_;
    QVBoxLayout* panelsLayout_;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

}  // namespace kes
