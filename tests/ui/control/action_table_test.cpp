// The action table that builds the window's menus: names once, menus that exist, and texts in
// every language file.
#include "ui/control/action_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "support/test_paths.h"

namespace kes {
namespace {

// The keys of a language file's [Messages] section.
std::set<std::string> MessageKeys(const std::string& file) {
    std::ifstream in(file);
    std::set<std::string> keys;
    std::string line;
    bool messages = false;
    while (std::getline(in, line)) {
        // A file with Windows line ends leaves a carriage return here, and the section header
        // would then never match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            // Another section's header turns collecting off, so a key found only there does not
            // count.
            messages = line == "[Messages]";
            continue;
        }
        const auto eq = line.find('=');
        // The key ends at the first equals sign; the text after it may hold more.
        if (messages && eq != std::string::npos && !line.starts_with(';')) keys.insert(line.substr(0, eq));
    }
    return keys;
}

TEST(ActionTable, NamesAreUniqueAndEveryItemSitsInAMenuOfTheTable) {
    // These two parents need no menu entry of their own; the empty name is for entries placed in
    // no menu.
    std::set<std::string> names, menus{"MainMenu", ""};
    for (const TActionSpec& s : ActionTable())
        if (s.kind == TActionKind::Menu) menus.insert(s.name);
    for (const TActionSpec& s : ActionTable()) {
        if (s.kind == TActionKind::Separator) {
            // A separator makes sense only inside a menu, so the empty parent is refused here.
            EXPECT_TRUE(menus.contains(s.menu) && *s.menu) << "separator in " << s.menu;
            continue;
        }
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
        EXPECT_TRUE(menus.contains(s.menu)) << s.name << " in " << s.menu;
        // Addresses are compared: the lookup must return the table's own entry, not an equal copy.
        EXPECT_EQ(FindActionSpec(s.name), &s);
    }
    EXPECT_EQ(FindActionSpec("NoSuchAction"), nullptr);
    ASSERT_FALSE(MenuItems("miHelp").empty());
    EXPECT_STREQ(MenuItems("miHelp").back()->name, "ActionAbout");
}

TEST(ActionTable, EveryCaptionAndHintKeyIsInBothLanguageFiles) {
    for (const char* lang : {"en", "ru"}) {
        const auto keys = MessageKeys(test::LangDir() + "/" + lang + ".lng");
        // A file that did not open gives no keys, and this stops before every caption is reported
        // missing.
        ASSERT_GT(keys.size(), 100u) << lang;
        for (const TActionSpec& s : ActionTable()) {
            if (s.kind == TActionKind::Separator) continue;
            EXPECT_TRUE(keys.contains(s.captionKey)) << lang << ": " << s.name << " " << s.captionKey;
            // A hint may be empty, a caption may not.
            if (*s.hintKey) {
                EXPECT_TRUE(keys.contains(s.hintKey)) << lang << ": " << s.name << " " << s.hintKey;
            }
        }
    }
}

}  // namespace
}  // namespace kes
