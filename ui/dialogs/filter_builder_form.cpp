/*
 * Edits a list of filter conditions, one panel per rule, and writes each accepted change straight
 * into the dialog's own copy of the rules. Inside a panel the column decides which conditions are
 * offered and which value editor appears, so a new column rebuilds both. Adding, removing or
 * clearing changes the rule list first and then recreates the panels, since each holds a bare
 * pointer to its rule. Panels report whether their value is valid, and that drives OK. Mode,
 * columns and the indexing flag must be set before the rules, because panels read them while being
 * built.
 */
#include "ui/dialogs/filter_builder_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cctype>
#include <limits>

#include "foundation/url_functions.h"
#include "ui/control/product_links.h"
#include "ui/dialogs/link_label.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

// Condition texts are language keys, except the operators.
QString ConditionText(const std::string& key) {
    // An operator such as ">=" starts with no letter and is shown as it stands, as are NULL and an
    // empty key. The cast matters because isalpha is undefined for a negative char, which a UTF-8
    // byte can be.
    if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0])) || key == "NULL") return ToQt(key);
    return LangText(key);
}

}  // namespace

TFilterPanel::TFilterPanel(TFormFilterBuilder* builder, TFilterRule* rule, QWidget* parent)
    : QFrame(parent), Builder(builder), filterRule_(rule) {
    setObjectName("TFilterPanel");
    setFrameShape(QFrame::StyledPanel);
    setFixedHeight(64);
    cbField = new QComboBox(this);
    cbField->setObjectName("cbField");
    cbField->setGeometry(8, 8, 156, 24);
    cbCondition = new QComboBox(this);
    cbCondition->setObjectName("cbCondition");
    cbCondition->setGeometry(8 + 156 + 8, 8, 177, 24);
    btnClose = new QToolButton(this);
    btnClose->setObjectName("btnClose");
    btnClose->setAutoRaise(true);
    btnClose->setIcon(QIcon::fromTheme("window-close"));
    // Icon themes are not present on every platform; without the icon the button shows a cross
    // character instead.
    if (btnClose->icon().isNull()) btnClose->setText(QString::fromUtf8("\u2715"));
    btnClose->setCursor(Qt::PointingHandCursor);
    btnClose->setToolTip(LangText("Delete"));
    connect(btnClose, &QToolButton::clicked, this, [this] { emit closeClicked(this); });
    // Comes last because it can run the whole chain down to the value editor, which needs both
    // combo boxes.
    FillFields();
}

void TFilterPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    btnClose->adjustSize();
    // Keeps the button 4 pixels from the top right corner: in a panel 500 wide, a button 24 wide
    // goes to x = 472.
    btnClose->move(width() - btnClose->width() - 4, 4);
}

void TFilterPanel::FillFields() {
    fields_ =
        FilterFieldEntries(Builder->GetFieldList(), Builder->BuilderMode(), Builder->GetAddIndexingField());
    {
        QSignalBlocker block(cbField);
        for (const auto& f : fields_) cbField->addItem(ToQt(f.Caption), f.FieldID);
        // The first item added to an empty combo box becomes current by itself. Setting the index
        // even when it is -1 leaves the box blank instead of showing a column the rule does not
        // have.
        cbField->setCurrentIndex(FieldEntryIndex(fields_, *filterRule_));
    }
    connect(cbField, &QComboBox::currentIndexChanged, this, &TFilterPanel::FieldChosen);
    // A rule on a column the list does not offer stays as it is until a column is picked.
    if (cbField->currentIndex() >= 0) FieldChosen(cbField->currentIndex());
}

void TFilterPanel::FieldChosen(int index) {
    if (index < 0 || index >= static_cast<int>(fields_.size())) return;
    // The rule must have its new column before BuildCondition, which derives the conditions from
    // the rule.
    filterRule_->SetFieldID(fields_[static_cast<std::size_t>(index)].FieldID);
    BuildCondition();
}

void TFilterPanel::BuildCondition() {
    conditions_ = FilterConditionsFor(*filterRule_, Builder->BuilderMode());
    {
        // On a later pass the previous handler is still connected. Without the block, clearing and
        // refilling would apply the first condition to the rule before ConditionIndex looks up the
        // one it had.
        QSignalBlocker block(cbCondition);
        cbCondition->clear();
        for (const auto& c : conditions_.Entries) cbCondition->addItem(ConditionText(c.Key), c.Value);
        cbCondition->setCurrentIndex(ConditionIndex(conditions_, *filterRule_));
    }
    // The blocked signals told nobody about the selection, so the condition shown is written to
    // the rule here.
    if (cbCondition->currentIndex() >= 0) ApplyCondition(*filterRule_, cbCondition->currentData().toInt());
    // Every column change comes through here. Without the disconnect the handlers would pile up:
    // after three changes, one pick would apply the condition four times.
    disconnect(cbCondition, nullptr, this, nullptr);
    connect(cbCondition, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The editor belongs to the column's set of conditions, not to a single one, so picking
        // another condition leaves the value field alone.
        if (i >= 0) ApplyCondition(*filterRule_, cbCondition->itemData(i).toInt());
    });

    // Deleting at once is possible because this runs from the constructor or the column box, not
    // from a signal of the editor itself.
    delete edValue;
    edValue = nullptr;
    delete seValue;
    seValue = nullptr;
    // Invalid text disappears with its editor, so it must not go on blocking OK.
    valueValid_ = true;
    const QRect under(8, 8 + 26, 156, 22);
    switch (conditions_.Editor) {
        case TFilterValueEditor::Text:
            edValue = new QLineEdit(ToQt(filterRule_->StringPattern()), this);
            connect(edValue, &QLineEdit::textChanged, this,
                    [this](const QString& t) { filterRule_->SetStringPattern(t.toStdString()); });
            break;
        case TFilterValueEditor::Spin:
            seValue = new QSpinBox(this);
            seValue->setRange(0, std::numeric_limits<int>::max());
            // The spin box would raise -5 to 0 on its own, but its signal is not connected yet and
            // the rule would keep -5. Setting the rule first keeps both equal.
            if (filterRule_->IntValue() < 0) filterRule_->SetIntValue(0);
            seValue->setValue(filterRule_->IntValue());
            connect(seValue, &QSpinBox::valueChanged, this, [this](int v) { filterRule_->SetIntValue(v); });
            break;
        case TFilterValueEditor::Number:
            // Written and parsed with the same default locale: 0.5 appears as 0.500000 or
            // 0,500000, depending on the decimal sign.
            edValue = new QLineEdit(
                QLocale().toString(static_cast<double>(filterRule_->SingleValue()), 'f', 6), this);
            connect(edValue, &QLineEdit::textChanged, this, [this](const QString& t) {
                bool ok = false;
                // An empty field does not parse either, so it counts as invalid rather than as 0.
                const float v = QLocale().toFloat(t.trimmed(), &ok);
                // Text that is no number keeps the rule's value and blocks OK instead of
                // silently filtering on 0.
                if (ok) filterRule_->SetSingleValue(v);
                valueValid_ = ok;
                edValue->setStyleSheet(ok ? "" : "background-color: #ffd6d6;");
                edValue->setToolTip(ok ? QString() : LangText("nameNotANumber"));
                emit validityChanged();
            });
            break;
        case TFilterValueEditor::None:
            break;
    }
    QWidget* editor = edValue ? static_cast<QWidget*>(edValue) : seValue;
    if (editor) {
        editor->setObjectName(edValue ? "edValue" : "seValue");
        editor->setGeometry(under);
        // A child created after its parent was shown stays hidden until it is shown itself, as
        // happens after a column change.
        editor->show();
    }
    // Lets OK recover when a column change removed an invalid number. During construction nobody
    // is connected yet; RebuildPanels checks the button afterwards.
    emit validityChanged();
}

TFormFilterBuilder::TFormFilterBuilder(QWidget* parent) : QDialog(parent) {
    setObjectName("FormFilterBuilder");
    setWindowTitle(LangText("fltBuilder"));
    setMinimumSize(450, 300);
    resize(586, 332);
    QWidget* pnlTop = BuildTopBar();
    QScrollArea* scroll = BuildPanelsArea();
    QWidget* pnlButtom = BuildButtons();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(pnlTop);
    lay->addWidget(scroll, 1);
    lay->addWidget(pnlButtom);
    // Connected last, when all buttons exist. The initial tick on OR is therefore not written into
    // the rules.
    ConnectControls();
}

// Add condition, AND/OR, the help link and Clear.
QWidget* TFormFilterBuilder::BuildTopBar() {
    auto* pnlTop = new QWidget(this);
    pnlTop->setObjectName("pnlTop");
    pnlTop->setFixedHeight(41);
    btnAddCondition = new QPushButton(LangText("fltAddCond"), pnlTop);
    btnAddCondition->setObjectName("btnAddCondition");
    // Push buttons in a dialog are auto-default, so Enter could press this one while it has the
    // focus; turning that off leaves Enter to OK.
    btnAddCondition->setAutoDefault(false);
    rbAND = new QRadioButton(LangText("nameAND"), pnlTop);
    rbAND->setObjectName("rbAND");
    rbOR = new QRadioButton(LangText("nameOR"), pnlTop);
    rbOR->setObjectName("rbOR");
    rbOR->setChecked(true);
    lblLearnMore = new TLinkLabel(LangText("nameRelinkGraphMore") + "...", pnlTop);
    lblLearnMore->setObjectName("lblLearnMore");
    // The article on the product site; offered only while its address is set.
    lblLearnMore->SetAddress(HelpPageURL("news/version-2-2-custom-search/"));
    btnClear = new QPushButton(LangText("Clear"), pnlTop);
    btnClear->setObjectName("btnClear");
    btnClear->setAutoDefault(false);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(8, 4, 8, 4);
    top->addWidget(btnAddCondition);
    top->addSpacing(8);
    top->addWidget(rbAND);
    top->addWidget(rbOR);
    top->addSpacing(8);
    top->addWidget(lblLearnMore);
    top->addStretch(1);
    top->addWidget(btnClear);
    return pnlTop;
}

// One panel per condition, stacked in a scrolling column.
QScrollArea* TFormFilterBuilder::BuildPanelsArea() {
    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName("ScrollBox");
    ScrollBox->setWidgetResizable(true);
    panelsHost_ = new QWidget;
    panelsLayout_ = new QVBoxLayout(panelsHost_);
    panelsLayout_->setContentsMargins(10, 10, 30, 10);
    panelsLayout_->setSpacing(10);
    // The stretch stays the last item and pushes the panels to the top; RebuildPanels inserts in
    // front of it.
    panelsLayout_->addStretch(1);
    ScrollBox->setWidget(panelsHost_);
    return ScrollBox;
}

QWidget* TFormFilterBuilder::BuildButtons() {
    auto* pnlButtom = new QWidget(this);
    pnlButtom->setObjectName("pnlButtom");
    pnlButtom->setFixedHeight(38);
    btnOK = new QPushButton(LangText("OK"), pnlButtom);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(LangText("Cancel"), pnlButtom);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    auto* bottom = new QHBoxLayout(pnlButtom);
    bottom->setContentsMargins(8, 4, 8, 4);
    bottom->addStretch(1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    return pnlButtom;
}

void TFormFilterBuilder::ConnectControls() {
    connect(btnAddCondition, &QPushButton::clicked, this, &TFormFilterBuilder::AddCondition);
    connect(btnClear, &QPushButton::clicked, this, &TFormFilterBuilder::ClearConditions);
    // Switching fires toggled on both buttons; only the one turned on sets the mode.
    connect(rbAND, &QRadioButton::toggled, this, [this](bool on) {
        if (on) filterRules_.SetCompareMode(cmpAND);
    });
    connect(rbOR, &QRadioButton::toggled, this, [this](bool on) {
        if (on) filterRules_.SetCompareMode(cmpOR);
    });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormFilterBuilder::SetBuilderMode(TBuilderMode mode) {
    mode_ = mode;
    setWindowTitle(LangText(BuilderCaptionKey(mode)));
}

void TFormFilterBuilder::SetFilterRules(const TFilterRules& rules) {
    // Ticking the button below may run its handler, which writes the same mode back. Until
    // RebuildPanels has run, the old panels still refer to the rules as they were before the copy.
    filterRules_.Assign(rules);
    (filterRules_.CompareMode() == cmpAND ? rbAND : rbOR)->setChecked(true);
    RebuildPanels();
}

void TFormFilterBuilder::AddCondition() {
    // Without columns there is nothing to choose from; custom search is the one mode let through
    // without a list.
    if (!FieldList && mode_ != bmCustomSearch) return;
    filterRules_.Add();
    RebuildPanels();
    if (!panels_.empty()) ScrollBox->ensureWidgetVisible(panels_.back());
}

void TFormFilterBuilder::ClearConditions() {
    filterRules_.Clear();
    RebuildPanels();
}

void TFormFilterBuilder::RemovePanel(TFilterPanel* panel) {
    filterRules_.Remove(panel->FilterRule());
    RebuildPanels();
}

// Values survive the rebuild because they live in the rules. Unparsed text does not: if a field
// reads 12x after 12 was accepted, adding a condition brings it back as 12 and OK is enabled
// again.
void TFormFilterBuilder::RebuildPanels() {
    for (auto* p : panels_) {
        p->hide();
        // The click that removed a condition is still being delivered to its panel.
        p->deleteLater();
    }
    panels_.clear();
    for (int i = 0; i < filterRules_.Count(); ++i) {
        auto* p = new TFilterPanel(this, &filterRules_[i], panelsHost_);
        connect(p, &TFilterPanel::closeClicked, this, &TFormFilterBuilder::RemovePanel);
        connect(p, &TFilterPanel::validityChanged, this, &TFormFilterBuilder::UpdateOkButton);
        // Inserts before the stretch: with two panels and the stretch the count is 3, so the new
        // one takes index 2.
        panelsLayout_->insertWidget(panelsLayout_->count() - 1, p);
        panels_.push_back(p);
    }
    // The panels sent their first validity signals before they were connected, so the state is
    // collected here.
    UpdateOkButton();
}

void TFormFilterBuilder::UpdateOkButton() {
    // With no panels the result stays true: an empty rule list can be accepted.
    bool ok = true;
    for (auto* p : panels_) ok = ok && p->ValueValid();
    btnOK->setEnabled(ok);
}

}  // namespace kes
