#pragma once
// For widget test fixtures: a member declared before any widget, so the application exists and
// English texts are loaded when the widgets are made.
#include "foundation/language.h"
#include "support/qt_test_app.h"
#include "support/test_paths.h"

namespace kes::test {

struct EnglishUi {
    EnglishUi() {
        QtTestApp();
        ResetLanguageState();
        LanguageList().Clear();
        LanguageList().ScanDir(LangDir());
        SetLanguage("en");
    }
    ~EnglishUi() { ResetLanguageState(); }
    EnglishUi(const EnglishUi&) = delete;
    EnglishUi& operator=(const EnglishUi&) = delete;
};

}  // namespace kes::test
