/*
 * Edits a list of name and value pairs as rows of widgets and keeps a collected copy, a count of
 * invalid rows and the list of names still free in step with them. An edit in a row raises
 * modified, which makes the frame run Collect and then UpdateNamesNotInUse; adding, deleting and
 * clearing rows end with the same pair. That order matters, because the free names are worked out
 * from the headers Collect has just gathered. Collect also has each row check and colour itself,
 * and reports a change between valid and invalid.
 */
#include "ui/dialogs/custom_headers_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/dialogs/control_helpers.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

const char* const kInvalidStyle = "background-color: #ffd6d6;";
const char* const kRiskyStyle = "background-color: #fff1c4;";

std::string ToStd(const QString& s) {
    return s.toStdString();
}

}  // namespace

TCHeaderPanel::TCHeaderPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("TCHeaderPanel");
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    ruleCombo_ = new QComboBox(this);
    ruleCombo_->setObjectName("FRuleCombo");
    ruleCombo_->setEditable(true);
    ruleCombo_->setInsertPolicy(QComboBox::InsertAlphabetically);
    value_ = new QLineEdit(this);
    value_->setObjectName("FValue");
    delButton_ = new QToolButton(this);
    delButton_->setObjectName("FDelButton");
    delButton_->setIcon(QIcon::fromTheme("edit-delete"));
    // A theme without this icon yields a null one, so the button falls back to a cross as text.
    if (delButton_->icon().isNull()) delButton_->setText(QString::fromUtf8("\u2715"));
    delButton_->setToolTip(LangText("Delete"));
    delButton_->setAutoRaise(true);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(6, 3, 4, 3);
    lay->setSpacing(12);
    lay->addWidget(ruleCombo_, 1);
    lay->addWidget(value_, 1);
    lay->addWidget(delButton_);
    connect(ruleCombo_, &QComboBox::currentTextChanged, this, [this] { emit modified(this); });
    connect(value_, &QLineEdit::textChanged, this, [this] { emit modified(this); });
    connect(delButton_, &QToolButton::clicked, this, [this] { emit panelDelete(this); });
}

QString TCHeaderPanel::Name() const {
    return ruleCombo_->currentText();
}

void TCHeaderPanel::SetName(const QString& name) {
    int i = ruleCombo_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
        ruleCombo_->addItem(name);
        // Sorting moves entries, so the index has to be looked up again before it is selected.
        ruleCombo_->model()->sort(0);
        i = ruleCombo_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    ruleCombo_->setCurrentIndex(i);
    ruleCombo_->setEditText(name);
}

QString TCHeaderPanel::Value() const {
    return value_->text();
}

void TCHeaderPanel::SetValue(const QString& value) {
    value_->setText(value);
    // Shows the start of a value too long for the box, as setText leaves the cursor at the end.
    value_->setCursorPosition(0);
}

void TCHeaderPanel::SetRowEnabled(bool value) {
    ruleCombo_->setEnabled(value);
    value_->setEnabled(value);
    delButton_->setEnabled(value);
}

void TCHeaderPanel::LockSelector() {
    ruleCombo_->setEnabled(false);
}

void TCHeaderPanel::HideDeleteButton() {
    // Keeps its place so the value boxes line up.
    auto policy = delButton_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    delButton_->setSizePolicy(policy);
    delButton_->hide();
}

void TCHeaderPanel::AddValueNames(const std::vector<std::string>& names) {
    // Clearing, filling and selecting can each change the current text; without the block a refill
    // would raise modified along the way.
    QSignalBlocker block(ruleCombo_);
    ruleCombo_->clear();
    for (const auto& n : names) ruleCombo_->addItem(ToQt(n));
    ruleCombo_->model()->sort(0);
    if (ruleCombo_->count() > 0) ruleCombo_->setCurrentIndex(0);
}

THeaderRowState TCHeaderPanel::ShowCheck() {
    THeaderRowState state = CheckHeaderRow(ToStd(Name()), ToStd(Value()));
    const QString tip = *HeaderRowStateKey(state) ? LangText(HeaderRowStateKey(state)) : QString();
    const bool nameWrong = state == THeaderRowState::BadName || state == THeaderRowState::Risky;
    const char* style = state == THeaderRowState::Risky ? kRiskyStyle : kInvalidStyle;
    // A bad name turns red and a risky one yellow; in the other states the name's mark from an
    // earlier check is removed.
    ruleCombo_->setStyleSheet(nameWrong ? style : "");
    ruleCombo_->setToolTip(nameWrong ? tip : QString());
    value_->setStyleSheet(state == THeaderRowState::BadValue ? kInvalidStyle : "");
    value_->setToolTip(state == THeaderRowState::BadValue ? tip : QString());
    return state;
}

TfrmCustomHeaders::TfrmCustomHeaders(QWidget* parent) : QFrame(parent) {
    setObjectName("frmCustomHeaders");
    const TRowsScroller rows = MakeRowsScroller(this);
    Scroller = rows.Area;
    rowsHost_ = rows.Host;
    rowsLayout_ = rows.Rows;

    btnAdd = new QPushButton(LangText("nameAddRule"), this);
    btnAdd->setObjectName("btnAdd");
    btnClear = new QPushButton(LangText("Clear"), this);
    btnClear->setObjectName("btnClear");
    lblCheck = new QLabel(this);
    lblCheck->setObjectName("lblCheck");
    lblCheck->setWordWrap(true);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmCustomHeaders::AddRow);
    connect(btnClear, &QPushButton::clicked, this, &TfrmCustomHeaders::ClearRows);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnClear);
    buttons->addWidget(lblCheck, 1);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(Scroller, 1);
    lay->addLayout(buttons);

    // Kept out of rows_ and left unconnected, so this row is neither collected, cleared nor
    // deleted with the others.
    FUAPanel = new TCHeaderPanel(rowsHost_);
    FUAPanel->setObjectName("FUAPanel");
    FUAPanel->SetName("User-Agent");
    FUAPanel->SetRowEnabled(false);
    FUAPanel->HideDeleteButton();
    rowsLayout_->insertWidget(0, FUAPanel);
    UpdateNamesNotInUse();
}

// Collects afresh on each call, so it can emit validityChanged. The reference is to the member
// that the next Collect empties and refills; a caller that needs to keep the headers has to copy
// them.
const TCustomHeaders& TfrmCustomHeaders::CustomHeaders() {
    Collect();
    return customHeaders_;
}

void TfrmCustomHeaders::SetCustomHeaders(const TCustomHeaders& headers) {
    for (auto* row : rows_) delete row;
    rows_.clear();
    customHeaders_.Assign(headers);
    // Runs before the rows are built, since NewPanel fills their boxes from namesNotInUse_.
    UpdateNamesNotInUse();
    const std::vector<TCustomHeader> items = headers.Items();  // rows collect as they are set
    for (const auto& h : items) {
        TCHeaderPanel* row = NewPanel();
        // Holds back the row's modified, so the setters do not collect a half-built list; one
        // Collect after the loop covers the rows together.
        QSignalBlocker block(row);
        row->SetName(ToQt(h.Name));
        row->SetValue(ToQt(h.Value));
    }
    Collect();
    UpdateNamesNotInUse();
}

void TfrmCustomHeaders::SetUserAgent(const QString& userAgent) {
    userAgent_ = userAgent;
    FUAPanel->SetValue(userAgent);
}

TCHeaderPanel* TfrmCustomHeaders::NewPanel() {
    auto* row = new TCHeaderPanel(rowsHost_);
    row->AddValueNames(namesNotInUse_);
    // Goes in ahead of the layout's last item: with four items in the layout the index is 3.
    rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
    rows_.push_back(row);
    connect(row, &TCHeaderPanel::panelDelete, this, &TfrmCustomHeaders::DeletePanel);
    connect(row, &TCHeaderPanel::modified, this, [this] {
        Collect();
        UpdateNamesNotInUse();
    });
    return row;
}

void TfrmCustomHeaders::AddRow() {
    UpdateNamesNotInUse();
    if (namesNotInUse_.empty()) return;
    // Rows already there keep their names once another is added.
    for (auto* row : rows_) row->LockSelector();
    TCHeaderPanel* row = NewPanel();
    Collect();
    UpdateNamesNotInUse();
    row->RuleCombo()->setFocus();
    Scroller->ensureWidgetVisible(row);
}

void TfrmCustomHeaders::DeletePanel(TCHeaderPanel* row) {
    auto it = std::ranges::find(rows_, row);
    if (it == rows_.end()) return;
    // Taken out of rows_ first, so that Collect below no longer reads it; hiding it covers the
    // time until the event loop deletes it.
    rows_.erase(it);
    row->hide();
    row->deleteLater();  // the click that asked for it is still being delivered to its button
    Collect();
    UpdateNamesNotInUse();
}

void TfrmCustomHeaders::ClearRows() {
    for (auto* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    customHeaders_.Clear();
    Collect();
    UpdateNamesNotInUse();
}

// Rebuilds the headers from the rows, invalid ones included, so callers check HasInvalidRows
// before using them. An invalid row outranks a risky one in the label.
void TfrmCustomHeaders::Collect() {
    customHeaders_.Clear();
    int invalid = 0;
    int risky = 0;
    for (auto* row : rows_) {
        customHeaders_.Add(ToStd(row->Name()), ToStd(row->Value()));
        THeaderRowState state = row->ShowCheck();
        if (state == THeaderRowState::BadName || state == THeaderRowState::BadValue) ++invalid;
        if (state == THeaderRowState::Risky) ++risky;
    }
    if (invalid > 0)
        lblCheck->setText(LangText("nameHeadersInvalid"));
    else if (risky > 0)
        lblCheck->setText(LangText("nameHeaderRisky"));
    else
        lblCheck->clear();
    lblCheck->setStyleSheet(invalid > 0 ? "color: #b00000;" : "color: #8a6d00;");
    // Only crossing zero is reported: going from 0 to 2 invalid rows emits false, 2 to 1 emits
    // nothing, 1 to 0 emits true. invalidRows_ is stored first, so a slot that asks HasInvalidRows
    // gets the new answer.
    const bool wasValid = invalidRows_ == 0;
    invalidRows_ = invalid;
    if (wasValid != (invalid == 0)) emit validityChanged(invalid == 0);
}

void TfrmCustomHeaders::UpdateNamesNotInUse() {
    namesNotInUse_ = HeaderNamesNotInUse(customHeaders_);
    btnAdd->setEnabled(!namesNotInUse_.empty());
}

}  // namespace kes
