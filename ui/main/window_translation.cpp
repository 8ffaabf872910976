/*
 * Keeps the text keys of captions as dynamic properties on the objects that show them, so a
 * caption can be looked up again in another language. InstallWindowTranslation gives keys from a
 * fixed table first, then finds more by looking the captions on screen up backwards, from text to
 * key. That lookup works only while the captions are still in the current language, so it has to
 * run before a switch. ApplyTranslate then reads the properties, and can do so repeatedly because
 * the keys stay on the objects.
 */
#include "ui/main/window_translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <optional>
#include <utility>

#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/text_messages.h"
#include "ui/main/menu_keys.h"
#include "ui/main/page_details_frame.h"
#include "ui/main/result_tabs_view.h"
#include "ui/main/window_host.h"
#include "ui/qt/lang_qt.h"

namespace kes {

namespace {

// Text and TextAndHint share langKey; the langBothKey flag set in SetLangKey is what tells them
// apart later.
const char* SlotProperty(TLangSlot slot) {
    switch (slot) {
        case TLangSlot::Hint:
            return "langHintKey";
        case TLangSlot::Placeholder:
            return "langPlaceholderKey";
        case TLangSlot::TabTitle:
            return "langTabKey";
        default:
            return "langKey";
    }
}

// The texts the window is built with, by objectName.
struct TKnownText {
    const char* name;
    const char* key;
    TLangSlot slot;
};
// For a TabTitle entry the name is that of the page widget, not of the tab widget around it. Names
// that match no object at install time are skipped.
constexpr TKnownText kWindowTexts[] = {
    {"fldURL", "Enter the site address, e.g. example.com", TLangSlot::Placeholder},
    {"btnMemoryMode", "Virtual Crawl", TLangSlot::TextAndHint},
    {"chkQFilter", "Quick filter", TLangSlot::Text},
    {"edQFilter", "Quick search in the columns shown", TLangSlot::Placeholder},
    {"chkFilter", "Advanced filter", TLangSlot::Text},
    {"btnAdjustFilter", "Filter...", TLangSlot::TextAndHint},
    {"btnClearFilter", "Clear filter", TLangSlot::TextAndHint},
    {"btnContentSearch", "Content search...", TLangSlot::TextAndHint},
    {"btnPR", "Calculate PageRank", TLangSlot::TextAndHint},
    {"btnVisual", "Site graph", TLangSlot::TextAndHint},
    {"btnGooglePageSpeed", "Check PageSpeed", TLangSlot::TextAndHint},
    {"btnGooglePageSpeedRescan", "Recheck PageSpeed", TLangSlot::TextAndHint},
    {"btnUniqCheck", "Check uniqueness", TLangSlot::TextAndHint},
    {"btnIndexCheck", "Check indexing", TLangSlot::TextAndHint},
    {"btnExportXLS", "Excel", TLangSlot::TextAndHint},
    {"btnExportPDF", "PDF", TLangSlot::TextAndHint},
    {"tsPages", "All links", TLangSlot::TabTitle},
    {"tsDashboard", "Dashboard", TLangSlot::TabTitle},
    {"tsAnalytics", "Analytics", TLangSlot::TabTitle},
    {"lsCrawlStats", "Crawl statistics", TLangSlot::TabTitle},
    {"lsSEOStats", "SEO", TLangSlot::TabTitle},
    {"lsCustom", "Custom Filters", TLangSlot::TabTitle},
    {"LogList", "Log", TLangSlot::TabTitle},
    {"TabNews", "News", TLangSlot::TabTitle},
};

// A page's direct parent is the tab widget's inner stack, so the search climbs until it meets a
// QTabWidget. It ends at the nearest one, even if the page is not directly one of its tabs; then
// no title changes.
void SetTabTitle(QWidget* page, const QString& text) {
    for (QWidget* p = page ? page->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            const int i = tabs->indexOf(page);
            if (i >= 0) tabs->setTabText(i, text);
            return;
        }
    }
}

void ApplyKey(QObject* o, TLangSlot slot, const QString& text) {
    auto* action = qobject_cast<QAction*>(o);
    auto* menu = qobject_cast<QMenu*>(o);
    auto* button = qobject_cast<QAbstractButton*>(o);
    auto* edit = qobject_cast<QLineEdit*>(o);
    switch (slot) {
        case TLangSlot::Text:
        case TLangSlot::TextAndHint:
            if (action) action->setText(text);
            if (menu) menu->setTitle(text);
            if (button) button->setText(text);
            if (auto* label = qobject_cast<QLabel*>(o)) label->setText(text);
            if (auto* box = qobject_cast<QGroupBox*>(o)) box->setTitle(text);
            // TextAndHint goes on into the Hint case, so one text fills both places.
            if (slot == TLangSlot::Text) break;
            [[fallthrough]];
        case TLangSlot::Hint:
            if (action) action->setToolTip(text);
            if (auto* w = qobject_cast<QWidget*>(o)) w->setToolTip(text);
            break;
        case TLangSlot::Placeholder:
            if (edit) edit->setPlaceholderText(text);
            break;
        case TLangSlot::TabTitle:
            SetTabTitle(qobject_cast<QWidget*>(o), text);
            break;
    }
}

// What a caption may carry after its text: "Export..." is the text of "Export" with dots.
constexpr const char* kSuffixes[] = {"...", "\xE2\x80\xA6", ":", ": "};

QString SuffixProperty(TLangSlot slot) {
    return QString::fromLatin1(SlotProperty(slot)) + "Suffix";
}

// Texts of the current language to their keys; a key that is its own English text wins.
class TTextKeys {
public:
    TTextKeys() {
        for (const auto& [key, value] : TextMessages().Entries()) {
            const QString text = ToQt(value).trimmed();
            if (text.isEmpty()) continue;
            auto it = keys_.find(text);
            // When several keys share a text, the first one met stays unless a later entry's
            // normalized value equals its own key.
            if (it == keys_.end() || NormalizeMessageKey(value) == key)
                keys_[text] = QString::fromStdString(key);
        }
    }
    // The key of a caption and what follows its text; nothing for a text of no key.
    std::optional<std::pair<QString, QString>> Find(QString text) const {
        // Drops mnemonic marks but keeps an escaped ampersand: "&File" becomes "File" and "A && B"
        // becomes "A & B".
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        // The whole text goes first, so a key whose text itself ends in dots is found with no
        // suffix to add.
        if (auto it = keys_.find(text.trimmed()); it != keys_.end()) return std::pair{it.value(), QString()};
        for (const char* suffix : kSuffixes) {
            const QString sfx = QString::fromUtf8(suffix);
            // The text is not trimmed here: "Name: " does not end with ":" but does with ": ", so
            // its trailing space is kept in the suffix. A caption that is nothing but the suffix
            // is passed over.
            if (!text.endsWith(sfx) || text.size() == sfx.size()) continue;
            if (auto it = keys_.find(text.chopped(sfx.size()).trimmed()); it != keys_.end())
                return std::pair{it.value(), sfx};
        }
        return std::nullopt;
    }

private:
    QHash<QString, QString> keys_;
};

void RecordKey(const TTextKeys& keys, QObject* o, TLangSlot slot, const QString& text) {
    // A key already on the object stays, which lets keys set on purpose win over ones found from
    // the text.
    if (text.trimmed().isEmpty() || o->property(SlotProperty(slot)).isValid()) return;
    const auto found = keys.Find(text);
    if (!found) return;
    o->setProperty(SlotProperty(slot), found->first);
    if (!found->second.isEmpty()) o->setProperty(SuffixProperty(slot).toLatin1().constData(), found->second);
}

bool InStatusBar(const QObject* o) {
    for (; o; o = o->parent())
        if (qobject_cast<const QStatusBar*>(o)) return true;
    return false;
}

// Finds the key of every caption the parts have set up in the current language, so a switch
// puts each into the new one: action and button texts and hints, menu titles, labels, group
// titles, placeholders and tab titles. Status bar texts are data and stay out.
void RecordTextKeys(IWindowHost& w) {
    const TTextKeys keys;
    for (QObject* o : w.Window().findChildren<QObject*>()) {
        if (InStatusBar(o)) continue;
        if (auto* a = qobject_cast<QAction*>(o)) {
            // An action that opens a submenu shows the menu's title, which is recorded on the
            // QMenu itself.
            if (a->isSeparator() || a->menu()) continue;
            RecordKey(keys, a, TLangSlot::Text, a->text());
            // Without a tip of its own an action reports its text as the tip; such a tip needs no
            // key.
            if (a->toolTip() != QString(a->text()).remove('&'))
                RecordKey(keys, a, TLangSlot::Hint, a->toolTip());
        } else if (auto* m = qobject_cast<QMenu*>(o)) {
            RecordKey(keys, m, TLangSlot::Text, m->title());
        } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            // A button showing an action takes its texts from the action, whose key is known;
            // looked up by its text it could take another key of the same English text.
            if (auto* tb = qobject_cast<QToolButton*>(b); tb && tb->defaultAction()) continue;
            RecordKey(keys, b, TLangSlot::Text, b->text());
            RecordKey(keys, b, TLangSlot::Hint, b->toolTip());
        } else if (auto* l = qobject_cast<QLabel*>(o)) {
            // Rich text is left out; mightBeRichText also catches labels whose format is left to
            // Qt to detect.
            if (l->textFormat() != Qt::RichText && !Qt::mightBeRichText(l->text()))
                RecordKey(keys, l, TLangSlot::Text, l->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
            RecordKey(keys, g, TLangSlot::Text, g->title());
        } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
            RecordKey(keys, e, TLangSlot::Placeholder, e->placeholderText());
        } else if (auto* t = qobject_cast<QTabWidget*>(o)) {
            // The key goes on the page widget, where SetTabTitle starts its climb.
            for (int i = 0; i < t->count(); ++i)
                RecordKey(keys, t->widget(i), TLangSlot::TabTitle, t->tabText(i));
        }
    }
}

}  // namespace

void SetLangKey(QObject* object, const char* key, TLangSlot slot, const char* suffix) {
    if (!object) return;
    object->setProperty(SlotProperty(slot), QString::fromUtf8(key));
    if (suffix && *suffix)
        object->setProperty(SuffixProperty(slot).toLatin1().constData(), QString::fromUtf8(suffix));
    if (slot == TLangSlot::TextAndHint) object->setProperty("langBothKey", true);
}

void InstallWindowTranslation(IWindowHost& w) {
    for (const auto& t : kWindowTexts) {
        QObject* o = w.Window().findChild<QObject*>(QString::fromLatin1(t.name));
        if (!o) continue;
        // A key the object already carries (set by its own part) stays, and so does a text a part
        // put in place of the planned one: the record pass below finds its key.
        if (o->property(SlotProperty(t.slot)).isValid()) continue;
        if (t.slot == TLangSlot::Text || t.slot == TLangSlot::TextAndHint) {
            QString text;
            if (auto* a = qobject_cast<QAction*>(o)) text = a->text();
            if (auto* b = qobject_cast<QAbstractButton*>(o)) text = b->text();
            if (auto* m = qobject_cast<QMenu*>(o)) text = m->title();
            // An empty caption takes the planned key. Otherwise the two texts must agree apart
            // from mnemonics, so "&PDF" still matches a key whose text is "PDF".
            if (!text.isEmpty() && text.remove('&') != LangText(t.key).remove('&')) continue;
        }
        SetLangKey(o, t.key, t.slot);
    }
    // Runs after the table, so the lookup fills only slots that still have no key.
    RecordTextKeys(w);
}

void ApplyTranslate(IWindowHost& w) {
    if (CurrentLanguage().empty()) InitCurrentLanguage();
    // The lookups below read the current language, so it must be set before them.
    SetLanguage(CurrentLanguage());
    // The file's section is applied first; a text that also has a key is then overwritten by the
    // keyed lookup.
    ApplyLanguageToForm(&w.Window());
    QList<QObject*> objects = w.Window().findChildren<QObject*>();
    // findChildren leaves the window itself out.
    objects.prepend(&w.Window());
    for (QObject* o : objects) {
        // Text comes before Hint, so a hint with its own key replaces the copy that a TextAndHint
        // key has just written.
        for (TLangSlot slot :
             {TLangSlot::Text, TLangSlot::Hint, TLangSlot::Placeholder, TLangSlot::TabTitle}) {
            const QVariant key = o->property(SlotProperty(slot));
            if (!key.isValid()) continue;
            const bool both = slot == TLangSlot::Text && o->property("langBothKey").toBool();
            // With key "Export" and suffix "...", the caption becomes the new text for Export
            // followed by the dots; a missing suffix reads as an empty string.
            const QString suffix = o->property(SuffixProperty(slot).toLatin1().constData()).toString();
            ApplyKey(o, both ? TLangSlot::TextAndHint : slot,
                     LangText(key.toString().toStdString()) + suffix);
        }
    }
    w.Controller().ApplyLanguage();
    w.ResultTabs().ApplyLanguage();
    if (TFramePageInfo* details = w.Parts().PageDetails) details->ApplyLanguage();
    // Parts that build their captions in code re-translate on this.
    QEvent languageChange(QEvent::LanguageChange);
    // Delivered at once rather than posted, so the parts have handled the change before the
    // refresh requests below.
    QCoreApplication::sendEvent(&w.Window(), &languageChange);
    w.ProjectsChanged();
    w.PagesChanged();
    w.StatusPanelsChanged();
    w.StateChanged();
    // Comes last because the steps above may have replaced menu titles.
    PlaceMenuKeys(w.Window().menuBar());
}

}  // namespace kes
