#pragma once
// Putting the main window into the current language: every caption, hint, placeholder and tab
// title whose text key is known is looked up again, the language file's section for the window
// is applied, and the texts the engine draws from the window's language are refreshed.
#include <QString>

class QObject;

namespace kes {

class IWindowHost;

// Text slots a key can fill.
enum class TLangSlot { Text, Hint, Placeholder, TabTitle, TextAndHint };

// Remembers the key of an object's text so ApplyTranslate sets it again (a tab title: the key
// on the tab's page widget).
void SetLangKey(QObject* object, const char* key, TLangSlot slot = TLangSlot::Text, const char* suffix = "");

void InstallWindowTranslation(IWindowHost& w);
// Every known text of the window in the current language; any number of times.
void ApplyTranslate(IWindowHost& w);

}  // namespace kes
