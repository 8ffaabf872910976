#pragma once
// What the settings and the projects table need of the index checker: the services, the
// per-service request URLs with the chosen one, the PageSpeed metric code of a column and the
// queue the checking threads drain. The request URLs carry the user's service keys: never log them.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kes {

class TURIHTML;

enum TIndexCheckerMode : std::uint8_t {
    idxYandex,
    idxYD_Quorvin,
    idxYD_SerpRiver,
    idxGL_SerpRiver,
    idxYD_XMLProxy,
    idxYD_XMLRiver,
    idxGL_XMLRiver,
    idxYD_XMLStock,
    idxGL_XMLStock,
};

struct TIndexCheckerData {
    TIndexCheckerMode Mode = idxYD_XMLRiver;
    std::string XMLLink;

    std::string GetAlias() const;
    std::string GetConfigKey() const;
    // Caption of the provider-table row of this mode; empty when the table has none.
    std::string Caption() const;
};

// The four services of the settings and the chosen one. A value type: copies are independent.
class TIndexCheckerSettings {
public:
    TIndexCheckerSettings();
    void AssignFrom(const TIndexCheckerSettings& Src);
    void ClearLinks();
    const TIndexCheckerData* CurrentChecker() const;
    std::string CurrentXMLLink() const;
    bool TrySetCurrentChecker(const std::string& Alias);
    void ClearCurrentChecker() { current_ = -1; }

    std::vector<TIndexCheckerData>& Items() { return items_; }
    const std::vector<TIndexCheckerData>& Items() const { return items_; }
    TIndexCheckerData* FindByAlias(const std::string& Alias);

private:
    std::vector<TIndexCheckerData> items_;
    int current_ = -1;
};

// PageSpeed metric code shown in a column; -1 for other columns.
int MetricCodeOfColumn(std::int32_t fieldID);

// The first-in first-out queue of pages an index check's threads drain. The check's owner keeps
// it, and takes out the pages that are about to be removed.
class TIndexCheckQueue {
public:
    void Clear();
    void Enqueue(TURIHTML* page);
    bool TryDequeue(TURIHTML*& page);
    std::size_t Count() const;
    // Takes out these pages (about to be removed): each is looked up, the queue is not walked,
    // and its places are passed over when their turn comes. Returns the entries looked at.
    std::size_t RemovePages(const std::vector<const TURIHTML*>& pages);

private:
    mutable std::mutex mutex_;
    std::deque<TURIHTML*> items_;
    std::unordered_map<const TURIHTML*, std::size_t> waiting_;  // the places each page holds
    std::unordered_map<const TURIHTML*, std::size_t> passed_;   // places of pages taken out
    std::size_t passedCount_ = 0;
};

}  // namespace kes
