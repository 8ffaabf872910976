#pragma once
// Language files applied to Qt: translated texts as QString, and the translation of a window
// by the property paths of its language-file section. Widgets are found by objectName; the
// last part of a path is a property, with the usual names of the language files (Caption,
// Hint, Text, ...) mapped onto the Qt property that shows that text.
#include <QString>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

class QAbstractButton;
class QAction;
class QLabel;
class QObject;
class QWidget;

namespace kes {

class TLngFile;

// UTF-8 engine text to QString; the CR LF line breaks of language texts become "\n".
QString ToQt(std::string_view text);
// GetLangMsg as a QString.
QString LangText(std::string_view key);

// Qt's own texts (the file dialogs' buttons, the standard context menus) in the language with this
// short name, from Qt's translations where the system has them; English otherwise. Returns
// whether a translation is in use.
bool UseQtTranslations(const std::string& language);

// Translates a window when a language file is loaded (UI thread).
void ApplyLanguageToForm(QWidget* form);
void LoadLanguageToComponents(QObject* component, const std::filesystem::path& fileName);
// Applies the section named after the component's class (or, when there is none, after its
// objectName). Lines whose path names nothing are skipped quietly; a value that cannot be
// set shows an error box and the rest of the section still applies.
void LoadComponentSection(QObject* component, const std::string& fileName, const TLngFile& file);
// Sets one property from its text form. Nothing when the object has no such property; throws
// std::runtime_error when the text does not fit the property's type.
void SetComponentProperty(QObject* object, const std::string& property, const std::string& value);
// The Qt property a language-file property name stands for on this object ("" when none).
QString ResolvePropertyName(const QObject* object, const std::string& property);

// Captions from keys, position by position; controls past the last key stay as they are.
void SetMenuItemCaptions(std::span<QAction* const> items, std::span<const std::string_view> keys);
void SetLabelCaptions(std::span<QLabel* const> labels, std::span<const std::string_view> keys);
void SetButtonCaptions(std::span<QAbstractButton* const> buttons, std::span<const std::string_view> keys);
inline void SetBitBtnCaptions(std::span<QAbstractButton* const> buttons,
                              std::span<const std::string_view> keys) {
    SetButtonCaptions(buttons, keys);
}

}  // namespace kes
