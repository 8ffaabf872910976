// The field table: one complete row for every field ID, found by its ID and nothing else.
#include "model/field_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "model/field_ids.h"

namespace kes {
namespace {

// Every field ID that field_ids.h declares, H2..H5 lengths included.
const std::vector<TFieldID> kDeclared{
    fidURL,
    fidStatus,
    fidContentType,
    fidTitle,
    fidDescription,
    fidKeywords,
    fidH1,
    fidH2,
    fidH3,
    fidH4,
    fidH5,
    fidH6,
    fidLastChange,
    fidImgAlt,
    fidImgTitle,
    fidHrefLang,
    fidHrefLangURL,
    fidRedirectURL,
    fidHTMLHash,
    fidMetaRobots,
    fidMetaRobotsText,
    fidCanonical,
    fidPrev,
    fidNext,
    fidRefresh,
    fidAlternateMedia,
    fidMediaURL,
    fidXRobotsTag,
    fidServer,
    fidSource,
    fidDestination,
    fidDomain,
    fidContent,
    fidScrapResult,
    fidAnchor,
    fidLinkTo,
    fidMatchedRobotsLine,
    fidRowNumber,
    fidCode,
    fidPageType,
    fidSize,
    fidWordsCount,
    fidLevel,
    fidParsingTime,
    fidResponseTime,
    fidDownloadTime,
    fidInternalLinks,
    fidExternalLinks,
    fidMetaRobotsFlags,
    fidIndexing,
    fidPRStatus,
    fidIncomingLinks,
    fidAltLngCount,
    fidLinksToDomain,
    fidCharsCount,
    fidUniq,
    fidScore,
    fidFCP,
    fidSI,
    fidLCP,
    fidTTI,
    fidTBT,
    fidSizeHTML,
    fidSizeCSS,
    fidSizeJS,
    fidSizeImages,
    fidSizeFonts,
    fidSizeTotal,
    fidResults,
    fidRep,
    fidIndexable,
    fidTextHTMLRatio,
    fidLastCheck,
    fidHTTPS,
    fidInternalLink,
    fidOpenInBrowser,
    fidQuestion,
    fidNoFollow,
    fidURLLength,
    fidTitleLength,
    fidDescriptionLength,
    fidKeywordsLength,
    fidH1Length,
    fidH1Length + 1,
    fidH1Length + 2,
    fidH1Length + 3,
    fidH1Length + 4,
    fidH6Length,
    fidPageRank,
    fidCLS,
    fidTitlePixels,
    fidDescriptionPixels,
};

bool ValueScope(TFieldScope s) {
    return s != TFieldScope::SameType && s != TFieldScope::Counter;
}

TEST(FieldTableTest, EveryDeclaredFieldHasOneCompleteRow) {
    std::set<const TFieldSpec*> found;
    for (TFieldID id : kDeclared) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        const TFieldSpec* spec = FindFieldSpec(id);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->id, id);
        EXPECT_TRUE(found.insert(spec).second);
        // A column is named by the catalogue or by its heading level; only sort keys and the
        // scraping column (named by its rule) have neither.
        const bool named = spec->caption || HeadingLevelOf(id) >= 0 || id == fidScrapResult;
        EXPECT_TRUE(named || (!spec->text.read && spec->sort.compare)) << "a column without a name";
        // What filters read as a number is shown as text too, on every page that has it.
        if (spec->number.read) {
            EXPECT_NE(spec->text.read, nullptr);
            EXPECT_TRUE(spec->number.scope == TFieldScope::HTML || spec->number.scope == spec->text.scope);
        }
        EXPECT_TRUE(ValueScope(spec->text.scope) && ValueScope(spec->number.scope));
        // Page-speed columns sort by the metric rule, never by a key of their own.
        if (IsPageSpeedField(id)) {
            EXPECT_EQ(spec->sort.compare, nullptr);
        }
        // A heading's rows read the level from the ID, so all six share one row shape.
        if (HeadingLevelOf(id) >= 0) {
            EXPECT_NE(spec->text.read, nullptr);
            EXPECT_NE(spec->sort.compare, nullptr);
        }
    }
    // No row outside the declared IDs.
    for (const TFieldSpec& row : FieldTable()) EXPECT_TRUE(found.count(&row)) << std::hex << row.id;
}

TEST(FieldTableTest, OnlyExactIDsFindARow) {
    // Whole value types and field numbers around the declared IDs, flags and stray bits.
    const std::set<TFieldID> declared(kDeclared.begin(), kDeclared.end());
    for (TFieldID type = 0; type <= 0xF; ++type)
        for (TFieldID number = 0; number <= 0x200; ++number) {
            const TFieldID id = MakeFieldID(type << 16, number);
            EXPECT_EQ(FindFieldSpec(id) != nullptr, declared.count(id) == 1) << std::hex << id;
        }
    for (TFieldID id : {fidContentSearch, fidTitleMeta, fidH1Meta, fidURL | 0x200000, fidURL + 0x10000000,
                        static_cast<TFieldID>(0x80010004)})
        EXPECT_EQ(FindFieldSpec(id), nullptr) << std::hex << id;
}

}  // namespace
}  // namespace kes
