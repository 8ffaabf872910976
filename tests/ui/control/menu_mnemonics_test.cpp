// Access keys of one menu's items.
#include "ui/control/menu_mnemonics.h"

#include <gtest/gtest.h>

namespace kes {
namespace {

TEST(MenuMnemonics, EachItemGetsAKeyOfItsOwn) {
    using Captions = std::vector<std::u32string>;
    struct Case {
        const char* what;
        std::vector<TMnemonicItem> items;
        Captions want;
    };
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
    };
    for (const Case& c : cases) {
        const Captions got = AssignMnemonics(c.items);
        EXPECT_EQ(got, c.want) << c.what;
        // A second pass over its own result changes nothing.
        std::vector<TMnemonicItem> again;
        for (const auto& g : got) again.push_back({g});
        EXPECT_EQ(AssignMnemonics(again), got) << c.what;
    }
}

TEST(MenuMnemonics, KeyOfACaption) {
    EXPECT_EQ(MnemonicOf(U"&Проект"), U'п');
    EXPECT_EQ(MnemonicOf(U"S&top"), U't');
    EXPECT_EQ(MnemonicOf(U"A && B"), 0u);
    EXPECT_EQ(MnemonicOf(U"Tail&"), 0u);
    EXPECT_EQ(StripMnemonic(U"&A && B"), U"A & B");
}

}  // namespace
}  // namespace kes
