#pragma once
// The custom headers editor of the settings dialog: a disabled User-Agent row, then one row
// (name, value, delete) per header. The settings dialog writes CustomHeaders on loading,
// UserAgent each time the page opens, and reads CustomHeaders on OK when HasInvalidRows is
// false (rows whose name is no token or whose value holds a line break are marked and would
// never be sent).
#include <QFrame>
#include <QString>
#include <vector>

#include "foundation/custom_headers.h"
#include "ui/control/custom_headers_edit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kes {

class TCHeaderPanel : public QFrame {
    Q_OBJECT
public:
    explicit TCHeaderPanel(QWidget* parent = nullptr);

    QComboBox* RuleCombo() const { return ruleCombo_; }
    QString Name() const;
    // Selects the entry, adding it first when the box does not have it.
    void SetName(const QString& name);
    QString Value() const;
    void SetValue(const QString& value);
    void SetRowEnabled(bool value);
    void LockSelector();
    void HideDeleteButton();
    // Replaces the entries, selects the first one when there is one.
    void AddValueNames(const std::vector<std::string>& names);
    // Marks the row by its check (tooltip and colour); returns the state.
    THeaderRowState ShowCheck();

signals:
    void panelDelete(TCHeaderPanel* row);
    void modified(TCHeaderPanel* row);

private:
    QComboBox* ruleCombo_;
    QLineEdit* value_;
    QToolButton* delButton_;
};

class TfrmCustomHeaders : public QFrame {
    Q_OBJECT
public:
    explicit TfrmCustomHeaders(QWidget* parent = nullptr);

    // The rows collected.
    const TCustomHeaders& CustomHeaders();
    void SetCustomHeaders(const TCustomHeaders& headers);
    void SetUserAgent(const QString& userAgent);
    bool HasInvalidRows() const { return invalidRows_ > 0; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    TCHeaderPanel* Row(int i) const { return rows_.at(static_cast<std::size_t>(i)); }
    TCHeaderPanel* UserAgentRow() const { return FUAPanel; }

    void AddRow();     // the Add button
    void ClearRows();  // the Clear button

signals:
    // Raised when rows become valid or invalid (the settings dialog's OK follows it).
    void validityChanged(bool valid);

private:
    TCHeaderPanel* NewPanel();
    void DeletePanel(TCHeaderPanel* row);
    void Collect();
    void UpdateNamesNotInUse();

    TCustomHeaders customHeaders_;
    std::vector<TCHeaderPanel*> rows_;
    std::vector<std::string> namesNotInUse_;
    QString userAgent_;
    TCHeaderPanel* FUAPanel = nullptr;
    QScrollArea* Scroller;
    QWidget* rowsHost_;
    QVBoxLayout* rowsLayout_;
    QPushButton* btnAdd;
    QPushButton* btnClear;
    QLabel* lblCheck;
    int invalidRows_ = 0;
};

}  // namespace kes
