/*
 * Tries out a scraping rule on the HTML in an editor, which can be filled from a web address.
 * SetRule puts a rule into the form, and DoQuery lays the form's fields over a copy of that rule
 * and runs it on the editor's text. Fetching and querying are separate background steps: the work
 * writes into a shared result object, and the completion callback hands it to FinishLoad or
 * FinishQuery, which update the widgets. The query type decides which extraction choices are open,
 * and TypeClicked keeps the checked one among them. The stored rule is not changed by a test run.
 */
#include "ui/dialogs/rule_tester_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "foundation/lang_msg.h"
#include "foundation/number_format.h"
#include "ui/control/scrap_rule_edit.h"
#include "ui/dialogs/source_editor.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

QString Spaced(const char* key) {
    return " " + LangText(key) + " ";
}

void Warn(QWidget* owner, const QString& text) {
    MessageBoxes().Show(owner, LangText("nameWarning"), text, TMessageBoxes::Icon::Warning);
}

}  // namespace

TfmReqTest::TfmReqTest(QWidget* parent) : QDialog(parent) {
    setObjectName("fmReqTest");
    setWindowTitle(LangText("nameTestingRule"));
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* grpSource = new QGroupBox(Spaced("Source"), this);
    grpSource->setObjectName("grpSource");
    edURL = new QLineEdit(grpSource);
    edURL->setObjectName("edURL");
    edURL->setPlaceholderText("https://");
    btLoadFromURL = new QPushButton(LangText("nameLoadURL"), grpSource);
    btLoadFromURL->setObjectName("btLoadFromURL");
    btLoadFromURL->setEnabled(false);
    auto* srcLay = new QHBoxLayout(grpSource);
    srcLay->addWidget(edURL, 1);
    srcLay->addWidget(btLoadFromURL);

    auto* grpHTML = new QGroupBox("HTML", this);
    grpHTML->setObjectName("grpHTML");
    auto* html = new TSourceEditor(grpHTML);
    html->HighlightHtml();
    html->SetFolding(true);
    html->SetIndentGuides(true);
    edHTML = html;
    edHTML->setObjectName("edHTML");
    (new QVBoxLayout(grpHTML))->addWidget(edHTML);

    auto* grpRule = new QGroupBox(Spaced("nameRule"), this);
    grpRule->setObjectName("grpRule");
    edQuery = new QPlainTextEdit(grpRule);
    edQuery->setObjectName("edQuery");
    edQuery->setFont(mono);
    edQuery->setMaximumHeight(70);
    auto* grQueryType = new QGroupBox(LangText("nameRuleType"), grpRule);
    grQueryType->setObjectName("grQueryType");
    const char* typeNames[5] = {"rbXPath", "rbXQuery", "rbCSSPath", "rbRegEx", "rbHTMLTemplate"};
    const QString typeTexts[5] = {"XPath", "XQuery", "CSSPath", "RegEx", LangText("HTML template")};
    auto* typeLay = new QHBoxLayout(grQueryType);
    // The index of a button is its TScrapQueryType value: CheckedType casts it and SetRule indexes
    // by it. Names, texts and the enumeration must keep the same order.
    for (int i = 0; i < 5; ++i) {
        rbType[i] = new QRadioButton(typeTexts[i], grQueryType);
        rbType[i]->setObjectName(typeNames[i]);
        typeLay->addWidget(rbType[i]);
        // A change of type toggles two buttons, the one left and the one chosen. Acting on the
        // chosen one alone runs TypeClicked once, when the new type can already be read.
        connect(rbType[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on) TypeClicked();
        });
    }
    typeLay->addWidget(new QLabel(LangText("nameAttrib") + ":", grQueryType));
    edAttribute = new QLineEdit(grQueryType);
    edAttribute->setObjectName("edAttribute");
    typeLay->addWidget(edAttribute);
    auto* grpExtract = new QGroupBox(LangText("nameExtract"), grpRule);
    grpExtract->setObjectName("grpExtract");
    const char* extractNames[4] = {"rgText", "rgOuterHTML", "rgInnerHTML", "rgAnyPart"};
    const char* extractKeys[4] = {"nameSimpleText", "nameExternalHTML", "nameInternalHTML", "nameAnyPart"};
    auto* extractLay = new QHBoxLayout(grpExtract);
    // The order follows the extraction type values 0 to 3, by which SetRule picks a button. These
    // buttons have a parent of their own, so they exclude one another without touching the type
    // buttons.
    for (int i = 0; i < 4; ++i) {
        rgExtract[i] = new QRadioButton(LangText(extractKeys[i]), grpExtract);
        rgExtract[i]->setObjectName(extractNames[i]);
        extractLay->addWidget(rgExtract[i]);
    }
    cbChkUnique = new QCheckBox(LangText("nameDisplayUniq"), grpRule);
    cbChkUnique->setObjectName("cbChkUnique");
    cbChkUnique->setChecked(true);
    btDoQuery = new QPushButton(LangText("nameRun"), grpRule);
    btDoQuery->setObjectName("btDoQuery");
    btDoQuery->setDefault(true);
    auto* ruleLay = new QGridLayout(grpRule);
    ruleLay->addWidget(edQuery, 0, 0, 1, 3);
    ruleLay->addWidget(grQueryType, 1, 0, 1, 3);
    ruleLay->addWidget(grpExtract, 2, 0);
    ruleLay->addWidget(cbChkUnique, 2, 1);
    ruleLay->addWidget(btDoQuery, 2, 2);

    auto* grpResult = new QGroupBox(Spaced("nameResult"), this);
    grpResult->setObjectName("grpResult");
    edResult = new TSourceEditor(grpResult);
    edResult->setObjectName("edResult");
    edResult->setReadOnly(true);
    // Apart from the values, so the reason never reads as one of them.
    lbResultCut = new QLabel(grpResult);
    lbResultCut->setObjectName("lbResultCut");
    lbResultCut->setWordWrap(true);
    lbResultCut->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbResultCut->hide();
    auto* resultLay = new QVBoxLayout(grpResult);
    resultLay->addWidget(edResult);
    resultLay->addWidget(lbResultCut);

    // The rule's rows keep their height whatever the rest needs (a cut result's reason on its
    // own lines, a low screen): the splitter gives the rule its size hint and takes the room
    // from the page and the result, which scroll.
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(true);
    grpHTML->setMinimumHeight(100);
    grpRule->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    split->addWidget(grpHTML);
    split->addWidget(grpRule);
    split->addWidget(grpResult);
    // Index 1 is the rule box, so the order of the addWidget calls above matters here and for the
    // stretch factors.
    split->setCollapsible(1, false);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 0);
    split->setStretchFactor(2, 2);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(grpSource);
    lay->addWidget(split, 1);
    resize(1100, 700);

    // Typing during a fetch must not bring the button back, hence the check of loading_ beside the
    // one for a blank address.
    connect(edURL, &QLineEdit::textChanged, this,
            [this](const QString& t) { btLoadFromURL->setEnabled(!loading_ && !t.trimmed().isEmpty()); });
    // Enter in the address loads the page; it must not also press the default Run.
    edURL->installEventFilter(this);
    connect(btLoadFromURL, &QPushButton::clicked, this, &TfmReqTest::LoadFromURL);
    connect(btDoQuery, &QPushButton::clicked, this, &TfmReqTest::DoQuery);
    // Checking a type runs TypeClicked, which uses the attribute field and all four extraction
    // buttons, so this has to wait until they exist.
    rbType[0]->setChecked(true);
    rgExtract[0]->setChecked(true);
    ApplyLanguageToForm(this);
}

TfmReqTest::~TfmReqTest() = default;

// Takes both Return and the keypad's Enter. Returning true stops the key here, before the dialog
// can pass it to its default button. The call does not depend on the load button being enabled;
// LoadFromURL checks for a blank address and a running fetch itself.
bool TfmReqTest::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edURL && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LoadFromURL();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Keeps the whole rule, so that settings without a field in this form still reach the test run.
void TfmReqTest::SetRule(const TScrapRule& rule) {
    rule_ = rule;
    // A type above qtTemplate is shown as a template, which keeps the index within the five
    // buttons.
    const int t = rule.QueryType() <= qtTemplate ? rule.QueryType() : qtTemplate;
    rbType[t]->setChecked(true);
    if (rule.QueryType() == qtCssPath) edAttribute->setText(QString::fromStdString(rule.Attribute()));
    // An extraction type outside 0 to 3 has no button and leaves the present choice as it is.
    if (rule.ExtractType() >= 0 && rule.ExtractType() <= 3) rgExtract[rule.ExtractType()]->setChecked(true);
    edQuery->setPlainText(QString::fromStdString(rule.Query()));
    // Needed although checking a button may have run it already: a button that was checked before
    // sends no signal, and the extraction choice set since then may be one this type does not
    // offer.
    TypeClicked();
}

// The first four buttons are looked at; the template type is the answer for the fifth and also
// when none is checked.
TScrapQueryType TfmReqTest::CheckedType() const {
    for (int i = 0; i < 4; ++i)
        if (rbType[i]->isChecked()) return static_cast<TScrapQueryType>(i);
    return qtTemplate;
}

// Opens the attribute field and the extraction choices the checked type allows, and keeps the
// checked choice if it is still open.
void TfmReqTest::TypeClicked() {
    const TTesterExtractButtons b = TesterExtractButtons(CheckedType());
    edAttribute->setEnabled(b.Attribute);
    const bool on[4] = {b.Text, b.Outer, b.Inner, b.Any};
    bool checkedEnabled = false;
    for (int i = 0; i < 4; ++i) {
        rgExtract[i]->setEnabled(on[i]);
        checkedEnabled = checkedEnabled || (on[i] && rgExtract[i]->isChecked());
    }
    // The checked choice has just been disabled. Plain text is preferred, then any part: with
    // plain text checked and the new type offering any part alone, the mark moves from index 0 to
    // 3. If neither is open, the mark stays where it is.
    if (!checkedEnabled) {
        if (b.Text)
            rgExtract[0]->setChecked(true);
        else if (b.Any)
            rgExtract[3]->setChecked(true);
    }
}

// Starts a fetch of the address unless it is blank or another fetch runs. The flag and the button
// are set before the start, and FinishLoad resets them.
void TfmReqTest::LoadFromURL() {
    const std::string url = edURL->text().trimmed().toStdString();
    if (url.empty() || loading_) return;
    loading_ = true;
    btLoadFromURL->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // Shared by the worker, which fills it, and the callback, which reads it afterwards, so it
    // lives until both are done with it. The worker gets its own copy of the address and touches
    // no widget.
    auto page = std::make_shared<TTesterFetch>();
    fetch_.Run([page, url] { *page = FetchPageForTester(url); },
               [this, page](const std::string&) {
                   FinishLoad(page->Code, QString::fromStdString(page->Text),
                              QString::fromStdString(page->Error));
               });
}

// Ends a fetch. Code 200 alone replaces the page; on code 0 the error text is shown, and on any
// other, such as 404, the number. The editor keeps its former text after a failure, and
// loadFinished is emitted in all three cases.
void TfmReqTest::FinishLoad(int code, const QString& text, const QString& error) {
    loading_ = false;
    unsetCursor();
    // The address is looked at again because the user may have emptied it while the page was
    // loading.
    btLoadFromURL->setEnabled(!edURL->text().trimmed().isEmpty());
    if (code == 200)
        edHTML->LoadText(text);  // a slice at a time: a page of megabytes never holds the window
    else if (code == 0)
        Warn(this, LangText("nameErrorGetPage") + ": " + error);
    else
        Warn(this, LangText("nameErrorHTTP") + ": " + QString::number(code));
    emit loadFinished();
}

void TfmReqTest::DoQuery() {
    TScrapRule rule = rule_;
    rule.SetQueryType(CheckedType());
    rule.SetQuery(edQuery->toPlainText().toStdString());
    // The field may still hold text from an earlier CSS rule, so it counts only while the present
    // type has it enabled.
    rule.SetAttribute(edAttribute->isEnabled() ? edAttribute->text().toStdString() : std::string());
    const bool checked[4] = {rgExtract[0]->isChecked(), rgExtract[1]->isChecked(), rgExtract[2]->isChecked(),
                             rgExtract[3]->isChecked()};
    const int mode = TesterExtractMode(TesterExtractButtons(rule.QueryType()), checked);
    rule.SetExtractType(static_cast<TScrapExtractType>(mode));
    // The text and the settings are copied out here, so the worker reads no widget while the user
    // goes on editing.
    const std::string html = edHTML->Text().toStdString();
    const bool unique = cbChkUnique->isChecked();
    auto run = std::make_shared<TTesterRun>();
    // A start that is refused returns false and leaves the button, the cursor and the shown result
    // as they were. That is why the busy state is set after this call. The order relies on the
    // callback coming after this method has returned; if it came sooner, the button would stay
    // disabled.
    if (!query_.Run([run, html, rule, unique] { *run = RunScrapRuleTest(html, rule, unique); },
                    [this, run](const std::string& error) {
                        unsetCursor();
                        // Enabled before the result is handled, since FinishQuery can open a
                        // message box and has early returns.
                        btDoQuery->setEnabled(true);
                        // An error reported by the background step itself takes the place of the
                        // run's own text and is shown the same way.
                        if (!error.empty()) run->ErrorText = error;
                        FinishQuery(*run);
                    }))
        return;
    btDoQuery->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // A result left from an earlier query would read as this query's result.
    edResult->clear();
    ShowCutReason({});
    // A negative count means no result yet, which the title tells apart from a query that found 0
    // values.
    SetResultCount(-1);
}

void TfmReqTest::ShowCutReason(const std::string& reason) {
    lbResultCut->setText(QString::fromStdString(reason));
    lbResultCut->setVisible(!reason.empty());
}

// Puts the number of values in the title: 0 gives "(0)", a negative count the bare title. The box
// is found by its object name, so a renamed box would silently keep its old title.
void TfmReqTest::SetResultCount(int count) {
    if (auto* grp = findChild<QGroupBox*>("grpResult"))
        grp->setTitle(count < 0 ? Spaced("nameResult")
                                : QString(" %1 (%2) ").arg(LangText("nameResult"), ToQt(FormatCount(count))));
}

// Shows one of three outcomes. An error key gives a warning box, with the reason on its own line
// if there is one; an error text goes into the result box; otherwise the values are listed. After
// either error the title stays without a count, as DoQuery left it.
void TfmReqTest::FinishQuery(const TTesterRun& run) {
    if (!run.ErrorKey.empty()) {
        Warn(this, run.Reason.empty()
                       ? LangText(run.ErrorKey)
                       : LangText(run.ErrorKey) + QStringLiteral(":\n") + QString::fromStdString(run.Reason));
        // The cursor goes back to the query for correction, except when the HTML could not be
        // loaded, where editing the query would not help.
        if (run.ErrorKey != "nameLoadHTML") edQuery->setFocus();
        return;
    }
    if (!run.ErrorText.empty()) {
        edResult->setPlainText(
            QString::fromStdString(FormatLangText(GetLangMsg("nameErrorCode"), {run.ErrorText})));
        return;
    }
    QStringList lines;
    for (const auto& l : run.Lines) lines << QString::fromStdString(l);
    edResult->setPlainText(lines.join('\n'));
    ShowCutReason(run.CutReason);
    // Counts values, not lines of text: a value with one line break in it and a second plain value
    // fill three lines and give 2.
    SetResultCount(static_cast<int>(lines.size()));
}

}  // namespace kes
