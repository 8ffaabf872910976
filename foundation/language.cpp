/*
 * Turns a language name, code or LCID into one of the built-in presets and keeps the process-wide
 * choice of language. ScanDir joins each accepted file's LCID to its preset; SetLanguage looks the
 * wanted name up in that list, fills the message table from the file found, then records the short
 * code and preset. InitCurrentLanguage only picks a code and loads no messages, so SetLanguage
 * must still run for translated text. The current, saved and preset values share one mutex, while
 * the language list has none and must be filled before threads read it.
 */
#include "foundation/language.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "foundation/lng_file.h"
#include "foundation/text_decoding.h"
#include "foundation/text_messages.h"
#include "platform/ascii.h"
#include "platform/folders.h"

namespace kes {

namespace {

// The count in the type has to follow the rows: with too few rows the rest would be blank presets
// with LCID 0.
const std::array<TLanguagePreset, 17> kPresets = {{
    {"be", "Belarusian (Беларускі)", 1059, ""},
    {"pt", "Brasil / Portuguese (Brasileño / Portugués)", 2070, ""},
    {"zh", "Chinese (简体中文)", 2052, ""},
    {"cs", "Czech (Česky)", 1029, ""},
    {"en", "English (United States)", 1033, ""},
    {"fr", "French (Français)", 1036, ""},
    {"de", "German (Deutsch)", 1031, ""},
    {"it", "Italian (Italiano)", 1040, ""},
    {"ja", "Japanese (日本語)", 1041, ""},
    {"kk", "Kazakh (Қазақша)", 1087, ""},
    {"ko", "Korean (한국어)", 1042, ""},
    {"pl", "Polish (Polski)", 1045, ""},
    {"ru", "Russian (Русский)", 1049, ""},
    {"sr", "Serbian (Српски)", 3098, ""},
    {"es", "Spanish (Español)", 1034, ""},
    {"tr", "Turkish (Türkçe)", 1055, ""},
    {"uk", "Ukrainian (Українська)", 1058, ""},
}};

// The mutex guards all three fields and is not re-entrant, so code that holds it must not call
// CurrentLanguage, SavedLanguage or another function that locks it.
struct LanguageState {
    std::mutex lock;
    std::string current;
    std::string saved;
    std::optional<TLanguagePreset> preset;
};

LanguageState& state() {
    static LanguageState s;
    return s;
}

bool lessIgnoreCase(const std::string& a, const std::string& b) {
    return UpperCaseUtf8(a) < UpperCaseUtf8(b);
}

}  // namespace

std::span<const TLanguagePreset> LanguagePresets() {
    return kPresets;
}

const TLanguagePreset* FindLanguagePreset(std::int32_t lcid) {
    for (const auto& p : kPresets)
        if (p.LCID == lcid) return &p;
    return nullptr;
}

std::optional<std::int32_t> ReadLngFileLCID(const std::filesystem::path& fileName) {
    auto file = TLngFile::Load(fileName);
    if (!file) return std::nullopt;
    auto v = file->Value("Lang", "LCID");
    if (!v || v->empty()) return -1;
    std::int32_t lcid = -1;
    auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), lcid);
    // The whole value must be a number: "1049" gives 1049, while "1049x" stops before the x and
    // gives -1.
    if (ec != std::errc() || ptr != v->data() + v->size()) return -1;
    return lcid;
}

void TLanguageList::ScanDir(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (p.extension() == ".lng" && it->is_regular_file(ec)) files.push_back(p);
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    for (const auto& f : files) {
        auto lcid = ReadLngFileLCID(f);
        // IndexByLCID also sees the files added earlier in this loop, which is how the first file
        // by name keeps its LCID.
        if (!lcid || *lcid < 0 || IndexByLCID(*lcid) >= 0) continue;
        const TLanguagePreset* preset = FindLanguagePreset(*lcid);
        if (!preset) continue;
        TLanguagePreset item = *preset;
        item.FileName = std::filesystem::absolute(f, ec).string();
        if (ec) item.FileName = f.string();
        Add(std::move(item));
    }
}

void TLanguageList::Add(TLanguagePreset item) {
    auto pos = std::upper_bound(
        items_.begin(), items_.end(), item,
        [](const TLanguagePreset& a, const TLanguagePreset& b) { return lessIgnoreCase(a.Name, b.Name); });
    items_.insert(pos, std::move(item));
}

// The pointer leads into the vector, so a later Add or Clear can leave it dangling. The -1 of a
// failed search is accepted and gives null, which ItemByName relies on.
const TLanguagePreset* TLanguageList::GetItem(std::ptrdiff_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
    return &items_[static_cast<std::size_t>(index)];
}

std::ptrdiff_t TLanguageList::IndexByLCID(std::int32_t lcid) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].LCID == lcid) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::ptrdiff_t TLanguageList::IndexByName(std::string_view name) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (EqualsIgnoreCase(items_[i].Name, name) || EqualsIgnoreCase(items_[i].ShortName, name))
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

const TLanguagePreset* TLanguageList::ItemByName(std::string_view name) const {
    return GetItem(IndexByName(name));
}

// Made once, even when several threads ask first, and never deleted, so it stays usable while
// static objects are destroyed at exit.
TLanguageList& LanguageList() {
    static TLanguageList* list = [] {
        auto* l = new TLanguageList();
        l->ScanDir(LangDirPath());
        return l;
    }();
    return *list;
}

std::string CurrentLanguage() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().current;
}

std::string SavedLanguage() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().saved;
}

void SetSavedLanguage(std::string language) {
    std::lock_guard<std::mutex> g(state().lock);
    state().saved = std::move(language);
}

std::optional<TLanguagePreset> CurrentLanguagePreset() {
    std::lock_guard<std::mutex> g(state().lock);
    return state().preset;
}

std::string GetUserLocaleLanguage() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string_view loc(v);
        // For "ru_RU.UTF-8" n stops at 2 on "_" and the result is "ru"; for "C.UTF-8" n is 1 and
        // for "POSIX" 5, so both give an empty text.
        std::size_t n = 0;
        while (n < loc.size() && ((loc[n] >= 'a' && loc[n] <= 'z') || (loc[n] >= 'A' && loc[n] <= 'Z'))) ++n;
        // Only a two-letter ISO 639 code followed by the end, "_", "." or "@".
        if (n == 2 && (n == loc.size() || loc[n] == '_' || loc[n] == '.' || loc[n] == '@')) {
            return LowerAscii(loc.substr(0, 2));
        }
        return {};  // the first variable set decides, as the C library does
    }
    return {};
}

void InitCurrentLanguage() {
    // Read before the lock is taken below, since SavedLanguage locks the same mutex.
    std::string lang = SavedLanguage();
    if (lang.empty()) lang = GetUserLocaleLanguage();
    if (lang.empty()) lang = "en";
    std::lock_guard<std::mutex> g(state().lock);
    state().current = std::move(lang);
}

bool IsRussianLanguage() {
    return CurrentLanguage() == "ru";
}

bool SetLanguage(std::string_view language) {
    std::string wanted(TrimView(language));
    {
        std::lock_guard<std::mutex> g(state().lock);
        if (state().preset && EqualsIgnoreCase(state().preset->Name, wanted)) return true;
    }
    const TLanguagePreset* found = LanguageList().ItemByName(wanted);
    // The short code is what the rest of the program compares against ("ru"), even when
    // the caller passed a language's long name.
    std::string code = wanted;
    if (found) {
        code = found->ShortName;
    } else {
        // No file was found, but a known name still gets its code: "German (Deutsch)" becomes
        // "de". A text that matches no preset stays as given, trimmed.
        for (const auto& p : kPresets)
            if (EqualsIgnoreCase(p.Name, wanted) || EqualsIgnoreCase(p.ShortName, wanted)) code = p.ShortName;
    }
    if (found)
        TextMessages().ReplaceFromFile(found->FileName, "Messages");
    else
        TextMessages().Clear();
    std::lock_guard<std::mutex> g(state().lock);
    state().current = code;
    // An empty preset marks that no file is loaded, so the next call for the same language
    // searches the list again instead of returning early.
    state().preset = found ? std::optional<TLanguagePreset>(*found) : std::nullopt;
    return false;
}

// The saved language is kept, so a later InitCurrentLanguage still starts from it.
void ResetLanguageState() {
    TextMessages().Clear();
    std::lock_guard<std::mutex> g(state().lock);
    state().current.clear();
    state().preset.reset();
}

}  // namespace kes
