/*
 * Connects the window's program commands to their actions and draws the tool bar's banner and
 * link. InstallProgramCommands creates one command object that belongs to the window, and its
 * Build registers the handlers and puts the link widget on the tool bar. Adding sites and changing
 * the language start only while the controller reports its pages settled. The link widget works
 * out its layout again before each paint and each mouse test, so both use the same positions.
 */
#include "ui/main/program_commands.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <exception>

#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/project.h"
#include "foundation/url_functions.h"
#include "platform/conf_store.h"
#include "ui/control/menu_mnemonics.h"
#include "ui/dialogs/about_form.h"
#include "ui/dialogs/add_sites_form.h"
#include "ui/dialogs/language_select_form.h"
#include "ui/main/window_host.h"
#include "ui/main/window_translation.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// A page of the product's sites for a menu command: when there is no address, or no browser
// starts, the user is told so under the command's name instead of nothing happening.
void OpenProductPage(QWidget* owner, const QString& command, const std::string& url) {
    // An address of nothing but spaces and tabs counts as missing, as does an empty one.
    if (url.find_first_not_of(" \t") == std::string::npos) {
        MessageBoxes().Show(owner, command, LangText("nameNoProductSiteAddress"),
                            TMessageBoxes::Icon::Information);
        return;
    }
    OpenAddressOrSayWhere(owner, command, url);
}

class TProgramCommands : public QObject {
public:
    // The window becomes the QObject parent and deletes this object, so w_ must stay valid as long
    // as the window does.
    explicit TProgramCommands(IWindowHost& w) : QObject(&w.Window()), w_(w) {
        setObjectName("ProgramCommands");
    }
    void Build();

private:
    TMainController& C() { return w_.Controller(); }
    bool Idle() { return C().PagesSettled(); }
    void AddSites();
    void ChangeLanguage();
    void About();

    IWindowHost& w_;
};

void TProgramCommands::Build() {
    w_.OnCommand("ActionAddSites", this, [this] { AddSites(); });
    w_.OnCommand("ActionChangeLanguage", this, [this] { ChangeLanguage(); });
    w_.OnCommand("ActionAbout", this, [this] { About(); });
    // Caption and address are read when the command runs, not when it is registered, so they
    // follow a later language change.
    w_.OnCommand("ActionForum", this, [this] {
        OpenProductPage(
            &w_.Window(),
            QString::fromStdU32String(MenuCaptionAsTitle(w_.Action("ActionForum")->text().toStdU32String())),
            ProductLinks(TConfStore(), IsRussianLanguage()).ForumURL);
    });
    w_.OnCommand("ActionDocs", this, [this] {
        OpenProductPage(
            &w_.Window(),
            QString::fromStdU32String(MenuCaptionAsTitle(w_.Action("ActionDocs")->text().toStdU32String())),
            DocsURL());
    });

    QToolBar* tb = w_.Widgets().ToolBar;
    // The tool bar takes ownership of the widget; Parts only keeps a pointer to it.
    tb->addWidget(w_.Parts().ToolbarLinks = new TToolbarLinks(tb));
}

void TProgramCommands::AddSites() {
    if (!Idle() || !C().DatabaseOpen()) return;
    TAddSitesForm form(&w_.Window());
    form.setObjectName("AddSitesForm");
    if (form.exec() != QDialog::Accepted) return;
    std::vector<std::string> lines;
    // Copied to UTF-8 strings, the form in which the project control takes them.
    for (const QString& l : form.Lines()) lines.push_back(l.toStdString());
    if (lines.empty()) return;
    // The first site added opens in place of the current project: a URL list held in memory
    // only is left when the user says so, and No adds nothing.
    if (!C().ProjectControl().MayLeaveCurrent("nameURLListNotSavedAddSites")) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TProject* first = C().ProjectControl().AddSites(lines);
    // Called even when no project came back, so the project list is brought up to date either way.
    w_.ProjectsChanged();
    // Asked again because the dialogs above ran their own event loop, during which the state may
    // have changed since the first check.
    if (first && Idle()) C().SetCurrentProject(first);
    QApplication::restoreOverrideCursor();
}

void TProgramCommands::ChangeLanguage() {
    if (!Idle()) return;
    TFormLanguageSelect form(LanguageList(), &w_.Window());
    form.setObjectName("FormLanguageSelect");
    form.SetLanguage(CurrentLanguage());
    if (form.exec() != QDialog::Accepted) return;
    std::string chosen = form.Language();
    // An empty choice means the language of the user's system, and if that gives nothing either,
    // English.
    if (chosen.empty()) chosen = GetUserLocaleLanguage();
    if (chosen.empty()) chosen = "en";
    const TLanguagePreset* preset = LanguageList().ItemByName(chosen);
    // A chosen name with a preset is replaced by its short name; one without is used as it stands.
    // The comparison below needs this form to notice that nothing changes.
    const std::string code = preset ? preset->ShortName : chosen;
    if (code == CurrentLanguage()) return;
    // An optional hook, run while the panels still have the sizes they had under the old language.
    if (w_.Parts().SavePanelSizes) w_.Parts().SavePanelSizes();
    SetLanguage(code);
    UseQtTranslations(code);
    SetSavedLanguage(code);
    // A failed write is only logged: the new language still applies to this session, but is not
    // stored in the configuration.
    try {
        TConfStore().Write(kConfLng, code);
    } catch (const std::exception& e) {
        C().LogMessage(Lvl_Error, GetLangMsg("Error"), e.what());
    }
    // Has to come after the language is set, since the window's texts are looked up anew here.
    ApplyTranslate(w_);
}

void TProgramCommands::About() {
    TAboutForm form(&w_.Window());
    form.setObjectName("AboutForm");
    form.SetURL(QString::fromStdString(UrlHome()));
    form.exec();
}

}  // namespace

// ---- tool bar links -----------------------------------------------------------------------

TToolbarLinks::TToolbarLinks(QWidget* parent) : QWidget(parent) {
    setObjectName("ToolbarLinks");
    // Without tracking, Qt sends move events only while a button is held, and the cursor would not
    // change on hovering.
    setMouseTracking(true);
    // Expanding lets the widget take the free width of the bar, which the banner and the link are
    // laid out in.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString TToolbarLinks::LinkText() const {
    return QString::fromStdString(ProductLinks(TConfStore(), IsRussianLanguage()).SocialText);
}

QFont TToolbarLinks::LinkFont() const {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSize(12);
    f.setUnderline(true);
    return f;
}

QSize TToolbarLinks::sizeHint() const {
    // Covers the link text plus 20 pixels; the banner is not counted and has to fit in what is
    // left.
    return {QFontMetrics(LinkFont()).horizontalAdvance(LinkText()) + 20, 24};
}

void TToolbarLinks::SetBanner(const QPixmap& banner, const QString& targetURL) {
    banner_ = banner;
    // The scaled copy must go too: ShownBanner compares only heights, and would go on showing the
    // old picture in a bar of unchanged height.
    shownBanner_ = QPixmap();
    bannerURL_ = targetURL;
    update();
}

const QPixmap& TToolbarLinks::ShownBanner() {
    // A missing banner, or one that already fits, is returned unscaled; small banners are not
    // enlarged.
    if (banner_.isNull() || height() <= 0 || banner_.height() <= height()) return banner_;
    // Scales again only when the bar's height has changed. A 600 by 60 banner in a bar 30 high
    // becomes 300 by 30.
    if (shownBanner_.height() != height())
        shownBanner_ = banner_.scaledToHeight(height(), Qt::SmoothTransformation);
    return shownBanner_;
}

// Called before every use of layout_, so a new width, banner or language needs no update of its
// own. A missing banner counts as width 0.
void TToolbarLinks::Relayout() {
    layout_ = LayoutToolbarLinks(width(), 10, ShownBanner().isNull() ? 0 : ShownBanner().width(),
                                 QFontMetrics(LinkFont()).horizontalAdvance(LinkText()));
}

void TToolbarLinks::paintEvent(QPaintEvent*) {
    Relayout();
    QPainter p(this);
    // Centred vertically: a banner 30 high in a bar 40 high starts at 5.
    if (const QPixmap& banner = ShownBanner(); !banner.isNull() && layout_.BannerPlaced())
        p.drawPixmap(layout_.BannerLeft, (height() - banner.height()) / 2, banner);
    p.setFont(LinkFont());
    p.setPen(QColor(0x00, 0x00, 0x80));
    p.drawText(QRect(layout_.LinkLeft, 0, width() - layout_.LinkLeft, height()),
               Qt::AlignVCenter | Qt::AlignLeft, LinkText());
}

void TToolbarLinks::mouseMoveEvent(QMouseEvent* e) {
    Relayout();
    const TToolbarHit hit = HitToolbarLinks(layout_, e->position().toPoint().x());
    // A banner that found no room is not drawn, so it must not give a hand cursor either.
    const bool active = hit == TToolbarHit::Link || (hit == TToolbarHit::Banner && layout_.BannerPlaced());
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TToolbarLinks::leaveEvent(QEvent*) {
    unsetCursor();
}

void TToolbarLinks::mouseReleaseEvent(QMouseEvent* e) {
    // Acts on release of the left button; the position at that moment decides what is opened.
    if (e->button() != Qt::LeftButton) return;
    Relayout();
    switch (HitToolbarLinks(layout_, e->position().toPoint().x())) {
        case TToolbarHit::Banner:
            // A banner without a target address is only a picture, and clicking it does nothing.
            if (layout_.BannerPlaced() && !bannerURL_.isEmpty())
                OpenAddressOrSayWhere(window(), window()->windowTitle(), bannerURL_.toStdString());
            break;
        case TToolbarHit::Link:
            OpenProductPage(window(), LinkText(), ProductLinks(TConfStore(), IsRussianLanguage()).SocialURL);
            break;
        case TToolbarHit::None:
            break;
    }
}

void InstallProgramCommands(IWindowHost& w) {
    (new TProgramCommands(w))->Build();
}

}  // namespace kes
