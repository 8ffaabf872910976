/*
 * Puts language texts into Qt objects, either from a language file's section or straight from
 * message keys. ApplyLanguageToForm starts the file route: LoadComponentSection picks the section
 * for the component and walks each line's path to an object, then SetComponentProperty resolves
 * the property name, converts the text to the property's type and writes it. A value that does not
 * convert throws, and the exception is caught line by line and shown in a message box. Names that
 * lead nowhere are ignored without a message. The caption setters use LangText instead, and
 * UseQtTranslations swaps the translator for Qt's own texts.
 */
#include "ui/qt/lang_qt.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMetaProperty>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTranslator>
#include <QWidget>
#include <array>
#include <charconv>
#include <memory>
#include <stdexcept>

#include "foundation/lang_msg.h"
#include "foundation/language.h"
#include "foundation/lng_file.h"
#include "foundation/text_decoding.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// Sees declared properties only; dynamic ones added with setProperty are not found.
bool hasProperty(const QObject* o, const char* name) {
    return o->metaObject()->indexOfProperty(name) >= 0;
}

// The class name without namespaces: in "kes::TForm" the last colon is at 4, so the name starts at
// 5.
QString className(const QObject* o) {
    QString n = QString::fromLatin1(o->metaObject()->className());
    int colon = n.lastIndexOf(':');
    return colon >= 0 ? n.mid(colon + 1) : n;
}

// Direct children come first, so a near object wins over a deeper one of the same name. An empty
// name is refused because Qt could match it to an unrelated child.
QObject* findNamedChild(QObject* parent, const QString& name) {
    if (name.isEmpty()) return nullptr;
    if (auto* c = parent->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return c;
    return parent->findChild<QObject*>(name);
}

[[noreturn]] void notValid(const std::string& value, const char* what) {
    throw std::runtime_error("'" + value + "' is not a valid " + what + " value");
}

long long toInteger(const std::string& value) {
    std::string_view v = TrimView(value);
    long long r = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), r);
    // from_chars stops at the first character it can't use, so "12px" leaves p short of the end
    // and is refused, as is a number too large for long long.
    if (v.empty() || ec != std::errc() || p != v.data() + v.size()) notValid(value, "integer");
    return r;
}

// A picture from a file name or from hexadecimal bytes, optionally led by a length-prefixed
// picture class name.
QByteArray pictureBytes(const std::string& value, QString* fileName) {
    // Only values of up to 260 bytes are tried as file names; longer ones go straight to the
    // hexadecimal reading.
    if (value.size() <= 260) {
        QString f = ToQt(value);
        if (!f.isEmpty() && QFileInfo::exists(f)) {
            *fileName = f;
            return {};
        }
    }
    auto bytes = HexToBytes(value);
    if (!bytes || bytes->empty()) notValid(value, "picture");
    const std::string& data = *bytes;
    auto n = static_cast<unsigned char>(data[0]);
    // With the prefix "TBitmap", byte 0 is 7, the name takes bytes 1 to 7 and the picture starts
    // at 8. Without a known name the first byte belongs to the picture, so all bytes are returned.
    if (n > 0 && data.size() > n) {
        std::string cls = data.substr(1, n);
        for (const char* g : {"TMetafile", "TIcon", "TBitmap"})
            if (cls == g) return QByteArray(data.data() + 1 + n, static_cast<qsizetype>(data.size() - 1 - n));
    }
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

QVariant pictureVariant(int typeId, const std::string& value) {
    QString file;
    QByteArray bytes = pictureBytes(value, &file);
    QImage image;
    bool ok = file.isEmpty() ? image.loadFromData(bytes) : image.load(file);
    if (!ok) notValid(value, "picture");
    if (typeId == QMetaType::QImage) return image;
    if (typeId == QMetaType::QPixmap) return QPixmap::fromImage(image);
    return QIcon(QPixmap::fromImage(image));
}

// Throws when the text doesn't fit the type; an invalid QVariant means the type isn't handled,
// which the caller skips quietly.
QVariant convert(const QMetaProperty& prop, const std::string& value) {
    if (prop.isEnumType()) {
        QMetaEnum e = prop.enumerator();
        std::string v(TrimView(value));
        // A set written as "[AlignLeft,AlignTop]" becomes "AlignLeft|AlignTop", the form
        // keysToValue reads.
        if (prop.isFlagType() && v.size() >= 2 && v.front() == '[' && v.back() == ']') {
            v = v.substr(1, v.size() - 2);
            for (char& c : v)
                if (c == ',') c = '|';
        }
        bool ok = false;
        int r = prop.isFlagType() ? e.keysToValue(v.c_str(), &ok) : e.keyToValue(v.c_str(), &ok);
        if (!ok) notValid(value, "enumeration");
        return r;
    }
    int t = prop.userType();
    switch (t) {
        case QMetaType::Bool: {
            std::string_view v = TrimView(value);
            if (EqualsIgnoreCaseAscii(v, "true") || v == "1") return true;
            if (EqualsIgnoreCaseAscii(v, "false") || v == "0") return false;
            notValid(value, "boolean");
        }
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            QVariant v(toInteger(value));
            v.convert(QMetaType(t));
            return v;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            bool ok = false;
            double d = ToQt(TrimView(value)).toDouble(&ok);
            if (!ok) notValid(value, "floating point");
            QVariant v(d);
            v.convert(QMetaType(t));
            return v;
        }
        case QMetaType::QString:
            return ToQt(value);
        case QMetaType::QStringList:
            return ToQt(value).split('\n');
        case QMetaType::QIcon:
        case QMetaType::QPixmap:
        case QMetaType::QImage:
            return pictureVariant(t, value);
        default:
            return {};
    }
}

// Items of a combo box by line, keeping each item's data.
void setComboItems(QComboBox* combo, const std::string& value) {
    // With three items and two lines, the third item keeps its text; a fourth line on a three-item
    // box adds an item without data. An empty value still yields one empty line, so it blanks the
    // first item.
    QStringList lines = ToQt(value).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i < combo->count())
            combo->setItemText(i, lines[i]);
        else
            combo->addItem(lines[i]);
    }
}

}  // namespace

QString ToQt(std::string_view text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

QString LangText(std::string_view key) {
    return ToQt(GetLangMsg(key));
}

// The exact name is tried first, then the aliases, then the name with a small first letter, so
// "Enabled" finds enabled. An empty result means the object has no such property.
QString ResolvePropertyName(const QObject* object, const std::string& property) {
    if (property.empty()) return {};
    QByteArray exact = QByteArray::fromStdString(property);
    if (hasProperty(object, exact.constData())) return QString::fromLatin1(exact);
    QByteArray lower = exact;
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    auto pick = [&](const char* name) {
        return hasProperty(object, name) ? QString::fromLatin1(name) : QString();
    };
    if (EqualsIgnoreCaseAscii(property, "Caption")) {
        // Menus are tested before windows: a QMenu is itself a popup window and would otherwise
        // get windowTitle.
        if (qobject_cast<const QGroupBox*>(object) || qobject_cast<const QMenu*>(object))
            return pick("title");
        // A docked QDockWidget isn't a window, yet its caption is windowTitle, so it is named
        // separately.
        if (auto* w = qobject_cast<const QWidget*>(object);
            w && (w->isWindow() || qobject_cast<const QDockWidget*>(w)))
            return pick("windowTitle");
        return pick("text");
    }
    if (EqualsIgnoreCaseAscii(property, "Hint")) return pick("toolTip");
    if (EqualsIgnoreCaseAscii(property, "TextHint")) return pick("placeholderText");
    if (EqualsIgnoreCaseAscii(property, "Text") || EqualsIgnoreCaseAscii(property, "Lines")) {
        if (qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QTextEdit*>(object))
            return pick("plainText");
        return pick("text");
    }
    if (hasProperty(object, lower.constData())) return QString::fromLatin1(lower);
    return {};
}

void SetComponentProperty(QObject* object, const std::string& property, const std::string& value) {
    // QComboBox has no property for its items, so this name is handled before the lookup.
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && EqualsIgnoreCaseAscii(property, "Items")) {
        setComboItems(combo, value);
        return;
    }
    QString name = ResolvePropertyName(object, property);
    if (name.isEmpty()) return;
    QMetaProperty prop =
        object->metaObject()->property(object->metaObject()->indexOfProperty(name.toLatin1().constData()));
    if (!prop.isWritable()) return;
    QVariant v = convert(prop, value);
    if (!v.isValid()) return;  // a type language files cannot set
    if (!prop.write(object, v)) throw std::runtime_error("Can't write property " + property);
}

void LoadComponentSection(QObject* component, const std::string& fileName, const TLngFile& file) {
    std::string section = className(component).toStdString();
    // The class name's section is preferred; the object name serves only when the file has none
    // for the class.
    if (!file.HasSection(section) && !component->objectName().isEmpty())
        section = component->objectName().toStdString();
    for (const std::string& line : file.Section(section)) {
        TLngPathLine parsed = ParseLngLine(line);
        if (parsed.Parts.empty()) continue;
        QObject* current = component;
        bool found = true;
        // The last part is the property and stays out of the walk: for the parts pnlFilter, btnPR,
        // Hint the loop reaches btnPR and its toolTip is set.
        for (std::size_t i = 0; i + 1 < parsed.Parts.size(); ++i) {
            QString part = QString::fromStdString(parsed.Parts[i]);
            if (QObject* child = findNamedChild(current, part)) {
                current = child;
                continue;
            }
            QString prop = ResolvePropertyName(current, parsed.Parts[i]);
            if (!prop.isEmpty()) {
                QVariant v = current->property(prop.toLatin1().constData());
                // A property that holds an object pointer is followed to that object.
                QObject* o = v.canConvert<QObject*>() ? v.value<QObject*>() : nullptr;
                if (!o) break;  // a property without an object: stay here
                current = o;
                continue;
            }
            found = false;
            break;
        }
        if (!found) continue;
        // The try stands inside the loop, so a bad value costs one line and the rest still load.
        try {
            SetComponentProperty(current, parsed.Parts.back(), parsed.Value);
        } catch (const std::exception& e) {
            QString text = QStringLiteral("Error loading file ") + QString::fromStdString(fileName) +
                           QStringLiteral("\nCan't set property: ") + component->objectName() + '.' +
                           QString::fromStdString(line) + QStringLiteral("\nError reason: ") +
                           QString::fromUtf8(e.what());
            MessageBoxes().Show(qobject_cast<QWidget*>(component), QStringLiteral("Error"), text,
                                TMessageBoxes::Icon::Error);
        }
    }
}

void LoadLanguageToComponents(QObject* component, const std::filesystem::path& fileName) {
    auto file = LngFilesManager().Get(fileName);
    LoadComponentSection(component, fileName.string(), *file);
}

bool UseQtTranslations(const std::string& language) {
    // At most one installed at a time: a change of language replaces it. Left alone at exit, where
    // a static translator's destructor would run after the application object is gone.
    static QTranslator* qtTexts = nullptr;
    if (!QCoreApplication::instance()) return false;
    if (qtTexts) {
        QCoreApplication::removeTranslator(qtTexts);
        delete qtTexts;
        qtTexts = nullptr;
    }
    // English is built into Qt, so removing the old translator is enough. False here, as after a
    // failed load, means no translator is installed.
    if (language.empty() || language == "en") return false;
    auto next = std::make_unique<QTranslator>();
    // For "de" this looks for qtbase_de in Qt's translations folder; next frees the translator if
    // nothing is found.
    if (!next->load(QLocale(QString::fromStdString(language)), "qtbase", "_",
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    qtTexts = next.release();
    QCoreApplication::installTranslator(qtTexts);
    return true;
}

void ApplyLanguageToForm(QWidget* form) {
    auto preset = CurrentLanguagePreset();
    if (!form || !preset || preset->FileName.empty()) return;
    LoadLanguageToComponents(form, preset->FileName);
}

void SetMenuItemCaptions(std::span<QAction* const> items, std::span<const std::string_view> keys) {
    // Items and keys pair by position up to the shorter list; a null item still uses up its key,
    // so the later pairs stay aligned.
    for (std::size_t i = 0; i < items.size() && i < keys.size(); ++i)
        if (items[i]) items[i]->setText(LangText(keys[i]));
}

void SetLabelCaptions(std::span<QLabel* const> labels, std::span<const std::string_view> keys) {
    for (std::size_t i = 0; i < labels.size() && i < keys.size(); ++i)
        if (labels[i]) labels[i]->setText(LangText(keys[i]));
}

// No key is stored on the button, so after a change of language these captions have to be set
// again.
void SetButtonCaptions(std::span<QAbstractButton* const> buttons, std::span<const std::string_view> keys) {
    for (std::size_t i = 0; i < buttons.size() && i < keys.size(); ++i)
        if (buttons[i]) buttons[i]->setText(LangText(keys[i]));
}

}  // namespace kes
