#include "model/nodes_writer.h"

#include <chrono>

#include "foundation/base.h"
#include "foundation/lightweight_event.h"
#include "foundation/project.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

std::string NodesTableName(const TProject* project) {
    if (!project || project->InMemory()) return {};
    return GetNodesTableName(project->ID);
}

std::string GetNodesTableName(std::int64_t projectID) {
    return "nd" + std::to_string(projectID);
}

void CreateNodesTable(TProject* project, TBase& base) {
    if (!project) return;
    const std::string t = NodesTableName(project);
    if (t.empty()) return;
    // No UNIQUE on the row id: it would only keep a second index of the key.
    base.ExecuteSQL("CREATE TABLE IF NOT EXISTS " + t + " (" +
                    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL," + "td_cd SMALLINT NOT NULL DEFAULT -1," +
                    "page_id INTEGER NOT NULL DEFAULT 0," + "inout_id INTEGER NOT NULL DEFAULT 0," +
                    "state INTEGER NOT NULL DEFAULT 0);");
    // The indexes follow once the crawl has written the table (see link_targets.h): the targets
    // come in random order, and keeping their index up to date made each commit rewrite pages
    // all over it, slower the larger the project grew.
}

std::vector<std::pair<std::string, std::string>> NodesTableIndexes(const std::string& table) {
    if (table.empty()) return {};
    return {
        {"page_id" + table, "CREATE INDEX IF NOT EXISTS page_id" + table + " ON " + table + "(page_id)"},
        {"inout_id" + table, "CREATE INDEX IF NOT EXISTS inout_id" + table + " ON " + table + "(inout_id)"}};
}

void DropNodesTable(TProject* project, TBase& base) {
    if (project) base.DropTable(NodesTableName(project));
}

TNodesWriter::TNodesWriter(const std::string& tableName, TBase& base) : base_(base), table_(tableName) {
    if (!tableName.empty())
        query_ = std::make_unique<TFastQuery>(
            "INSERT INTO " + tableName + " (page_id, inout_id, state) " + "VALUES (:PGID, :TID, :ST);", base);
}

TNodesWriter::~TNodesWriter() {
    if (Started() && !Finished()) {
        Stop();
        WaitFor();
    }
}

void TNodesWriter::AddRow(std::int32_t sourcePageID, std::int32_t targetPageID, std::uint16_t state) {
    std::lock_guard g(incomingMutex_);
    incoming_.push_back({sourcePageID, targetPageID, state});
    // Setting a set event changes nothing: wake the writer only once per round.
    if (!signalled_) {
        signalled_ = true;
        incomingEvent_.notify_one();
    }
}

void TNodesWriter::AddRow(const TURIItem* sourcePage, std::int32_t targetPageID, std::uint16_t state) {
    if (sourcePage) AddRow(sourcePage->ID, targetPageID, state);
}

bool TNodesWriter::Add(const TURIItem* sourcePage, const TNodeLinkRec& outLink) {
    return sourcePage && Add(sourcePage->ID, outLink);
}

bool TNodesWriter::Add(std::int32_t sourcePageID, const TNodeLinkRec& outLink) {
    const TNodeBasic* target = outLink.LinkedNode();
    if (!target) return false;
    AddRow(sourcePageID, target->PageID(), outLink.State());
    return true;
}

void TNodesWriter::Stop() {
    Terminate();
    std::lock_guard g(incomingMutex_);
    incomingEvent_.notify_one();
}

void TNodesWriter::Log(const std::string& msg) {
    if (OnLog) OnLog(Lvl_Error, msg);
}

void TNodesWriter::TakeIncoming() {
    std::lock_guard g(incomingMutex_);
    if (buffer_.empty())
        buffer_.swap(incoming_);  // no copy: the producers go on in the emptied buffer
    else if (!incoming_.empty()) {
        buffer_.insert(buffer_.end(), incoming_.begin(), incoming_.end());
        incoming_.clear();
    }
    signalled_ = false;
    bufferCount_.store(static_cast<std::int32_t>(buffer_.size()));
}

void TNodesWriter::Flush() {
    if (InMemory)
        FlushToMemory();
    else
        FlushToDB();
    bufferCount_.store(static_cast<std::int32_t>(buffer_.size()));
}

bool TNodesWriter::FlushToDB() {
    if (buffer_.empty()) return true;
    if (!query_) {
        DropTaken();
        return false;
    }
    try {
        // All or nothing: a batch that fails anywhere (a busy or full file, a lost transaction)
        // is rolled back and kept whole for the next try, so no link is stored twice or lost.
        TTransaction t(base_);
        InsertTaken();
        t.Commit();
    } catch (const std::exception& e) {
        ++failedFlushes_;
        Log(std::string("Link graph writing error: ") + e.what());
        return false;
    }
    TakenCommitted();
    return true;
}

std::size_t TNodesWriter::TakeQueued() {
    TakeIncoming();
    return buffer_.size();
}

bool TNodesWriter::HasRows() {
    std::lock_guard g(incomingMutex_);
    return !incoming_.empty() || !buffer_.empty();
}

void TNodesWriter::InsertTaken() {
    if (buffer_.empty()) return;
    if (!query_) throw EDatabaseError("the link graph writer has no table");
    std::size_t i = 0;
    if (buffer_.size() >= kChunkRows) {
        if (!chunkQuery_) {
            std::string sql = "INSERT INTO " + table_ + " (page_id, inout_id, state) VALUES ";
            for (std::size_t r = 0; r < kChunkRows; ++r) sql += r ? ",(?,?,?)" : "(?,?,?)";
            chunkQuery_ = std::make_unique<TFastQuery>(sql, base_);
        }
        for (; buffer_.size() - i >= kChunkRows; i += kChunkRows) {
            for (std::size_t r = 0; r < kChunkRows; ++r) {
                const TRow& row = buffer_[i + r];
                const int b = static_cast<int>(r) * 3;
                chunkQuery_->BindInt(b, row.PageID).BindInt(b + 1, row.InOutID).BindInt(b + 2, row.State);
            }
            chunkQuery_->ExecNoRows();
        }
    }
    for (; i < buffer_.size(); ++i) {
        const TRow& r = buffer_[i];
        query_->BindInt(0, r.PageID).BindInt(1, r.InOutID).BindInt(2, r.State);
        query_->ExecNoRows();
    }
}

void TNodesWriter::TakenCommitted() {
    stored_ += static_cast<std::int32_t>(buffer_.size());
    ++flushes_;
    buffer_.clear();
    bufferCount_.store(0);
}

void TNodesWriter::DropTaken() {
    if (buffer_.empty()) return;
    lost_ += static_cast<std::int32_t>(buffer_.size());
    Log(query_ ? "Link graph writing error: " + std::to_string(buffer_.size()) + " links could not be stored"
               : "Link graph writer has no table: " + std::to_string(buffer_.size()) + " links not stored");
    buffer_.clear();
    bufferCount_.store(0);
}

void TNodesWriter::FlushToMemory() {
    if (buffer_.empty()) return;
    ProjectData().InMemoryNodeLinkRows->Append(buffer_);
    stored_ += static_cast<std::int32_t>(buffer_.size());
    buffer_.clear();
}

void TNodesWriter::Execute() {
    NameThisThread("kes-graphwriter");
    auto& model = ProjectData();
    try {
        model.InMemoryNodeLinkRows->Clear();
        bool lastFailed = false;
        // Rows kept in memory cost no commit: they go over often, so neither buffer grows to a
        // second's worth of links (hundreds of thousands in a fast crawl).
        const auto gap = std::chrono::milliseconds(InMemory ? kMemoryFlushGapMs : kMinFlushGapMs);
        auto lastFlush = std::chrono::steady_clock::now() - gap;
        while (!Terminated()) {
            bool signalled;
            {
                std::unique_lock g(incomingMutex_);
                signalled = incomingEvent_.wait_for(g, std::chrono::milliseconds(200),
                                                    [this] { return signalled_ || Terminated(); });
            }
            if (Terminated()) break;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastFlush < gap) {
                // Sit out the gap without taking rows: the wake-up stays pending, so producers
                // add rows without signalling (a wake-up per round cost them a system call).
                std::unique_lock g(incomingMutex_);
                incomingEvent_.wait_for(g, gap - (now - lastFlush), [this] { return Terminated(); });
                continue;
            }
            if (signalled) TakeIncoming();
            // A failed batch is tried again at the next wake-up, full or not.
            if (buffer_.size() > kFlushAbove || (lastFailed && !buffer_.empty())) {
                lastFlush = now;
                Flush();
                lastFailed = !InMemory && !buffer_.empty();
            }
        }
        TakeIncoming();
        for (int attempt = 0; attempt < 3 && !buffer_.empty(); ++attempt) {
            if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Flush();
        }
        DropTaken();
        // The crawl is over: give the buffers' room back.
        std::vector<TRow>().swap(buffer_);
        std::lock_guard g(incomingMutex_);
        std::vector<TRow>().swap(incoming_);
    } catch (const std::exception& e) {
        Log(std::string("Link graph writer stopped: ") + e.what());
    }
    model.NodesWriterFinishedEvent->SetEvent();
}

}  // namespace kes
