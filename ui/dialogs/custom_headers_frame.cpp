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
    FRuleCombo = new QComboBox(this);
    FRuleCombo->setObjectName("FRuleCombo");
    FRuleCombo->setEditable(true);
    FRuleCombo->setInsertPolicy(QComboBox::InsertAlphabetically);
    FValue = new QLineEdit(this);
    FValue->setObjectName("FValue");
    FDelButton = new QToolButton(this);
    FDelButton->setObjectName("FDelButton");
    FDelButton->setIcon(QIcon::fromTheme("edit-delete"));
    if (FDelButton->icon().isNull()) FDelButton->setText(QString::fromUtf8("\u2715"));
    FDelButton->setToolTip(LangText("Delete"));
    FDelButton->setAutoRaise(true);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(6, 3, 4, 3);
    lay->setSpacing(12);
    lay->addWidget(FRuleCombo, 1);
    lay->addWidget(FValue, 1);
    lay->addWidget(FDelButton);
    connect(FRuleCombo, &QComboBox::currentTextChanged, this, [this] { emit modified(this); });
    connect(FValue, &QLineEdit::textChanged, this, [this] { emit modified(this); });
    connect(FDelButton, &QToolButton::clicked, this, [this] { emit panelDelete(this); });
}

QString TCHeaderPanel::Name() const {
    return FRuleCombo->currentText();
}

void TCHeaderPanel::SetName(const QString& name) {
    int i = FRuleCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
        FRuleCombo->addItem(name);
        FRuleCombo->model()->sort(0);
        i = FRuleCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    FRuleCombo->setCurrentIndex(i);
    FRuleCombo->setEditText(name);
}

QString TCHeaderPanel::Value() const {
    return FValue->text();
}

void TCHeaderPanel::SetValue(const QString& value) {
    FValue->setText(value);
    FValue->setCursorPosition(0);
}

void TCHeaderPanel::SetRowEnabled(bool value) {
    FRuleCombo->setEnabled(value);
    FValue->setEnabled(value);
    FDelButton->setEnabled(value);
}

void TCHeaderPanel::LockSelector() {
    FRuleCombo->setEnabled(false);
}

void TCHeaderPanel::HideDeleteButton() {
    // Keeps its place so the value boxes line up.
    auto policy = FDelButton->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    FDelButton->setSizePolicy(policy);
    FDelButton->hide();
}

void TCHeaderPanel::AddValueNames(const std::vector<std::string>& names) {
    QSignalBlocker block(FRuleCombo);
    FRuleCombo->clear();
    for (const auto& n : names) FRuleCombo->addItem(ToQt(n));
    FRuleCombo->model()->sort(0);
    if (FRuleCombo->count() > 0) FRuleCombo->setCurrentIndex(0);
}

THeaderRowState TCHeaderPanel::ShowCheck() {
    THeaderRowState state = CheckHeaderRow(ToStd(Name()), ToStd(Value()));
    const QString tip = *HeaderRowStateKey(state) ? LangText(HeaderRowStateKey(state)) : QString();
    const bool nameWrong = state == THeaderRowState::BadName || state == THeaderRowState::Risky;
    const char* style = state == THeaderRowState::Risky ? kRiskyStyle : kInvalidStyle;
    FRuleCombo->setStyleSheet(nameWrong ? style : "");
    FRuleCombo->setToolTip(nameWrong ? tip : QString());
    FValue->setStyleSheet(state == THeaderRowState::BadValue ? kInvalidStyle : "");
    FValue->setToolTip(state == THeaderRowState::BadValue ? tip : QString());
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

    FUAPanel = new TCHeaderPanel(rowsHost_);
    FUAPanel->setObjectName("FUAPanel");
    FUAPanel->SetName("User-Agent");
    FUAPanel->SetRowEnabled(false);
    FUAPanel->HideDeleteButton();
    rowsLayout_->insertWidget(0, FUAPanel);
    UpdateNamesNotInUse();
}

const TCustomHeaders& TfrmCustomHeaders::CustomHeaders() {
    Collect();
    return FCustomHeaders;
}

void TfrmCustomHeaders::SetCustomHeaders(const TCustomHeaders& headers) {
    for (auto* row : rows_) delete row;
    rows_.clear();
    FCustomHeaders.Assign(headers);
    UpdateNamesNotInUse();
    const std::vector<TCustomHeader> items = headers.Items();  // rows collect as they are set
    for (const auto& h : items) {
        TCHeaderPanel* row = NewPanel();
        QSignalBlocker block(row);
        row->SetName(ToQt(h.Name));
        row->SetValue(ToQt(h.Value));
    }
    Collect();
    UpdateNamesNotInUse();
}

void TfrmCustomHeaders::SetUserAgent(const QString& userAgent) {
    FUserAgent = userAgent;
    FUAPanel->SetValue(userAgent);
}

TCHeaderPanel* TfrmCustomHeaders::NewPanel() {
    auto* row = new TCHeaderPanel(rowsHost_);
    row->AddValueNames(FNamesNotInUse);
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
    if (FNamesNotInUse.empty()) return;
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
    FCustomHeaders.Clear();
    Collect();
    UpdateNamesNotInUse();
}

void TfrmCustomHeaders::Collect() {
    FCustomHeaders.Clear();
    int invalid = 0;
    int risky = 0;
    for (auto* row : rows_) {
        FCustomHeaders.Add(ToStd(row->Name()), ToStd(row->Value()));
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
    const bool wasValid = invalidRows_ == 0;
    invalidRows_ = invalid;
    if (wasValid != (invalid == 0)) emit validityChanged(invalid == 0);
}

void TfrmCustomHeaders::UpdateNamesNotInUse() {
    FNamesNotInUse = HeaderNamesNotInUse(FCustomHeaders);
    btnAdd->setEnabled(!FNamesNotInUse.empty());
}

}  // namespace kes
