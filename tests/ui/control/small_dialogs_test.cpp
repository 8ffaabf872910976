/*
 * Checks the plain functions behind several small dialogs: matching a language value to an entry
 * and back, sorting pasted lines into addresses and refusals, and building captions with grouped
 * numbers. They work on values alone, so no window is needed.
 */
#include "ui/control/small_dialogs.h"

#include <gtest/gtest.h>

#include "foundation/language.h"

namespace kes {
namespace {

TEST(SmallDialogs, LanguageEntries) {
    TLanguageList list;
    list.Add({"en", "English", 1033, "en.lng"});
    list.Add({"ru", "Russian", 1049, "ru.lng"});
    // Entries are one higher than list indexes because entry 0 means no language: unknown and
    // empty values map to it, and it maps back to an empty name.
    const int ru = static_cast<int>(list.IndexByName("ru")) + 1;
    EXPECT_EQ(LanguageEntryForValue(list, "RU"), ru);
    // A full locale name matches by its language part, and case is ignored.
    EXPECT_EQ(LanguageEntryForValue(list, "ru_RU.UTF-8"), ru);
    EXPECT_EQ(LanguageEntryForValue(list, "xx"), 0);
    EXPECT_EQ(LanguageEntryForValue(list, ""), 0);
    EXPECT_EQ(LanguageOfEntry(list, ru), "ru");
    EXPECT_EQ(LanguageOfEntry(list, 0), "");
    EXPECT_EQ(LanguageOfEntry(list, 99), "");
}

TEST(SmallDialogs, ImportKeepsAbsoluteWebURLsOnly) {
    std::atomic<std::size_t> done{0};
    auto r = NormalizeImportLines(
        {"/a", "  https://Example.com  ", "ftp://example.com/x", "", "   ", "http://example.com/p?q=1",
         "mailto:a@example.com", "127.0.0.1:18181/tutorial/index.html"},
        &done);
    // The counter covers every input line, blank ones too: 3 kept, 3 refused and 2 blank make 8.
    EXPECT_EQ(done.load(), 8u);
    // Blank lines are skipped, not refused; a line without a scheme is an https address.
    EXPECT_EQ(r.Lines, (std::vector<std::string>{"https://example.com/", "http://example.com/p?q=1",
                                                 "https://127.0.0.1:18181/tutorial/index.html"}));
    EXPECT_EQ(r.Rejected, (std::vector<std::string>{"/a", "ftp://example.com/x", "mailto:a@example.com"}));
    // URLs added to an http site take its scheme.
    EXPECT_EQ(
        NormalizeImportLines({"127.0.0.1:18181/a.html", "https://127.0.0.1:18181/b.html"}, nullptr, "http")
            .Lines,
        (std::vector<std::string>{"http://127.0.0.1:18181/a.html", "https://127.0.0.1:18181/b.html"}));
    EXPECT_EQ(ImportButtonCaption("Parse", 1), "Parse: 1");
    EXPECT_EQ(ImportButtonCaption("Parse", 1234567), "Parse: 1,234,567");
    EXPECT_EQ(SitemapListHeader(20000, 20000), "URL: 20,000 / 20,000");
    // The limit is exclusive: 1,000 lines show no progress, 1,001 do.
    EXPECT_FALSE(ImportShowsProgress(1000));
    EXPECT_TRUE(ImportShowsProgress(1001));
}

}  // namespace
}  // namespace kes
