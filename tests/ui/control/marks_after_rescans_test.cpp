// The marks a crawl sets from the pages it has seen together stay what a fresh crawl of the site
// gives through rescans, stops and cuts: the start page keeps its start mark, and the duplicate
// marks (content bits, title, description and H1 answers, the duplicates tab, the storages'
// counts) are those of a fresh crawl, in memory, in the rows and after a restart. The site has
// twins (the home at "/" and "/index.html" serve the same page) and pages sharing a title,
// a description and a heading.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/hashed_storage.h"
#include "model/page_store.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "ui/control/edit_sequences_fixture.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

std::string Html(const std::string& title, const std::string& body, const std::string& heading = "",
                 const std::string& description = "") {
    return "<html><head><title>" + title + "</title>" +
           (description.empty() ? "" : "<meta name=\"description\" content=\"" + description + "\">") +
           "</head><body><h1>" + (heading.empty() ? title : heading) + "</h1>" + body + "</body></html>";
}
std::string A(const std::string& to) {
    return "<a href=\"" + to + "\">link</a> ";
}

// Version 1 edits it: the twin serves a page of its own, and b.html no longer shares a.html's
// title, description and heading. d.html's canonical link and its hreflang x-default name e.html
// (which a test makes answer 404 for a while).
test::SitePages TwinSite(int version) {
    test::SitePages out;
    const std::string home =
        Html("Home", A("/index.html") + A("/a.html") + A("/b.html") + A("/c.html") + A("/d.html"));
    out["/"] = {.body = home};
    out["/index.html"] = {.body = version == 0 ? home : Html("Index", A("/") + "the index")};
    out["/a.html"] = {.body = Html("Shared", A("/") + "a's text", "Shared heading", "Shared words")};
    out["/b.html"] = {.body = version == 0
                                  ? Html("Shared", A("/") + "b's text", "Shared heading", "Shared words")
                                  : Html("B", A("/") + "b's text", "B heading", "B words")};
    out["/c.html"] = {.body = Html("C", A("/") + A("/a.html"))};
    out["/d.html"] = {.body =
                          "<html><head><title>D</title><link rel=\"canonical\" href=\"/e.html\">"
                          "<link rel=\"alternate\" hreflang=\"x-default\" href=\"/e.html\"></head>"
                          "<body><h1>D</h1>" +
                          A("/") + A("/e.html") + "</body></html>"};
    out["/e.html"] = {.body = Html("E", A("/") + "e's text")};
    return out;
}

// The marks a page takes from the answer of the page its canonical link or x-default names.
constexpr std::uint64_t kTargetBits = issue::NonCanonical | issue::CanonicalTargetBad | issue::XDefaultNot200;

constexpr std::uint64_t kDupBits = issue::DupContent | issue::DupContentRC;

// The duplicate marks of a project by path, in a form two projects of the site compare by.
struct DupFacts {
    std::map<std::string, std::string> pages;
    std::map<std::string, std::int32_t> totals;  // TotalDupes by storage
    // The marks each page with a canonical link takes from its targets, in its record and its
    // row, and the pages the statistics count as canonical to a bad page and with a bad x-default.
    std::map<std::string, std::string> targets;
    bool operator==(const DupFacts&) const = default;
};

std::string Difference(const DupFacts& now, const DupFacts& fresh) {
    std::ostringstream s;
    auto maps = [&](const char* what, const auto& a, const auto& b) {
        std::map<std::string, std::pair<std::string, std::string>> both;
        for (const auto& [k, v] : a) both[k].first = (std::ostringstream() << v).str();
        for (const auto& [k, v] : b) both[k].second = (std::ostringstream() << v).str();
        for (const auto& [k, v] : both)
            if (v.first != v.second)
                s << "\n"
                  << what << " " << k << ": " << (v.first.empty() ? "none" : v.first)
                  << " against a fresh crawl's " << (v.second.empty() ? "none" : v.second);
    };
    maps("page", now.pages, fresh.pages);
    maps("duplicates counted in", now.totals, fresh.totals);
    maps("marks from the targets of", now.targets, fresh.targets);
    return s.str();
}

class MarksAfterRescans : public test::EditSequencesFixture {
protected:
    test::VersionedSite& Site() override { return site_; }

    std::string PathOf(const std::string& url) {
        const std::string root = site_.Root();
        if (url.rfind(root, 0) != 0) return url;
        const std::string path = url.substr(root.size());
        return path.empty() ? "/" : path;
    }
    std::int64_t ProjectID() { return c_->CurrentProject()->ID; }

    // The start mark of the home page, in its record and in its row.
    void ExpectTheStartMark(const std::string& after) {
        const TURIItem* home = Page(Url("/"));
        ASSERT_NE(home, nullptr) << after;
        EXPECT_TRUE(home->IsInit()) << after << ": the home page lost its start mark";
        TBaseLock lk(GlobalBase());
        TFastQuery q("SELECT internal_link FROM pg" + std::to_string(ProjectID()) + " WHERE id=?",
                     GlobalBase());
        q.BindInt(0, home->ID);
        q.Open();
        ASSERT_FALSE(q.Eof()) << after;
        EXPECT_EQ(q.AsInt(0) & optInit, optInit) << after << ": the home row lost its start mark";
    }

    DupFacts Facts() {
        if (data_->MetaDataPusher) data_->MetaDataPusher->WaitIdle(std::chrono::seconds(30));
        DupFacts f;
        std::map<std::int64_t, std::int64_t> rowBits, rowTargets;
        {
            TBaseLock lk(GlobalBase());
            TFastQuery q("SELECT id, ext_state FROM pg" + std::to_string(ProjectID()), GlobalBase());
            for (q.Open(); !q.Eof(); q.Next()) {
                const auto bits = static_cast<std::uint64_t>(q.AsInt(1));
                rowBits[q.AsInt(0)] = static_cast<std::int64_t>(bits & kDupBits);
                rowTargets[q.AsInt(0)] = static_cast<std::int64_t>(bits & kTargetBits);
            }
        }
        TProjectData& d = *data_;
        const std::pair<const char*, THashedStorage*> storages[] = {
            {"titles", d.TitleStorage.get()},
            {"titles (canonical)", d.TitleStorageRC.get()},
            {"descriptions", d.DescriptionStorage.get()},
            {"descriptions (canonical)", d.DescriptionStorageRC.get()},
            {"H1", d.H1Storage.get()},
            {"H1 (canonical)", d.H1StorageRC.get()},
            {"content", d.ContentHashStorage.get()},
            {"content (canonical)", d.ContentHashStorageRC.get()}};
        for (const auto& [name, st] : storages) {
            TStorageLock g(*st);
            f.totals[name] = st->TotalDupes();
        }
        const std::pair<const char*, TPageDupMode> tabs[] = {{"all", dmAll},
                                                             {"content", dmHTML},
                                                             {"title", dmTitle},
                                                             {"description", dmDescription},
                                                             {"H1", dmH1}};
        TReadLock r(d.PageStore);
        d.PageStore.Items().ForEach([&](TURIItem* page) {
            if (page->GetPageType() != ptHTML) return;
            auto* h = static_cast<TURIHTML*>(page);
            std::ostringstream line;
            const auto row = rowBits.find(page->ID);
            line << std::hex << "bits 0x" << (h->OnPageErrors() & kDupBits) << ", row 0x"
                 << (row == rowBits.end() ? -1 : row->second) << std::dec << "; duplicate content "
                 << h->GetHTMLHaveDupesLocked() << ", title " << h->GetMetaHaveDupesLocked(stIndexTitle)
                 << ", description " << h->GetMetaHaveDupesLocked(stIndexDescription) << ", H1 "
                 << h->GetH1HaveDupesLocked() << "; duplicates tab:";
            for (const auto& [tab, mode] : tabs)
                if (d.PageStore.PassesViewAs(page, fmDups, mode)) line << " " << tab;
            f.pages[PathOf(page->GetURL())] = line.str();
            if (h->IsHaveCanonical()) {
                const auto targetRow = rowTargets.find(page->ID);
                std::ostringstream c;
                c << std::hex << "bits 0x" << (h->OnPageErrors() & kTargetBits) << ", row 0x"
                  << (targetRow == rowTargets.end() ? -1 : targetRow->second);
                f.targets[PathOf(page->GetURL())] = c.str();
            }
        });
        f.targets["counted as canonical to a bad page"] =
            std::to_string(d.CanonicalStats->MetaDirStats().GetValue(2));
        f.targets["counted with an x-default not answering 200"] =
            std::to_string(d.CanonicalStats->Localisation().GetValue(2));
        return f;
    }

    // A whole-site crawl in which the home page's row is written before its twin is asked for:
    // the home page files its content first, and the twin that joins it comes later.
    void FreshCrawl() {
        if (Failed()) return;
        const std::uint64_t settles = c_->Settles();
        gate_.Close({"/index.html"});
        view_.url = site_.Url("/");
        c_->ActionStart();
        ASSERT_TRUE(WaitFor([&] {
            if (site_.Server().inFlight() < 1 || !c_->CurrentProject()) return false;
            const TURIItem* home = Page(Url("/"));
            return home && RowsOf(ProjectID(), {home->ID}) == 1;
        }));
        gate_.Open();
        ASSERT_TRUE(WaitFor([&] { return c_->Settles() > settles && Idle(); }));
    }

    // Each sequence starts from a fresh crawl of the first version and ends compared with a
    // fresh crawl of the version it left, now and after a restart.
    void Run(const std::string& name, const std::function<void()>& steps) {
        SCOPED_TRACE(name);
        failuresBefore_ = Failures();
        stepName_ = "sequence \"" + name + "\"";
        gate_.Open();
        Edit(0);
        FreshCrawl();
        steps();
        if (Failed()) return;
        const DupFacts now = Facts();
        RestartOnTheSameProject();
        if (Failed()) return;
        const DupFacts reopened = Facts();
        FreshCrawl();
        if (Failed()) return;
        const DupFacts fresh = Facts();
        EXPECT_TRUE(now == fresh) << name << ": differs from a fresh crawl:" << Difference(now, fresh);
        EXPECT_TRUE(reopened == fresh)
            << name << ", reopened: differs from a fresh crawl:" << Difference(reopened, fresh);
    }
    void RescanEveryRow() {
        std::vector<TURIItem*> all;
        {
            TReadLock r(data_->PageStore);
            data_->PageStore.Items().ForEach([&](TURIItem* p) { all.push_back(p); });
        }
        RescanRecords(all, "Rescan URL of every row");
    }

    test::VersionedSite site_{TwinSite, 2, &gate_};
};

// The start page is the start page of the project whatever took it out and brought it back: a
// rescan killed or stopped while the home page is asked for, Rescan cut-off pages, and a later
// rescan of every row.
TEST_F(MarksAfterRescans, TheStartPageKeepsItsStartMark) {
    Crawl(site_.Url("/"));
    ExpectTheStartMark("a crawl");

    CutRescanWhileHeld({"/"}, {"/"});
    RescanCutOffPages();
    ExpectTheStartMark("a rescan of the home page cut while it was asked for, then Rescan cut-off pages");
    RescanEveryRow();
    ExpectTheStartMark("then a rescan of every row");

    StopRescanWhileHeld({"/", "/c.html"}, {"/"});
    RescanCutOffPages();
    ExpectTheStartMark("a rescan of the home page stopped while it was asked for, then Rescan cut-off pages");
    RestartOnTheSameProject();
    ExpectTheStartMark("a restart");
}

// Rescans of the twins and of pages sharing a title, alone and together, with the site as it was
// and edited (the twins part, the titles no longer shared) and back.
TEST_F(MarksAfterRescans, DuplicateMarksEqualAFreshCrawls) {
    // The fresh crawl is what the others are compared with: its rows say what its records say.
    FreshCrawl();
    const DupFacts fresh = Facts();
    for (const auto& [path, line] : fresh.pages) {
        const std::string bits = line.substr(0, line.find(';'));
        const std::string mem = bits.substr(0, bits.find(','));
        EXPECT_EQ(bits.substr(bits.find("row ") + 4), mem.substr(mem.find("0x"))) << path << ": " << line;
    }
    EXPECT_NE(fresh.pages.at("/").find("duplicate content 1"), std::string::npos) << fresh.pages.at("/");

    Run("Rescan URL of the home page", [&] { Rescan({"/"}); });
    Run("Rescan URL of the twin", [&] { Rescan({"/index.html"}); });
    Run("Rescan URL of both twins", [&] { Rescan({"/", "/index.html"}); });
    Run("Rescan URL of both twins and of the pages sharing a title", [&] {
        Rescan({"/", "/index.html", "/a.html", "/b.html"});
    });
    Run("Rescan URL of every row, twice", [&] {
        RescanEveryRow();
        RescanEveryRow();
    });
    Run("the twin and b.html edited apart, then rescanned", [&] {
        Edit(1);
        Rescan({"/index.html", "/b.html"});
    });
    Run("the twin edited apart, the home page rescanned", [&] {
        Edit(1);
        Rescan({"/"});
        Rescan({"/index.html", "/b.html"});
    });
    Run("edited apart and back, rescanned each time", [&] {
        Edit(1);
        Rescan({"/index.html", "/b.html"});
        Edit(0);
        Rescan({"/index.html", "/b.html"});
    });
    Run("Delete URL of the twin and of b.html, then a rescan of the home page finds them again", [&] {
        Delete({"/index.html", "/b.html"});
        Rescan({"/"});
    });
    Run("Delete URL of the twin, then Add URLs of it", [&] {
        Delete({"/index.html"});
        Add({"/index.html"});
    });
    Run("a rescan of the twin cut while it was asked for, then Rescan cut-off pages", [&] {
        CutRescanWhileHeld({"/index.html", "/a.html"}, {"/index.html"});
        RescanCutOffPages();
    });
}

// The pages a Delete URL leaves alone with their title or content carry no duplicate mark, in
// memory, in their rows and once opened again.
TEST_F(MarksAfterRescans, DeleteURLTakesTheMarksOffThePagesLeftAlone) {
    FreshCrawl();
    Delete({"/index.html", "/b.html"});
    const DupFacts now = Facts();
    EXPECT_EQ(now.pages.at("/"),
              "bits 0x0, row 0x0; duplicate content 0, title 0, description 0, H1 0; duplicates tab:");
    EXPECT_EQ(now.pages.at("/a.html"),
              "bits 0x0, row 0x0; duplicate content 0, title 0, description 0, H1 0; duplicates tab:");
    for (const auto& [storage, total] : now.totals) EXPECT_EQ(total, 0) << storage;
    RestartOnTheSameProject();
    const DupFacts reopened = Facts();
    EXPECT_TRUE(reopened == now) << "reopened:" << Difference(reopened, now);
}

// The "canonical to a bad page" and bad x-default marks of d.html follow their target e.html as a
// fresh crawl sets them: e.html going 404 and coming back, each time rescanned; rescanned with
// d.html; taken out by Delete URL and brought in again; its rescan cut off after it was written.
TEST_F(MarksAfterRescans, MarksFromATargetFollowIt) {
    FreshCrawl();
    const DupFacts fine = Facts();
    EXPECT_EQ(fine.targets.at("/d.html"), "bits 0x800000, row 0x800000");
    site_.Gone({"/e.html"});
    FreshCrawl();
    const DupFacts bad = Facts();
    EXPECT_EQ(bad.targets.at("/d.html"), "bits 0x10010000800000, row 0x10010000800000");
    EXPECT_EQ(bad.targets.at("counted as canonical to a bad page"), "1");
    EXPECT_EQ(bad.targets.at("counted with an x-default not answering 200"), "1");
    site_.Back();

    Run("the target answers 404, then Rescan URL of it", [&] {
        site_.Gone({"/e.html"});
        Rescan({"/e.html"});
    });
    Run("the target answers 404, then Rescan URL of it and of the page naming it", [&] {
        site_.Gone({"/e.html"});
        Rescan({"/e.html", "/d.html"});
    });
    site_.Back();
    // From a crawl that found the target 404.
    site_.Gone({"/e.html"});
    Run("the target is back, then Rescan URL of it", [&] {
        site_.Back();
        Rescan({"/e.html"});
    });
    site_.Gone({"/e.html"});
    Run("the target answering 404 taken out by Delete URL, then added again", [&] {
        Delete({"/e.html"});
        Add({"/e.html"});
    });
    site_.Gone({"/e.html"});
    Run("the target is back, its rescan cut after it was written, then Rescan cut-off pages", [&] {
        site_.Back();
        CutRescanWhileHeld({"/e.html", "/c.html"}, {"/c.html"});
        RescanCutOffPages();
    });
    site_.Back();
}

// Delete URL of a canonical link's target answering 404 takes the canonical mark off the page
// naming it, as a crawl that never stored the target leaves it, and it stays off once opened
// again; the x-default keeps the answer the crawl was given.
TEST_F(MarksAfterRescans, DeleteURLOfACanonicalTargetTakesItsMarkOff) {
    site_.Gone({"/e.html"});
    FreshCrawl();
    ASSERT_EQ(Facts().targets.at("/d.html"), "bits 0x10010000800000, row 0x10010000800000");
    Delete({"/e.html"});
    const DupFacts now = Facts();
    EXPECT_EQ(now.targets.at("/d.html"), "bits 0x10000800000, row 0x10000800000");
    EXPECT_EQ(now.targets.at("counted as canonical to a bad page"), "0");
    RestartOnTheSameProject();
    EXPECT_EQ(Facts().targets.at("/d.html"), "bits 0x10000800000, row 0x10000800000");
    site_.Back();
}

}  // namespace
}  // namespace kes
