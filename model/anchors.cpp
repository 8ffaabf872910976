/*
 * Counts how often each anchor text occurs and keeps the counts in memory and in a table of the
 * project. Changes go through AddCount or DBLoad, which fill dict_, note the order of first
 * appearance in order_ and set dirty_; UpdateAnchorsArrays then rebuilds the lists of counts from
 * them. DBSave replaces the whole table with the current list, and DBLoad reads it back in the
 * order of its ids. AddPacked and the Locked methods take monitor_, while Add, Find,
 * UpdateAnchorsArrays and DBSave do not, so their callers must keep other threads away.
 */
#include "model/anchors.h"

#include <algorithm>
#include <optional>

#include "foundation/base.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "model/page_anchors.h"
#include "model/page_model.h"
#include "model/project_data.h"

namespace kes {

namespace {
// A null base stands for the program's global one.
TBase& DbOf(TBase* b) {
    return b ? *b : GlobalBase();
}
}  // namespace

std::string KeywordsTableName(const TProject* p) {
    // Project 7 gets "kwd7"; no project gives an empty name, so callers test the pointer before
    // building SQL with it.
    return p ? "kwd" + std::to_string(p->ID) : std::string();
}

void DropKeywordsTable(const TProject* p, TBase* base) {
    if (p) DbOf(base).DropTable(KeywordsTableName(p));
}

void CreateKeywordsTable(const TProject* p, TBase* base) {
    if (!p) return;
    std::string name = KeywordsTableName(p);
    DbOf(base).ExecuteSQL("CREATE TABLE IF NOT EXISTS " + name + " (" +
                          "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE," + "kw TEXT, " +
                          "cnt INTEGER NOT NULL DEFAULT 0);");
}

TBase& TAnchors::Db() const {
    return DbOf(Base);
}

// Counts the starts of runs without spaces, so repeated or outer spaces add nothing: "  red  shoes
// " gives 2. Only the space character separates; a tab or line break counts as part of a word.
std::int32_t TAnchors::CountWords(std::string_view t) {
    std::int32_t n = 0;
    bool in = false;
    for (char c : t) {
        if (c == ' ')
            in = false;
        else if (!in)
            in = true, ++n;
    }
    return n;
}

std::string TAnchors::WordCountLabel(std::int32_t n) {
    // "nameWord" is a column heading ("Word"); after a number the word is written as the plural is.
    if (n == 1) return "1 " + GetLangMsg("nameWord1");
    if (n >= 2 && n <= 4) return std::to_string(n) + " " + GetLangMsg("nameWords");
    // Outside 1 to 8 the number stands alone: 3 gets the "nameWords" form, 6 the "nameWords2" form
    // and 12 is just "12".
    if (n >= 5 && n <= 8) return std::to_string(n) + " " + GetLangMsg("nameWords2");
    return std::to_string(n);
}

void TAnchors::Add(std::string_view text) {
    AddCount(text, 1);
}

// A negative n takes occurrences out, and a count stops at zero: 2 with n = -5 becomes 0. Such a
// record stays in dict_ until DropZeros, and zeros_ must equal the number of these records, so it
// goes up when a count falls to zero and down when one rises again.
void TAnchors::AddCount(std::string_view text, std::int32_t n) {
    if (n == 0) return;
    dirty_ = true;
    auto it = dict_.find(text);
    if (it == dict_.end()) {
        if (n < 0) return;  // nothing counted to take out
        it = dict_.emplace(std::string(text), TAnchorRec{}).first;
        it->second.WordCount = CountWords(text);
        // order_ points at the key held inside dict_, so an entry must leave order_ before it
        // leaves dict_.
        order_.push_back(&it->first);
    } else if (it->second.Count == 0 && n > 0) {
        --zeros_;
    }
    TAnchorRec& r = it->second;
    if (r.Count == 0 && n < 0) return;
    r.Count = std::max(0, r.Count + n);
    if (r.Count == 0) ++zeros_;
}

void TAnchors::AddPacked(std::string_view packed, int sign) {
    std::lock_guard g(monitor_);
    // With sign -1 the same packed list takes out what it once added.
    ForEachPackedAnchor(packed, [&](std::string_view text, std::int32_t n) { AddCount(text, sign * n); });
}

void TAnchors::DropZeros() {
    if (zeros_ == 0) return;
    // order_ goes first: its pointers lead to keys in dict_, and the lookup here needs the records
    // still present.
    std::erase_if(order_, [&](const std::string* k) { return dict_.at(*k).Count == 0; });
    std::erase_if(dict_, [](const auto& e) { return e.second.Count == 0; });
    zeros_ = 0;
}

void TAnchors::AppendFrom(const std::vector<std::string>& list) {
    for (const auto& s : list) Add(s);
}

void TAnchors::AppendFromLocked(const std::vector<std::string>& list) {
    std::lock_guard g(monitor_);
    AppendFrom(list);
}

// A record at zero counts as absent. The pointer leads into dict_ and must not be kept past a
// DropZeros or Clear.
const TAnchorRec* TAnchors::Find(std::string_view text) const {
    auto it = dict_.find(text);
    return it == dict_.end() || it->second.Count == 0 ? nullptr : &it->second;
}

void TAnchors::UpdateAnchorsArrays() {
    DropZeros();
    if (dict_.empty()) {
        if (dirty_) {
            AnchorsCountArray.clear();
            AnchorsWorldCountArray.clear();
            wordCountGroups_.clear();
            dirty_ = false;
        }
        return;
    }
    if (dirty_) {
        AnchorsCountArray.clear();
        std::vector<TARec> rows;
        rows.reserve(order_.size());
        for (const std::string* k : order_) {
            const TAnchorRec& r = dict_.at(*k);
            AnchorsCountArray.emplace_back(*k, r.Count);
            rows.push_back({r.WordCount, r.Count});
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TARec& a, const TARec& b) { return a.WordCount < b.WordCount; });
        std::vector<TARec> groups;
        // Adds up the counts of rows with equal WordCount, which the sort has put side by side.
        // Rows of (1 word, 5), (1, 2) and (3, 4) give the groups (1, 7) and (3, 4). Texts without
        // words, w == 0, get no group.
        std::int32_t w = rows.front().WordCount, s = 0;
        for (const TARec& r : rows) {
            if (r.WordCount == w || w == -1) {
                s += r.Count;
                continue;
            }
            if (w != 0) groups.push_back({w, s});
            s = r.Count;
            w = r.WordCount;
            // With texts of 1 to 10 words, the first of 9 words closes the eighth group; w then
            // becomes -1, and the counts for 9 and 10 words are added together.
            if (groups.size() == 8) w = -1;  // everything later goes into one remaining group
        }
        if (w != 0) groups.push_back({w, s});
        wordCountGroups_ = std::move(groups);
        dirty_ = false;
    }
    // The captions are made each time, in the language on show: the counts may be older than
    // the last switch of language.
    std::vector<std::pair<std::string, std::int32_t>> result;
    result.reserve(wordCountGroups_.size());
    for (const TARec& g : wordCountGroups_)
        result.emplace_back(g.WordCount == -1 ? GetLangMsg("nameOther") : WordCountLabel(g.WordCount),
                            g.Count);
    AnchorsWorldCountArray = std::move(result);
}

// Stable, so equal counts keep their order. The sorted order lasts until a change makes
// UpdateAnchorsArrays rebuild the list, and DBSave writes rows in the order it finds.
void TAnchors::SortAnchorsArrayDesc() {
    std::stable_sort(AnchorsCountArray.begin(), AnchorsCountArray.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
}

void TAnchors::Clear() {
    dict_.clear();
    order_.clear();
    zeros_ = 0;
    wordCountGroups_.clear();
    AnchorsCountArray.clear();
    dirty_ = false;
    StoredItems = 0;
}

void TAnchors::DBSave(const TProgressBarEvent& progress) {
    if (!Project) return;
    UpdateAnchorsArrays();
    // Zero first, so a write that throws does not leave the number of an earlier save.
    StoredItems = 0;
    StoredItems = WriteRows(*Project, AnchorsCountArray, Db(), progress);
}

std::vector<std::pair<std::string, std::int32_t>> TAnchors::CountsLocked() {
    std::lock_guard g(monitor_);
    std::vector<std::pair<std::string, std::int32_t>> out;
    out.reserve(dict_.size() - zeros_);
    for (const std::string* k : order_)
        if (const std::int32_t n = dict_.at(*k).Count; n > 0) out.emplace_back(*k, n);
    return out;
}

std::int32_t TAnchors::WriteRows(const TProject& project,
                                 const std::vector<std::pair<std::string, std::int32_t>>& rows, TBase& db,
                                 const TProgressBarEvent& progress) {
    if (progress) progress(pbSetMax, static_cast<std::int32_t>(rows.size()));
    const std::string name = KeywordsTableName(&project);
    // Declared before the transaction objects, so it is destroyed after them and the base stays
    // locked until they are gone.
    TBaseLock lock(db);
    // Part of a caller's transaction, or one of its own: begun as a transaction begins (taking
    // the write lock at once beside a side connection's work), not by reading first.
    std::optional<TTransaction> own;
    std::optional<TSavepoint> part;
    if (db.InTransaction())
        part.emplace(db);
    else
        own.emplace(db);
    // The table is the counts in memory, whole: a crawl saved at a pause and again at its end
    // (or resumed after the program read them back) writes them once.
    CreateKeywordsTable(&project, &db);
    db.ExecSQLChecked("DELETE FROM " + name);
    std::int32_t written = 0;
    if (!rows.empty()) {
        TFastQuery q("INSERT INTO " + name + " (kw, cnt) VALUES (:KW, :CNT)", db);
        for (const auto& [kw, cnt] : rows) {
            q.BindText(0, kw);
            q.BindInt(1, cnt);
            q.ExecSQL();
            ++written;
            if (progress) progress(pbStep2, 1);
        }
    }
    // Reached only when no insert has thrown. Releasing a savepoint leaves the final commit to the
    // caller's transaction.
    if (part)
        part->Release();
    else
        own->Commit();
    return written;
}

void TAnchors::DBLoad(const TProgressBarEvent& progress) {
    if (!Project) return;
    std::string name = KeywordsTableName(Project);
    std::int64_t rows = Project->Metrics.AnchorsCount.load();
    if (rows < 1) {
        rows = TableExists(name, Db()) ? TableRecordCount(name, {}, Db()) : 0;
        Project->Metrics.AnchorsCount.store(static_cast<std::int32_t>(rows));
    }
    if (rows <= 0) return;
    // Reports about 30 times: 3000 rows give a step of 100. Fewer than 30 rows would give 0, which
    // the modulo below cannot take, so the step is at least 1.
    auto step = std::max<std::int64_t>(1, rows / 30);
    if (progress) {
        progress(pbSetMax, static_cast<std::int32_t>(rows));
        progress(pbSetStep, static_cast<std::int32_t>(step));
    }
    const auto& cancelled = ProjectData().ProjectLoadCancelled;
    try {
        TFastQuery q("SELECT kw, cnt FROM " + name + " ORDER BY id", Db());
        std::int64_t n = 0;
        for (q.Open(); !q.Eof() && !cancelled.load(); q.Next()) {
            std::string kw = q.AsText(0);
            // A text already in dict_ keeps its count; the row's is not added to it.
            auto [it, added] = dict_.try_emplace(kw);
            if (added) {
                it->second.WordCount = CountWords(kw);
                it->second.Count = static_cast<std::int32_t>(q.AsInt(1));
                order_.push_back(&it->first);
            }
            dirty_ = true;
            if (++n % step == 0 && progress) progress(pbStep2, 1);
        }
    } catch (...) {
        // Brings the lists in line with the rows read before the failure, then passes the
        // exception on.
        UpdateAnchorsArrays();
        throw;
    }
    UpdateAnchorsArrays();
}

}  // namespace kes
