// Access keys of one menu's items.
#include "ui/control/menu_mnemonics.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

// Each case lists one menu's captions in order beside the captions expected back. The result is
// then fed in again, so a key that has been handed out must count as carried and stay where it is.
TEST(MenuMnemonics, EachItemGetsAKeyOfItsOwn) {
    using Captions = std::vector<std::u32string>;
    struct Case {
        const char* what;
        std::vector<TMnemonicItem> items;
        Captions want;
    };
    // In the first case Start takes S, Stop finds it taken and falls to t, and Settings goes on to
    // e. In the second, т is held for Инструменты because that item prefers it. Where Cyrillic and
    // Latin meet, Х in Хост blocks the x of xml, which ends on m.
    const Case cases[] = {
        {"word starts first, then any free letter",
         {{U"Start"}, {U"Stop"}, {U"Settings..."}},
         {U"&Start", U"S&top", U"S&ettings..."}},
        {"a preferred letter is not lost to an earlier item's guess",
         {{U"Проект"}, {U"Импорт URL"}, {U"Инструменты", U'т'}, {U"Настройки", U'Н'}},
         {U"&Проект", U"&Импорт URL", U"Инс&трументы", U"&Настройки"}},
        {"a key already shown is kept; case does not matter",
         {{U"Export"}, {U"&export all"}},
         {U"E&xport", U"&export all"}},
        {"a literal ampersand stays; no letter left gives no key",
         {{U"A && B"}, {U"a"}, {U"--"}},
         {U"&A && B", U"a", U"--"}},
        {"later words when the first is taken",
         {{U"Check all pages"}, {U"Check selected pages"}, {U"Check skipped pages"}},
         {U"&Check all pages", U"Check &selected pages", U"Check skipped &pages"}},
        {"a letter of another alphabet drawn alike is taken too",
         {{U"&Старт"}, {U"CSV"}, {U"&Отчёт"}, {U"Open"}, {U"Хост"}, {U"xml"}},
         {U"&Старт", U"C&SV", U"&Отчёт", U"O&pen", U"&Хост", U"x&ml"}},
        {"a carried key that looks like a taken one moves",
         {{U"&Старт"}, {U"Экспорт в &CSV"}},
         {U"&Старт", U"&Экспорт в CSV"}},
    };
    for (const Case& c : cases) {
        const Captions got = AssignMnemonics(c.items);
        EXPECT_EQ(got, c.want) << c.what;
        // A second pass over its own result changes nothing.
        std::vector<TMnemonicItem> again;
        // Only the caption is passed, with no preferred letter, so the second pass has just the
        // ampersands to go by.
        for (const auto& g : got) again.push_back({g});
        EXPECT_EQ(AssignMnemonics(again), got) << c.what;
    }
}

// The key comes back in lower case, and zero means there is none: a doubled ampersand is literal
// text, and one at the end has no letter after it.
TEST(MenuMnemonics, KeyOfACaption) {
    EXPECT_EQ(MnemonicOf(U"&Проект"), U'п');
    EXPECT_EQ(MnemonicOf(U"S&top"), U't');
    EXPECT_EQ(MnemonicOf(U"A && B"), 0u);
    EXPECT_EQ(MnemonicOf(U"Tail&"), 0u);
    EXPECT_EQ(StripMnemonic(U"&A && B"), U"A & B");
    // The title form drops the marker and the trailing dots, whether typed as three periods or as
    // the single ellipsis character.
    EXPECT_EQ(MenuCaptionAsTitle(U"Application &website..."), U"Application website");
    EXPECT_EQ(MenuCaptionAsTitle(U"Из &файла…"), U"Из файла");
    EXPECT_EQ(MenuCaptionAsTitle(U"Forum"), U"Forum");
    // Letters match by drawn shape across alphabets and regardless of case; п and n stay apart.
    EXPECT_TRUE(MnemonicsLookAlike(U'С', U'c'));
    EXPECT_TRUE(MnemonicsLookAlike(U'р', U'P'));
    EXPECT_TRUE(MnemonicsLookAlike(U'E', U'e'));
    EXPECT_FALSE(MnemonicsLookAlike(U'п', U'n'));
    EXPECT_FALSE(MnemonicsLookAlike(U'c', U's'));
}

}  // namespace
}  // namespace kes
