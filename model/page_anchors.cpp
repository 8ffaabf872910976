/*
 * Stores the anchor texts of each page as one packed blob per URL, in a table per project, so that
 * the totals in a TAnchors can be corrected page by page or rebuilt from the rows. PackAnchors
 * makes a blob and ForEachPackedAnchor reads it. TPageAnchorRows collects rows from Queue and
 * writes them in WriteQueued, which opens no transaction itself; the caller then reports the
 * outcome through Committed, which applies the collected count changes, or RolledBack, which
 * queues the rows again.
 */
#include "model/page_anchors.h"

#include <unordered_map>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/anchors.h"

namespace kes {

namespace {

// Seven bits a byte, lowest first, with the high bit set on all but the last: 200 becomes 0xC8
// 0x01.
void PutNumber(std::string& out, std::uint32_t n) {
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
}

bool TakeNumber(std::string_view& in, std::uint32_t& n) {
    n = 0;
    // Five bytes are enough for 32 bits. Input that ends early, or a fifth byte that still
    // announces another, gives false, with the bytes read so far already removed from in.
    for (int shift = 0; shift < 35 && !in.empty(); shift += 7) {
        const auto b = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        n |= static_cast<std::uint32_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

std::string BlobText(const TFastQuery& q, int column) {
    const std::vector<unsigned char> b = q.AsBlob(column);
    return {b.begin(), b.end()};
}

}  // namespace

std::string PageAnchorsTableName(std::int64_t projectID) {
    return "pageanchors" + std::to_string(projectID);
}

void CreatePageAnchorsTable(const TProject& project, TBase& base) {
    if (project.InMemory() || project.ID <= 0) return;
    base.ExecSQLChecked("CREATE TABLE IF NOT EXISTS " + PageAnchorsTableName(project.ID) +
                        " (url TEXT PRIMARY KEY NOT NULL, anchors BLOB NOT NULL) WITHOUT ROWID");
}

void DropPageAnchorsTable(const TProject& project, TBase& base) {
    if (project.InMemory() || project.ID <= 0) return;
    base.DropTable(PageAnchorsTableName(project.ID));
}

bool KeepsPageAnchors(const TProject& project, TBase& base) {
    return !project.InMemory() && project.ID > 0 && base.Ready() &&
           TableExists(PageAnchorsTableName(project.ID), base);
}

// Each distinct text is written once as count, length and bytes, in order of first appearance:
// "a", "b", "a" packs to 2 1 a 1 1 b. The map and the order hold views into texts, so nothing is
// copied before the output.
std::string PackAnchors(const std::vector<std::string>& texts) {
    std::unordered_map<std::string_view, std::uint32_t> counts;
    std::vector<std::string_view> order;
    for (const std::string& t : texts)
        if (counts[t]++ == 0) order.push_back(t);
    std::string out;
    for (const std::string_view t : order) {
        PutNumber(out, counts[t]);
        PutNumber(out, static_cast<std::uint32_t>(t.size()));
        out.append(t);
    }
    return out;
}

void ForEachPackedAnchor(std::string_view packed,
                         const std::function<void(std::string_view, std::int32_t)>& fn) {
    while (!packed.empty()) {
        std::uint32_t count = 0, size = 0;
        // A damaged entry ends the walk, but the entries before it have already been passed to fn.
        // The size check keeps substr from handing over a shortened text.
        if (!TakeNumber(packed, count) || !TakeNumber(packed, size) || size > packed.size()) return;
        fn(packed.substr(0, size), static_cast<std::int32_t>(count));
        packed.remove_prefix(size);
    }
}

// Returns the page's packed anchors and deletes its row, so a second call for the same URL gets an
// empty string. A missing table or row gives the same result.
std::string TakePageAnchors(std::int64_t projectID, std::string_view compressedURL, TBase& base) {
    const std::string name = PageAnchorsTableName(projectID);
    TBaseLock lk(base);
    if (!TableExists(name, base)) return {};
    std::string held;
    {
        TFastQuery q("SELECT anchors FROM " + name + " WHERE url=:U", base);
        q.BindText(0, compressedURL);
        q.Open();
        if (q.Eof()) return {};
        held = BlobText(q, 0);
    }
    TFastQuery d("DELETE FROM " + name + " WHERE url=:U", base);
    d.BindText(0, compressedURL);
    d.ExecSQL();
    return held;
}

bool RecountAnchorsFromRows(const TProject& project, TAnchors& anchors, TBase& base) {
    if (!KeepsPageAnchors(project, base)) return false;
    TBaseLock lk(base);
    // Cleared only after the table check, so a false return leaves the counts as they were, and
    // the rows below are added to nothing older.
    anchors.Clear();
    {
        TFastQuery q("SELECT anchors FROM " + PageAnchorsTableName(project.ID), base);
        for (q.Open(); !q.Eof(); q.Next()) anchors.AddPacked(BlobText(q, 0), 1);
    }
    TTransaction t(base);
    CreateKeywordsTable(&project, &base);
    anchors.DBSave({});
    t.Commit();
    return true;
}

// ---- TPageAnchorRows ----

TPageAnchorRows::TPageAnchorRows(std::int64_t projectID, bool replacing)
    : projectID_(projectID), replacing_(replacing) {}
TPageAnchorRows::~TPageAnchorRows() = default;

void TPageAnchorRows::Queue(std::string compressedURL, std::string packed) {
    std::lock_guard g(m_);
    queued_.emplace_back(std::move(compressedURL), std::move(packed));
}

// Rows taken by WriteQueued still count until their commit is reported.
bool TPageAnchorRows::HasQueued() const {
    std::lock_guard g(m_);
    return !queued_.empty() || !taken_.empty();
}

void TPageAnchorRows::WriteQueued(TBase& base) {
    {
        std::lock_guard g(m_);
        for (auto& row : queued_) taken_.push_back(std::move(row));
        queued_.clear();
    }
    // The loop below goes over all of taken_ again, including rows left from an earlier call, so
    // old changes would be counted twice.
    changes_.clear();
    if (taken_.empty()) return;
    // The statements belong to one base and are reused between batches; another base needs them
    // prepared anew.
    if (preparedOn_ != &base || !read_) {
        const std::string name = PageAnchorsTableName(projectID_);
        read_ = std::make_unique<TFastQuery>("SELECT anchors FROM " + name + " WHERE url=:U", base);
        write_ = std::make_unique<TFastQuery>(
            "INSERT INTO " + name +
                " (url, anchors) VALUES (:U, :A) ON CONFLICT(url) DO UPDATE SET anchors=excluded.anchors",
            base);
        preparedOn_ = &base;
    }
    for (const auto& [url, packed] : taken_) {
        // A page crawled again: what its earlier row counted goes out with the commit.
        if (replacing_) {
            // The old blob must be read before the upsert overwrites it. If a URL comes twice in
            // one batch, the second read finds the first row and cancels its +1, so only the last
            // one counts.
            read_->BindText(0, url);
            read_->Open();
            if (!read_->Eof()) changes_.emplace_back(BlobText(*read_, 0), -1);
            read_->CloseQuery();
        }
        write_->BindText(0, url);
        write_->BindBlob(1, packed.data(), packed.size());
        write_->ExecSQL();
        changes_.emplace_back(packed, 1);
    }
}

// The totals change only here, after the commit, so a rolled back batch never reaches them.
// Without anchors the rows are simply released.
void TPageAnchorRows::Committed(TAnchors* anchors) {
    if (anchors)
        for (const auto& [packed, sign] : changes_) anchors->AddPacked(packed, sign);
    changes_.clear();
    taken_.clear();
}

void TPageAnchorRows::RolledBack() {
    changes_.clear();
    std::lock_guard g(m_);
    // Newer rows go behind the ones taken, so for a repeated URL the latest is still written last
    // and wins.
    for (auto& row : queued_) taken_.push_back(std::move(row));
    queued_ = std::move(taken_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    taken_.clear();
}

// Gives up on the rows still queued as well as those taken, and returns how many there were
// together.
std::size_t TPageAnchorRows::DropTaken() {
    changes_.clear();
    std::lock_guard g(m_);
    const std::size_t n = taken_.size() + queued_.size();
    taken_.clear();
    queued_.clear();
    return n;
}

}  // namespace kes
