// The issue descriptions: every information tag of the SEO statistics tree has a complete,
// well-formed text in English and Russian; look-up falls back to English; bad files are
// reported and skipped.
#include "reports/error_descriptions.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace kes {
namespace {

// The information tags of the SEO statistics tree: its sections and its issue rows, plus the
// tags the description list names beyond them.
const char* const kTreeTags[] = {
    "tagImages",
    "tagLinks",
    "tagRedirects",
    "tagPageRank",
    "tagIndexing",
    "tagOnPage",
    "tagLocalisation",
    "tagBrkImages",
    "tagNoAlt",
    "tagImgNoTitle",
    "tagMaxImgSize",
    "tagBrkLinks",
    "tagNoInLinksPages",
    "tagNoOutLinksPages",
    "tagIntNoFollowLinks",
    "tagExtNoFollowLinks",
    "tagExtDoFollowLinks",
    "tagMaxIntLinksCount",
    "tagMaxExtLinksCount",
    "tagRedirectBlockedInRobots",
    "tagBrokenRedirect",
    "tagInfinitRedirect",
    "tagMaxRedirects",
    "tagRedirectChain",
    "tagExtRedirect",
    "tagRedir301",
    "tagRedir302",
    "tagMetaRedirect",
    "tagCanonicalBlockedInRobots",
    "tagCanonicalLinks",
    "tagCanonicalDupes",
    "tagNonCanonicalPages",
    "tagVersPages",
    "tagHangedNode",
    "tagRedirect",
    "tagError4xx",
    "tagError5xx",
    "tagInvalidBaseTag",
    "tagBlockedInRobots",
    "tagBlockedInMetaRobots",
    "tagBlockedInXRobots",
    "tagNoFollowInMetaRobots",
    "tagNoFollowInXRobots",
    "tagNoRobotsOrEmpty",
    "tagPageDupes",
    "tagTextDupes",
    "tagNoTitle",
    "tagNoDescription",
    "tagNoH1",
    "tagDupesTitle",
    "tagDupesDescription",
    "tagDupesH1",
    "tagMultTitle",
    "tagMultDescription",
    "tagMultH1",
    "tagSameTitleH1",
    "tagMinContentSize",
    "tagCodedURL",
    "tagMaxTitleLen",
    "tagMaxDescriptionLen",
    "tagMaxH1Len",
    "tagShotTitle",
    "tagShortDescription",
    "tagShortH1",
    "tagMaxContentSize",
    "tagMixTexHTMLRatio",
    "tagLangVersPages",
    "tagHrefLangPages",
    "tagInvalidHrefLangURL",
};

// The wrapping div supplies the single root element XML demands, so "<p>a</p><p>b</p>" or bare
// text passes. An unclosed <br> fails, and so does &nbsp;, since no DTD declares that entity.
bool WellFormedFragment(const std::string& html) {
    const std::string doc = "<div>" + html + "</div>";
    // The flags stop libxml2 from printing or using the network, so a null document is the sole
    // sign of a bad fragment.
    xmlDocPtr d = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "f.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (d) xmlFreeDoc(d);
    return d != nullptr;
}

TErrorDescriptions LoadShipped() {
    TErrorDescriptions d;
    // The texts lie in a sibling of the language directory: /x/lang leads to /x/errors. LangDir()
    // must not end in a slash, or parent_path() would strip just that slash and give
    // /x/lang/errors.
    d.LoadDir(std::filesystem::path(test::LangDir()).parent_path() / "errors");
    return d;
}

TEST(ErrorDescriptions, EveryTreeTagHasACompleteTextInBothLanguages) {
    const TErrorDescriptions d = LoadShipped();
    EXPECT_TRUE(d.Errors().empty());
    for (const char* lang : {"en", "ru"}) {
        for (const char* tag : kTreeTags) {
            // The checks below print neither language nor tag, so the trace names the failing
            // pair.
            SCOPED_TRACE(std::string(lang) + " " + tag);
            // Find() alone would not reveal a missing Russian entry, because it falls back to
            // English. The fatal check also keeps the dereferences below from running without an
            // entry.
            ASSERT_TRUE(d.Has(tag, lang));
            const TErrorDescription* e = d.Find(tag, lang);
            EXPECT_FALSE(e->Title.empty());
            for (const std::string* f : {&e->Description, &e->Threat, &e->Fix}) {
                // size() counts bytes, not letters. A Cyrillic letter takes two in UTF-8, so a
                // Russian text of eleven letters (22 bytes) already passes.
                EXPECT_GT(f->size(), 20u);
                EXPECT_TRUE(WellFormedFragment(*f)) << *f;
            }
        }
    }
    // Different titles show that the Russian text is neither the English fallback nor an
    // untranslated copy.
    EXPECT_NE(d.Find("tagNoAlt", "ru")->Title, d.Find("tagNoAlt", "en")->Title);
}

TEST(ErrorDescriptions, LookupFallsBackToEnglishAndPageHasItsParts) {
    const TErrorDescriptions d = LoadShipped();
    // Checked first because two null results would satisfy the equality below.
    ASSERT_NE(d.Find("tagBrkLinks", "de"), nullptr);
    // This compares addresses, not texts: the fallback must return the stored English entry
    // itself.
    EXPECT_EQ(d.Find("tagBrkLinks", "de"), d.Find("tagBrkLinks", "en"));
    EXPECT_EQ(d.Find("tagUnknown", "en"), nullptr);

    // The title is plain text and must come out escaped, while the other fields are HTML. The
    // empty last field is Fix, whose section must then disappear.
    TErrorDescription e{"<Title & co>", "<p>what</p>", "<p>why</p>", ""};
    const std::string page = BuildErrorDescriptionHTML(e);
    EXPECT_NE(page.find("&lt;Title &amp; co&gt;"), std::string::npos);
    EXPECT_NE(page.find("nameInfoErrImpotance"), std::string::npos);
    EXPECT_EQ(page.find("nameInfoErrFixing"), std::string::npos);  // no fix, no heading
    e.Fix = "<p>how</p>";
    // The markup must follow its heading directly and unescaped.
    EXPECT_NE(BuildErrorDescriptionHTML(e).find("nameInfoErrFixing</h2><p>how</p>"), std::string::npos);
}

TEST(ErrorDescriptions, BadFilesAreReportedAndSkipped) {
    test::TempDir dir;
    // Each temporary stream closes at the end of its statement, so the content is on disk before
    // LoadDir() runs. Here tagB is not an object and tagC has no title.
    std::ofstream(dir.file("en.json")) << R"({"tagA": {"title": "A", "description": "<p>a</p>"}, "tagB": 5,
        "tagC": {"description": "no title"}})";
    std::ofstream(dir.file("ru.json")) << "{ not json";
    std::ofstream(dir.file("notes.txt")) << "ignored";
    TErrorDescriptions d;
    d.LoadDir(dir.path());
    // The one error is for the file that does not parse. Single bad entries and files of another
    // extension are passed over without a report.
    ASSERT_EQ(d.Errors().size(), 1u);
    EXPECT_NE(d.Errors()[0].find("ru.json"), std::string::npos);
    EXPECT_TRUE(d.Has("tagA", "en"));
    EXPECT_FALSE(d.Has("tagB", "en"));
    EXPECT_FALSE(d.Has("tagC", "en"));
    // Since ru.json yielded nothing, the English entry answers.
    EXPECT_EQ(d.Find("tagA", "ru")->Title, "A");
}

}  // namespace
}  // namespace kes
