#pragma once
// The supported languages, the language files found beside the program and the choice of
// the current language. The message lookups themselves are in lang_msg.h.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

struct TLanguagePreset {
    std::string ShortName;
    std::string Name;
    std::int32_t LCID = 0;
    std::string FileName;  // full path of the language file; empty in the presets table
};

// The 17 languages a language file may declare, searched by LCID.
std::span<const TLanguagePreset> LanguagePresets();
const TLanguagePreset* FindLanguagePreset(std::int32_t lcid);

// The languages found, sorted by Name (case-insensitive; equal names keep insertion order).
// Filled at start-up before threads start, then only read.
class TLanguageList {
public:
    // Adds every "*.lng" file of the folder whose "Lang"/"LCID" names a preset not yet listed.
    // Files are taken in name order, so the first by name wins an LCID whatever order the
    // folder lists them in. Unreadable files and a missing folder are skipped.
    void ScanDir(const std::filesystem::path& dir);
    void Add(TLanguagePreset item);
    void Clear() { items_.clear(); }
    std::size_t Count() const { return items_.size(); }
    // Nothing outside the list.
    const TLanguagePreset* GetItem(std::ptrdiff_t index) const;
    std::ptrdiff_t IndexByLCID(std::int32_t lcid) const;
    // Matches Name or ShortName without regard to case.
    std::ptrdiff_t IndexByName(std::string_view name) const;
    const TLanguagePreset* ItemByName(std::string_view name) const;

private:
    std::vector<TLanguagePreset> items_;
};

// The "LCID" of a language file's "Lang" section, -1 when absent or not a number; nothing
// when the file cannot be read.
std::optional<std::int32_t> ReadLngFileLCID(const std::filesystem::path& fileName);

// The process-wide list; scanned from LangDirPath() on first use.
TLanguageList& LanguageList();

// Current language state. Readers on any thread get copies under a lock.
std::string CurrentLanguage();  // short code, e.g. "en"
std::string SavedLanguage();    // the language kestrova.conf named ("Lng")
void SetSavedLanguage(std::string language);
std::optional<TLanguagePreset> CurrentLanguagePreset();  // the preset whose file is loaded

// CurrentLanguage := SavedLanguage, else the user's locale language, else "en".
void InitCurrentLanguage();
// The two-letter language of the user's locale (LC_ALL, LC_MESSAGES, LANG); empty when the
// locale names none (C, POSIX).
std::string GetUserLocaleLanguage();
bool IsRussianLanguage();

// Makes a language current. Accepts a short code or a language name; CurrentLanguage always
// becomes the short code. Returns true (changing nothing) when that language's file is
// already loaded; otherwise loads the file's "Messages" (an unknown language or one without a
// file leaves the table empty, so every key shows as itself) and returns false.
bool SetLanguage(std::string_view language);

// Back to the start-up state (no language loaded). For tests and shutdown.
void ResetLanguageState();

}  // namespace kes
