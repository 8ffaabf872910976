/*
 * Finds the rows of a links table that point at a URL while the table has no index on url_to, and
 * builds that index in the background. Targets are hashed as rows are added, each commit turns
 * them into a sorted run, and LinkTargetRowsClause makes a lookup over those runs into an SQL
 * restriction. The rows hang in one map by project, which the build thread also changes: when its
 * index step succeeds, it removes the project's entry. One build is held at a time, and its state
 * is guarded by its own mutex.
 */
#include "model/link_targets.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "foundation/base.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"

namespace kes {

namespace {

// Guards the map alone. A reader leaves with its own shared pointer, so rows it is searching stay
// alive when the build thread erases the entry.
std::mutex g_rowsMutex;
std::map<std::int64_t, std::shared_ptr<TLinkTargetRows>> g_rows;

std::mutex g_buildMutex;
std::unique_ptr<TLinkTargetIndexBuild> g_build;

}  // namespace

// ---- TLinkTargetRows ----

std::uint32_t TLinkTargetRows::HashOf(std::string_view target) {
    // A link reaches the page with or without its '#' part.
    const std::size_t hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    std::uint32_t h = 2166136261u;
    for (unsigned char c : target) h = (h ^ c) * 16777619u;
    return h;
}

// Needs no lock: pending_ belongs to the writer's thread, and Rows sees nothing of it before
// Commit.
void TLinkTargetRows::Add(std::string_view AURLTo, std::int64_t rowID) {
    pending_.push_back({HashOf(AURLTo), static_cast<std::uint32_t>(rowID)});
}

void TLinkTargetRows::Rollback() {
    pending_.clear();
}

void TLinkTargetRows::Commit() {
    if (pending_.empty()) return;
    std::vector<TEntry> run(std::move(pending_));
    pending_.clear();
    // Sorted before the lock is taken, so readers wait only while the runs are merged.
    std::sort(run.begin(), run.end());
    std::unique_lock g(m_);
    runs_.push_back(std::move(run));
    // Merging goes on until the run before the last is at least twice its size. With runs of 8 and
    // 3, a commit of 2 rows merges 3 and 2 into 5 (3 < 4), then 8 and 5 into 13 (8 < 10), which
    // leaves one run.
    while (runs_.size() >= 2 && runs_[runs_.size() - 2].size() < 2 * runs_.back().size()) {
        std::vector<TEntry>& a = runs_[runs_.size() - 2];
        std::vector<TEntry>& b = runs_.back();
        std::vector<TEntry> merged;
        merged.reserve(a.size() + b.size());
        std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
        runs_.pop_back();
        runs_.back() = std::move(merged);
    }
}

std::vector<std::int64_t> TLinkTargetRows::Rows(std::string_view form) const {
    const std::uint32_t h = HashOf(form);
    std::vector<std::int64_t> rows;
    std::shared_lock g(m_);
    for (const auto& run : runs_) {
        // Entries sort by hash, then row, so row 0 makes the search land on the first entry with
        // this hash.
        auto lo = std::lower_bound(run.begin(), run.end(), TEntry{h, 0});
        for (; lo != run.end() && lo->Hash == h; ++lo) rows.push_back(lo->Row);
    }
    // Each run gives its rows in order, but rows from several runs still have to be put in order
    // together.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::size_t TLinkTargetRows::Count() const {
    std::shared_lock g(m_);
    std::size_t n = 0;
    for (const auto& run : runs_) n += run.size();
    return n;
}

std::shared_ptr<TLinkTargetRows> LinkTargetRows(std::int64_t projectID) {
    std::lock_guard g(g_rowsMutex);
    auto it = g_rows.find(projectID);
    return it == g_rows.end() ? nullptr : it->second;
}

void SetLinkTargetRows(std::int64_t projectID, std::shared_ptr<TLinkTargetRows> rowsValue) {
    std::lock_guard g(g_rowsMutex);
    if (rowsValue)
        g_rows[projectID] = std::move(rowsValue);
    else
        g_rows.erase(projectID);
}

// An empty string means no restriction, as no rows are kept. When rows are kept but none match,
// the clause is " AND id IN ()", which SQLite accepts and which selects nothing.
std::string LinkTargetRowsClause(std::int64_t projectID, const std::vector<std::string>& forms) {
    const std::shared_ptr<TLinkTargetRows> rows = LinkTargetRows(projectID);
    if (!rows) return {};
    std::vector<std::int64_t> ids;
    for (const std::string& f : forms) {
        std::vector<std::int64_t> r = rows->Rows(f);
        ids.insert(ids.end(), r.begin(), r.end());
    }
    std::sort(ids.begin(), ids.end());
    // Forms that differ only after '#' hash alike and give the same rows; rows 9, 4 and 4 end as
    // "(4,9)".
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::string clause = " AND id IN (";
    clause.reserve(clause.size() + ids.size() * 8 + 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) clause += ',';
        clause += std::to_string(ids[i]);
    }
    clause += ')';
    return clause;
}

std::string LinkTargetIndexName(const std::string& linksTable) {
    return "url_to" + linksTable;
}

namespace {
bool IndexExists(const std::string& name, TBase& base) {
    TBaseLock lk(base);
    TFastQuery q("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?", base);
    q.BindText(0, name);
    q.Open();
    return !q.Eof();
}
}  // namespace

bool HasLinkTargetIndex(const std::string& linksTable, TBase& base) {
    return IndexExists(LinkTargetIndexName(linksTable), base);
}

// A table that does not exist has no index to miss, so a project with neither table gives true.
bool HasCrawlIndexes(std::int64_t projectID, TBase& base) {
    const std::string links = GetLinksTableName(projectID);
    if (TableExists(links, base) && !HasLinkTargetIndex(links, base)) return false;
    const std::string nodes = GetNodesTableName(projectID);
    if (!TableExists(nodes, base)) return true;
    for (const auto& [name, sql] : NodesTableIndexes(nodes))
        if (!IndexExists(name, base)) return false;
    return true;
}

// Adds to what rowsValue already holds: loading the same table twice would make Rows return each
// row twice.
void LoadLinkTargetRows(TLinkTargetRows& rowsValue, const std::string& linksTable, TBase& base) {
    TBaseLock lk(base);
    TFastQuery q("SELECT id, url_to FROM " + QuoteIdent(linksTable), base);
    for (q.Open(); !q.Eof(); q.Next()) rowsValue.Add(q.AsText(1), q.AsInt(0));
    rowsValue.Commit();
}

// ---- TLinkTargetIndexBuild ----

TLinkTargetIndexBuild::TLinkTargetIndexBuild(TBase& base, std::int64_t projectID)
    : side_(std::make_unique<TSideConnection>(base)), projectID_(projectID) {
    // This step is queued even when the index is there: IF NOT EXISTS makes it do nothing, but its
    // success still drops the rows in memory.
    const std::string links = GetLinksTableName(projectID);
    if (TableExists(links, base))
        steps_.push_back({"CREATE INDEX IF NOT EXISTS " + LinkTargetIndexName(links) + " ON " +
                              QuoteIdent(links) + "(url_to)",
                          true});
    const std::string nodes = GetNodesTableName(projectID);
    if (TableExists(nodes, base))
        for (const auto& [name, sql] : NodesTableIndexes(nodes))
            if (!IndexExists(name, base)) steps_.push_back({sql, false});
}

// The thread works on this object's members, so it must have ended before they are destroyed.
TLinkTargetIndexBuild::~TLinkTargetIndexBuild() {
    Cancel();
    WaitFor();
}

void TLinkTargetIndexBuild::Cancel() {
    Terminate();
    std::lock_guard g(m_);
    cancel_ = true;
    // Null once the thread has ended, as TEnd closes the connection under the same mutex.
    if (side_) side_->Interrupt();
    cv_.notify_all();
}

std::string TLinkTargetIndexBuild::Error() const {
    std::lock_guard g(m_);
    return error_;
}

void TLinkTargetIndexBuild::Execute() {
    NameThisThread("kes-linkindex");
    // Also when the build throws: whoever waits for the end is told.
    struct TEnd {
        TLinkTargetIndexBuild& b;
        ~TEnd() {
            // Closed at once: the main connection's transactions wait for no one again.
            std::lock_guard g(b.m_);
            b.side_.reset();
            b.ended_ = true;
            b.cv_.notify_all();
        }
    } end{*this};
    Build();
}

void TLinkTargetIndexBuild::WaitUntilEnded() {
    // A thread that was never started would never set ended_, and the wait would not return.
    if (!Started()) return;
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return ended_; });
}

// The first step that fails ends the build with built_ still false. With no steps there is nothing
// to build, and the result is true.
void TLinkTargetIndexBuild::Build() {
    for (const TStep& step : steps_)
        if (!Run(step)) return;
    built_ = true;
}

bool TLinkTargetIndexBuild::Run(const TStep& step) {
    using namespace std::chrono_literals;
    for (;;) {
        std::string error;
        // Runs without m_, so that Cancel can take the mutex and interrupt the statement.
        const int rc = side_->Exec(step.SQL, &error);
        if (rc == SQLITE_OK) {
            if (step.LinkTargets) SetLinkTargetRows(projectID_, nullptr);
            return true;
        }
        std::unique_lock g(m_);
        // Tested before the result code, so a statement stopped by Cancel is not recorded as an
        // error.
        if (cancel_ || side_->MainClosed()) return false;
        if (rc != SQLITE_INTERRUPT && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            // The lists of links to a page then read the table whole; the next crawl tries again.
            error_ = error;
            return false;
        }
        // The main connection needed the file: again once it has been left alone a while.
        cv_.wait_for(g, 2s, [&] { return cancel_; });
        if (cancel_) return false;
    }
}

void StartLinkTargetIndexBuild(TBase& base, std::int64_t projectID) {
    // The database lock is never taken under the build mutex (a crawl's end calls this holding
    // that lock): the old build ends and the new one reads the schema with the mutex free.
    CancelLinkTargetIndexBuild();
    std::unique_ptr<TLinkTargetIndexBuild> build;
    try {
        build = std::make_unique<TLinkTargetIndexBuild>(base, projectID);
    } catch (const std::exception&) {
        // No side connection: the index waits for the next crawl's end.
        return;
    }
    // Declared outside the block so that a build another thread started in between is destroyed,
    // and waited for, after the mutex is released.
    std::unique_ptr<TLinkTargetIndexBuild> old;
    {
        std::lock_guard g(g_buildMutex);
        old = std::move(g_build);
        g_build = std::move(build);
        // Started under the mutex: WaitLinkTargetIndexBuild would take a build not yet started for
        // an ended one.
        g_build->Start();
    }
}

void CancelLinkTargetIndexBuild() {
    std::unique_ptr<TLinkTargetIndexBuild> old;
    {
        std::lock_guard g(g_buildMutex);
        old = std::move(g_build);
    }
    // Ended outside the mutex: its end takes only its own locks.
}

bool WaitLinkTargetIndexBuild() {
    std::lock_guard g(g_buildMutex);
    if (!g_build) return false;
    g_build->WaitUntilEnded();
    // Its work is done; the thread may still be on its way out of Execute.
    g_build->Terminate();
    g_build->WaitFor();
    // The ended build stays in g_build, so a second call returns the same answer at once.
    return g_build->Built();
}

}  // namespace kes
