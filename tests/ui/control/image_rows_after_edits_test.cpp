// An image row is what the page it was found on says of it: its Source, and the alt, title and
// "in img src" / head-only bits of that page's element, as a pair. Edits that take an image out
// and bring it back, or that move its Source to another page, end where a fresh crawl does:
// the pages table's rows, the image records in memory, and both again after a restart.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crawler/crawl_end_stages.h"
#include "foundation/base.h"
#include "foundation/locked_object.h"
#include "model/hashed_url.h"
#include "model/project_data.h"
#include "model/uri_item.h"
#include "tests/crawler/stored_tables.h"
#include "ui/control/edit_sequences_fixture.h"
#include "ui/control/main_controller.h"

namespace kes {
namespace {

std::string Html(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" + body +
           "</body></html>";
}
std::string Img(const std::string& src, const std::string& alt, const std::string& title) {
    return "<img src=\"" + src + "\" alt=\"" + alt + "\" title=\"" + title + "\">";
}

// Two pages show i1 with alts of their own, two show i2, one shows i3 without alt or title and i6 with
// them; version 1 takes
// hot.html away (404). p/2.html is a level deeper than hot.html and p/1.html: a crawl finds each image on
// those first. p/1.html shows i4 inside a link, and the home names i5 as its icon: neither is "in img src",
// and i5 is named in the head only.
test::SitePages ImageSite(int version) {
    test::SitePages out;
    out["/"] = {
        .body = test::ReplaceAll(Html("Home", "<a href=\"/hot.html\">hot</a> <a href=\"/p/1.html\">one</a>"),
                                 "</title>", "</title><link rel=\"icon\" href=\"/img/i5.png\">")};
    out["/hot.html"] = {
        .body = Html("Hot", Img("/img/i1.png", "hot image", "hot title") + "<a href=\"/\">home</a>")};
    if (version >= 1) out["/hot.html"] = {.status = 404, .body = Html("Not here", "")};
    out["/p/1.html"] = {.body = Html("One", Img("/img/i2.png", "first of two", "first title") +
                                                "<a href=\"/p/2.html\">two</a> <a href=\"/p/2.html\">" +
                                                Img("/img/i4.png", "linked", "") + "</a>")};
    out["/p/2.html"] = {.body = Html("Two", Img("/img/i1.png", "second image", "second title") +
                                                "<img src=\"/img/i3.png\">" +
                                                Img("/img/i2.png", "second of two", "other title") +
                                                Img("/img/i6.png", "only here", "sixth"))};
    out["/img/i1.png"] = {.contentType = "image/png", .body = "png1"};
    out["/img/i2.png"] = {.contentType = "image/png", .body = "png2"};
    out["/img/i3.png"] = {.contentType = "image/png", .body = "png3"};
    out["/img/i4.png"] = {.contentType = "image/png", .body = "png4"};
    out["/img/i5.png"] = {.contentType = "image/png", .body = "png5"};
    out["/img/i6.png"] = {.contentType = "image/png", .body = "png6"};
    return out;
}

// What a project holds of its rows, as two projects of one site compare: every row of the
// pages table (its Source by what it names), and for each image the Source's element as a
// pair with its alt and title, stored and in memory.
struct ImageFacts {
    std::multiset<std::string> rows;
    std::map<std::string, std::string> images;  // URL -> what is wrong with the pair ("" when sound)
    bool operator==(const ImageFacts&) const = default;
};

class ImageRowsAfterEdits : public test::EditSequencesFixture {
protected:
    test::VersionedSite& Site() override { return site_; }

    // The site's address as "SITE": stored URLs may leave out the scheme, or the host too.
    static std::string Sited(const std::string& s, const std::string& root) {
        const std::string host = root.substr(root.find("//") + 2);
        const std::string port = host.substr(host.find(':'));
        std::string out = test::ReplaceAll(test::ReplaceAll(s, root, "SITE"), host, "SITE");
        return test::ReplaceAll(test::ReplaceAll(out, port + "/", "SITE/"), port + " ", "SITE ");
    }

    ImageFacts Facts(const std::string& root) {
        ImageFacts f;
        const std::int64_t id = c_->CurrentProject()->ID;
        test::StoredTablesOptions options;
        options.sourceByWhatItNames = true;
        // A fresh crawl may find an image on either page that shows it, with that page's alt
        // and title: those are checked as a pair with the Source below.
        options.alsoLeft = {"img_alt", "img_title"};
        const test::StoredTables tables = test::ReadStoredTables(GlobalBase(), id, options);
        for (const std::string& row : tables.at("pg")) f.rows.insert(Sited(row, root));
        struct Stored {
            std::string alt, title;
            std::int64_t bits = 0;
            bool linked = false;
            std::string linkAlt, linkTitle;
            bool emptyText = false;
        };
        std::map<std::string, Stored> stored;
        {
            TBaseLock lk(GlobalBase());
            const std::string n = std::to_string(id);
            TFastQuery q(
                "SELECT p.url, p.img_alt, p.img_title, p.ext_state, l.alt, l.title, l.id FROM pg" + n +
                    " p LEFT JOIN lnk" + n +
                    " l ON l.url_from_id=p.src_id AND l.url_to=p.url AND l.type=2 WHERE p.page_type=2",
                GlobalBase());
            for (q.Open(); !q.Eof(); q.Next())
                stored[q.AsText(0)] = {
                    q.AsText(1), q.AsText(2), q.AsInt(3), !q.IsNull(6), q.AsText(4), q.AsText(5),
                    // a crawl stores an empty alt or title as NULL
                    (!q.IsNull(1) && q.AsText(1).empty()) || (!q.IsNull(2) && q.AsText(2).empty())};
        }
        TReadLock r(data_->PageStore);
        for (const auto& [url, s] : stored) {
            std::string wrong;
            if (s.emptyText) wrong += " an empty alt or title stored as a text, not NULL;";
            if (!s.linked)
                wrong += " its Source has no image link to it;";
            else if (s.alt != s.linkAlt || s.title != s.linkTitle)
                wrong += " alt \"" + s.alt + "\" and title \"" + s.title + "\" against its Source's \"" +
                         s.linkAlt + "\" and \"" + s.linkTitle + "\";";
            const auto* img = dynamic_cast<const TURIImage*>(data_->PageStore.FindInItems(url, true));
            if (!img)
                wrong += " not held;";
            else if (img->ImgAlt.str() != s.alt || img->ImgTitle.str() != s.title ||
                     ((img->InHEADOnly ? 1 : 0) | (img->InImgSrc ? 2 : 0)) != s.bits)
                wrong += " held as \"" + img->ImgAlt.str() + "\", \"" + img->ImgTitle.str() + "\", img src " +
                         std::to_string(img->InImgSrc) + " against its row;";
            f.images[Sited(url, root)] = wrong;
        }
        return f;
    }
    static std::string Difference(const ImageFacts& now, const ImageFacts& fresh) {
        std::string out = test::TablesDifference({{"pg", now.rows}}, {{"pg", fresh.rows}});
        for (const auto& [url, wrong] : now.images)
            if (!wrong.empty()) out += "\n" + url + ":" + wrong;
        return out;
    }
    const ImageFacts& Fresh(int version) {
        if (auto it = fresh_.find(version); it != fresh_.end()) return it->second;
        test::VersionedSite fresh(ImageSite, 2);
        fresh.Serve(version);
        Crawl(fresh.Url("/"));
        ImageFacts f = Facts(fresh.Root());
        for (const auto& [url, wrong] : f.images) EXPECT_EQ(wrong, "") << "a fresh crawl's " << url;
        return fresh_.emplace(version, std::move(f)).first->second;
    }
    void ExpectAFreshCrawl(const std::string& sequence) {
        const ImageFacts fresh = Fresh(site_.Version());
        const ImageFacts now = Facts(site_.Root());
        EXPECT_TRUE(now == fresh) << sequence << ": differs from a fresh crawl:" << Difference(now, fresh);
        RestartOnTheSameProject();
        if (Failed()) return;
        const ImageFacts reopened = Facts(site_.Root());
        EXPECT_TRUE(reopened == fresh)
            << sequence << ", reopened: differs from a fresh crawl:" << Difference(reopened, fresh);
    }

    struct Sequence {
        std::string name;
        std::function<void()> steps;
    };
    void Run(const std::vector<Sequence>& sequences) {
        Fresh(0);
        Fresh(1);
        for (const Sequence& s : sequences) {
            SCOPED_TRACE(s.name);
            failuresBefore_ = Failures();
            stepName_ = "sequence \"" + s.name + "\"";
            gate_.Open();
            Edit(0);
            Crawl(site_.Url("/"));
            s.steps();
            if (Failed()) {
                ADD_FAILURE() << "sequence \"" << s.name << "\" failed at its steps";
                continue;
            }
            ExpectAFreshCrawl(s.name);
        }
    }

    test::VersionedSite site_{ImageSite, 2, &gate_};
    std::map<int, ImageFacts> fresh_;
};

TEST_F(ImageRowsAfterEdits, AnImageDeletedAndAddedBackIsAsACrawlFindsIt) {
    Run({
        {"Delete URL of an image, then Add URLs of it",
         [&] {
             Delete({"/img/i1.png"});
             Add({"/img/i1.png"});
         }},
        {"Delete URL of both images, then Add URLs of them and a rescan of a page showing one",
         [&] {
             Delete({"/img/i1.png", "/img/i2.png"});
             Add({"/img/i2.png", "/img/i1.png"});
             Rescan({"/p/1.html"});
         }},
        // Added alone, each takes its Source from the links table, which does not say where the
        // element stood; the pages' rescan says it.
        {"Delete URL of an image inside a link and of the icon, Add URLs of them, a rescan of their pages",
         [&] {
             Delete({"/img/i4.png", "/img/i5.png"});
             Add({"/img/i4.png", "/img/i5.png"});
             Rescan({"/", "/p/1.html"});
         }},
        // Cut after the pages' rescan wrote them, the bits come from what their elements said,
        // as at the rescan's live end.
        {"Delete URL of an image inside a link and of the icon, Add URLs of them, a rescan of their pages "
         "cut after its last batch",
         [&] {
             Delete({"/img/i4.png", "/img/i5.png"});
             Add({"/img/i4.png", "/img/i5.png"});
             CutAt(TCrawlEndStage::LastBatchWritten, [&] { Rescan({"/", "/p/1.html"}); });
             RescanCutOffPages();
         }},
        {"Delete URL of images, a restart, Add URLs of them",
         [&] {
             Delete({"/img/i2.png", "/img/i3.png"});
             Restart();
             Add({"/img/i2.png", "/img/i3.png"});
         }},
        {"Delete URL of an image, then Add URLs of it cut after its last batch",
         [&] {
             Delete({"/img/i1.png"});
             CutAt(TCrawlEndStage::LastBatchWritten, [&] { Add({"/img/i1.png"}); });
             RescanCutOffPages();
         }},
        {"Delete URL of an image, then Add URLs of it cut before its save",
         [&] {
             Delete({"/img/i2.png"});
             CutAt(TCrawlEndStage::EndStepsDone, [&] { Add({"/img/i2.png"}); });
             RescanCutOffPages();
         }},
        // The page is written, its images are still asked for: they are offered and come back
        // with its alt and as found on it.
        {"Delete URL of a page and the images only it shows, then Add URLs of it cut while they are asked "
         "for",
         [&] {
             Delete({"/p/2.html", "/img/i3.png", "/img/i6.png"});
             CutAddWhileHeld({"/p/2.html"}, {"/img/i3.png", "/img/i6.png"});
             EXPECT_EQ(c_->CurrentProject()->Cut.Offered.size(), 2u)
                 << Named(c_->CurrentProject()->Cut.Offered);
             RescanCutOffPages();
         }},
    });
}

TEST_F(ImageRowsAfterEdits, AnImageTakesItsAltFromThePageItsSourceMovesTo) {
    Run({
        {"the page an image was found on gone and back, each rescanned",
         [&] {
             Edit(1);
             Rescan({"/hot.html"});
             Edit(0);
             Rescan({"/hot.html"});
         }},
        {"the page an image was found on gone, rescanned with the image",
         [&] {
             Edit(1);
             Rescan({"/hot.html", "/img/i1.png"});
         }},
        {"the page an image was found on gone, its rescan cut after its last batch",
         [&] {
             Edit(1);
             CutAt(TCrawlEndStage::LastBatchWritten, [&] { Rescan({"/hot.html"}); });
             RescanCutOffPages();
         }},
    });
}

}  // namespace
}  // namespace kes
