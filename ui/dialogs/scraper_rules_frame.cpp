/*
 * Edits scraping rule sets on a private copy. The frame owns the sets and a selector, and builds
 * one row panel per rule of the active set; a row keeps a plain pointer to its rule, writes edits
 * straight into it and signals the change. Because of those pointers, replacing the sets, deleting
 * a set or clearing one takes the rows down first. A row's validity mark comes in two stages: the
 * quick row state is shown at once, and when that asks for a check, a worker finds the verdict.
 * The selector is sorted, so sets are found by name, not by position.
 */
#include "ui/dialogs/scraper_rules_frame.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "foundation/lang_msg.h"
#include "ui/control/scrap_rule_edit.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// The style's standard icon is the fallback Qt returns when the icon theme lacks the name, so
// buttons keep a picture on platforms without icon themes.
QIcon Icon(const char* theme, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(theme), QApplication::style()->standardIcon(fallback));
}

// The fixed size holds the button's place even without an icon, as with the validity mark until
// its first state is shown.
QToolButton* FlatButton(QWidget* parent, const QIcon& icon, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setFixedSize(28, 28);
    return b;
}

// The colon is added without a look at the text, so the texts behind these keys must not end in
// one.
QString Colon(const char* key) {
    return LangText(key) + ":";
}

// A box in a scrolled list: the wheel over it scrolls the list unless the box has the focus
// (a click or Tab gives it), so passing over a rule never changes it.
class TListComboBox : public QComboBox {
public:
    // A combo box by default also takes the focus from the wheel itself, which would defeat the
    // hasFocus() test below.
    explicit TListComboBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* e) override {
        // An ignored wheel event passes on to the parent widgets, and that is how the scrolling
        // list gets it.
        if (hasFocus())
            QComboBox::wheelEvent(e);
        else
            e->ignore();
    }
};

}  // namespace

// Creates the widgets, connects them and last fills them from the rule. The rule stays the
// property of its set; the panel keeps the pointer. The position names the panel and picks its
// shade, and is fixed from then on.
TScrapRulePanel::TScrapRulePanel(TScrapRule* rule, int position, QWidget* parent)
    : QFrame(parent), rule_(rule) {
    setObjectName(QString("ScrapRulePanel%1").arg(position));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // Neighbouring rows differ in shade: positions 0 and 2 get the darker grey, 1 and 3 the
    // lighter.
    pal.setColor(QPalette::Window, position % 2 == 0 ? QColor(0xE2, 0xE2, 0xE2) : QColor(0xF7, 0xF7, 0xF7));
    setPalette(pal);

    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName("FNameEdit");
    typeCombo_ = new TListComboBox(this);
    typeCombo_->setObjectName("FTypeCombo");
    // The entries must stand in the order of TScrapQueryType: the edit handler casts the index to
    // that type, and UpdateControls uses the type as an index.
    typeCombo_->addItems({"XPath", "XQuery", "CSSPath", "RegEx", LangText("HTML template")});
    ruleStrEdit_ = new QLineEdit(this);
    ruleStrEdit_->setObjectName("FRuleStrEdit");
    // Serves as a picture with a tooltip; no click is connected to it.
    queryValid_ = FlatButton(this, QIcon(), QString());
    queryValid_->setObjectName("FQueryValid");
    extractLabel_ = new QLabel(Colon("nameExtract"), this);
    extractCombo_ = new TListComboBox(this);
    extractCombo_->setObjectName("FExtractCombo");
    attrLabel_ = new QLabel(Colon("nameAttrib"), this);
    attrEdit_ = new QLineEdit(this);
    attrEdit_->setObjectName("FAttrEdit");
    attrEdit_->setToolTip(LangText("nameAttrib"));
    testButton_ = FlatButton(this, Icon("system-run", QStyle::SP_MediaPlay), LangText("nameTestRule"));
    testButton_->setObjectName("FTestButton");
    delButton_ = FlatButton(this, Icon("edit-delete", QStyle::SP_TrashIcon), LangText("nameDeleteRule"));
    delButton_->setObjectName("FDelButton");

    // The query has a line of its own, as wide as the row: queries are long. The line above
    // gives way in a narrow window before the row needs scrolling sideways.
    nameEdit_->setMinimumWidth(60);
    nameEdit_->setMaximumWidth(140);
    attrEdit_->setMinimumWidth(60);
    // The width comes from ten characters instead of the longest entry, so a long translation does
    // not widen the row.
    extractCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    extractCombo_->setMinimumContentsLength(10);
    attrEdit_->setMaximumWidth(150);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(Colon("nameName"), this));
    top->addWidget(nameEdit_, 1);
    top->addWidget(new QLabel(Colon("Type"), this));
    top->addWidget(typeCombo_);
    top->addWidget(extractLabel_);
    top->addWidget(extractCombo_);
    top->addWidget(attrLabel_);
    top->addWidget(attrEdit_, 1);
    top->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(Colon("nameRule"), this));
    bottom->addWidget(ruleStrEdit_, 1);
    bottom->addWidget(queryValid_);
    bottom->addWidget(testButton_);
    bottom->addWidget(delButton_);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->setSpacing(4);
    lay->addLayout(top);
    lay->addLayout(bottom);

    // Any edit of these controls writes the name, type, query and attribute together.
    // UpdateControls(false) then refreshes what depends on them without setting the texts again,
    // which would move the cursor while the user types.
    auto edited = [this] {
        if (loading_ || !rule_) return;
        rule_->SetName(nameEdit_->text().toStdString());
        rule_->SetQueryType(static_cast<TScrapQueryType>(typeCombo_->currentIndex()));
        rule_->SetQuery(ruleStrEdit_->text().toStdString());
        rule_->SetAttribute(attrEdit_->text().toStdString());
        UpdateControls(false);
        emit changed();
    };
    connect(nameEdit_, &QLineEdit::textEdited, this, edited);
    connect(ruleStrEdit_, &QLineEdit::textEdited, this, edited);
    connect(attrEdit_, &QLineEdit::textEdited, this, edited);
    // Unlike textEdited, this signal also comes when code changes the index, which is why the
    // handlers test loading_.
    connect(typeCombo_, &QComboBox::currentIndexChanged, this, edited);
    // The index is stored as the extraction mode, so the entries must follow the order of
    // TScrapExtractType. An emptied box reports -1, which is no mode.
    connect(extractCombo_, &QComboBox::currentIndexChanged, this, [this](int i) {
        // A RegEx rule shows the one "any part" entry and keeps its extraction mode.
        if (loading_ || !rule_ || i < 0 || rule_->QueryType() == qtRegEx) return;
        rule_->SetExtractType(static_cast<TScrapExtractType>(i));
    });
    connect(testButton_, &QToolButton::clicked, this, [this] { emit ruleTest(this); });
    connect(delButton_, &QToolButton::clicked, this, [this] { emit ruleDelete(this); });
    UpdateControls(true);
}

// Goes from the rule's fields to the extraction controls and then to the mark. loading_ covers the
// whole run, because setting the type raises a change signal: on a new row the handler would then
// store the still empty query box in the rule.
void TScrapRulePanel::UpdateControls(bool assign) {
    loading_ = true;
    if (rule_ && assign) {
        nameEdit_->setText(QString::fromStdString(rule_->Name()));
        // A type past qtTemplate has no entry and is shown as the first one; the rule keeps its
        // own type until the next edit writes the index back.
        typeCombo_->setCurrentIndex(rule_->QueryType() <= qtTemplate ? rule_->QueryType() : 0);
        ruleStrEdit_->setText(QString::fromStdString(rule_->Query()));
        ruleStrEdit_->setCursorPosition(0);  // a long query shows its start
        attrEdit_->setText(QString::fromStdString(rule_->Attribute()));
    }
    // With false the answer comes without the slow check; if one is needed, Checking is set and
    // StartCheck asks again with true on a worker.
    const TScrapRuleRowState st = ScrapRuleRowState(rule_, false);
    if (!rule_ || rule_->QueryType() != qtDefault) {
        // The entries depend on the query type, so the list is built anew: a switch to RegEx, for
        // example, leaves a single entry.
        extractCombo_->clear();
        for (const auto& key : st.ExtractEntries) extractCombo_->addItem(LangText(key));
        extractCombo_->setCurrentIndex(st.ExtractIndex);
        extractCombo_->setEnabled(st.ExtractEnabled);
        extractCombo_->setVisible(st.ExtractVisible);
        attrEdit_->setVisible(st.AttributeVisible);
        attrLabel_->setVisible(st.AttributeVisible);
    }
    // isVisible() would be false as long as the panel itself is not on screen, as in the
    // constructor; isVisibleTo() tells whether the box will show once the panel does.
    extractLabel_->setVisible(extractCombo_->isVisibleTo(this));
    ShowMark(st);
    if (st.Checking) StartCheck();
    loading_ = false;
}

// A running check takes precedence over the Java notice, and both over the plain verdict. The
// tooltip set here is also what MarkText returns.
void TScrapRulePanel::ShowMark(const TScrapRuleRowState& st) {
    valid_ = st.Valid;
    if (st.Checking) {
        queryValid_->setIcon(Icon("view-refresh", QStyle::SP_BrowserReload));
        queryValid_->setToolTip(QString::fromStdString(st.Reason));
    } else if (st.NeedsJava) {
        queryValid_->setIcon(Icon("dialog-information", QStyle::SP_MessageBoxInformation));
        queryValid_->setToolTip(QString::fromStdString(st.Reason));
    } else {
        queryValid_->setIcon(valid_ ? Icon("emblem-ok", QStyle::SP_DialogApplyButton)
                                    : Icon("dialog-warning", QStyle::SP_MessageBoxWarning));
        // Valid gives an empty tooltip, invalid without a reason the general text, and invalid
        // with one the general text, a line break and the reason.
        queryValid_->setToolTip(valid_ || st.Reason.empty()
                                    ? (valid_ ? QString() : LangText("nameInvalidQuery2"))
                                    : LangText("nameInvalidQuery2") + QStringLiteral("\n") +
                                          QString::fromStdString(st.Reason));
    }
}

void TScrapRulePanel::StartCheck() {
    // The first check of a newer rule starts Java: a worker does it, and the row asks again
    // when it is done (the verdict is remembered by then).
    if (!rule_) return;
    // Typing can lead here again while the last check still runs; that one is given up before the
    // new one starts.
    check_.Cancel();
    // Shared by the worker, which writes it, and the end handler, which reads it, so it outlives
    // this call and does not depend on the row.
    auto result = std::make_shared<TScrapRuleRowState>();
    // A copy, since the rule can be edited or deleted while the worker reads it. It also lets the
    // end handler tell whether the query or type has changed meanwhile.
    const TScrapRule asked = *rule_;
    check_.Run([asked, result](const std::atomic<bool>&,
                               const TDetachedStep::TReport&) { *result = ScrapRuleRowState(&asked, true); },
               {},
               [this, asked, result](const std::string&) {
                   // An edit since then has started its own check.
                   if (rule_ && rule_->Query() == asked.Query() && rule_->QueryType() == asked.QueryType())
                       ShowMark(*result);
               });
}

QString TScrapRulePanel::MarkText() const {
    return queryValid_->toolTip();
}

// PromptText gets a working default here. OpenTester stays empty until the owner sets it, and
// until then a row's test button does nothing.
TfrmScraperRules::TfrmScraperRules(QWidget* parent) : QFrame(parent) {
    setObjectName("frmScraperRules");
    cbTemplate = new QComboBox(this);
    cbTemplate->setObjectName("cbTemplate");
    cbTemplate->setMinimumWidth(200);
    btnTmplAdd = new QPushButton(Icon("list-add", QStyle::SP_FileDialogNewFolder), QString(), this);
    btnTmplAdd->setObjectName("btnTmplAdd");
    btnTmplAdd->setToolTip(LangText("nameNewTemplate"));
    btnRename = new QPushButton(Icon("edit-rename", QStyle::SP_FileDialogDetailedView), QString(), this);
    btnRename->setObjectName("btnRename");
    btnRename->setToolTip(LangText("nameNewTemplateName"));
    btnTmplDelete = new QPushButton(Icon("edit-delete", QStyle::SP_TrashIcon), QString(), this);
    btnTmplDelete->setObjectName("btnTmplDelete");
    btnTmplDelete->setToolTip(LangText("nameDeleteTemplate"));
    btnAdd = new QPushButton(LangText("nameAddRule"), this);
    btnAdd->setObjectName("btnAdd");
    btnClear = new QPushButton(LangText("Clear"), this);
    btnClear->setObjectName("btnClear");
    const TRowsScroller rows = MakeRowsScroller(this);
    Scroller = rows.Area;
    rowsHost_ = rows.Host;
    rowsLayout_ = rows.Rows;

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(Colon("nameTemplate"), this));
    top->addWidget(cbTemplate, 1);
    top->addWidget(btnTmplAdd);
    top->addWidget(btnRename);
    top->addWidget(btnTmplDelete);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnAdd);
    bottom->addWidget(btnClear);
    bottom->addStretch(1);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addLayout(top);
    lay->addWidget(Scroller, 1);
    lay->addLayout(bottom);

    PromptText = [this](const QString& caption, const QString& prompt,
                        const QString& text) -> std::optional<QString> {
        return AskTextLine(this, caption, prompt, text);
    };
    // activated comes from the user's choice alone, so code that sets the index must call
    // SelectSet itself if the rows are to follow.
    connect(cbTemplate, &QComboBox::activated, this, &TfrmScraperRules::SelectSet);
    connect(btnTmplAdd, &QPushButton::clicked, this, &TfrmScraperRules::NewSet);
    connect(btnRename, &QPushButton::clicked, this, &TfrmScraperRules::RenameSet);
    connect(btnTmplDelete, &QPushButton::clicked, this, &TfrmScraperRules::DeleteSet);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmScraperRules::AddRule);
    connect(btnClear, &QPushButton::clicked, this, &TfrmScraperRules::ClearRules);
    UpdateButtons();
}

// The old rows go before the assignment because they point at rules it replaces.
void TfrmScraperRules::SetScapRulesSets(const TScrapRulesSets& sets) {
    RemoveRows();
    scrapRulesSets_.AssignFrom(sets);
    BuildRows();
    FillSelector();
}

int TfrmScraperRules::ActiveRuleCount() {
    TScrapRuleSet* set = scrapRulesSets_.ActiveRuleSet();
    return set ? set->Count() : 0;
}

// Painting is held back until the rows are in place. The signal goes out even without an active
// set, so a listener's count can fall to 0.
void TfrmScraperRules::BuildRows() {
    rowsHost_->setUpdatesEnabled(false);
    if (TScrapRuleSet* set = scrapRulesSets_.ActiveRuleSet())
        for (int i = 0; i < set->Count(); ++i) AddRow(&(*set)[i]);
    rowsHost_->setUpdatesEnabled(true);
    emit rulesChanged();
}

void TfrmScraperRules::AddRow(TScrapRule* rule) {
    auto* row = new TScrapRulePanel(rule, RowCount(), rowsHost_);
    // New rows go in before the layout's last item, which keeps them in rule order: with two rows
    // and that item the count is 3 and the index 2.
    rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
    rows_.push_back(row);
    connect(row, &TScrapRulePanel::ruleDelete, this, &TfrmScraperRules::DeleteRule);
    connect(row, &TScrapRulePanel::ruleTest, this, [this](TScrapRulePanel* r) {
        if (OpenTester && r->Rule()) OpenTester(*r->Rule());
    });
    connect(row, &TScrapRulePanel::changed, this, &TfrmScraperRules::rulesChanged);
}

// deleteLater leaves the rows alive until control returns to the event loop, so they are hidden
// and taken out of the layout now, or they would show among their successors. The sets may still
// hold the old rules when this signal goes out; callers signal again after their change.
void TfrmScraperRules::RemoveRows() {
    for (auto* row : rows_) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    emit rulesChanged();
}

// Sorting parts entry numbers from set numbers: sets "b" and "A" are listed as "A", "b", so entry
// 0 is set 1. Code that starts from an entry must go through its name.
void TfrmScraperRules::FillSelector() {
    cbTemplate->clear();
    QStringList names;
    for (int i = 0; i < scrapRulesSets_.Count(); ++i)
        names << QString::fromStdString(scrapRulesSets_[i].Name());
    names.sort(Qt::CaseInsensitive);
    cbTemplate->addItems(names);
    if (TScrapRuleSet* active = scrapRulesSets_.ActiveRuleSet())
        cbTemplate->setCurrentIndex(cbTemplate->findText(QString::fromStdString(active->Name())));
    UpdateButtons();
}

// Renaming and deleting need some set to exist, adding a rule needs an active one, and clearing
// needs a rule in it.
void TfrmScraperRules::UpdateButtons() {
    const bool any = scrapRulesSets_.Count() > 0;
    btnTmplDelete->setEnabled(any);
    btnRename->setEnabled(any);
    TScrapRuleSet* active = any ? scrapRulesSets_.ActiveRuleSet() : nullptr;
    btnAdd->setEnabled(active != nullptr);
    btnClear->setEnabled(active && active->Count() > 0);
}

// The active set can change before the rows go, because switching deletes no rules and the old
// pointers stay good.
void TfrmScraperRules::SelectSet(int comboIndex) {
    if (comboIndex < 0) return;
    scrapRulesSets_.SetActiveRuleSetName(cbTemplate->itemText(comboIndex).toStdString());
    RemoveRows();
    BuildRows();
    UpdateButtons();
}

void TfrmScraperRules::NewSet() {
    auto answer = PromptText(LangText("nameNewTemplate"), Colon("nameName"), QString());
    if (!answer) return;
    bool blank = false;
    // A blank name ends the command silently, like Cancel; another refusal comes back as a
    // language key and is shown to the user.
    const std::string reason = CheckRuleSetName(scrapRulesSets_, answer->toStdString(), &blank);
    if (blank) return;
    if (!reason.empty()) {
        MessageBoxes().Show(this, LangText("nameConfirm"), LangText(reason),
                            TMessageBoxes::Icon::Information);
        return;
    }
    const std::string name = answer->trimmed().toStdString();
    // Rows point into the sets, so they go before the collection grows.
    RemoveRows();
    scrapRulesSets_.AddRulesSet(name);
    scrapRulesSets_.SetActiveRuleSetName(name);
    FillSelector();
    BuildRows();
    UpdateButtons();
}

void TfrmScraperRules::RenameSet() {
    TScrapRuleSet* set = scrapRulesSets_.ActiveRuleSet();
    if (!set) return;
    auto answer =
        PromptText(LangText("nameNewTemplateName"), Colon("nameName"), QString::fromStdString(set->Name()));
    if (!answer) return;
    bool blank = false;
    const std::string reason = CheckRuleSetName(scrapRulesSets_, answer->toStdString(), &blank);
    if (blank) return;
    if (!reason.empty()) {
        MessageBoxes().Show(this, LangText("nameConfirm"), LangText(reason),
                            TMessageBoxes::Icon::Information);
        return;
    }
    set->SetName(answer->trimmed().toStdString());
    // The active set is remembered by name and would be lost after the rename without this. The
    // rows can stay, as their rules are untouched.
    scrapRulesSets_.SetActiveRuleSetName(set->Name());
    FillSelector();
    emit rulesChanged();
}

// Removes the selected set and moves to the entry above it: after deleting entry 2, entry 1 is
// chosen. After deleting entry 0, its successor has moved up to 0 and is taken.
void TfrmScraperRules::DeleteSet() {
    const int entry = cbTemplate->currentIndex();
    if (entry < 0) return;
    const int ndx = scrapRulesSets_.GetNdxByName(cbTemplate->itemText(entry).toStdString());
    RemoveRows();
    if (ndx >= 0) scrapRulesSets_.Delete(ndx);
    cbTemplate->removeItem(entry);
    if (cbTemplate->count() == 0) {
        scrapRulesSets_.SetActiveRuleSetName("");
        cbTemplate->clear();
    } else {
        const int next = entry > 0 ? entry - 1 : 0;
        cbTemplate->setCurrentIndex(next);
        SelectSet(next);
    }
    UpdateButtons();
    emit rulesChanged();
}

void TfrmScraperRules::AddRule() {
    TScrapRuleSet* set = scrapRulesSets_.ActiveRuleSet();
    if (!set) return;
    // AddRow raises no signal, since BuildRows calls it in a loop and signals once at the end; a
    // single addition signals for itself.
    AddRow(&set->Add());
    emit rulesChanged();
    UpdateButtons();
    Scroller->ensureWidgetVisible(rows_.back());
}

void TfrmScraperRules::DeleteRule(TScrapRulePanel* row) {
    TScrapRuleSet* set = scrapRulesSets_.ActiveRuleSet();
    if (!set) return;
    if (!MessageBoxes().AskYesNo(this, LangText("nameConfirm"),
                                 QString::fromStdString(FormatLangText(GetLangMsg("nameDeleteRules"), {"1"})),
                                 TMessageBoxes::Icon::Question))
        return;
    // The rule is matched by address, because two rules may have equal names and queries.
    for (int i = 0; i < set->Count(); ++i)
        if (&(*set)[i] == row->Rule()) {
            set->Delete(i);
            break;
        }
    std::erase(rows_, row);
    rowsLayout_->removeWidget(row);
    row->hide();
    // The row is the sender of the signal being handled, so it must outlive this call.
    row->deleteLater();
    emit rulesChanged();
    UpdateButtons();
}

void TfrmScraperRules::ClearRules() {
    TScrapRuleSet* set = scrapRulesSets_.ActiveRuleSet();
    if (set && MessageBoxes().AskYesNo(this, LangText("nameConfirm"),
                                       QString::fromStdString(FormatLangText(GetLangMsg("nameDeleteRules"),
                                                                             {std::to_string(set->Count())})),
                                       TMessageBoxes::Icon::Question)) {
        RemoveRows();
        set->Clear();
        emit rulesChanged();
    }
    UpdateButtons();
}

void TfrmScraperRules::ShowRule(const std::string& setName, int index) {
    const int entry = cbTemplate->findText(QString::fromStdString(setName));
    // Setting the index does not raise activated, hence the direct call of SelectSet to bring up
    // that set's rows.
    if (entry >= 0 && entry != cbTemplate->currentIndex()) {
        cbTemplate->setCurrentIndex(entry);
        SelectSet(entry);
    }
    if (index >= 0 && index < RowCount()) {
        Scroller->ensureWidgetVisible(rows_[static_cast<std::size_t>(index)]);
        // The query box is found by the object name given in the panel's constructor; the two
        // strings must match, or this would use a null pointer.
        rows_[static_cast<std::size_t>(index)]->findChild<QLineEdit*>("FRuleStrEdit")->setFocus();
    }
}

}  // namespace kes
