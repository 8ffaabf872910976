#pragma once
// The language state is process-wide: these put back what a test changes, when the scope ends.
#include <string>

#include "foundation/language.h"
#include "support/test_paths.h"

namespace kes::test {

// The Russian texts for the scope; no language loaded after it.
struct RussianForScope {
    RussianForScope() {
        ResetLanguageState();
        LanguageList().ScanDir(LangDir());
        SetLanguage("ru");
    }
    ~RussianForScope() { ResetLanguageState(); }
    RussianForScope(const RussianForScope&) = delete;
    RussianForScope& operator=(const RussianForScope&) = delete;
};

// The texts of a shipped language (by its code) for the scope; no language loaded after it.
struct LanguageForScope {
    explicit LanguageForScope(const char* code) {
        ResetLanguageState();
        LanguageList().ScanDir(LangDir());
        SetLanguage(code);
    }
    ~LanguageForScope() { ResetLanguageState(); }
    LanguageForScope(const LanguageForScope&) = delete;
    LanguageForScope& operator=(const LanguageForScope&) = delete;
};

// The language current at the start comes back at the end, and no chosen language stays saved.
struct LanguageRestore {
    std::string was = CurrentLanguage();
    LanguageRestore() = default;
    ~LanguageRestore() {
        ResetLanguageState();
        SetSavedLanguage("");
        if (!was.empty()) SetLanguage(was);
    }
    LanguageRestore(const LanguageRestore&) = delete;
    LanguageRestore& operator=(const LanguageRestore&) = delete;
};

}  // namespace kes::test
