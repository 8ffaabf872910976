/*
 * Computes PageRank over the link graph on a worker thread and writes the page values to the
 * project's database. Start creates the thread, whose Execute calls Run; Run copies the graph into
 * flat index arrays, iterates over them and calls Save. Each iteration gathers its results in
 * prNew and publishes them to nodes and pages only at its end, so the order of the nodes does not
 * change what an internal page receives through its links. The destructor clears the alive flag
 * before it joins the thread, so an update still waiting does not call back.
 */
#include "analysis/pagerank.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "analysis/job_thread.h"
#include "foundation/base.h"
#include "foundation/project.h"
#include "model/link_graph.h"
#include "model/page_lists.h"
#include "model/uri_item.h"

namespace kes {

namespace {

constexpr double kDamping = 0.85;
// The complement of kDamping: the two add up to 1 and have to be changed together.
constexpr double kBase = 0.15;

// kHop is a redirect whose IsFirst() is false. It is left out of N, gets no start value and is not
// worked on in the iterations. kOther counts in N but is not worked on either.
enum : std::uint8_t { kOther, kInternal, kRedirectFirst, kHop };

// -1 means that the node has received nothing yet: the first value replaces it and later ones are
// added, so 0.15 and then 0.3 give 0.45. Real values cannot be taken for the mark, as each
// contains the positive base.
inline void AddNew(std::vector<float>& prNew, std::int32_t i, float v) {
    float& x = prNew[static_cast<std::size_t>(i)];
    x = x == -1 ? v : static_cast<float>(static_cast<double>(x) + v);
}

// Rounds the progress to two decimals: 3 of 7 iterations give 0.43.
double Round2(double v) {
    return v <= 0 ? 0.0 : std::nearbyint(v * 100.0) / 100.0;
}

}  // namespace

class TPageRankCalculator::TThreadImpl : public TThreadWithLog {
public:
    explicit TThreadImpl(TPageRankCalculator& calc) : calc_(calc) {}
    // The wait has to happen in this destructor: Execute uses calc_ and is virtual, and both are
    // gone once the base class destructor runs.
    ~TThreadImpl() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override {
        // The weak pointer does not keep the flag alive. A delayed update finds it either false or
        // expired, and tests this before it touches calc_.
        std::weak_ptr<bool> alive = calc_.alive_;
        calc_.Run([this] { return Terminated(); },
                  [this, alive] {
                      Synchronize([this, alive] {
                          // The calculator may be on its way out while this call waited.
                          if (auto a = alive.lock(); a && *a && calc_.OnUpdateCallback)
                              calc_.OnUpdateCallback();
                      });
                  });
    }

private:
    TPageRankCalculator& calc_;
};

TPageRankCalculator::TPageRankCalculator() = default;

TPageRankCalculator::~TPageRankCalculator() {
    *alive_ = false;
    StopAndJoin(thread_);
}

std::string TPageRankCalculator::LastError() const {
    // The worker writes the text while other threads may read it, hence the lock and the returned
    // copy.
    std::lock_guard g(errorMutex_);
    return lastError_;
}

void TPageRankCalculator::SetError(const std::string& e) {
    std::lock_guard g(errorMutex_);
    lastError_ = e;
}

void TPageRankCalculator::Start() {
    if (running_) throw std::logic_error("TPageRankCalculator::Start while running");
    thread_ = std::make_unique<TThreadImpl>(*this);
    thread_->OnLogMessage = OnLogMessage;
    thread_->OnTerminate = [this](TThread*) {
        ReleaseAfterHandler(thread_);
        // Cleared before OnDone is called, so that the handler may call Start again. The handler
        // is copied first and so survives being replaced during its own call.
        running_ = false;
        if (auto handler = OnDone) handler(this);
    };
    // Set before the thread starts; otherwise a run that ends at once could clear the flag first
    // and leave it set for good.
    running_ = true;
    thread_->Start();
}

void TPageRankCalculator::Stop() {
    // Only a request: Run looks at it between iterations and then still saves the ranks reached so
    // far.
    if (thread_) thread_->Terminate();
}

// Runs on the calling thread. Without notify, OnUpdateCallback is called directly from here. A
// missing NodesList ends the run with everything reset and nothing saved.
void TPageRankCalculator::Run(const std::function<bool()>& stop, const std::function<void()>& notify) {
    progress_ = 0;
    iterations_ = 0;
    saved_ = false;
    dbError_ = false;
    SetError("");
    if (!NodesList) return;
    auto update = [&] {
        if (notify)
            notify();
        else if (OnUpdateCallback)
            OnUpdateCallback();
    };
    try {
        TNodesList& g = *NodesList;
        const int count = g.Count();
        std::vector<TNodeBasic*> nodes(static_cast<std::size_t>(count));
        std::vector<std::uint8_t> kind(static_cast<std::size_t>(count));
        std::uint32_t maxHandle = 0;
        std::int64_t N = 0;
        for (int i = 0; i < count; ++i) {
            TNodeBasic* n = g.Items(i);
            nodes[static_cast<std::size_t>(i)] = n;
            n->PRNew = -1;
            std::uint8_t k = kOther;
            if (auto* r = dynamic_cast<TNodeRedirect*>(n))
                k = r->IsFirst() ? kRedirectFirst : kHop;
            else if (dynamic_cast<TNodeInternal*>(n))
                k = kInternal;
            kind[static_cast<std::size_t>(i)] = k;
            if (k != kHop) ++N;
            maxHandle = std::max(maxHandle, n->Handle());
        }
        const bool extended = PRFormula > 0;
        // Guards the divisions by N below; nothing is saved in this case.
        if (extended && N == 0) return;
        // With N = 300 the extended formula uses a base of 0.0005 and a start value of 1/300; the
        // plain one uses 0.15 and 1 for any N.
        const double base = extended ? kBase / static_cast<double>(N) : kBase;

        // Handle to position: a flat table while handles are dense (the usual case), a hash
        // map when many handles of other graphs lie in between.
        const bool dense = maxHandle <= 8u * static_cast<std::uint32_t>(count) + (1u << 20);
        // The table is indexed by the handle itself, hence the extra entry. With 1000 nodes it is
        // used up to a handle of 8000 + 1048576 = 1056576. Handles of nodes outside this graph
        // keep -1.
        std::vector<std::int32_t> byHandle(dense ? static_cast<std::size_t>(maxHandle) + 1 : 0, -1);
        std::unordered_map<std::uint32_t, std::int32_t> byHandleMap;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t h = nodes[static_cast<std::size_t>(i)]->Handle();
            if (dense)
                byHandle[h] = i;
            else
                byHandleMap[h] = i;
        }
        // Returns -1 for a link without a node or to a node outside this graph; its callers test
        // for a negative index before they use it.
        auto indexOf = [&](const TNodeLinkRec& r) -> std::int32_t {
            const std::uint32_t h = r.NodeHandle();
            if (h == 0 || h > maxHandle) return -1;
            if (dense) return byHandle[h];
            auto it = byHandleMap.find(h);
            return it == byHandleMap.end() ? -1 : it->second;
        };

        // Out-link counts and pages of the internal nodes.
        std::vector<std::int32_t> C(static_cast<std::size_t>(count), 0);
        std::vector<TURIHTML*> page(static_cast<std::size_t>(count), nullptr);
        for (int i = 0; i < count; ++i) {
            TNodeBasic* n = nodes[static_cast<std::size_t>(i)];
            page[static_cast<std::size_t>(i)] = n->HTMLPage();
            if (kind[static_cast<std::size_t>(i)] == kInternal)
                C[static_cast<std::size_t>(i)] = static_cast<TNodeInternal*>(n)->OutLinksCountForPR();
        }

        // Step: the pages of the view start from 0.
        if (PageView)
            for (TURIHTML* h : PageView->HTMLItems()) h->PageRank = 0;
        // The start values add up to 1 in the extended formula.
        const float start = extended ? static_cast<float>(1.0 / static_cast<double>(N)) : 1.0f;
        std::vector<float> pr(static_cast<std::size_t>(count)), prNew(static_cast<std::size_t>(count), -1.0f);
        std::vector<float> pagePR(static_cast<std::size_t>(count), 0.0f);
        for (int i = 0; i < count; ++i) {
            const auto u = static_cast<std::size_t>(i);
            if (kind[u] != kHop) nodes[u]->PR = start;
            nodes[u]->PRNew = -1;
            pr[u] = nodes[u]->PR;
            // Read after the view's pages were set to 0, so in the first iteration a redirect gets
            // nothing from these pages and passes on just the base.
            if (page[u]) pagePR[u] = page[u]->PageRank;
        }

        // Flat copies of what an iteration reads: the counted in-links of internal nodes, the
        // in-links and targets of redirects, the canonical hand-overs.
        std::vector<std::int32_t> ops;  // internal and first-redirect nodes, graph order
        // The sources of ops[k] lie in inSrc from inStart[k] up to, but not including, inStart[k +
        // 1]. Nodes with 2, 0 and 3 sources give inStart 0, 2, 2, 5.
        std::vector<std::uint32_t> inStart;
        std::vector<std::int32_t> inSrc, redirectTarget;
        inStart.reserve(static_cast<std::size_t>(count) + 1);
        redirectTarget.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const auto u = static_cast<std::size_t>(i);
            if (kind[u] != kInternal && kind[u] != kRedirectFirst) continue;
            ops.push_back(i);
            inStart.push_back(static_cast<std::uint32_t>(inSrc.size()));
            const bool internal = kind[u] == kInternal;
            for (const TNodeLinkRec& r : nodes[u]->InLinks()) {
                // Links to internal nodes need the count-for-PR mark; links to a redirect are
                // dropped only for nofollow.
                if (internal ? !r.GetIsCountForPR() : r.GetIsNoFollow()) continue;
                const std::int32_t s = indexOf(r);
                // Keeps only sources with out-links, so the divisions by C in the iterations never
                // meet a zero.
                if (s < 0 || kind[static_cast<std::size_t>(s)] != kInternal ||
                    C[static_cast<std::size_t>(s)] <= 0)
                    continue;
                // A redirect reads the rank stored for the source's page, so a source without a
                // page has nothing to give.
                if (!internal && !page[static_cast<std::size_t>(s)]) continue;
                inSrc.push_back(s);
            }
            redirectTarget.push_back(internal ? -1
                                              : indexOf(static_cast<TNodeRedirect*>(nodes[u])->OutLink()));
        }
        // The closing entry: without it the range of the last node would have no end.
        inStart.push_back(static_cast<std::uint32_t>(inSrc.size()));
        std::vector<std::pair<std::int32_t, std::int32_t>> canonical;
        if (CheckRelCanonical) {
            for (int i = 0; i < count; ++i) {
                const auto u = static_cast<std::size_t>(i);
                if (kind[u] != kInternal || !page[u] || !page[u]->IsNonCanonical()) continue;
                for (const TNodeLinkRec& r : static_cast<TNodeInternal*>(nodes[u])->OutLinks()) {
                    if (!r.GetIsCanonical()) continue;
                    // Canonical targets outside the graph are dropped. A page with several
                    // canonical links gives one pair for each.
                    const std::int32_t t = indexOf(r);
                    if (t >= 0) canonical.emplace_back(i, t);
                }
            }
        }

        // A first notice with the progress still at 0, before any iteration is done.
        update();

        std::vector<double> share(static_cast<std::size_t>(count), 0.0);
        // There is no test for convergence: without a stop request all MaxIterations are run.
        for (int it = 1; it <= MaxIterations; ++it) {
            if (stop && stop()) break;
            for (std::int32_t i : ops) {
                const auto u = static_cast<std::size_t>(i);
                // What a page gives to each of its links, divided once per iteration: a rank of 1
                // with 4 links gives 0.25. A page whose only source this is then gets 0.15 + 0.85
                // * 0.25 = 0.3625 in the plain formula.
                if (kind[u] == kInternal && C[u] > 0) share[u] = static_cast<double>(pr[u]) / C[u];
            }
            // k is the common index of ops, inStart and redirectTarget, which were filled in step.
            for (std::size_t k = 0; k < ops.size(); ++k) {
                const std::int32_t i = ops[k];
                const auto u = static_cast<std::size_t>(i);
                double sum = 0;
                if (kind[u] == kInternal) {
                    for (std::uint32_t l = inStart[k]; l < inStart[k + 1]; ++l)
                        sum += share[static_cast<std::size_t>(inSrc[l])];
                    // Added, not assigned: a redirect earlier in the order may already have left
                    // its share here.
                    AddNew(prNew, i, static_cast<float>(base + kDamping * sum));
                } else {
                    // A redirect takes what its linking pages held after the last iteration.
                    for (std::uint32_t l = inStart[k]; l < inStart[k + 1]; ++l) {
                        const auto s = static_cast<std::size_t>(inSrc[l]);
                        sum += static_cast<double>(pagePR[s]) / C[s];
                    }
                    const auto v = static_cast<float>(base + kDamping * sum);
                    // The value goes to the target and not to the redirect itself; it is lost when
                    // the target is outside the graph.
                    if (redirectTarget[k] >= 0) AddNew(prNew, redirectTarget[k], v);
                }
            }
            // Has to follow the loop above, when each source has its full new value. The source
            // keeps its value as well. Pairs run in graph order, so a page that was itself handed
            // a value earlier passes on the enlarged sum.
            for (const auto& [s, t] : canonical) AddNew(prNew, t, prNew[static_cast<std::size_t>(s)]);
            for (int i = 0; i < count; ++i) {
                const auto u = static_cast<std::size_t>(i);
                // Nodes that received nothing keep their old rank. For the others the mark is put
                // back, ready for the next iteration.
                if (prNew[u] == -1) continue;
                pr[u] = prNew[u];
                prNew[u] = -1;
                nodes[u]->PR = pr[u];
                if (page[u]) {
                    page[u]->PageRank = pr[u];
                    pagePR[u] = pr[u];
                }
            }
            // Relaxed order is enough, as these counters only report progress and no other data is
            // read on the strength of them.
            iterations_.store(it, std::memory_order_relaxed);
            progress_.store(Round2(static_cast<double>(it) / MaxIterations), std::memory_order_relaxed);
            update();
        }
    } catch (const std::exception& e) {
        // Ranks already published to nodes and pages stay, but they are not written to the
        // database.
        SetError(e.what());
        return;
    }
    Save();
    progress_.store(1.0, std::memory_order_relaxed);
}

void TPageRankCalculator::Save() {
    // Returning here is not an error: saved_ and dbError_ both stay false.
    if (!NodesList || !Project || Project->InMemory()) return;
    const std::string table = Project->DBPagesTableName();
    if (table.empty()) return;
    TBase& base = Base ? *Base : GlobalBase();
    std::string error;
    try {
        // One transaction for all rows spares a commit for each page.
        TTransaction t(base);
        try {
            // Prepared once and bound anew for each page. The table name is joined in because SQL
            // parameters can stand for values only.
            TFastQuery q("UPDATE " + table + " SET pr=:PR, pr_state=:PR_ST WHERE (id=:ID)", base);
            TNodesList& g = *NodesList;
            for (int i = 0; i < g.Count(); ++i) {
                TURIHTML* h = g.Items(i)->HTMLPage();
                if (!h) continue;
                q.BindDouble("PR", h->PageRank)
                    .BindInt("PR_ST", static_cast<int>(h->PageRankError()))
                    .BindInt("ID", h->ID);
                q.ExecSQL();
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The rows written before an error stay: each is a page's own value.
        t.Commit();
    } catch (const std::exception& e) {
        // No transaction, or its commit failed and it was rolled back.
        if (error.empty()) error = e.what();
    }
    if (!error.empty()) {
        dbError_ = true;
        SetError(error);
        return;
    }
    saved_ = true;
}

}  // namespace kes
