/*
 * Shows the settings on pages and edits them in a TSettingsSession, whose working copy reaches the
 * caller's TConfig when TryAccept commits it. Controls are made from a table of fields and kept in
 * controls_ by field name: LoadControl carries a value from session to widget, FieldEdited carries
 * an edit back and reloads what the session changed in turn. loading_ separates filling from
 * editing. The rule and header frames keep copies of their own, which TryAccept collects before it
 * validates, writes the logo and commits. A proxy check runs on a worker; while it is busy OK is
 * refused, and closing abandons it.
 */
#include "ui/dialogs/settings_form.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/proxy.h"
#include "foundation/url_functions.h"
#include "foundation/user_agents.h"
#include "ui/control/product_links.h"
#include "ui/control/proxy_edit.h"
#include "ui/dialogs/custom_headers_frame.h"
#include "ui/dialogs/link_label.h"
#include "ui/dialogs/proxy_dialogs.h"
#include "ui/dialogs/rule_tester_form.h"
#include "ui/dialogs/scraper_rules_frame.h"
#include "ui/dialogs/token_list_frame.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// A field's caption before its control: one colon, whether or not the language's text has it.
QString FieldLabel(const char* key) {
    // Trimming comes first, so a text that ends in a colon and a space does not get a second
    // colon.
    const QString text = LangText(key).trimmed();
    return text.endsWith(':') ? text : text + ":";
}

// One page of the dialog. Name ties everything together: it is the key in pages_, the page's
// object name, the data of its list entry and the page that a field of the settings table refers
// to. Caption is a language key, and Fallback is used when the icon theme lacks Icon.
struct TPageInfo {
    const char* Name;
    const char* Caption;
    const char* Icon;
    QStyle::StandardPixmap Fallback;
};
// The order here is the order of the page list, and the first entry is the page shown on opening.
// Several names are compared as plain strings further down, so a renamed page must be changed
// there too.
constexpr TPageInfo kPages[] = {
    {"TabMain", "Main", "preferences-system", QStyle::SP_ComputerIcon},
    {"TabScanRules", "Scanning Rules", "edit-find", QStyle::SP_FileDialogContentsView},
    {"TabSEO", "SEO", "view-statistics", QStyle::SP_FileDialogListView},
    {"TabCustomRobots", "nameCustomRobots", "text-x-generic", QStyle::SP_FileIcon},
    {"TabYandexXML", "nameYandex", "system-search", QStyle::SP_FileDialogInfoView},
    {"TabUserAgent", "User-Agent", "user-identity", QStyle::SP_DirHomeIcon},
    {"TabCustomHeaders", "nameCustomHeaders", "document-properties", QStyle::SP_FileDialogDetailedView},
    {"TabProxyServer", "Proxy-server", "network-server", QStyle::SP_DriveNetIcon},
    {"TabExclude", "nameExclude", "list-remove", QStyle::SP_DialogNoButton},
    {"TabInclude", "nameInclude", "list-add", QStyle::SP_DialogYesButton},
    {"TabPageRank", "namePR", "go-top", QStyle::SP_ArrowUp},
    {"TabPageSpeed", "Page Speed", "media-seek-forward", QStyle::SP_MediaSeekForward},
    {"TabAuth", "nameAuth", "dialog-password", QStyle::SP_DialogApplyButton},
    {"TabScrap", "nameScrap", "edit-cut", QStyle::SP_FileDialogToParent},
    {"TabQma", "nameAnalytics", "office-chart-line", QStyle::SP_FileDialogStart},
    {"TabWhiteLabel", "White Label", "applications-graphics", QStyle::SP_DesktopIcon},
    {"TabService", "nameServicePage", "network-workgroup", QStyle::SP_DriveNetIcon},
};

// Which analytics tab was open when a settings dialog was last used.
int gLastQmaTab = 0;

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

// The place of a text is the value stored for the field, because FieldEdited saves the combo index
// or the radio button's id. Reordering the texts would change the meaning of saved settings. A
// name not handled here gets no choices.
QStringList ChoiceTexts(const std::string& name) {
    if (name == "cbCookies")
        return {LangText("nameCookPers"), LangText("nameCookSes"), LangText("nameCookNone")};
    if (name == "cbUserAgentType") {
        QStringList l;
        for (int i = 0; i < kUserAgentCount; ++i) l << QString::fromStdString(UserAgentName(i));
        // Follows the built-in agents, so its index is kUserAgentCount.
        l << LangText("User-defined");
        return l;
    }
    if (name == "rgPRFormula")
        return {
            LangText("namePRClassic") + " PR(A) = (1-d) + d (PR(T1) / C(T1) + ... + PR(Tn) / C(Tn))",
            LangText("namePRExtended") + " PR(A) = (1-d) / N + d (PR(T1) / C(T1) + ... + PR(Tn) / C(Tn))"};
    if (name == "rgStrategy") return {LangText("nameDesktop"), LangText("nameMobile")};
    return {};
}

// The product's own logo, drawn here, for reports without a white-label logo.
QPixmap BuiltInLogo() {
    QPixmap pm(220, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1F, 0x5F, 0xA8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 8, 48, 48), 10, 10);
    // The three lines draw a K on the rounded square: the upright, the upper arm and the lower
    // arm. Round caps soften their ends.
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 20), QPointF(16, 44));
    p.drawLine(QPointF(16, 33), QPointF(34, 20));
    p.drawLine(QPointF(20, 31), QPointF(34, 44));
    QFont f = p.font();
    f.setPointSize(18);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x1F, 0x5F, 0xA8));
    // The text box begins at 60, to the right of the square, and is 160 wide, which reaches the
    // picture's right edge at 220.
    p.drawText(QRectF(60, 8, 160, 48), Qt::AlignVCenter | Qt::AlignLeft, "Kestrova");
    return pm;
}

// A spin box that takes at most `digits` typed digits; the arrows still reach its whole range.
class TDigitsSpinBox : public QSpinBox {
public:
    TDigitsSpinBox(int digits, QWidget* parent) : QSpinBox(parent), digits_(digits) {}

protected:
    // Counts digits without the prefix and suffix, so a digit in the unit text does not use up the
    // allowance, nor does a sign. With a limit of 2 and the suffix " s", "12 s" goes on to the
    // normal range check while "123 s" is Invalid, which makes the box refuse the key press.
    QValidator::State validate(QString& input, int& pos) const override {
        QString number = input;
        if (!suffix().isEmpty() && number.endsWith(suffix())) number.chop(suffix().size());
        if (!prefix().isEmpty() && number.startsWith(prefix())) number.remove(0, prefix().size());
        const auto typed = std::count_if(number.begin(), number.end(), [](QChar c) { return c.isDigit(); });
        if (typed > digits_) return QValidator::Invalid;
        return QSpinBox::validate(input, pos);
    }

private:
    int digits_;
};

// A count of 3 appends " (3)" to the text; zero leaves the text bare.
QString WithCount(const char* key, int count) {
    return count > 0 ? LangText(key) + QString(" (%1)").arg(count) : LangText(key);
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// good.
const std::vector<std::string>& TSettingsForm::PageNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& p : kPages) n.emplace_back(p.Name);
        return n;
    }();
    return names;
}

// The order matters: the pages create the controls, LoadFromSession fills them, and not until
// loading_ is cleared do changes count as edits. The page signal is connected once the list is
// complete, so filling the list cannot call PageChanged.
TSettingsForm::TSettingsForm(TConfig& target, const TSettingsContext& context, QWidget* parent)
    : QDialog(parent),
      target_(target),
      context_(context),
      session_(std::make_unique<TSettingsSession>(target, context.ProjectEditable)) {
    setObjectName("SettingsForm");
    setWindowTitle(LangText("Settings"));
    loading_ = true;  // widgets being filled raise change signals that are no edits
    // Kept in a member so that the logo and database pickers share one replaceable file prompt.
    PickFile = [this](const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(this, caption, dir, filter);
    };
    BuildPages();
    LayOut(BuildButtons());
    connect(tvPages, &QTreeWidget::currentItemChanged, this, &TSettingsForm::PageChanged);
    LoadFromSession();
    ApplyLanguageToForm(this);
    loading_ = false;
    tvPages->setCurrentItem(tvPages->topLevelItem(0));
    // Called directly as well, so that the title and the enabled states are set even if the first
    // entry was already current and no signal came.
    PageChanged();
}

// The page list on the left and one page per entry of kPages beside it.
void TSettingsForm::BuildPages() {
    tvPages = new QTreeWidget(this);
    tvPages->setObjectName("tvPages");
    tvPages->setHeaderHidden(true);
    tvPages->setRootIsDecorated(false);
    tvPages->setIconSize(QSize(16, 16));
    tvPages->setFixedWidth(190);
    pcSettings = new QStackedWidget(this);
    pcSettings->setObjectName("pcSettings");
    gbPage = new QGroupBox(this);
    gbPage->setObjectName("gbPage");
    (new QVBoxLayout(gbPage))->addWidget(pcSettings);

    // Pages with content of their own have a builder; the rest are laid out from the field table
    // by BuildFieldsPage. A name added to kPages without a branch here therefore becomes a plain
    // page of its fields.
    for (const auto& info : kPages) {
        QWidget* page = nullptr;
        const std::string name = info.Name;
        if (name == "TabYandexXML")
            page = BuildXMLPage();
        else if (name == "TabProxyServer")
            page = BuildProxyPage();
        else if (name == "TabScrap")
            page = BuildScrapPage();
        else if (name == "TabCustomHeaders")
            page = BuildHeadersPage();
        else if (name == "TabQma")
            page = BuildQmaPage();
        else if (name == "TabWhiteLabel")
            page = BuildWhiteLabelPage();
        else
            page = BuildFieldsPage(info.Name);
        if (name == "TabMain") BuildMainExtras(page);
        page->setObjectName(info.Name);
        page->setWindowTitle(LangText(info.Caption));
        pages_[name] = page;
        pcSettings->addWidget(page);
        auto* item = new QTreeWidgetItem(tvPages, {LangText(info.Caption)});
        item->setIcon(0, ThemeIcon(info.Icon, info.Fallback));
        // The list entry carries the page's name, and PageChanged looks the page up by it, so list
        // and stack do not depend on having the same order.
        item->setData(0, Qt::UserRole, QString::fromLatin1(info.Name));
    }
}

QDialogButtonBox* TSettingsForm::BuildButtons() {
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(LangText("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = buttons->addButton(LangText("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName("btnCancel");
    // Both go through the form's own accept and reject, so OK has to pass TryAccept and Cancel
    // gives up a running proxy check.
    connect(buttons, &QDialogButtonBox::accepted, this, &TSettingsForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TSettingsForm::reject);
    return buttons;
}

void TSettingsForm::LayOut(QDialogButtonBox* buttons) {
    auto* body = new QHBoxLayout;
    body->addWidget(tvPages);
    body->addWidget(gbPage, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(body, 1);
    lay->addWidget(buttons);
    setMinimumSize(760, 520);
    resize(900, 620);
}

// Needs the built pages and must run with loading_ set. The controls are filled first, then what
// belongs to a project is locked if the context does not let it be edited, and last the parts
// outside the field table are loaded.
void TSettingsForm::LoadFromSession() {
    for (const auto& [name, w] : controls_) LoadControl(name);
    for (const auto& f : SettingsFields())
        if (f.Project && !context_.ProjectEditable)
            if (auto it = controls_.find(f.Name); it != controls_.end()) it->second->setEnabled(false);
    // These pages are locked as a whole, including controls that are not marked as project fields.
    for (const char* p : {"TabExclude", "TabInclude", "TabUserAgent"})
        pages_[p]->setEnabled(context_.ProjectEditable);
    // The frames edit copies of their own from here on; the session's config sees their changes
    // when TryAccept copies them back.
    scraperRulesFrame_->SetScapRulesSets(session_->Config().ScrapRulesSets);
    customHeadersFrame_->SetCustomHeaders(session_->Config().CustomHeaders);
    FillProviders();
    RebuildProxyGrid();
    LoadLogo();
}

// The handlers of a running check capture this form, so they must be dropped before its members
// go.
TSettingsForm::~TSettingsForm() {
    AbandonProxyCheck();
}

// Creates the widget for a field according to its kind, connects its edits to FieldEdited and
// files it under the field's name. A second call for the same name would replace the first widget
// in controls_. A new kind of widget also needs a branch in LoadControl and FieldEdited, which
// tell widgets apart by class.
QWidget* TSettingsForm::MakeControl(const TSettingsField& f, QWidget* parent) {
    const std::string name = f.Name;
    QWidget* w = nullptr;
    switch (f.Kind) {
        case TFieldKind::Int: {
            auto* s = f.Digits > 0 ? new TDigitsSpinBox(f.Digits, parent) : new QSpinBox(parent);
            // The limits and the step are cast to int, so the table's numbers must fit in one.
            s->setRange(static_cast<int>(f.Min), static_cast<int>(f.Max));
            s->setSingleStep(static_cast<int>(f.Step));
            if (f.Unit) s->setSuffix(" " + LangText(f.Unit));
            s->setMinimumWidth(110);
            // Also raised when LoadControl sets the value; loading_ keeps that from being taken
            // for an edit.
            connect(s, &QSpinBox::valueChanged, this, [this, name] { FieldEdited(name); });
            w = s;
            break;
        }
        case TFieldKind::Bool: {
            auto* c = new QCheckBox(LangText(f.Caption), parent);
            connect(c, &QCheckBox::toggled, this, [this, name] { FieldEdited(name); });
            w = c;
            break;
        }
        case TFieldKind::Text:
        case TFieldKind::Secret: {
            auto* e = new QLineEdit(parent);
            // Shows the characters while they are typed and masks them otherwise.
            if (f.Kind == TFieldKind::Secret) e->setEchoMode(QLineEdit::PasswordEchoOnEdit);
            // For a text field Max is a length in characters; 0 leaves Qt's own limit in place.
            if (f.Max > 0) e->setMaxLength(static_cast<int>(f.Max));
            connect(e, &QLineEdit::textEdited, this, [this, name] { FieldEdited(name); });
            w = e;
            break;
        }
        case TFieldKind::Lines: {
            auto* m = new QPlainTextEdit(parent);
            // Each line is an entry of its own, and wrapping would make one long entry look like
            // several.
            m->setLineWrapMode(QPlainTextEdit::NoWrap);
            connect(m, &QPlainTextEdit::textChanged, this, [this, name] { FieldEdited(name); });
            w = m;
            break;
        }
        case TFieldKind::Choice: {
            const QStringList texts = ChoiceTexts(name);
            // The name's prefix selects the look: "rg" gives a framed group of radio buttons,
            // another name a combo box.
            if (name.rfind("rg", 0) == 0) {
                auto* box = new QGroupBox(LangText(f.Caption), parent);
                auto* group = new QButtonGroup(box);
                group->setObjectName(QString::fromStdString(name) + "Group");
                auto* bl = new QVBoxLayout(box);
                for (int i = 0; i < texts.size(); ++i) {
                    auto* rb = new QRadioButton(texts[i], box);
                    rb->setObjectName(QString::fromStdString(name) + QString::number(i));
                    // The id is the index of the choice, and FieldEdited reads it back with
                    // checkedId(). The group is a child of the box, which is how it is found again
                    // from the widget in controls_.
                    group->addButton(rb, i);
                    bl->addWidget(rb);
                }
                // A switch raises the signal twice, for the button going off and for the one
                // coming on; the first is skipped so that one choice is one edit.
                connect(group, &QButtonGroup::idToggled, this, [this, name](int, bool on) {
                    if (on) FieldEdited(name);
                });
                w = box;
            } else {
                auto* c = new QComboBox(parent);
                c->addItems(texts);
                connect(c, &QComboBox::currentIndexChanged, this, [this, name] { FieldEdited(name); });
                w = c;
            }
            break;
        }
    }
    w->setObjectName(QString::fromStdString(name));
    controls_[name] = w;
    return w;
}

// Lays out the fields of one page in the order of the settings table. Checkboxes of the scanning
// page go into two boxes, a minimum and its maximum share a row, controls that explain themselves
// take the full width, and the rest get a caption in front.
QWidget* TSettingsForm::BuildFieldsPage(const char* pageName) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    const std::string pn = pageName;
    if (pn == "TabExclude" || pn == "TabInclude") {
        auto* text = new QLabel(LangText(pn == "TabExclude" ? "nameExceptMemo" : "nameIncludeMemo"), page);
        text->setObjectName(pn == "TabExclude" ? "textExceptions" : "textIncludes");
        text->setWordWrap(true);
        form->addRow(text);
    }
    // Scanning rules: what to follow beside which content to take.
    QVBoxLayout* followBox = nullptr;
    QVBoxLayout* typesBox = nullptr;
    if (pn == "TabScanRules") {
        auto* follow = new QGroupBox(LangText("nameScanFollow"), page);
        auto* types = new QGroupBox(LangText("nameScanContent"), page);
        followBox = new QVBoxLayout(follow);
        typesBox = new QVBoxLayout(types);
        auto* row = new QHBoxLayout;
        row->addWidget(follow, 0, Qt::AlignTop);
        row->addWidget(types, 0, Qt::AlignTop);
        row->addStretch(1);
        form->addRow(row);
    }
    for (const auto& f : SettingsFields()) {
        if (pn != f.Page) continue;
        // followBox is set on the scanning page alone, so it also tells that page from the others.
        if (followBox && f.Kind == TFieldKind::Bool) {
            // The name decides the box: one that begins with "cbIncl" is content to take, another
            // checkbox is something to follow.
            const bool content = std::string(f.Name).rfind("cbIncl", 0) == 0;
            (content ? typesBox : followBox)->addWidget(MakeControl(f, page));
            continue;
        }
        // The table holds both ends of a range as separate fields. The minimum places both, and
        // the maximum is passed over when its own turn comes; otherwise it would be created twice
        // and controls_ would keep just the later one.
        bool isMin = false;
        const std::string partner = SEOPartnerField(f.Name, &isMin);
        if (!partner.empty() && !isMin) continue;  // placed beside its minimum
        QWidget* w = MakeControl(f, page);
        if (!partner.empty()) {
            auto* row = new QHBoxLayout;
            row->addWidget(w);
            row->addWidget(new QLabel("-", page));
            // The partner is looked up without a null test, so a name that SEOPartnerField returns
            // must exist in the settings table.
            row->addWidget(MakeControl(*FindSettingsField(partner), page));
            row->addStretch(1);
            form->addRow(FieldLabel(f.Caption), row);
        } else if (f.Kind == TFieldKind::Bool ||
                   (f.Kind == TFieldKind::Choice && std::string(f.Name).rfind("rg", 0) == 0) ||
                   (f.Kind == TFieldKind::Lines && (pn == "TabExclude" || pn == "TabInclude"))) {
            // No caption in front: a checkbox and a group box show their own, and the exclude and
            // include lists have the explanation above them.
            form->addRow(w);
        } else {
            form->addRow(FieldLabel(f.Caption), w);
        }
    }
    if (pn == "TabPageSpeed") form->addRow(BuildHelpLink(page, "lblPagesLearnMore", "articles/pagespeed/"));
    return page;
}

void TSettingsForm::BuildMainExtras(QWidget* page) {
    // An unchecked cast: the page must come from BuildFieldsPage, which gives it a QFormLayout.
    auto* form = static_cast<QFormLayout*>(page->layout());
    auto* row = new QHBoxLayout;
    auto* sbDBBrowse =
        new QPushButton(ThemeIcon("document-open", QStyle::SP_DialogOpenButton), QString(), page);
    sbDBBrowse->setObjectName("sbDBBrowse");
    sbDBBrowse->setToolTip(LangText("Open DB File"));
    lblDBPathValue = new QLabel(QString::fromStdString(context_.DBFilePath), page);
    lblDBPathValue->setObjectName("lblDBPathValue");
    lblDBPathValue->setToolTip(lblDBPathValue->text());
    // Lets the user select the path with the mouse and copy it.
    lblDBPathValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(sbDBBrowse);
    row->addWidget(lblDBPathValue, 1);
    form->addRow(LangText("nameDBPath") + ":", row);
    connect(sbDBBrowse, &QPushButton::clicked, this, &TSettingsForm::PickDBFile);
}

QWidget* TSettingsForm::BuildHelpLink(QWidget* parent, const char* name, const QString& path) {
    auto* l = new TLinkLabel(LangText("nameRelinkGraphMore") + "...", parent);
    l->setObjectName(name);
    // The product's pages are linked only when a site address is set.
    l->SetAddress(HelpPageURL(path.toStdString()));
    return l;
}

// Builds the index provider selector and the address field that goes with it. The field shows the
// address of the selected provider, and typing writes it back to that provider's item in the
// session, so switching to another provider and back loses nothing.
QWidget* TSettingsForm::BuildXMLPage() {
    auto* page = new QWidget;
    auto* box = new QGroupBox(LangText("nameXMLServ"), page);
    box->setObjectName("gbXMLServ");
    cbXMLServSelector = new QComboBox(box);
    cbXMLServSelector->setObjectName("cbXMLServSelector");
    FldXMLLink = new QLineEdit(box);
    FldXMLLink->setObjectName("FldXMLLink");
    // The address carries the user's key.
    FldXMLLink->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    FldXMLLink->setToolTip(LangText("nameXMLLinkHint"));
    auto* form = new QFormLayout(box);
    form->addRow(LangText("nameXMLServ") + ":", cbXMLServSelector);
    form->addRow(LangText("nameLinkIndexing") + ":", FldXMLLink);
    // Where the selected provider hands out request addresses.
    lblIndexLink = new TLinkLabel(LangText("nameGetIndexingLink") + "...", box);
    lblIndexLink->setObjectName("lblIndexLink");
    form->addRow(QString(), lblIndexLink);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(box);
    lay->addStretch(1);
    connect(cbXMLServSelector, &QComboBox::currentIndexChanged, this, [this](int i) {
        auto& items = session_->Config().IndexSettings.Items();
        // Showing another provider's address is no edit; without the blocker the handler below
        // would write the text back into the item just read.
        const QSignalBlocker block(FldXMLLink);
        FldXMLLink->setText(i >= 0 && i < static_cast<int>(items.size())
                                ? QString::fromStdString(items[static_cast<std::size_t>(i)].XMLLink)
                                : QString());
        ShowIndexLink();
    });
    // Every change counts: the first key press of a hidden address clears the field without
    // an edit signal, so select all and Delete would otherwise keep the old address.
    connect(FldXMLLink, &QLineEdit::textChanged, this, [this](const QString& t) {
        auto& items = session_->Config().IndexSettings.Items();
        // Goes straight to the provider's item, because this field is not in controls_ and
        // FieldEdited does not know it. Spaces around a pasted address are dropped.
        const int i = cbXMLServSelector->currentIndex();
        if (i >= 0 && i < static_cast<int>(items.size()))
            items[static_cast<std::size_t>(i)].XMLLink = t.trimmed().toStdString();
    });
    return page;
}

// Offers the help address of the selected provider, in the Russian or the other variant by the
// current language. Without a selection the address is empty.
void TSettingsForm::ShowIndexLink() {
    const auto& items = session_->Config().IndexSettings.Items();
    const int i = cbXMLServSelector->currentIndex();
    const std::string url =
        i >= 0 && i < static_cast<int>(items.size())
            ? IndexProviderHelpURL(items[static_cast<std::size_t>(i)].Mode, CurrentLanguage() == "ru")
            : std::string();
    lblIndexLink->SetAddress(url);
}

void TSettingsForm::FillProviders() {
    // Clearing and adding entries would change the index and run the selection handler on the way.
    // Since that handler is silent here, the address field and the link are set by hand at the
    // end.
    const QSignalBlocker block(cbXMLServSelector);
    cbXMLServSelector->clear();
    const auto& settings = session_->Config().IndexSettings;
    int current = 0;
    for (std::size_t i = 0; i < settings.Items().size(); ++i) {
        const auto& item = settings.Items()[i];
        const std::string caption = item.Caption().empty() ? item.GetAlias() : item.Caption();
        cbXMLServSelector->addItem(QString::fromStdString(caption));
        // Compared by address, so item has to be a reference into the list and not a copy. If
        // nothing matches, the first provider is selected.
        if (settings.CurrentChecker() == &item) current = static_cast<int>(i);
    }
    if (cbXMLServSelector->count() > 0) cbXMLServSelector->setCurrentIndex(current);
    FldXMLLink->setText(
        cbXMLServSelector->count() > 0
            ? QString::fromStdString(settings.Items()[static_cast<std::size_t>(current)].XMLLink)
            : QString());
    ShowIndexLink();
}

QWidget* TSettingsForm::BuildProxyPage() {
    auto* page = new QWidget;
    // This page is not laid out from the field table, so its one table field is made here.
    // RefreshProxyButtons later adds the number of proxies to its text.
    QWidget* use = MakeControl(*FindSettingsField("cbUseProxy"), page);
    lsProxy = new QTreeWidget(page);
    lsProxy->setObjectName("lsProxy");
    lsProxy->setColumnCount(4);
    lsProxy->setHeaderLabels({QString(), LangText("Host:Port"), LangText("Username"), LangText("Time")});
    lsProxy->setRootIsDecorated(false);
    // Several rows can be marked, as removing and checking work on the whole selection.
    lsProxy->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lsProxy->setAlternatingRowColors(true);
    lsProxy->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lsProxy->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lsProxy->setColumnWidth(2, 120);
    auto button = [page](const char* name, const char* key, const char* icon, QStyle::StandardPixmap fb) {
        auto* b = new QPushButton(ThemeIcon(icon, fb), LangText(key), page);
        b->setObjectName(name);
        return b;
    };
    btnProxyAdd = button("btnProxyAdd", "nameProxyAdd", "list-add", QStyle::SP_FileDialogNewFolder);
    btnProxyAddList =
        button("btnProxyAddList", "nameProxyListAdd", "document-import", QStyle::SP_FileDialogListView);
    btnEdit = button("btnEdit", "nameEdit", "document-edit", QStyle::SP_FileDialogDetailedView);
    btnRemove = button("btnRemove", "nameRemove", "list-remove", QStyle::SP_TrashIcon);
    btnRemoveOffline =
        button("btnRemoveOffline", "nameRemOffline", "edit-clear", QStyle::SP_DialogResetButton);
    btnCheckProxy = button("btnCheckProxy", "nameCheckProxy", "network-connect", QStyle::SP_BrowserReload);
    pbProxy = new QProgressBar(page);
    pbProxy->setObjectName("pbProxy");
    pbProxy->hide();
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnProxyAdd, btnProxyAddList, btnEdit, btnRemove, btnRemoveOffline, btnCheckProxy})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* mid = new QHBoxLayout;
    mid->addWidget(lsProxy, 1);
    mid->addLayout(buttons);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(use);
    lay->addLayout(mid, 1);
    lay->addWidget(pbProxy);

    connect(btnProxyAdd, &QPushButton::clicked, this, [this] {
        TProxyEditorDlg dlg(this);
        if (dlg.exec() == QDialog::Accepted) session_->Config().ProxyList.Add().Assign(dlg.Proxy());
        RebuildProxyGrid();
    });
    connect(btnProxyAddList, &QPushButton::clicked, this, [this] {
        TAddProxyListForm dlg(this);
        if (dlg.exec() == QDialog::Accepted) AddProxyLines(dlg.GetList());
    });
    // Shared by the Edit button and a double click. The list stays open to double clicks during a
    // check, when the button is disabled, so the busy test is needed here as well.
    auto edit = [this] {
        if (proxyStep_.Busy()) return;
        auto* item = lsProxy->currentItem();
        if (!item) return;
        const int i = item->data(0, Qt::UserRole).toInt();
        auto& list = session_->Config().ProxyList;
        if (i < 0 || i >= list.Count()) return;
        TProxyEditorDlg dlg(this);
        dlg.SetProxy(list[i]);
        // The dialog's proxy goes back into the list on OK; after Cancel the entry is as it was.
        if (dlg.exec() == QDialog::Accepted) list[i].Assign(dlg.Proxy());
        RebuildProxyGrid();
    };
    connect(btnEdit, &QPushButton::clicked, this, edit);
    connect(lsProxy, &QTreeWidget::itemDoubleClicked, this, edit);
    connect(btnRemove, &QPushButton::clicked, this, &TSettingsForm::RemoveSelectedProxies);
    connect(btnRemoveOffline, &QPushButton::clicked, this, &TSettingsForm::RemoveOfflineProxies);
    connect(btnCheckProxy, &QPushButton::clicked, this, &TSettingsForm::CheckProxies);
    connect(lsProxy, &QTreeWidget::itemSelectionChanged, this, &TSettingsForm::RefreshProxyButtons);
    return page;
}

// Recreates the rows, storing in each the index of its proxy, and lets ProxyTested fill in the
// texts. It must run after proxies are added or removed, since the stored indexes no longer fit
// then. The selection is lost.
void TSettingsForm::RebuildProxyGrid() {
    if (!lsProxy) return;
    lsProxy->clear();
    const auto& list = session_->Config().ProxyList;
    for (int i = 0; i < list.Count(); ++i) {
        auto* item = new QTreeWidgetItem(lsProxy);
        item->setData(0, Qt::UserRole, i);
    }
    ProxyTested();
}

// Refreshes icons and texts in the existing rows, so the selection survives while the results of a
// check come in.
void TSettingsForm::ProxyTested() {
    const auto& list = session_->Config().ProxyList;
    for (int r = 0; r < lsProxy->topLevelItemCount(); ++r) {
        auto* item = lsProxy->topLevelItem(r);
        const int i = item->data(0, Qt::UserRole).toInt();
        if (i < 0 || i >= list.Count()) continue;
        const TProxy& p = list[i];
        item->setIcon(0, p.CheckState() == pcsOk ? ThemeIcon("dialog-ok", QStyle::SP_DialogApplyButton)
                         : p.CheckState() == pcsFailed
                             ? ThemeIcon("dialog-cancel", QStyle::SP_DialogCancelButton)
                             : ThemeIcon("network-wired", QStyle::SP_DriveNetIcon));
        item->setText(1, QString::fromStdString(ProxyHostPortText(p)));
        item->setText(2, QString::fromStdString(p.Username()));
        item->setText(3, QString::fromStdString(ProxyTimeText(p.Time())));
    }
    RefreshProxyButtons();
}

// Sets the proxy page's captions and enabled states, and OK's, from the list, the selection and
// whether a check runs. After a successful OK it does nothing more.
void TSettingsForm::RefreshProxyButtons() {
    if (!lsProxy || reqToClose_) return;
    const auto& list = session_->Config().ProxyList;
    const bool checking = proxyStep_.Busy();
    const int selected = static_cast<int>(lsProxy->selectedItems().size());
    if (auto* use = qobject_cast<QCheckBox*>(controls_["cbUseProxy"]))
        use->setText(WithCount("nameUseProxy", list.Count()));
    btnProxyAdd->setEnabled(!checking);
    btnProxyAddList->setEnabled(!checking);
    btnEdit->setEnabled(!checking && lsProxy->currentItem() != nullptr);
    btnRemove->setEnabled(!checking && selected > 0);
    // TryAccept refuses while a check runs, so OK is greyed out for that time.
    btnOk->setEnabled(!checking);
    const int failed = list.FailedProxyCount();
    btnRemoveOffline->setText(WithCount("nameRemOffline", failed));
    btnRemoveOffline->setEnabled(!checking && failed > 0);
    // During a check this button serves as Stop and must stay enabled with the text CheckProxies
    // gave it.
    if (!checking) {
        btnCheckProxy->setText(WithCount("nameCheckProxy", selected));
        btnCheckProxy->setEnabled(selected > 0);
    }
}

// Lines that do not parse as a proxy are passed over without a message, and the grid is rebuilt
// once after the last line.
void TSettingsForm::AddProxyLines(const QStringList& lines) {
    for (const QString& line : lines) {
        TProxy p;
        if (ParseProxyLine(line.toStdString(), p)) session_->Config().ProxyList.Add().Assign(p);
    }
    RebuildProxyGrid();
}

void TSettingsForm::RemoveSelectedProxies() {
    if (proxyStep_.Busy()) return;
    std::vector<int> rows;
    for (auto* item : lsProxy->selectedItems()) rows.push_back(item->data(0, Qt::UserRole).toInt());
    // Sorted from the highest index down, so that a deletion does not shift those still to come.
    // For rows 1 and 3, deleting 1 first would turn 3 into 2 and the wrong proxy would go.
    std::sort(rows.rbegin(), rows.rend());
    auto& list = session_->Config().ProxyList;
    for (int i : rows)
        if (i >= 0 && i < list.Count()) list.Delete(i);
    RebuildProxyGrid();
}

void TSettingsForm::RemoveOfflineProxies() {
    if (proxyStep_.Busy()) return;
    auto& list = session_->Config().ProxyList;
    // Runs backwards for the same reason: a deletion moves just the entries already visited.
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list[i].CheckState() == pcsFailed) list.Delete(i);
    RebuildProxyGrid();
}

// The same button starts and stops. A start marks the selected rows' proxies, sets up the progress
// bar and runs the check on a worker, whose results reach the window through an inbox.
void TSettingsForm::CheckProxies() {
    if (proxyStep_.Busy()) {
        // Stop: the check ends after the aborted probe and reports its end as usual.
        proxyCheck_->Cancel();
        return;
    }
    auto& list = session_->Config().ProxyList;
    // Marks from an earlier check are cleared first, or those proxies would still count as
    // selected.
    for (int i = 0; i < list.Count(); ++i) list[i].SetSelected(false);
    const auto selected = lsProxy->selectedItems();
    if (selected.isEmpty()) return;
    for (auto* item : selected) {
        const int i = item->data(0, Qt::UserRole).toInt();
        if (i >= 0 && i < list.Count()) list[i].SetSelected(true);
    }
    pbProxy->setRange(0, static_cast<int>(selected.size()));
    pbProxy->setValue(0);
    pbProxy->show();
    btnCheckProxy->setText(LangText("nameIndexChkStop"));
    // Shared by the worker and proxyCheck_: Stop reaches the check through the member, and the
    // worker's copy keeps it alive after the form has let go.
    auto check = std::make_shared<TProxyCheck>(list);
    check->ProbeURL = ProxyProbeURL;
    check->ProbeWord = ProxyProbeWord;
    // The worker pushes results in and the window's handler takes them out, so the worker does not
    // touch the widgets or the form.
    auto inbox = std::make_shared<TWorkInbox<TProxyCheckResult>>();
    proxyCheck_ = check;
    proxyStep_.Run(
        [check, inbox](const std::atomic<bool>&, const TDetachedStep::TReport& report) {
            // Captures report by reference, so the callback is good just as long as this worker
            // function runs, that is, while Run() below is at work.
            check->OnChecked = [&](const TProxyCheckResult& r) {
                inbox->Push(r);
                report();
            };
            check->Run();
        },
        [this, inbox] {
            // One call may find several results waiting, so the bar advances by the number taken:
            // from 2 with three results to 5.
            const auto results = inbox->Take();
            for (const auto& r : results) ApplyProxyCheckResult(session_->Config().ProxyList, r);
            pbProxy->setValue(pbProxy->value() + static_cast<int>(results.size()));
            ProxyTested();
        },
        [this](const std::string&) { ProxyCheckEnded(); });
    // Has to follow Run, because the buttons are disabled by what Busy() says.
    RefreshProxyButtons();
}

// The ending of a check that was not abandoned, whether it ran through or was stopped. ProxyTested
// ends in RefreshProxyButtons, which sets the buttons again.
void TSettingsForm::ProxyCheckEnded() {
    proxyCheck_.reset();
    pbProxy->hide();
    emit proxyCheckFinished();
    ProxyTested();
}

// Two cancels are needed: the first tells the check itself to stop probing, the second lets go of
// the step whose handlers use this form. ProxyCheckEnded is not relied on here, so proxyCheck_ is
// released on the spot.
void TSettingsForm::AbandonProxyCheck() {
    if (!proxyStep_.Busy()) return;
    proxyCheck_->Cancel();
    proxyCheck_.reset();
    proxyStep_.Cancel();
}

QWidget* TSettingsForm::BuildScrapPage() {
    auto* page = new QWidget;
    QWidget* use = MakeControl(*FindSettingsField("cbScrap"), page);
    scraperRulesFrame_ = new TfrmScraperRules(page);
    // The tester runs as a modal window on a rule of its own, and what is changed there does not
    // come back to the row.
    scraperRulesFrame_->OpenTester = [this](const TScrapRule& rule) {
        TfmReqTest dlg(this);
        dlg.SetRule(rule);
        dlg.setWindowState(Qt::WindowMaximized);
        dlg.exec();
    };
    connect(scraperRulesFrame_, &TfrmScraperRules::rulesChanged, this, &TSettingsForm::UpdateScrapCaption);
    auto* top = new QHBoxLayout;
    top->addWidget(use);
    top->addStretch(1);
    top->addWidget(BuildHelpLink(page, "lblScrappingMore", "articles/buscr/"));
    auto* lay = new QVBoxLayout(page);
    lay->addLayout(top);
    lay->addWidget(scraperRulesFrame_, 1);
    return page;
}

// The count comes from the frame and not from the session, which gets the edited rules no sooner
// than TryAccept.
void TSettingsForm::UpdateScrapCaption() {
    if (auto* cb = qobject_cast<QCheckBox*>(controls_["cbScrap"]))
        cb->setText(QString::fromStdString(FormatLangText(
            GetLangMsg("nameScapRules"), {std::to_string(scraperRulesFrame_->ActiveRuleCount())})));
}

QWidget* TSettingsForm::BuildHeadersPage() {
    auto* page = new QWidget;
    QWidget* use = MakeControl(*FindSettingsField("cbUseCustomHeaders"), page);
    customHeadersFrame_ = new TfrmCustomHeaders(page);
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(use);
    lay->addWidget(customHeadersFrame_, 1);
    return page;
}

// Makes a tab with a token list per analytics service. The lists share the session's
// AnalyticsServices and differ in the mode they are given.
QWidget* TSettingsForm::BuildQmaPage() {
    auto* page = new QWidget;
    pcAnalyticSystems = new QTabWidget(page);
    pcAnalyticSystems->setObjectName("pcAnalyticSystems");
    struct Tab {
        const char* Name;
        const char* Caption;
        const char* Tip;
        TQmaMode Mode;
    } tabs[] = {{"TabYNDWebmaster", "nameYNDWeb", "nameYndWebmTip", qmaYNDWebmaster},
                {"TabYNDMetrica", "nameYNDMetr", "nameYndMetrTip", qmaYNDMetrika},
                {"TabGGLSearch", "Google Search Console", "nameYndGSCTip", qmaGGLSearchConsole}};
    for (const auto& t : tabs) {
        auto* tab = new QWidget(pcAnalyticSystems);
        tab->setObjectName(t.Name);
        auto* frame = new TfrmTokenList(t.Mode, session_->Config().AnalyticsServices, context_.Base, tab);
        const QString caption = LangText(t.Caption);
        // The tab's caption goes along with the message, so the log tells which service it came
        // from.
        frame->OnLog = [this, caption](bool error, const std::string& text) {
            if (context_.Log) context_.Log(error, caption.toStdString(), text);
        };
        // While a list is busy the user can neither leave the page nor press OK; Cancel stays
        // available. When it ends, OK comes back unless a proxy check is running.
        connect(frame, &TfrmTokenList::busyChanged, this, [this](bool busy) {
            pcSettings->setEnabled(!busy);
            tvPages->setEnabled(!busy);
            btnOk->setEnabled(!busy && !proxyStep_.Busy());
        });
        tokenLists_.push_back(frame);
        auto* tip = new QLabel(LangText(t.Tip) + "<br>" + LangText("nameQmaTip"), tab);
        tip->setObjectName(QString(t.Name) + "Tip");
        tip->setWordWrap(true);
        auto* lay = new QVBoxLayout(tab);
        lay->addWidget(frame, 1);
        lay->addWidget(tip);
        lay->addWidget(BuildHelpLink(tab, "qmaLM", "news/version-3-3-analytics/"));
        pcAnalyticSystems->addTab(tab, caption);
    }
    // The bounds are the first and last index of the three tabs above and must change along with
    // them.
    pcAnalyticSystems->setCurrentIndex(std::clamp(gLastQmaTab, 0, 2));
    // Connected after the tabs are in and the remembered one is chosen; adding the first tab makes
    // it current and would otherwise overwrite the remembered index with 0.
    connect(pcAnalyticSystems, &QTabWidget::currentChanged, this, [](int i) { gLastQmaTab = i; });
    (new QVBoxLayout(page))->addWidget(pcAnalyticSystems);
    return page;
}

QWidget* TSettingsForm::BuildWhiteLabelPage() {
    QWidget* page = BuildFieldsPage("TabWhiteLabel");
    auto* form = static_cast<QFormLayout*>(page->layout());
    imgLogo = new QLabel(page);
    imgLogo->setObjectName("imgLogo");
    imgLogo->setFixedSize(240, 90);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setFrameShape(QFrame::StyledPanel);
    imgLogo->setToolTip(LangText("nameImgBrowse"));
    // A click on the picture browses, as the button beside it does.
    imgLogo->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter watches its mouse events.
    imgLogo->installEventFilter(this);
    auto* btnOpen = new QPushButton(LangText("nameImgBrowse"), page);
    btnOpen->setObjectName("btnOpen");
    btnRemoveLogo = new QPushButton(LangText("nameRemove"), page);
    btnRemoveLogo->setObjectName("btnRemoveLogo");
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnRemoveLogo);
    auto* row = new QHBoxLayout;
    row->addWidget(imgLogo, 0, Qt::AlignTop);
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignTop);
    row->addStretch(1);
    form->addRow(LangText("nameLogo") + ":", row);
    connect(btnOpen, &QPushButton::clicked, this, &TSettingsForm::PickLogo);
    connect(btnRemoveLogo, &QPushButton::clicked, this, &TSettingsForm::RemoveLogo);
    return page;
}

// A logo file that exists but cannot be read as a picture is treated like a missing one, and the
// built-in logo is shown.
void TSettingsForm::LoadLogo() {
    const QString file = QString::fromStdString(TConfig::CustomLogoPath().string());
    QPixmap pm;
    const bool custom = QFileInfo::exists(file) && pm.load(file);
    ShowLogo(custom ? pm : QPixmap());
}

// The custom logo, or the built-in one for a null picture.
void TSettingsForm::ShowLogo(const QPixmap& custom) {
    // Remembered because RefreshPageStates sets the Remove button again from it.
    isDefaultLogo_ = custom.isNull();
    const QPixmap pm = isDefaultLogo_ ? BuiltInLogo() : custom;
    // The label is 240 by 90, which leaves 232 by 82 for the picture. The built-in logo of 220 by
    // 64 is limited by the width and becomes 232 by 67.
    imgLogo->setPixmap(
        pm.scaled(imgLogo->size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    btnRemoveLogo->setEnabled(!isDefaultLogo_);
}

// Loads the chosen picture and encodes it again in memory, so what waits for OK is PNG data
// whatever format was picked. If loading or encoding fails, the earlier pending logo and the
// display are left alone.
void TSettingsForm::PickLogo() {
    const QString file =
        PickFile(LangText("nameLogo"), QString(), LangText("Image files") + " (*.jpg *.jpeg *.png *.gif)");
    if (file.isEmpty()) return;
    QImage img;
    if (!img.load(file)) {
        MessageBoxes().Show(this, LangText("nameWarning"), LangText("nameImageLoadError") + "\n" + file,
                            TMessageBoxes::Icon::Warning);
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !img.save(&buffer, "PNG")) {
        MessageBoxes().Show(this, LangText("nameWarning"), LangText("nameImageSaveError"),
                            TMessageBoxes::Icon::Warning);
        return;
    }
    // Kept until OK writes it; Cancel leaves the logo file as it was.
    session_->SetPendingLogo(png.toStdString());
    ShowLogo(QPixmap::fromImage(img));
}

// Sets empty logo data as the pending change and shows the built-in logo; the file itself is not
// touched before OK.
void TSettingsForm::RemoveLogo() {
    session_->SetPendingLogo({});
    ShowLogo(QPixmap());
}

void TSettingsForm::PickDBFile() {
    const QString dir = QFileInfo(QString::fromStdString(context_.DBFilePath)).absolutePath();
    const QString file = PickFile(LangText("Open DB File"), dir, LangText("DataBase") + " (*.db3)");
    if (file.trimmed().isEmpty()) return;
    session_->SetNewDBFilePath(file.toStdString());
    // Read back from the session, so the label shows the path it holds and not the one passed in.
    lblDBPathValue->setText(QString::fromStdString(session_->NewDBFilePath()));
    lblDBPathValue->setToolTip(lblDBPathValue->text());
}

// Copies a field's value from the session into its widget, choosing the getter by the widget's
// class. A name without a control is passed over.
void TSettingsForm::LoadControl(const std::string& name) {
    auto it = controls_.find(name);
    if (it == controls_.end()) return;
    QWidget* w = it->second;
    // The former state is restored instead of false: during LoadFromSession the flag is already
    // set and has to stay so after the first control.
    const bool wasLoading = loading_;
    loading_ = true;
    if (auto* s = qobject_cast<QSpinBox*>(w))
        s->setValue(static_cast<int>(session_->IntValue(name)));
    else if (auto* c = qobject_cast<QCheckBox*>(w))
        c->setChecked(session_->BoolValue(name));
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(QString::fromStdString(session_->TextValue(name)));
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        QStringList lines;
        for (const auto& l : session_->LinesValue(name)) lines << QString::fromStdString(l);
        m->setPlainText(lines.join('\n'));
    } else if (auto* cb = qobject_cast<QComboBox*>(w))
        cb->setCurrentIndex(static_cast<int>(session_->IntValue(name)));
    else if (auto* group = w->findChild<QButtonGroup*>()) {
        // A stored number without a matching button leaves the group as it is.
        if (auto* b = group->button(static_cast<int>(session_->IntValue(name)))) b->setChecked(true);
    }
    loading_ = wasLoading;
}

// Reads the edited widget into a value, gives it to the session and refreshes what depends on it.
// Signals raised while controls are being filled stop at the first line.
void TSettingsForm::FieldEdited(const std::string& name) {
    if (loading_) return;
    QWidget* w = controls_[name];
    TFieldValue v;
    if (auto* s = qobject_cast<QSpinBox*>(w))
        v = static_cast<long long>(s->value());
    else if (auto* c = qobject_cast<QCheckBox*>(w))
        v = c->isChecked();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        v = e->text().toStdString();
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        std::vector<std::string> lines;
        // Empty lines at the end are dropped, those in between are kept: "a", "", "b", "" becomes
        // "a", "", "b".
        for (const QString& l : m->toPlainText().split('\n')) lines.push_back(l.toStdString());
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        v = lines;
    } else if (auto* cb = qobject_cast<QComboBox*>(w))
        v = static_cast<long long>(cb->currentIndex());
    else if (auto* group = w->findChild<QButtonGroup*>())
        v = static_cast<long long>(group->checkedId());
    const auto changed = session_->SetValue(name, v);
    // The session may alter other fields in answer to an edit, and those are reloaded. The edited
    // one is reloaded just for a spin box, so that it shows the stored number; setting a text
    // again would move the cursor while the user types.
    for (const auto& n : changed)
        if (n != name || qobject_cast<QSpinBox*>(w)) LoadControl(n);
    // The switch is also written to the config's own UseProxy, beside the value SetValue took.
    if (name == "cbUseProxy") session_->Config().UseProxy = session_->BoolValue(name);
    RefreshPageStates();
}

// Brings controls in line with the values they depend on; it runs after an edit and after a change
// of page. The names used must exist in controls_, because looking up a missing one with [] yields
// a null pointer.
void TSettingsForm::RefreshPageStates() {
    const bool uaEditable = session_->UserAgentTextsEditable();
    for (const char* n : {"FldUserAgent", "FldBotAgent"}) controls_[n]->setEnabled(uaEditable);
    controls_["FldCustomRobots"]->setEnabled(session_->BoolValue("cbUseCustomRobots"));
    btnRemoveLogo->setEnabled(!isDefaultLogo_);
    UpdateScrapCaption();
    RefreshProxyButtons();
}

void TSettingsForm::PageChanged() {
    auto* item = tvPages->currentItem();
    if (!item) return;
    const std::string name = item->data(0, Qt::UserRole).toString().toStdString();
    pcSettings->setCurrentWidget(pages_[name]);
    // The user agent may have been edited on another page since, so the headers page gets the
    // present text each time it is opened.
    if (name == "TabCustomHeaders")
        customHeadersFrame_->SetUserAgent(QString::fromStdString(session_->TextValue("FldUserAgent")));
    gbPage->setTitle("  " + item->text(0) + "  ");
    RefreshPageStates();
}

// Making the entry current raises the signal that runs PageChanged, which switches the page. An
// unknown name changes nothing.
void TSettingsForm::ShowPage(const std::string& name) {
    for (int i = 0; i < tvPages->topLevelItemCount(); ++i)
        if (tvPages->topLevelItem(i)->data(0, Qt::UserRole).toString().toStdString() == name)
            tvPages->setCurrentItem(tvPages->topLevelItem(i));
}

std::string TSettingsForm::ActivePage() const {
    auto* item = tvPages->currentItem();
    return item ? item->data(0, Qt::UserRole).toString().toStdString() : std::string();
}

QWidget* TSettingsForm::Page(const std::string& name) const {
    auto it = pages_.find(name);
    return it == pages_.end() ? nullptr : it->second;
}

// Returns false and leaves the dialog open at the first obstacle: work still running, invalid
// headers, a validation error, a logo that cannot be written or a refused commit. The caller's
// config is handed over in the commit, after the other steps have passed.
bool TSettingsForm::TryAccept() {
    if (reqToClose_ || proxyStep_.Busy()) return false;
    for (auto* t : tokenLists_)
        if (t->Busy()) return false;
    TConfig& cfg = session_->Config();
    // Copied before Validate, which would otherwise judge the rules as they were when the dialog
    // opened.
    cfg.ScrapRulesSets.AssignFrom(scraperRulesFrame_->ScapRulesSets());
    if (customHeadersFrame_->HasInvalidRows()) {
        ShowPage("TabCustomHeaders");
        MessageBoxes().Show(this, LangText("nameWarning"), LangText("nameInvalidHeaders"),
                            TMessageBoxes::Icon::Warning);
        return false;
    }
    cfg.CustomHeaders.Assign(customHeadersFrame_->CustomHeaders());
    const auto errors = session_->Validate();
    if (!errors.empty()) {
        // One error is shown at a time. Its page is opened before the focus is set, as a control
        // on a hidden page could not show it.
        const TSettingsError& e = errors.front();
        ShowPage(e.Page);
        if (e.Field.rfind("rule:", 0) == 0) {
            const std::string ref = e.Field.substr(5);
            // The last slash is the divider, so a set name may contain slashes: "rule:a/b/2" means
            // rule 2 of the set "a/b".
            const auto slash = ref.rfind('/');
            scraperRulesFrame_->ShowRule(ref.substr(0, slash), std::stoi(ref.substr(slash + 1)));
        } else if (e.Field.rfind("provider:", 0) == 0) {
            // The number starts after the nine characters of "provider:", so "provider:1" selects
            // entry 1. The selection handler then shows that provider's address.
            cbXMLServSelector->setCurrentIndex(std::stoi(e.Field.substr(9)));
            FldXMLLink->setFocus();
        } else if (auto it = controls_.find(e.Field); it != controls_.end()) {
            it->second->setFocus();
        }
        const QString caption =
            e.Caption.empty() ? LangText("nameWarning") : QString::fromStdString(e.Caption);
        MessageBoxes().Show(this, caption, QString::fromStdString(e.Message), TMessageBoxes::Icon::Warning);
        return false;
    }
    // The provider shown becomes the one the index check uses.
    auto& providers = cfg.IndexSettings;
    const int p = cbXMLServSelector->currentIndex();
    if (p >= 0 && p < static_cast<int>(providers.Items().size()))
        providers.TrySetCurrentChecker(providers.Items()[static_cast<std::size_t>(p)].GetAlias());
    else
        providers.ClearCurrentChecker();
    try {
        // Written before the commit, so that a failure can still keep the dialog open with the
        // caller's config unchanged.
        session_->WritePendingLogo(TConfig::CustomLogoPath());
    } catch (const std::exception& e) {
        ShowPage("TabWhiteLabel");
        MessageBoxes().Show(this, LangText("nameWarning"), LangText("nameImageSaveError") + "\n" + e.what(),
                            TMessageBoxes::Icon::Warning);
        return false;
    }
    if (!session_->Commit(target_)) return false;
    // From here on a second OK is refused and RefreshProxyButtons leaves the controls alone.
    reqToClose_ = true;
    return true;
}

bool TSettingsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == imgLogo && event->type() == QEvent::MouseButtonRelease) {
        const auto* e = static_cast<QMouseEvent*>(event);
        // The release has to fall inside the picture, so a press can be taken back by dragging off
        // it, as with a button.
        if (e->button() == Qt::LeftButton && imgLogo->rect().contains(e->position().toPoint())) {
            PickLogo();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSettingsForm::accept() {
    if (TryAccept()) QDialog::accept();
}

// QDialog also comes here for Esc and the window's close button, so those ways out give up a
// running check too.
void TSettingsForm::reject() {
    // A proxy check under way is abandoned: the window closes at once and drops its results.
    AbandonProxyCheck();
    QDialog::reject();
}

}  // namespace kes
