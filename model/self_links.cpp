/*
 * Keeps the links that pages make to themselves, in a list in memory and as rows in the project's
 * table. DBWrite inserts the whole list and removes no earlier rows, so a full save needs an
 * emptied table, as ResetTable leaves it. DBLoad goes the other way, turning page IDs back into
 * pages and refilling the list through Add. TSelfLinkRowsWriter works without the list and
 * replaces the rows of one page at a time. Only AppendLocked takes the list's own lock; for the
 * other methods the caller keeps threads apart.
 */
#include "model/self_links.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_set>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

TBase& TSelfLinks::Db() const {
    return Base ? *Base : GlobalBase();
}

void TSelfLinks::Add(TURIHTML* page, std::string_view target, std::string_view anchor, bool noFollow) {
    TSelfLink l;
    l.HTMLPage = page;
    l.Anchor.assign(anchor);
    l.IsNoFollow = noFollow;
    std::string url = page ? page->URL() : std::string();
    if (target.size() >= url.size() && target.substr(0, url.size()) == url)
        l.LinkTo.assign(target.substr(url.size()));
    else
        l.LinkTo.assign(target);
    list_.push_back(std::move(l));
}

void TSelfLinks::Append(const TSelfLinks& other) {
    for (const TSelfLink& l : other.list_) list_.push_back(l);
}

void TSelfLinks::AppendLocked(const TSelfLinks& other) {
    if (other.list_.empty()) return;
    // Only this list is locked, so the other one must not change meanwhile. An empty one returns
    // before waiting for the lock.
    TWriteLock w(*this);
    Append(other);
}

void TSelfLinks::Clear() {
    list_.clear();
    StoredItems = 0;
}

std::string TSelfLinks::TableName() const {
    return Project ? TableName(Project->ID) : std::string();
}

std::string TSelfLinks::TableName(std::int64_t projectID) {
    return "selflinks" + std::to_string(projectID);
}

void TSelfLinks::CreateTable(const std::string& name, TBase& base) {
    base.ExecuteSQL("CREATE TABLE IF NOT EXISTS " + name + " (" +
                    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE," + "page_id INTEGER NOT NULL," +
                    "linkto TEXT," + "nofollow BOOLEAN," + "anchor TEXT)");
    // The index name carries the table name because index names are shared by the whole database.
    base.ExecuteSQL("CREATE INDEX IF NOT EXISTS page_id" + name + " ON " + name + "(page_id)");
}

void TSelfLinks::ResetTable() {
    std::string name = TableName();
    if (name.empty()) return;
    DeleteDBTable();
    CreateTable(name, Db());
}

void TSelfLinks::DeleteDBTable() {
    std::string name = TableName();
    if (!name.empty()) Db().DropTable(name);
}

void TSelfLinks::DeleteDBTable(std::uint32_t projectID) {
    Db().DropTable("selflinks" + std::to_string(projectID));
}

void TSelfLinks::RemovePage(TURIHTML* page) {
    // Without this test a null page would match the entries that have no page and remove them.
    if (!page) return;
    RemovePageRows(page);
    std::erase_if(list_, [page](const TSelfLink& l) { return l.HTMLPage == page; });
}

void TSelfLinks::RemovePageRows(const TURIHTML* page) {
    std::string name = TableName();
    if (!page || name.empty()) return;
    try {
        TFastQuery q("DELETE FROM " + name + " WHERE (page_id=:ID)", Db());
        q.BindInt(":ID", page->ID);
        q.ExecSQL();
    } catch (const std::exception&) {
        // The rows go with the next save anyway.
    }
}

std::vector<TSelfLink> TSelfLinks::RemoveFromList(const std::vector<const TURIItem*>& pages) {
    std::vector<TSelfLink> taken;
    if (pages.empty() || list_.empty()) return taken;
    const std::unordered_set<const TURIItem*> gone(pages.begin(), pages.end());
    // Both halves keep their order: from A1 B1 A2 C1 with page A going, B1 C1 stay and A1 A2 are
    // returned. PutBack would then give B1 C1 A1 A2.
    const auto kept = std::stable_partition(
        list_.begin(), list_.end(), [&gone](const TSelfLink& l) { return !gone.contains(l.HTMLPage); });
    taken.assign(std::make_move_iterator(kept), std::make_move_iterator(list_.end()));
    list_.erase(kept, list_.end());
    return taken;
}

void TSelfLinks::PutBack(std::vector<TSelfLink> links) {
    list_.insert(list_.end(), std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()));
}

void TSelfLinks::DBWrite(const TProgressBarEvent& progress) {
    std::string name = TableName();
    if (name.empty() || list_.empty()) return;
    if (progress) progress(pbSetMax, static_cast<std::int32_t>(list_.size()));
    StoredItems = 0;
    TBase& db = Db();
    // The order matters on the way out: the query goes first, then the savepoint, and the database
    // lock last.
    TBaseLock lock(db);
    try {
        TSavepoint sp(db);
        TFastQuery q(
            "INSERT INTO " + name + " (page_id, linkto, nofollow, anchor) VALUES (:ID, :LINK, :NFL, :ANCH)",
            db);
        std::int32_t written = 0;
        for (const TSelfLink& l : list_) {
            q.BindInt(0, l.HTMLPage ? l.HTMLPage->ID : -1);
            q.BindText(1, l.LinkTo);
            q.BindInt(2, l.IsNoFollow ? 1 : 0);
            q.BindText(3, l.Anchor);
            q.ExecSQL();
            ++written;
            if (progress) progress(pbStep2, 1);
        }
        sp.Release();
        StoredItems = written;
    } catch (...) {
        StoredItems = 0;
        throw;
    }
}

void TSelfLinks::DBLoad(const TProgressBarEvent& progress, const TPageLookup& pages) {
    Clear();
    std::string name = TableName();
    if (name.empty()) return;
    std::int64_t rows = Project->Metrics.SelfLinksCount.load();
    // A figure below 1 is not relied on: the table's rows are counted and the result is stored.
    if (rows < 1) {
        rows = TableExists(name, Db()) ? TableRecordCount(name, {}, Db()) : 0;
        Project->Metrics.SelfLinksCount.store(static_cast<std::int32_t>(rows));
    }
    if (rows <= 0) return;
    // About thirty progress steps: 100 rows report every 3. Under 30 rows the division gives 0,
    // and the floor of 1 keeps the remainder below from dividing by zero.
    auto step = std::max<std::int64_t>(1, rows / 30);
    if (progress) progress(pbSetMax, static_cast<std::int32_t>(rows));

    std::optional<TReadLock> storeLock;
    if (pages.lock) storeLock.emplace(*pages.lock);
    // Sorting by page puts a page's rows side by side, so the last page found serves them all with
    // one look-up.
    TFastQuery q("SELECT page_id, linkto, nofollow, anchor FROM " + name + " ORDER BY page_id", Db());
    TURIHTML* last = nullptr;
    std::int64_t n = 0;
    const auto& cancelled = ProjectData().ProjectLoadCancelled;
    for (q.Open(); !q.Eof() && !cancelled.load(); q.Next()) {
        auto id = static_cast<std::int32_t>(q.AsInt(0));
        TURIHTML* page = nullptr;
        if (last && last->ID == id) {
            page = last;
        } else if (pages.itemByID) {
            // A row whose ID finds no page, or one that is not HTML, is skipped but still counts
            // for progress.
            page = dynamic_cast<TURIHTML*>(pages.itemByID(id));
            if (page) last = page;
        }
        if (page) Add(page, q.AsText(1), q.AsText(3), q.AsInt(2) > 0);
        if (++n % step == 0 && progress) progress(pbStep2, static_cast<std::int32_t>(step));
    }
    // The rows are the count: an edit cut before the save wrote its pages' rows, not the figure.
    if (!cancelled.load()) Project->Metrics.SelfLinksCount.store(Count());
}

TSelfLinkRowsWriter::TSelfLinkRowsWriter(std::int64_t projectID, TBase& base) {
    const std::string name = TSelfLinks::TableName(projectID);
    // The table must exist before the two statements on it are prepared.
    TSelfLinks::CreateTable(name, base);
    delete_ = std::make_unique<TFastQuery>("DELETE FROM " + name + " WHERE page_id=?", base);
    insert_ = std::make_unique<TFastQuery>(
        "INSERT INTO " + name + " (page_id, linkto, nofollow, anchor) VALUES (?, ?, ?, ?)", base);
}

// Defined here because the header only declares TFastQuery, and unique_ptr needs the full type to
// delete it.
TSelfLinkRowsWriter::~TSelfLinkRowsWriter() = default;

void TSelfLinkRowsWriter::Write(std::int32_t pageID, const std::vector<TSelfLink>& links) {
    // The old rows go first, so writing a page twice leaves no doubles, and an empty list just
    // clears its rows.
    delete_->BindInt(0, pageID);
    delete_->ExecSQL();
    for (const TSelfLink& l : links) {
        insert_->BindInt(0, pageID);
        insert_->BindText(1, l.LinkTo);
        insert_->BindInt(2, l.IsNoFollow ? 1 : 0);
        insert_->BindText(3, l.Anchor);
        insert_->ExecSQL();
    }
}

}  // namespace kes
