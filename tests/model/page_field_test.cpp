/*
 * Pins down how column IDs decode, which caption, width and alignment a column takes from its ID,
 * and how a saved layout is merged into the default columns. The catalogue and list tests build
 * columns straight from IDs; the layout tests build a set of lists, save it as JSON and load that
 * into a set already filled with defaults. Loading therefore adjusts columns that exist, and input
 * it cannot use has to leave them as they were. Translated captions are compared through
 * GetLangMsg, so the expectations follow the language in use.
 */
#include "model/page_field.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/lang_msg.h"
#include "model/field_ids.h"

namespace kes {
namespace {

TEST(FieldIdTest, Scheme) {
    EXPECT_EQ(FieldType(fidTitleMeta), ftText);
    EXPECT_EQ(FieldNumber(fidTitleMeta), 9);
    EXPECT_TRUE(HasMetaDisplayFlag(fidTitleMeta));
    EXPECT_FALSE(HasMetaDisplayFlag(fidTitle));
    // The display flag is a bit added to a plain ID, and BaseFieldID takes it off again, so both
    // forms name the same field.
    EXPECT_EQ(BaseFieldID(fidH1Meta), fidH1);
    // Heading levels count from zero: fidH1Length + 1 is the H2 length column, and + 5 gives 5 for
    // H6. An ID that is no heading gives -1, since 0 already means H1.
    EXPECT_EQ(HeadingLevelOf(fidH1Length + 5), 5);
    EXPECT_EQ(HeadingLevelOf(fidTitle), -1);
    EXPECT_EQ(FieldType(fidContentSearch), 0xF0000);  // no value type: no rule type, no column
}

TEST(ColumnCatalogueTest, CaptionsWidthsAlignments) {
    struct Case {
        TFieldID id;
        std::string name;
        int width;
        TAlignment align;
    } cases[] = {
        {fidURL, GetLangMsg("URL"), 460, taLeftJustify},
        {fidRefresh, "Refresh", 160, taCenter},
        {fidTitleMeta, GetLangMsg("Title"), 360, taLeftJustify},
        {fidH3, "H3", 260, taLeftJustify},
        {fidRowNumber, "\xE2\x84\x96", 60, taRightJustify},
        {fidCode, GetLangMsg("Response code"), 80, taCenter},
        {fidSize, GetLangMsg("Size"), 120, taRightJustify},
        {fidIndexable, GetLangMsg("nameIndexable"), 200, taRightJustify},
        {0x20077, "", 120, taRightJustify},  // unlisted whole number: type defaults
        {0x10077, "", 0, taLeftJustify},
        {fidLastCheck, GetLangMsg("Last Check"), 160, taCenter},
        {fidNoFollow, "NoFollow", 120, taCenter},
        {fidURLLength, GetLangMsg("URL length"), 80, taRightJustify},
        {fidH1Length + 1, "H2 " + GetLangMsg("length"), 80, taRightJustify},
        {fidPageRank, GetLangMsg("Page Rank"), 100, taRightJustify},
        {fidCLS, "CLS", 100, taRightJustify},
        {fidTitlePixels, GetLangMsg("nameTitlePxLen"), 100, taRightJustify},
    };
    for (const auto& c : cases) {
        TPageField f(c.id, -1);
        EXPECT_EQ(f.Name(), c.name) << std::hex << c.id;
        EXPECT_EQ(f.Width(), c.width) << std::hex << c.id;
        EXPECT_EQ(f.Align(), c.align) << std::hex << c.id;
        EXPECT_TRUE(f.Visible());
        EXPECT_EQ(f.IntIndex(), -1);
    }
}

// The suffix is the occurrence index plus one: index 1 gives "H1-2". In a length caption it
// follows the heading, before the translated word, as in "H2-2 " and then the length. Index -1
// means no particular occurrence and gets no suffix.
TEST(ColumnCatalogueTest, OccurrenceSuffix) {
    TPageFieldList l;
    l.Add(fidH1, 0);
    l.Add(fidH1, 1);
    l.Add(fidH1Length + 1, 0);
    l.Add(fidH1Length + 1, 1);
    l.Add(fidH3, -1);
    l.Update();
    EXPECT_EQ(l[0].Name(), "H1-1");
    EXPECT_EQ(l[1].Name(), "H1-2");
    EXPECT_EQ(l[3].Name(), "H2-2 " + GetLangMsg("length"));
    EXPECT_EQ(l[4].Name(), "H3");
    // Without list context (Translate, a lone column) there is no suffix.
    l.Translate();
    EXPECT_EQ(l[1].Name(), "H1");
    // Index 1 is numbered even when it is the only H1 column in its list, so a caption does not
    // depend on its neighbours.
    TPageFieldList alone;
    alone.Add(fidH1, 1);
    alone.Update();
    EXPECT_EQ(alone[0].Name(), "H1-2");
    TPageFieldList minus;
    minus.Add(fidH1, -1);
    minus.Add(fidH1, 1);
    minus.Update();
    EXPECT_EQ(minus[0].Name(), "H1");
}

TEST(ColumnListTest, LookupsAndEmptyList) {
    TPageFieldList empty;
    EXPECT_EQ(empty.IndexByFieldID(fidURL), -1);
    EXPECT_FALSE(empty.IsColumnVisible(fidURL));
    EXPECT_EQ(empty.FindField(fidURL, -1), nullptr);
    EXPECT_EQ(empty.ColumnMaxIndex(fidURL), -1);
    EXPECT_EQ(empty.LastColPos(), -1);

    TPageFieldList l(3, 1);
    l.Add({fidURL, fidCode, fidH1});
    l.Add(fidH1, 2);
    l[0].SetVisible(false);
    EXPECT_EQ(l.IndexByFieldID(fidCode), 1);
    EXPECT_FALSE(l.IsColumnVisible(fidURL));
    EXPECT_TRUE(l.IsColumnVisible(fidCode));
    EXPECT_EQ(l.FindField(fidH1, 2), &l[3]);
    EXPECT_EQ(l.ColumnCount(fidH1), 2);
    // The highest occurrence index is not the number of columns: there are two H1 columns here,
    // and the one added with index 2 sets the maximum.
    EXPECT_EQ(l.ColumnMaxIndex(fidH1), 2);
    EXPECT_EQ(l.LastColPos(), 3);
    // Positions were handed out as 0 to 3 on adding. Moving the URL column to 9 changes nothing in
    // the list until ColPosSort reorders the elements themselves, after which an old index such as
    // l[0] names another column.
    l[0].SetColPos(9);
    l.ColPosSort();
    EXPECT_EQ(l[3].FieldID(), fidURL);

    // AddPageFieldList returns the new list's place in the set, while FindPage goes by the page
    // ID: the list with ID 7 sits at place 1. A number that fits no list gives null.
    TPageFieldListSet set;
    EXPECT_EQ(set.AddPageFieldList(0, 0, {fidURL}), 0);
    EXPECT_EQ(set.AddPageFieldList(7, 2, {fidURL, fidTitle}), 1);
    ASSERT_NE(set.FindPage(7), nullptr);
    EXPECT_EQ(set.FindPage(7)->FilterMode(), 2);
    EXPECT_EQ(set.FindPage(7)->Count(), 2);
    EXPECT_EQ(set.GetPageFieldList(5), nullptr);
}

// Each set gets a fixed tab with ID 0 and a second tab with ID 4 whose columns the test chooses.
// JSON keys count from one, so Item(1) is saved as "tab2" and its column [1] as "col2".
class LayoutTest : public ::testing::Test {
protected:
    void Build(TPageFieldListSet& s, std::initializer_list<TFieldID> tab1) {
        s.AddPageFieldList(0, 0, {fidURL, fidCode, fidTitle});
        s.AddPageFieldList(4, 1, tab1);
    }
};

TEST_F(LayoutTest, RoundTrip) {
    TPageFieldListSet a;
    Build(a, {fidURL, fidH1, fidSize});
    a.Item(1)[1].SetWidth(333);
    a.Item(1)[1].SetVisible(false);
    a.Item(1)[0].SetColPos(2);
    a.Item(1)[2].SetColPos(0);
    nlohmann::json js = a.SaveToJSON();
    EXPECT_EQ(js["tab_count"], 2);
    EXPECT_EQ(js["tab_vers"], 1);
    EXPECT_EQ(js["tab2"]["id"], 4);
    EXPECT_EQ(js["tab2"]["column_count"], 3);
    EXPECT_EQ(js["tab2"]["col2"]["id"], fidH1);
    EXPECT_EQ(js["tab2"]["col2"]["visible"], false);

    TPageFieldListSet b;
    Build(b, {fidURL, fidH1, fidSize});
    b.LoadFromJSON(js);
    const TPageFieldList& l = b.Item(1);
    EXPECT_EQ(l[1].Width(), 333);
    EXPECT_FALSE(l[1].Visible());
    EXPECT_EQ(l[0].ColPos(), 2);
    EXPECT_EQ(l[2].ColPos(), 3);  // a saved 0 becomes the column's number
}

TEST_F(LayoutTest, LoadEdgeCases) {
    TPageFieldListSet s;
    Build(s, {fidURL, fidH1, fidSize});
    nlohmann::json js = s.SaveToJSON();
    js["tab2"]["col1"]["width"] = 1;
    js["tab2"]["col1"].erase("visible");
    js["tab2"]["col2"]["visible"] = "no";  // not a Boolean: stays visible
    // Both columns are hidden first, so that finding them visible after the load shows that a
    // missing or non-Boolean value sets them visible rather than leaving them alone.
    s.Item(1)[0].SetVisible(false);
    s.Item(1)[1].SetVisible(false);
    s.LoadFromJSON(js);
    // The stored width of 1 is raised to the minimum of 10.
    EXPECT_EQ(s.Item(1)[0].Width(), 10);
    EXPECT_TRUE(s.Item(1)[0].Visible());
    EXPECT_TRUE(s.Item(1)[1].Visible());

    // A layout with another version number, or with none, is ignored as a whole. The null value
    // only tells the loop to erase the key. Had the stored width of 1 been read, the column would
    // be 10 wide and not its default.
    for (const nlohmann::json& vers : {nlohmann::json(2), nlohmann::json()}) {
        TPageFieldListSet t;
        Build(t, {fidURL, fidH1, fidSize});
        nlohmann::json j = js;
        if (vers.is_null())
            j.erase("tab_vers");
        else
            j["tab_vers"] = vers;
        t.LoadFromJSON(j);
        EXPECT_EQ(t.Item(1)[0].Width(), TPageField::GetFieldData(fidURL, -1, nullptr).ColWidth)
            << vers.dump();
    }
    // Damaged input: wrong types, absurd counts, unknown tabs; nothing crashes.
    TPageFieldListSet t;
    Build(t, {fidURL, fidH1, fidSize});
    t.LoadFromJSON(nlohmann::json::parse(R"({"tab_vers":1,"tab_count":2000000000,
        "tab1":{"id":0,"column_count":2147483647,"col1":"x"},"tab2":[1,2],"tab3":{"id":99}})"));
    t.LoadFromJSON(nlohmann::json::array());
    EXPECT_EQ(t.Item(0).Count(), 3);
    EXPECT_EQ(t.Item(1).Count(), 3);
}

TEST_F(LayoutTest, KeepsTheUsersLayoutWhenDefaultColumnsChange) {
    TPageFieldListSet old;
    Build(old, {fidURL, fidH1, fidSize, fidServer});
    TPageFieldList& o = old.Item(1);
    o[1].SetWidth(444);      // H1
    o[3].SetVisible(false);  // Server
    o[0].SetColPos(2);       // user moved URL after H1 and Size
    o[1].SetColPos(0);
    o[2].SetColPos(1);
    o.Add(fidH1, 1)->SetWidth(222);  // an extra H1 column the user added
    nlohmann::json js = old.SaveToJSON();

    // The new default drops Server and adds Title after URL.
    TPageFieldListSet now;
    Build(now, {fidURL, fidTitle, fidH1, fidSize});
    now.LoadFromJSON(js);
    TPageFieldList& l = now.Item(1);
    // Five columns are the four new defaults plus the H1 column the user added, which is kept
    // although no default has it. Server is no longer a default and goes, even though it was
    // saved.
    ASSERT_EQ(l.Count(), 5);
    EXPECT_EQ(l.FindField(fidH1, -1)->Width(), 444);
    ASSERT_NE(l.FindField(fidH1, 1), nullptr);
    EXPECT_EQ(l.FindField(fidH1, 1)->Width(), 222);
    EXPECT_EQ(l.FindField(fidServer, -1), nullptr);
    EXPECT_EQ(l.FindField(fidTitle, -1)->Width(), TPageField::GetFieldData(fidTitle, -1, nullptr).ColWidth);
    l.ColPosSort();
    std::vector<TFieldID> order;
    for (int i = 0; i < l.Count(); ++i) order.push_back(l[i].FieldID());
    // The saved order without Server is H1, Size, URL, extra H1. Title has no saved position, so
    // it goes behind URL, its neighbour in the defaults, and the positions are then numbered 0 to
    // 4 without gaps.
    EXPECT_EQ(order, (std::vector<TFieldID>{fidH1, fidSize, fidURL, fidTitle, fidH1}));
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l[i].ColPos(), i);
}

}  // namespace
}  // namespace kes
